// The update manifest's text: what the writer makes, the reader's strictness, and which keys a
// client trusts a manifest under, with and without a key rotation statement.

#include "no/signature.hpp"
#include "no/update_manifest.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// Fixed 32-byte seeds give the same keys on every run. In the tests below, publisher is the
// established key, successor is the key a rotation statement names, and stranger is a key outside
// that pair.
const no::signature_keys publisher{ no::signature_keys_from_seed(std::string(32, '\x01')) };
const no::signature_keys successor{ no::signature_keys_from_seed(std::string(32, '\x02')) };
const no::signature_keys stranger{ no::signature_keys_from_seed(std::string(32, '\x03')) };

// The sizes match the hashed contents: "new" has 3 bytes and the empty string 0. The space in the
// second name checks that a name, being last on its line, runs to the newline.
const std::vector<no::manifest_file> files{
    { "Brakmor", 3, no::content_hash("new") },
    { "sprites/a b.png", 0, no::content_hash("") },
};

// The text with the first occurrence of from replaced (the test fails when it is not there).
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at{ text.find(from) };
    EXPECT_NE(at, std::string::npos) << from;
    // A miss returns the text unchanged, because replace() throws when given npos as its position.
    // EXPECT is used above since gtest's ASSERT macros need a function returning void.
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::string upper(std::string text) {
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF.
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

}

TEST(update_manifest, the_written_text_is_the_documented_layout_and_reads_back) {
    const std::string text{ no::write_update_manifest(7, "", files, publisher.secret_key) };
    // The body is everything before the "signed" line, and it is exactly what the signature
    // covers. Each file line holds size, hash and name in that order.
    const std::string body{ "brakmor update manifest 1\nversion 7\nfile 3 " + no::hex_from_bytes(no::content_hash("new")) + " Brakmor\nfile 0 "
                            + no::hex_from_bytes(no::content_hash("")) + " sprites/a b.png\n" };
    ASSERT_EQ(text.substr(0, body.size()), body);
    EXPECT_EQ(text.substr(body.size()), "signed " + no::hex_from_bytes(publisher.public_key) + " "
                                           + no::hex_from_bytes(no::sign_detached(body, publisher.secret_key)) + "\n");
    std::string error;
    const auto manifest = no::read_update_manifest(text, error);
    ASSERT_TRUE(manifest) << error;
    EXPECT_EQ(manifest->version, 7);
    ASSERT_EQ(manifest->files.size(), 2u);
    EXPECT_EQ(manifest->files[1].name, "sprites/a b.png");
    EXPECT_EQ(manifest->files[0].size, 3);
    EXPECT_EQ(manifest->files[0].hash, no::content_hash("new"));
    EXPECT_EQ(manifest->signed_bytes, body);
    EXPECT_FALSE(manifest->rotation);
    // The signer is second in the list, so a check of the first trusted key alone would fail here.
    // An empty list trusts nobody.
    EXPECT_TRUE(no::manifest_is_trusted(*manifest, { stranger.public_key, publisher.public_key }, error)) << error;
    EXPECT_FALSE(no::manifest_is_trusted(*manifest, { stranger.public_key }, error));
    EXPECT_FALSE(no::manifest_is_trusted(*manifest, {}, error));
}

// Anything but the layout is refused, so that two readers can never take one text differently.
TEST(update_manifest, the_reader_refuses_every_other_text) {
    const std::string good{ no::write_update_manifest(7, "", files, publisher.secret_key) };
    // The statement carries its own newline, so the rows below can splice it in as a whole line.
    const std::string rotation{ no::write_key_rotation(publisher.secret_key, successor.public_key) };
    const std::string hash{ no::hex_from_bytes(no::content_hash("new")) };
    // Nearly every row makes one change to a good manifest. The changes also spoil the signature,
    // but that is not why reading fails: the reader accepts a well-formed text whose signature
    // does not hold, as the trust test below shows. The version 2147483648 is one more than a
    // signed 32-bit integer can hold.
    const struct {
        const char* what;
        std::string text;
    } rows[]{
        { "empty", "" },
        { "another first line", replaced(good, "manifest 1", "manifest 2") },
        { "no version", replaced(good, "version 7\n", "") },
        { "version 0", replaced(good, "version 7", "version 0") },
        { "a version with a sign", replaced(good, "version 7", "version +7") },
        { "a version with a leading zero", replaced(good, "version 7", "version 07") },
        { "a version beyond 32 bits", replaced(good, "version 7", "version 2147483648") },
        { "two versions", replaced(good, "version 7\n", "version 7\nversion 8\n") },
        { "a negative size", replaced(good, "file 3 ", "file -3 ") },
        { "a size with a leading zero", replaced(good, "file 3 ", "file 03 ") },
        { "an upper-case hash", replaced(good, hash, upper(hash)) },
        { "a short hash", replaced(good, hash, hash.substr(2)) },
        { "no name", replaced(good, hash + " Brakmor", hash + " ") },
        { "a name with a control character", replaced(good, " Brakmor\n", " Brak\tmor\n") },
        { "a carriage return", replaced(good, "version 7\n", "version 7\r\n") },
        { "an unknown line", replaced(good, "version 7\n", "version 7\nmirror example\n") },
        { "a rotation after the files", replaced(good, " sprites/a b.png\n", " sprites/a b.png\n" + rotation) },
        { "two rotations", replaced(good, "version 7\n", "version 7\n" + rotation + rotation) },
        { "not signed", good.substr(0, good.find("signed ")) },
        { "a line after the signature", good + "file 1 " + hash + " x\n" },
        { "no newline at the end", good.substr(0, good.size() - 1) },
        { "a signature of the wrong length", replaced(good, "signed ", "signed 00") },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh string for each row keeps an earlier row's message from satisfying the check
        // that an error was reported.
        std::string error;
        EXPECT_FALSE(no::read_update_manifest(row.text, error));
        EXPECT_FALSE(error.empty());
    }
}

