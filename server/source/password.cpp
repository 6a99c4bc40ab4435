/*
 * Turns passwords into Argon2id strings and checks them again through libsodium, which has to be
 * initialised before the other calls here that use it. The two size checks at the end stand apart:
 * hashing and verifying do not call them.
 */
#include "server/password.hpp"

#include <sodium.h>

bool initialise_passwords() {
    // sodium_init returns 1 when it was initialised before, so a repeated call still succeeds.
    return sodium_init() >= 0;
}

std::optional<std::string> hash_password(const std::string& password, password_cost cost) {
    char hashed[crypto_pwhash_STRBYTES]{};
    const bool minimal{ cost == password_cost::minimal };
    const auto operations = minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const auto memory = minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str_alg(hashed, password.data(), password.size(), operations, memory, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return std::nullopt; // out of memory
    }
    return std::string{ hashed };
}

bool verify_password(const std::string& stored_hash, const std::string& password) {
    if (stored_hash.empty() || stored_hash.size() >= crypto_pwhash_STRBYTES) {
        return false;
    }
    // The string carries its own salt and cost, so hashes of either password_cost are checked
    // alike.
    return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

const std::string& decoy_password_hash(password_cost cost) {
    const auto make = [](password_cost cost) {
        unsigned char random[16];
        randombytes_buf(random, sizeof(random));
        return hash_password(std::string{ reinterpret_cast<const char*>(random), sizeof(random) }, cost).value_or("");
    };
    if (cost == password_cost::minimal) {
        // Made once, on the first call for this cost; later calls return the same string, without
        // hashing again.
        static const std::string minimal_decoy{ make(password_cost::minimal) };
        return minimal_decoy;
    }
    static const std::string decoy{ make(password_cost::interactive) };
    return decoy;
}

bool is_acceptable_password(const std::string& password) {
    return !password.empty() && password.size() <= max_password_size;
}

bool is_acceptable_new_password(const std::string& password) {
    return password.size() >= min_new_password_size && password.size() <= max_password_size;
}
