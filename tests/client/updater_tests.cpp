// The update receiver and the remembered name, without a window or a server: chunks placed by
// offset, files written only when complete and only under plain relative names, the executable
// installed only with a valid signature.

#include "client/updater.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

struct key_pair {
    std::string public_key = std::string(crypto_sign_PUBLICKEYBYTES, '\0');
    std::string secret_key = std::string(crypto_sign_SECRETKEYBYTES, '\0');
    key_pair() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(public_key.data()), reinterpret_cast<unsigned char*>(secret_key.data()));
    }
    std::string sign(const std::string& file) const {
        std::string signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, reinterpret_cast<const unsigned char*>(file.data()),
                             file.size(), reinterpret_cast<const unsigned char*>(secret_key.data()));
        return signature;
    }
};

to_client::update_file_chunk chunk(const std::string& name, int32_t files, int64_t offset, int64_t size, const std::string& data) {
    to_client::update_file_chunk made;
    made.file_name = name;
    made.total_files = files;
    made.offset = offset;
    made.file_size = size;
    made.data.assign(data.begin(), data.end());
    return made;
}

std::string contents(const fs::path& path) {
    std::ifstream file{ path, std::ios::binary };
    return { std::istreambuf_iterator<char>{ file }, std::istreambuf_iterator<char>{} };
}

// A program folder with a running "Brakmor" and an asset folder, removed afterwards.
class update_folder : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("brakmor-updater-" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "program" / "assets");
        std::ofstream{ root / "program" / "Brakmor" } << "old program";
    }
    void TearDown() override { fs::remove_all(root); }

    update_receiver receiver(const std::string& public_key) const {
        return update_receiver{ public_key, (root / "program").string() + "/", (root / "program" / "assets").string() + "/" };
    }
    // Every regular file under the root, relative to it.
    std::vector<std::string> files() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator{ root }) {
            if (entry.is_regular_file()) {
                found.push_back(fs::relative(entry.path(), root).generic_string());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path root;
    key_pair keys;
};

}

TEST(update_names, only_plain_relative_paths_are_accepted) {
    for (const std::string good : { "one.txt", "textures/grass.png", "a/b/c.dat", "Brakmor", "folder/Brakmor.png", "..hidden", "x..y" }) {
        EXPECT_TRUE(is_acceptable_update_name(good)) << good;
    }
    for (const std::string& bad : std::vector<std::string>{ "", "/etc/passwd", "../escape.txt", "a/../../b", "a/..", "..", ".", "./a", "a//b", "a/", "C:evil",
                                   "c:/windows/x", "a\\..\\b", std::string{ "a\0b", 3 }, "tab\there" }) {
        EXPECT_FALSE(is_acceptable_update_name(bad)) << bad;
    }
}

