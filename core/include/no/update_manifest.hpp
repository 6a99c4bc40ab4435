#pragma once

// The signed manifest of a client update: the version it brings and every file's name, size and
// content hash, signed by a publisher key. A key rotation statement (a new key vouched for by an
// old one) may ride along, so that an update signed by a new key is accepted by clients that only
// know the old one. The publisher's tool writes manifests and statements; the client reads them.
//
// The manifest is text, one record a line, every line ending in '\n', nothing else allowed:
//
//   brakmor update manifest 1
//   version 19030601
//   rotation OLD_KEY NEW_KEY SIGNATURE            (at most one; the statement, see below)
//   file SIZE HASH NAME                          (any number; NAME runs to the end of the line)
//   signed KEY SIGNATURE                         (the last line)
//
// Keys are 64 hexadecimal digits, hashes 64 and signatures 128 (lower case); numbers are decimal
// without sign or leading zeros. The signature of the last line covers every byte before it.
// A rotation statement is that one "rotation" line on its own; its signature, by the old key,
// covers rotation_signed_bytes(old, new), so it can never pass for a manifest's and the reverse.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace no {

struct manifest_file {
    std::string name;
    int64_t size{ 0 };
    std::string hash; // content_hash of the bytes, raw
};

struct key_rotation {
    std::string old_key;   // raw public keys
    std::string new_key;
    std::string signature; // by the old key over rotation_signed_bytes
};

struct update_manifest {
    int32_t version{ 0 };
    std::optional<key_rotation> rotation;
    std::vector<manifest_file> files;
    std::string signing_key; // raw public key named by the "signed" line
    std::string signature;
    std::string signed_bytes; // every byte before the "signed" line
};

// The bytes a rotation's signature covers: a fixed prefix and the two raw keys.
std::string rotation_signed_bytes(std::string_view old_key, std::string_view new_key);

// The statement's line, "rotation OLD NEW SIGNATURE\n", signed with the old key's secret; empty for
// keys of the wrong size.
std::string write_key_rotation(std::string_view old_secret_key, std::string_view new_public_key);
// One statement line exactly as written above (its signature is not checked here).
std::optional<key_rotation> read_key_rotation(std::string_view line, std::string& error);
bool rotation_is_signed(const key_rotation& rotation);

// The whole manifest, signed with the secret key. rotation_line is empty or a statement line.
std::string write_update_manifest(int32_t version, std::string_view rotation_line, const std::vector<manifest_file>& files,
                                  std::string_view secret_key);

// Reads the layout above strictly: any other byte is an error (the manifest is refused). Names are
// taken as they stand; the reader of the files judges them. Nothing about trust is checked here.
std::optional<update_manifest> read_update_manifest(std::string_view text, std::string& error);

// Whether a trusted key stands behind the manifest: its signature verifies under the key it names,
// and that key is trusted, or it is the new key of a rotation statement that verifies under a
// trusted old key. A statement that does not verify, or names another new key, refuses the manifest
// even when its signer is trusted. error says why when false.
bool manifest_is_trusted(const update_manifest& manifest, const std::vector<std::string>& trusted_keys, std::string& error);

}
