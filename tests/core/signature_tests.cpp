#include "no/signature.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(signature, a_signature_holds_only_for_its_bytes_and_its_key) {
    const no::signature_keys keys{ no::make_signature_keys() };
    const no::signature_keys other{ no::make_signature_keys() };
    ASSERT_EQ(keys.public_key.size(), no::signature_public_key_size);
    ASSERT_NE(keys.public_key, other.public_key);
    const std::string file{ "new client\0with a zero byte", 27 };
    const std::string signature{ no::sign_detached(file, keys.secret_key) };
    ASSERT_EQ(signature.size(), no::signature_size);
    EXPECT_TRUE(no::verify_detached(file, signature, keys.public_key));

    std::string changed{ file };
    changed[26] ^= 1;
    std::string bad_signature{ signature };
    bad_signature[0] ^= 1;
    EXPECT_FALSE(no::verify_detached(changed, signature, keys.public_key));
    EXPECT_FALSE(no::verify_detached(file, bad_signature, keys.public_key));
    EXPECT_FALSE(no::verify_detached(file, signature, other.public_key));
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
    const std::string bad_rows[]{ "007fabf", "007fabff0", "007fabfg", "007f abf", "", std::string{ "007fab\0f", 8 } };
    for (const auto& bad : bad_rows) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(no::bytes_from_hex(bad, 4));
    }
}