TEST_F(update_folder, interleaved_out_of_order_chunks_land_at_their_offsets_and_a_signed_executable_is_installed) {
    auto updating = receiver(keys.public_key);
    const std::string program{ "new program bytes" };
    const std::string asset{ "0123456789" };
    using outcome = update_receiver::outcome;
    EXPECT_EQ(updating.add_chunk(chunk("extra/data.txt", 4, 6, 10, "6789")), outcome::waiting);
    EXPECT_EQ(updating.add_chunk(chunk("Brakmor", 4, 4, 17, program.substr(4))), outcome::waiting);
    EXPECT_EQ(updating.add_chunk(chunk("extra/data.txt", 4, 0, 10, "0123")), outcome::waiting);
    // A repeated chunk counts its bytes once: the file is not complete yet.
    EXPECT_EQ(updating.add_chunk(chunk("extra/data.txt", 4, 0, 10, "0123")), outcome::waiting);
    EXPECT_FALSE(fs::exists(root / "program/assets/extra/data.txt"));
    EXPECT_EQ(updating.add_chunk(chunk("extra/data.txt", 4, 3, 10, "345")), outcome::waiting);
    EXPECT_EQ(contents(root / "program/assets/extra/data.txt"), asset);
    EXPECT_EQ(updating.add_chunk(chunk("empty.dat", 4, 0, 0, "")), outcome::waiting);
    EXPECT_EQ(updating.add_chunk(chunk("Brakmor", 4, 0, 17, program.substr(0, 4))), outcome::waiting);
    // The executable waits for the whole update, here for its signature.
    EXPECT_EQ(contents(root / "program/Brakmor"), "old program");
    EXPECT_EQ(updating.add_chunk(chunk("signature.ed25519", 4, 0, 64, keys.sign(program))), outcome::complete);
    EXPECT_TRUE(updating.installed_executable());
    EXPECT_EQ(contents(root / "program/Brakmor"), program);
    EXPECT_EQ(contents(root / "program/brakmor.old"), "old program");
    struct stat status {};
    ASSERT_EQ(::stat((root / "program/Brakmor").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
    EXPECT_EQ(files(), (std::vector<std::string>{ "program/Brakmor", "program/assets/empty.dat", "program/assets/extra/data.txt", "program/brakmor.old" }));
    // Nothing more is taken after the end.
    EXPECT_EQ(updating.add_chunk(chunk("late.txt", 4, 0, 1, "x")), outcome::complete);
    EXPECT_FALSE(fs::exists(root / "program/assets/late.txt"));
}

TEST_F(update_folder, refused_updates_write_nothing_of_the_refused_file_and_end_failed) {
    const std::string program{ "evil program" };
    const key_pair other;
    struct refusal {
        const char* what;
        std::vector<to_client::update_file_chunk> chunks;
    };
    const std::vector<refusal> refusals{
        { "no signature", { chunk("Brakmor", 1, 0, 12, program) } },
        { "signed by another key", { chunk("signature.ed25519", 2, 0, 64, other.sign(program)), chunk("Brakmor", 2, 0, 12, program) } },
        { "signature of other bytes", { chunk("signature.ed25519", 2, 0, 64, keys.sign("other")), chunk("Brakmor", 2, 0, 12, program) } },
        { "short signature", { chunk("signature.ed25519", 2, 0, 3, "abc"), chunk("Brakmor", 2, 0, 12, program) } },
        { "climbs out", { chunk("../escape.txt", 1, 0, 1, "x") } },
        { "absolute", { chunk((root / "absolute.txt").string(), 1, 0, 1, "x") } },
        { "file count 0", { chunk("one.txt", 0, 0, 1, "x") } },
        { "file count changes", { chunk("one.txt", 2, 0, 2, "x"), chunk("one.txt", 3, 1, 2, "y") } },
        { "chunk beyond the file", { chunk("one.txt", 1, 1, 2, "xy") } },
        { "negative offset", { chunk("one.txt", 1, -1, 2, "xy") } },
        { "offset beyond the file", { chunk("one.txt", 1, 5, 2, "") } },
        { "huge file", { chunk("one.txt", 1, 0, int64_t{ 1 } << 40, "x") } },
        { "sizes differ", { chunk("one.txt", 1, 0, 4, "x"), chunk("one.txt", 1, 1, 2, "x") } },
        { "too many files", { chunk("one.txt", max_update_files + 1, 0, 1, "x") } },
        { "too many bytes together", { chunk("a.txt", 3, 0, max_update_file_size, "x"), chunk("b.txt", 3, 0, max_update_file_size, "x"),
                                       chunk("c.txt", 3, 0, 1, "") } },
    };
    for (const auto& refused : refusals) {
        auto updating = receiver(keys.public_key);
        for (const auto& piece : refused.chunks) {
            updating.add_chunk(piece);
        }
        EXPECT_EQ(updating.state(), update_receiver::outcome::failed) << refused.what;
        EXPECT_FALSE(updating.failure().empty()) << refused.what;
        EXPECT_EQ(files(), std::vector<std::string>{ "program/Brakmor" }) << refused.what;
        EXPECT_EQ(contents(root / "program/Brakmor"), "old program") << refused.what;
    }
}

// Only the exact name is the executable: names that merely contain it are asset files, written
// without a signature, and the running program stays.
TEST_F(update_folder, names_that_only_contain_the_executable_name_are_assets) {
    auto updating = receiver(keys.public_key);
    const std::vector<std::string> names{ "Brakmor.png", "sprites/Brakmor", "Brakmor.exe", "Brakmor/readme.txt" };
    for (const auto& name : names) {
        updating.add_chunk(chunk(name, static_cast<int32_t>(names.size()), 0, 1, "x"));
    }
    EXPECT_EQ(updating.state(), update_receiver::outcome::complete) << updating.failure();
    EXPECT_FALSE(updating.installed_executable());
    EXPECT_EQ(files(), (std::vector<std::string>{ "program/Brakmor", "program/assets/Brakmor.exe", "program/assets/Brakmor.png",
                                                  "program/assets/Brakmor/readme.txt", "program/assets/sprites/Brakmor" }));
    EXPECT_EQ(contents(root / "program/Brakmor"), "old program");
}

// A link planted in the asset folder (a folder or a file) does not carry a write outside it.
TEST_F(update_folder, writes_do_not_follow_links_inside_the_asset_folder) {
    std::filesystem::create_directories(root / "elsewhere");
    std::filesystem::create_directories(root / "program/assets");
    std::filesystem::create_directory_symlink(root / "elsewhere", root / "program/assets/fonts");
    std::filesystem::create_symlink(root / "elsewhere/target.txt", root / "program/assets/note.txt");
    for (const char* name : { "fonts/evil.ttf", "note.txt" }) {
        auto updating = receiver(keys.public_key);
        updating.add_chunk(chunk(name, 1, 0, 1, "x"));
        EXPECT_EQ(updating.state(), update_receiver::outcome::failed) << name;
        EXPECT_NE(updating.failure().find("link"), std::string::npos) << updating.failure();
    }
    EXPECT_TRUE(std::filesystem::is_empty(root / "elsewhere"));
}

TEST(update_settings, the_default_publisher_key_is_the_release_key_and_the_timeout_is_11_seconds) {
    EXPECT_EQ(publisher_public_key().size(), 32u);
    EXPECT_EQ(update_timeout_milliseconds(), 11000);
}

// A hostile server announcing many huge files costs the client only the bytes it really sends:
// memory is never reserved by the announced sizes.
TEST_F(update_folder, announced_sizes_reserve_no_memory) {
    auto updating = receiver(keys.public_key);
    // As many of the largest files as the update's total allows: each holds one byte, not its size.
    for (int file{ 0 }; file < max_update_bytes / max_update_file_size; file++) {
        const auto name = "big/" + std::to_string(file) + ".dat";
        ASSERT_EQ(updating.add_chunk(chunk(name, 1000, max_update_file_size - 1, max_update_file_size, "x")), update_receiver::outcome::waiting) << name;
    }
    // One more is beyond the total: the update fails before anything is written.
    EXPECT_EQ(updating.add_chunk(chunk("big/last.dat", 1000, 0, 1, "")), update_receiver::outcome::failed);
    EXPECT_TRUE(files() == (std::vector<std::string>{ "program/Brakmor" }));
}

// What the updater's screen shows while files arrive: the counts, the bytes and a share that only
// grows, a held installation that waits for install(), and a failure told apart by its cause.
TEST_F(update_folder, progress_counts_bytes_once_and_a_held_installation_waits_for_install) {
    auto updating = receiver(keys.public_key);
    updating.hold_installation();
    const std::string program{ "new program bytes" };
    using outcome = update_receiver::outcome;
    EXPECT_EQ(updating.progress(), 0.0);
    EXPECT_EQ(updating.add_chunk(chunk("a.txt", 3, 0, 8, "0123")), outcome::waiting);
    EXPECT_EQ(updating.files_announced(), 3);
    EXPECT_DOUBLE_EQ(updating.progress(), 0.5 / 3.0);
    EXPECT_EQ(updating.add_chunk(chunk("a.txt", 3, 0, 8, "0123")), outcome::waiting);
    EXPECT_EQ(updating.bytes_received(), 4) << "a repeated chunk counts once";
    EXPECT_EQ(updating.add_chunk(chunk("a.txt", 3, 4, 8, "4567")), outcome::waiting);
    EXPECT_EQ(updating.add_chunk(chunk("Brakmor", 3, 0, 17, program)), outcome::waiting);
    EXPECT_EQ(updating.bytes_received(), 25);
    EXPECT_EQ(updating.bytes_announced(), 25);
    EXPECT_DOUBLE_EQ(updating.progress(), 2.0 / 3.0);
    EXPECT_FALSE(updating.ready_to_install());
    EXPECT_EQ(updating.add_chunk(chunk("signature.ed25519", 3, 0, 64, keys.sign(program))), outcome::waiting);
    EXPECT_TRUE(updating.ready_to_install());
    EXPECT_DOUBLE_EQ(updating.progress(), 1.0);
    EXPECT_EQ(contents(root / "program/Brakmor"), "old program") << "nothing installed before install()";
    EXPECT_EQ(updating.install(), outcome::complete);
    EXPECT_EQ(contents(root / "program/Brakmor"), program);

    // A wrong signature is a refusal of what arrived; a file that cannot be written is a failure to install.
    auto refused = receiver(keys.public_key);
    refused.hold_installation();
    refused.add_chunk(chunk("Brakmor", 2, 0, 17, program));
    refused.add_chunk(chunk("signature.ed25519", 2, 0, 64, std::string(64, 'x')));
    EXPECT_EQ(refused.install(), outcome::failed);
    EXPECT_FALSE(refused.failed_installing());
    fs::create_directories(root / "program/assets/blocked.txt");
    auto unwritable = receiver(keys.public_key);
    EXPECT_EQ(unwritable.add_chunk(chunk("blocked.txt", 1, 0, 1, "x")), outcome::failed);
    EXPECT_TRUE(unwritable.failed_installing());
}

TEST(start_screens, the_interface_scale_is_the_largest_half_step_at_which_the_design_area_fits) {
    const struct {
        int width;
        int height;
        float scale;
    } cases[]{
        { 800, 600, 1.0f }, { 640, 360, 1.0f }, { 320, 200, 1.0f }, { 1280, 720, 2.0f }, { 1279, 720, 1.5f }, { 1280, 1024, 2.0f },
        { 1600, 900, 2.5f }, { 1920, 1080, 3.0f }, { 2560, 1080, 3.0f }, { 3840, 2160, 6.0f },
    };
    for (const auto& size : cases) {
        EXPECT_EQ(interface_scale(size.width, size.height), size.scale) << size.width << " x " << size.height;
    }
    // The area is centred: at 1920 x 1200 a band of 60 pixels stays above and below it.
    const screen_frame frame{ frame_for_window(1920, 1200) };
    EXPECT_EQ(frame.origin, (no::vector2<float>{ 0.0f, 60.0f }));
    EXPECT_EQ(frame.box(10.0f, 20.0f, 30.0f, 40.0f).position, (no::vector2<float>{ 30.0f, 120.0f }));
}
