/*
 * Checks signing, hex conversion, hashing and passphrase sealing through round trips and through
 * inputs that must be refused. Keys come from a generator or a fixed seed; a secret key signs or
 * is sealed, and its public key verifies. Refusals show up as false, as an empty string or as a
 * result without a value, so callers have to test what they get back.
 */
#include "no/signature.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(signature, a_signature_holds_only_for_its_bytes_and_its_key) {
    const no::signature_keys keys{ no::make_signature_keys() };
    const no::signature_keys other{ no::make_signature_keys() };
    ASSERT_EQ(keys.public_key.size(), no::signature_public_key_size);
    ASSERT_NE(keys.public_key, other.public_key);
    // The explicit length keeps the zero byte and what follows it: 10 + 1 + 16 = 27. Without it
    // the string would end after "new client" and the signature would never cover the rest.
    const std::string file{ "new client\0with a zero byte", 27 };
    const std::string signature{ no::sign_detached(file, keys.secret_key) };
    ASSERT_EQ(signature.size(), no::signature_size);
    EXPECT_TRUE(no::verify_detached(file, signature, keys.public_key));

    std::string changed{ file };
    // Index 26 is the last byte, beyond the zero byte, so this fails if verification stops at the
    // zero.
    changed[26] ^= 1;
    std::string bad_signature{ signature };
    bad_signature[0] ^= 1;
    EXPECT_FALSE(no::verify_detached(changed, signature, keys.public_key));
    EXPECT_FALSE(no::verify_detached(file, bad_signature, keys.public_key));
    EXPECT_FALSE(no::verify_detached(file, signature, other.public_key));
    // Inputs of the wrong length, one byte short, one too long or empty, must give a plain false,
    // and a shortened secret key gives an empty signature.
    EXPECT_FALSE(no::verify_detached(file, signature.substr(1), keys.public_key));
    EXPECT_FALSE(no::verify_detached(file, signature, keys.public_key + "x"));
    EXPECT_FALSE(no::verify_detached(file, "", ""));
    EXPECT_TRUE(no::sign_detached(file, keys.secret_key.substr(1)).empty());
}

TEST(signature, hex_keys_are_exactly_their_digits) {
    const std::string bytes{ "\x00\x7f\xab\xff", 4 };
    EXPECT_EQ(no::hex_from_bytes(bytes), "007fabff");
    EXPECT_EQ(no::bytes_from_hex("007fabff", 4), bytes);
    EXPECT_EQ(no::bytes_from_hex("007FABFF", 4), bytes);
    // In order: one digit short, one too many, a letter past f, a space, nothing, and a zero byte
    // among eight characters. The length 8 keeps that last row at the right size, so only its
    // content can refuse it.
    const std::string bad_rows[]{ "007fabf", "007fabff0", "007fabfg", "007f abf", "", std::string{ "007fab\0f", 8 } };
    for (const auto& bad : bad_rows) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(no::bytes_from_hex(bad, 4));
    }
}


TEST(signature, the_content_hash_is_unkeyed_blake2b_of_32_bytes) {
    // A fixed digest pins the algorithm and its parameters; comparing two hashes with each other
    // would not notice a change to either.
    EXPECT_EQ(no::hex_from_bytes(no::content_hash("")), "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
    EXPECT_NE(no::content_hash("a"), no::content_hash("b"));
    const no::signature_keys keys{ no::signature_keys_from_seed(std::string(32, '\x05')) };
    // The same 32-byte seed has to give the same pair again, and the public key can be recovered
    // from the secret key alone.
    EXPECT_EQ(keys.public_key, no::signature_keys_from_seed(std::string(32, '\x05')).public_key);
    EXPECT_EQ(no::public_key_of(keys.secret_key), keys.public_key);
    EXPECT_TRUE(no::public_key_of("short").empty());
}

// A sealed secret opens with its passphrase only; a changed byte anywhere (the cost, the salt, the
// box) or a cost beyond what sealing ever asks is refused rather than tried.
TEST(signature, a_sealed_secret_opens_only_with_its_passphrase_and_unchanged) {
    const no::signature_keys keys{ no::make_signature_keys() };
    const std::string sealed{ no::seal_with_passphrase(keys.secret_key, "correct horse battery") };
    ASSERT_FALSE(sealed.empty());
    // The start of the secret key must not appear readable in the sealed bytes.
    EXPECT_EQ(sealed.find(keys.secret_key.substr(0, 16)), std::string::npos);
    EXPECT_EQ(no::open_with_passphrase(sealed, "correct horse battery"), keys.secret_key);
    EXPECT_NE(no::seal_with_passphrase(keys.secret_key, "correct horse battery"), sealed) << "a fresh salt and nonce each time";
    // An empty passphrase is refused with an empty result, so callers must check for it before
    // storing what they got.
    EXPECT_TRUE(no::seal_with_passphrase(keys.secret_key, "").empty());

    EXPECT_FALSE(no::open_with_passphrase(sealed, "correct horse batterY"));
    EXPECT_FALSE(no::open_with_passphrase("", "correct horse battery"));
    // Offsets: the magic (0), the salt (24), the box's last byte.
    for (const std::size_t offset : { std::size_t{ 0 }, std::size_t{ 24 }, sealed.size() - 1 }) {
        std::string changed{ sealed };
        // Flipping a single bit is enough to spoil the byte, whatever value it had.
        changed[offset] ^= 1;
        EXPECT_FALSE(no::open_with_passphrase(changed, "correct horse battery")) << offset;
    }
    // A memory cost of 2^60 bytes (byte 8 + 8 + 7 is the cost's top byte).
    std::string greedy{ sealed };
    // The cost is stored lowest byte first, so 0x10 in its top byte counts 16 * 2^56 = 2^60. Index
    // 23 is the last byte before the salt at 24.
    greedy[8 + 8 + 7] = 0x10;
    EXPECT_FALSE(no::open_with_passphrase(greedy, "correct horse battery"));
}
