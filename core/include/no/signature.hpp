#pragma once

// Release signatures: Ed25519 key pairs, detached signatures and their checks, and the hex form in
// which public keys travel in settings. This module is the one user of the signing library in the
// client and the tools; keys and signatures are plain byte strings to everyone else.

#include <optional>
#include <string>
#include <string_view>

namespace no {

constexpr std::size_t signature_public_key_size{ 32 };
constexpr std::size_t signature_secret_key_size{ 64 };
constexpr std::size_t signature_size{ 64 };

struct signature_keys {
    std::string public_key;
    std::string secret_key; // wipe_secret() it once used
};

// False when the library cannot start (no source of randomness); every call here starts it itself.
bool initialise_signatures();

// Empty keys when the library cannot start.
signature_keys make_signature_keys();

// The detached signature of the bytes; empty when the secret key has the wrong size.
std::string sign_detached(std::string_view bytes, std::string_view secret_key);

// False for a wrong signature, and for a key or signature of the wrong size.
bool verify_detached(std::string_view bytes, std::string_view signature, std::string_view public_key);

// Exactly 2 * size hexadecimal digits, or nothing.
std::optional<std::string> bytes_from_hex(std::string_view hex, std::size_t size);
std::string hex_from_bytes(std::string_view bytes);

// Overwrites the bytes in a way the compiler keeps, then empties the string.
void wipe_secret(std::string& secret);

}
