/*
 * Wraps libsodium for signing, verifying, hashing and passphrase sealing, with keys, signatures
 * and hashes held as raw bytes in strings. The signing, hashing and sealing functions initialise
 * the library themselves and report failure through an empty result, nullopt or false, so callers
 * must check what they get. seal_with_passphrase and open_with_passphrase share one byte layout,
 * and a change to one has to be matched in the other.
 */
#include "no/signature.hpp"

#include <sodium.h>

#include <cstdint>
#include <cstring>

namespace no {

namespace {

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Buffers are sized by our constants but filled by libsodium through bare pointers, so a mismatch
// would run past their ends; these checks stop the build instead.
static_assert(signature_public_key_size == crypto_sign_PUBLICKEYBYTES);
static_assert(signature_secret_key_size == crypto_sign_SECRETKEYBYTES);
static_assert(signature_size == crypto_sign_BYTES);
static_assert(content_hash_size == crypto_generichash_BYTES);

// A sealed secret: magic, the derivation's operations and memory (little-endian 64-bit), salt,
// nonce, then the box (the secret and its 16-byte tag).
constexpr char seal_magic[8]{ 'b', 'r', 'k', 's', 'e', 'a', 'l', '1' };
// This comes to 8 + 8 + 8 + 16 + 24 = 64 bytes, so the shortest sealed text, with an empty secret,
// is 80 bytes with its tag.
constexpr std::size_t seal_header_size{ sizeof seal_magic + 8 + 8 + crypto_pwhash_SALTBYTES + crypto_secretbox_NONCEBYTES };
// What seal_with_passphrase asks (about a second and 256 MiB), and the most open_with_passphrase
// accepts from a file.
constexpr uint64_t seal_operations{ crypto_pwhash_OPSLIMIT_MODERATE };
constexpr uint64_t seal_memory{ crypto_pwhash_MEMLIMIT_MODERATE };
// The costs used for sealing must stay within these limits, or open_with_passphrase would refuse
// what seal_with_passphrase wrote.
constexpr uint64_t max_seal_operations{ crypto_pwhash_OPSLIMIT_SENSITIVE };
constexpr uint64_t max_seal_memory{ crypto_pwhash_MEMLIMIT_SENSITIVE };

void put_u64(std::string& out, uint64_t value) {
    // Writes the lowest byte first whatever the machine's own order: 0x0102 becomes 02 01 and six
    // zero bytes.
    for (int byte{ 0 }; byte < 8; byte++) {
        out.push_back(static_cast<char>((value >> (8 * byte)) & 0xff));
    }
}

uint64_t get_u64(std::string_view in) {
    uint64_t value{ 0 };
    // Starts at the highest byte and shifts down to the lowest. The caller must supply at least
    // eight bytes; the unsigned cast keeps a byte of 0x80 or more from being sign-extended over
    // the rest.
    for (int byte{ 7 }; byte >= 0; byte--) {
        value = (value << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(byte)]);
    }
    return value;
}

// The box key for the passphrase and salt; false when the derivation fails (out of memory).
bool derive_box_key(unsigned char (&key)[crypto_secretbox_KEYBYTES], std::string_view passphrase, const unsigned char* salt,
                    uint64_t operations, uint64_t memory) {
    return crypto_pwhash(key, sizeof key, passphrase.data(), passphrase.size(), salt, operations, static_cast<std::size_t>(memory),
                         crypto_pwhash_ALG_ARGON2ID13)
           == 0;
}

}

bool initialise_signatures() {
    // sodium_init returns 1 when it has already run and -1 on failure, so repeated calls succeed.
    return sodium_init() >= 0;
}

signature_keys make_signature_keys() {
    signature_keys keys;
    if (!initialise_signatures()) {
        return keys;
    }
    keys.public_key.resize(signature_public_key_size);
    keys.secret_key.resize(signature_secret_key_size);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(keys.public_key.data()), reinterpret_cast<unsigned char*>(keys.secret_key.data()));
    return keys;
}

signature_keys signature_keys_from_seed(std::string_view seed) {
    signature_keys keys;
    // The size is checked first because libsodium reads a fixed number of bytes through the
    // pointer. The same seed yields the same key pair.
    if (seed.size() != crypto_sign_SEEDBYTES || !initialise_signatures()) {
        return keys;
    }
    keys.public_key.resize(signature_public_key_size);
    keys.secret_key.resize(signature_secret_key_size);
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(keys.public_key.data()), reinterpret_cast<unsigned char*>(keys.secret_key.data()),
                             bytes_of(seed));
    return keys;
}

std::string sign_detached(std::string_view bytes, std::string_view secret_key) {
    if (secret_key.size() != signature_secret_key_size || !initialise_signatures()) {
        return {};
    }
    std::string signature(signature_size, '\0');
    // The length output is null because the signature has a fixed size.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, bytes_of(bytes), bytes.size(), bytes_of(secret_key));
    return signature;
}

bool verify_detached(std::string_view bytes, std::string_view signature, std::string_view public_key) {
    // A signature or key of the wrong size counts as a failed verification, and is turned away
    // before libsodium reads through the pointers.
    if (!initialise_signatures() || signature.size() != signature_size || public_key.size() != signature_public_key_size) {
        return false;
    }
    return crypto_sign_verify_detached(bytes_of(signature), bytes_of(bytes), bytes.size(), bytes_of(public_key)) == 0;
}

