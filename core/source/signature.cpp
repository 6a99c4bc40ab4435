#include "no/signature.hpp"

#include <sodium.h>

namespace no {

namespace {

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

static_assert(signature_public_key_size == crypto_sign_PUBLICKEYBYTES);
static_assert(signature_secret_key_size == crypto_sign_SECRETKEYBYTES);
static_assert(signature_size == crypto_sign_BYTES);

}

bool initialise_signatures() {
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

std::string sign_detached(std::string_view bytes, std::string_view secret_key) {
    if (secret_key.size() != signature_secret_key_size || !initialise_signatures()) {
        return {};
    }
    std::string signature(signature_size, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, bytes_of(bytes), bytes.size(), bytes_of(secret_key));
    return signature;
}

bool verify_detached(std::string_view bytes, std::string_view signature, std::string_view public_key) {
    if (!initialise_signatures() || signature.size() != signature_size || public_key.size() != signature_public_key_size) {
        return false;
    }
    return crypto_sign_verify_detached(bytes_of(signature), bytes_of(bytes), bytes.size(), bytes_of(public_key)) == 0;
}

std::optional<std::string> bytes_from_hex(std::string_view hex, std::size_t size) {
    if (hex.size() != size * 2) {
        return std::nullopt;
    }
    std::string bytes(size, '\0');
    std::size_t length{ 0 };
    const char* end{ nullptr };
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), hex.data(), hex.size(), nullptr, &length, &end) != 0
        || length != size || end != hex.data() + hex.size()) {
        return std::nullopt;
    }
    return bytes;
}

std::string hex_from_bytes(std::string_view bytes) {
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes_of(bytes), bytes.size());
    hex.pop_back();
    return hex;
}

void wipe_secret(std::string& secret) {
    sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

}
