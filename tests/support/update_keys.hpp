#pragma once

// Signing keys made for one test, to sign the executables of scripted updates.

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

namespace client_test {

struct key_pair {
    std::string public_hex;
    std::string secret_key = std::string(crypto_sign_SECRETKEYBYTES, '\0');
    key_pair() {
        EXPECT_GE(sodium_init(), 0);
        unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
        crypto_sign_keypair(public_key, reinterpret_cast<unsigned char*>(secret_key.data()));
        char hex[crypto_sign_PUBLICKEYBYTES * 2 + 1];
        sodium_bin2hex(hex, sizeof(hex), public_key, sizeof(public_key));
        public_hex = hex;
    }
    std::string sign(const std::string& file) const {
        std::string signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, reinterpret_cast<const unsigned char*>(file.data()),
                             file.size(), reinterpret_cast<const unsigned char*>(secret_key.data()));
        return signature;
    }
};

}