std::string public_key_of(std::string_view secret_key) {
    if (secret_key.size() != signature_secret_key_size || !initialise_signatures()) {
        return {};
    }
    std::string public_key(signature_public_key_size, '\0');
    // An Ed25519 secret key in libsodium's form carries its public key in the second half, so this
    // is a copy.
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(public_key.data()), bytes_of(secret_key));
    return public_key;
}

std::string content_hash(std::string_view bytes) {
    if (!initialise_signatures()) {
        return {};
    }
    std::string hash(content_hash_size, '\0');
    // The null key selects the unkeyed hash. Empty input also has a full-size hash, so an empty
    // result means failure.
    crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), hash.size(), bytes_of(bytes), bytes.size(), nullptr, 0);
    return hash;
}

std::string seal_with_passphrase(std::string_view secret, std::string_view passphrase) {
    if (passphrase.empty() || !initialise_signatures()) {
        return {};
    }
    // The magic has no terminating zero, so its length must be given.
    std::string sealed{ seal_magic, sizeof seal_magic };
    put_u64(sealed, seal_operations);
    put_u64(sealed, seal_memory);
    unsigned char salt[crypto_pwhash_SALTBYTES];
    unsigned char nonce[crypto_secretbox_NONCEBYTES];
    // A fresh salt gives the same passphrase a different box key for each seal.
    randombytes_buf(salt, sizeof salt);
    randombytes_buf(nonce, sizeof nonce);
    sealed.append(reinterpret_cast<const char*>(salt), sizeof salt);
    sealed.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!derive_box_key(key, passphrase, salt, seal_operations, seal_memory)) {
        return {};
    }
    const std::size_t header{ sealed.size() };
    // Growing the string may move its buffer, so the output pointer is taken after this. The box
    // is longer than the secret by exactly the tag.
    sealed.resize(header + secret.size() + crypto_secretbox_MACBYTES);
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(sealed.data() + header), bytes_of(secret), secret.size(), nonce, key);
    sodium_memzero(key, sizeof key);
    return sealed;
}

std::optional<std::string> open_with_passphrase(std::string_view sealed, std::string_view passphrase) {
    // The length test comes first: it keeps the fixed offsets below in bounds and the subtraction
    // of the tag size from wrapping.
    if (!initialise_signatures() || sealed.size() < seal_header_size + crypto_secretbox_MACBYTES
        || std::memcmp(sealed.data(), seal_magic, sizeof seal_magic) != 0) {
        return std::nullopt;
    }
    const uint64_t operations{ get_u64(sealed.substr(sizeof seal_magic)) };
    const uint64_t memory{ get_u64(sealed.substr(sizeof seal_magic + 8)) };
    // These numbers come straight from the input and decide how long the derivation runs and how
    // much memory it takes, so they are bounded before it starts.
    if (operations < crypto_pwhash_OPSLIMIT_MIN || operations > max_seal_operations || memory < crypto_pwhash_MEMLIMIT_MIN
        || memory > max_seal_memory) {
        return std::nullopt;
    }
    // With the magic at 0, the costs at 8 and 16, the salt is at 24, the nonce at 40 and the box
    // at 64. The pointers lead into the caller's bytes, not into the temporary view.
    const auto* salt = bytes_of(sealed.substr(sizeof seal_magic + 16));
    const auto* nonce = salt + crypto_pwhash_SALTBYTES;
    const std::string_view box{ sealed.substr(seal_header_size) };
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!derive_box_key(key, passphrase, salt, operations, memory)) {
        return std::nullopt;
    }
    std::string secret(box.size() - crypto_secretbox_MACBYTES, '\0');
    // The tag check fails alike for a wrong passphrase and for altered bytes. A changed cost, salt
    // or nonce fails here too, since it leads to another key or nonce.
    const bool opened{ crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(secret.data()), bytes_of(box), box.size(), nonce, key) == 0 };
    sodium_memzero(key, sizeof key);
    if (!opened) {
        wipe_secret(secret);
        return std::nullopt;
    }
    return secret;
}

std::optional<std::string> bytes_from_hex(std::string_view hex, std::size_t size) {
    if (hex.size() != size * 2) {
        return std::nullopt;
    }
    std::string bytes(size, '\0');
    std::size_t length{ 0 };
    const char* end{ nullptr };
    // Given an end pointer, sodium_hex2bin can succeed after stopping at a character that is not
    // hexadecimal, so the length and end must be compared as well.
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), hex.data(), hex.size(), nullptr, &length, &end) != 0
        || length != size || end != hex.data() + hex.size()) {
        return std::nullopt;
    }
    return bytes;
}

std::string hex_from_bytes(std::string_view bytes) {
    // sodium_bin2hex also writes a terminating zero: 3 bytes need room for 7 characters, and the
    // last is then dropped.
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes_of(bytes), bytes.size());
    hex.pop_back();
    return hex;
}

void wipe_secret(std::string& secret) {
    // Zeroing must precede clear, which sets the length to 0 without erasing the bytes.
    // sodium_memzero is not optimised away as a plain memset could be.
    sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

}