// The trust decision: a manifest's own signature must hold; a rotation statement lets its new key
// sign when a trusted old key signed the statement for exactly that key. A statement that does not
// hold refuses the manifest whoever signed it.
TEST(update_manifest, a_rotation_statement_extends_trust_to_the_key_it_names_only) {
    const std::string vouched{ no::write_key_rotation(publisher.secret_key, successor.public_key) };
    std::string damaged{ vouched };
    // The last character is the newline, so size() - 2 is the final hex digit of the signature.
    // Swapping it for another valid digit keeps the statement readable while its signature stops
    // holding.
    damaged[damaged.size() - 2] = damaged[damaged.size() - 2] == '0' ? '1' : '0';
    // Unlike the body in the layout test, this is the complete manifest, including its "signed"
    // line.
    const std::string body{ no::write_update_manifest(7, vouched, files, successor.secret_key) };
    // When a statement is present, the manifest must be signed by the key it names. That is why
    // even the trusted publisher is refused when it signs a manifest whose statement names
    // successor. Acceptance then needs either the named key itself or the key that signed the
    // statement to be in the trusted list.
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> trusted;
        bool accepted;
    } rows[]{
        { "the new key through the statement", body, { publisher.public_key }, true },
        { "the new key trusted itself", body, { successor.public_key }, true },
        { "neither key trusted", body, { stranger.public_key }, false },
        { "the statement by a key not trusted", no::write_update_manifest(7, no::write_key_rotation(stranger.secret_key, successor.public_key), files,
                                                                          successor.secret_key),
          { publisher.public_key }, false },
        { "the statement's signature damaged", no::write_update_manifest(7, damaged, files, successor.secret_key), { publisher.public_key }, false },
        { "signed by a key other than the statement's", no::write_update_manifest(7, vouched, files, stranger.secret_key), { publisher.public_key }, false },
        { "the trusted old key signs, with a statement for another", no::write_update_manifest(7, vouched, files, publisher.secret_key),
          { publisher.public_key }, false },
        { "the signed bytes changed", replaced(body, "version 7", "version 8"), { publisher.public_key }, false },
        { "the signing key swapped", replaced(body, "signed " + no::hex_from_bytes(successor.public_key), "signed " + no::hex_from_bytes(publisher.public_key)),
          { publisher.public_key }, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string error;
        const auto manifest = no::read_update_manifest(row.text, error);
        // Every row has to be readable, the tampered ones too, so that a refusal below comes from
        // the trust decision and not from the layout.
        ASSERT_TRUE(manifest) << error;
        EXPECT_EQ(no::manifest_is_trusted(*manifest, row.trusted, error), row.accepted) << error;
    }
    // A statement stands alone too: the tool checks one before putting it in a manifest.
    std::string error;
    const auto statement = no::read_key_rotation(vouched, error);
    ASSERT_TRUE(statement) << error;
    // No trusted keys are passed, so this tells only whether the statement's own signature holds,
    // not whether its signer is trusted.
    EXPECT_TRUE(no::rotation_is_signed(*statement));
    // The damaged statement still parses, which is what allows the result to be dereferenced
    // directly.
    EXPECT_FALSE(no::rotation_is_signed(*no::read_key_rotation(damaged, error)));
    // The final newline is part of the statement, and without it the text is refused.
    EXPECT_FALSE(no::read_key_rotation(vouched.substr(0, vouched.size() - 1), error));
}
