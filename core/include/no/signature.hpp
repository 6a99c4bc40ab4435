#pragma once

// Release signatures: Ed25519 key pairs, detached signatures and their checks, the hex form in
// which public keys travel in settings, the content hash of update files and the passphrase seal
// that keeps a secret key encrypted at rest. This module is the one user of the signing library in
// the client and the tools; keys, hashes and signatures are plain byte strings to everyone else.

#include <optional>
#include <string>
#include <string_view>

namespace no {

constexpr std::size_t signature_public_key_size{ 32 };
constexpr std::size_t signature_secret_key_size{ 64 };
constexpr std::size_t signature_size{ 64 };
constexpr std::size_t content_hash_size{ 32 };

struct signature_keys {
    std::string public_key;
    std::string secret_key; // wipe_secret() it once used
};

// False when the library cannot start (no source of randomness); every call here starts it itself.
bool initialise_signatures();

// Empty keys when the library cannot start.
signature_keys make_signature_keys();

// The same pair every time for the same 32-byte seed (for fixed test and fuzzing keys; a publisher's
// key is made by make_signature_keys). Empty keys for a seed of another size.
signature_keys signature_keys_from_seed(std::string_view seed);

// The detached signature of the bytes; empty when the secret key has the wrong size.
std::string sign_detached(std::string_view bytes, std::string_view secret_key);

// False for a wrong signature, and for a key or signature of the wrong size.
bool verify_detached(std::string_view bytes, std::string_view signature, std::string_view public_key);

// The public half of a secret key (a secret key holds it); empty for a secret key of the wrong size.
std::string public_key_of(std::string_view secret_key);

// The 32-byte unkeyed BLAKE2b hash of the bytes; empty when the library cannot start.
std::string content_hash(std::string_view bytes);

// The secret encrypted under a key derived from the passphrase (Argon2id with a fresh salt, then an
// authenticated secret box); the derivation's cost, the salt and the nonce travel in the result.
// Empty when the library cannot start or the passphrase is empty.
std::string seal_with_passphrase(std::string_view secret, std::string_view passphrase);
// The secret again; nothing for a wrong passphrase, damaged bytes or a derivation cost beyond what
// this module ever asks (so a doctored file cannot make the derivation take hours or gigabytes).
std::optional<std::string> open_with_passphrase(std::string_view sealed, std::string_view passphrase);

// Exactly 2 * size hexadecimal digits, or nothing.
std::optional<std::string> bytes_from_hex(std::string_view hex, std::size_t size);
std::string hex_from_bytes(std::string_view bytes);

// Overwrites the bytes in a way the compiler keeps, then empties the string.
void wipe_secret(std::string& secret);

}
