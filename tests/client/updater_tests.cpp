// The update receiver without a window or a server: nothing taken before a trusted manifest,
// every file checked against it, files staged beside the asset folder and moved into place only
// when the whole update has verified, chunks placed by offset, names kept beneath their folders.

#include "client/updater.hpp"
#include "no/signature.hpp"
#include "no/update_manifest.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <cstdlib>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using outcome = update_receiver::outcome;

to_client::update_file_chunk chunk(const std::string& name, int32_t files, int64_t offset, int64_t size, const std::string& data) {
    to_client::update_file_chunk made;
    made.file_name = name;
    made.total_files = files;
    made.offset = offset;
    made.file_size = size;
    made.data.assign(data.begin(), data.end());
    return made;
}

struct file {
    std::string name;
    std::string bytes;
};

std::vector<no::manifest_file> listed(const std::vector<file>& files) {
    std::vector<no::manifest_file> entries;
    for (const auto& listed_file : files) {
        entries.push_back({ listed_file.name, static_cast<int64_t>(listed_file.bytes.size()), no::content_hash(listed_file.bytes) });
    }
    return entries;
}

std::string contents(const fs::path& path) {
    std::ifstream stream{ path, std::ios::binary };
    return { std::istreambuf_iterator<char>{ stream }, std::istreambuf_iterator<char>{} };
}

// A program folder with a running "Brakmor" and an asset folder holding one old asset, removed
// afterwards. The publisher's key is trusted by the receivers it makes.
class update_folder : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("brakmor-updater-" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "program" / "assets");
        std::ofstream{ root / "program" / "Brakmor" } << "old program";
        std::ofstream{ root / "program" / "assets" / "old.txt" } << "old asset";
    }
    void TearDown() override { fs::remove_all(root); }

    update_receiver receiver() const { return receiver_trusting({ publisher.public_key }); }
    update_receiver receiver_trusting(std::vector<std::string> keys) const {
        return update_receiver{ std::move(keys), (root / "program").string() + "/", (root / "program" / "assets").string() + "/" };
    }
    // The manifest's chunk for these files, announcing the manifest and the files as the update.
    to_client::update_file_chunk manifest(const std::vector<file>& files, int32_t version = client_version + 1) const {
        return manifest_signed(files, version, publisher.secret_key);
    }
    to_client::update_file_chunk manifest_listing(const std::vector<no::manifest_file>& entries, int32_t version, int32_t total) const {
        return whole(update_manifest_file_name, no::write_update_manifest(version, "", entries, publisher.secret_key), total);
    }
    static to_client::update_file_chunk manifest_signed(const std::vector<file>& files, int32_t version, const std::string& secret_key,
                                                         const std::string& rotation = "") {
        const std::string text{ no::write_update_manifest(version, rotation, listed(files), secret_key) };
        return whole(update_manifest_file_name, text, static_cast<int32_t>(files.size() + 1));
    }
    static to_client::update_file_chunk whole(const std::string& name, const std::string& bytes, int32_t total) {
        return chunk(name, total, 0, static_cast<int64_t>(bytes.size()), bytes);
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
    std::vector<std::string> untouched() const { return { "program/Brakmor", "program/assets/old.txt" }; }

    fs::path root;
    no::signature_keys publisher{ no::make_signature_keys() };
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

TEST_F(update_folder, a_verified_update_in_out_of_order_chunks_is_staged_then_moved_into_place_with_its_executable) {
    auto updating = receiver();
    const std::string program{ "new program bytes" };
    const std::vector<file> update{ { "Brakmor", program }, { "extra/data.txt", "0123456789" }, { "empty.dat", "" }, { "old.txt", "new asset" } };
    EXPECT_EQ(updating.add_chunk(manifest(update)), outcome::waiting);
    EXPECT_EQ(updating.add_chunk(chunk("extra/data.txt", 5, 6, 10, "6789")), outcome::waiting);
    EXPECT_EQ(updating.add_chunk(chunk("Brakmor", 5, 4, 17, program.substr(4))), outcome::waiting);
    EXPECT_EQ(updating.add_chunk(chunk("extra/data.txt", 5, 0, 10, "0123")), outcome::waiting);
    // A repeated chunk counts its bytes once: the file is not complete yet.
    EXPECT_EQ(updating.add_chunk(chunk("extra/data.txt", 5, 0, 10, "0123")), outcome::waiting);
    EXPECT_EQ(updating.add_chunk(chunk("extra/data.txt", 5, 3, 10, "345")), outcome::waiting);
    EXPECT_EQ(updating.add_chunk(chunk("empty.dat", 5, 0, 0, "")), outcome::waiting);
    EXPECT_EQ(updating.add_chunk(whole("old.txt", "new asset", 5)), outcome::waiting);
    // Complete files wait in the staging folder; the asset folder and the program are as they were.
    EXPECT_EQ(files(), (std::vector<std::string>{ "program/Brakmor", "program/assets.staging/empty.dat", "program/assets.staging/extra/data.txt",
                                                  "program/assets.staging/old.txt", "program/assets/old.txt" }));
    EXPECT_EQ(updating.add_chunk(chunk("Brakmor", 5, 0, 17, program.substr(0, 4))), outcome::complete) << updating.failure();
    EXPECT_TRUE(updating.installed_executable());
    EXPECT_EQ(contents(root / "program/Brakmor"), program);
    EXPECT_EQ(contents(root / "program/brakmor.old"), "old program");
    EXPECT_EQ(contents(root / "program/assets/extra/data.txt"), "0123456789");
    EXPECT_EQ(contents(root / "program/assets/old.txt"), "new asset");
    struct stat status {};
    ASSERT_EQ(::stat((root / "program/Brakmor").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
    EXPECT_EQ(files(), (std::vector<std::string>{ "program/Brakmor", "program/assets/empty.dat", "program/assets/extra/data.txt",
                                                  "program/assets/old.txt", "program/brakmor.old" }));
    // Nothing more is taken after the end.
    EXPECT_EQ(updating.add_chunk(chunk("late.txt", 5, 0, 1, "x")), outcome::complete);
    EXPECT_FALSE(fs::exists(root / "program/assets/late.txt"));
}

// Whatever the refusal, and however far the update got, the program folder is left as it was: the
// old executable and assets, no staging folder, nothing of the update.
TEST_F(update_folder, refused_updates_leave_the_program_folder_as_it_was) {
    const std::string program{ "evil program" };
    const no::signature_keys stranger{ no::make_signature_keys() };
    const std::vector<file> assets{ { "a.txt", "first" }, { "b.txt", "second" } };
    const std::vector<file> with_program{ { "Brakmor", program }, { "a.txt", "first" } };
    auto tampered = manifest(assets);
    tampered.data[tampered.data.size() / 2] ^= 1;
    auto resized = manifest(assets);
    resized.total_files = 4;
    struct refusal {
        const char* what;
        std::vector<to_client::update_file_chunk> chunks;
    };
    const std::vector<refusal> refusals{
        { "no manifest", { whole("a.txt", "first", 2) } },
        { "no manifest, an executable", { whole("Brakmor", program, 1) } },
        { "signed by another key", { manifest_signed(assets, client_version + 1, stranger.secret_key), whole("a.txt", "first", 3) } },
        { "a manifest changed after signing", { tampered, whole("a.txt", "first", 3) } },
        { "not a manifest", { whole(update_manifest_file_name, "brakmor update manifest 1\nversion 1\n", 1) } },
        { "an older version", { manifest(with_program, client_version - 1), whole("a.txt", "first", 3) } },
        { "this version with an executable", { manifest_listing(listed(with_program), client_version, 2), whole("Brakmor", program, 2) } },
        { "a newer version without an executable", { manifest(assets, client_version + 1), whole("a.txt", "first", 3) } },
        { "a file not listed", { manifest(assets, client_version), whole("a.txt", "first", 3), whole("c.txt", "third", 3) } },
        { "a wrong size", { manifest(assets, client_version), whole("a.txt", "first", 3), whole("b.txt", "secon", 3) } },
        { "a wrong hash", { manifest(assets, client_version), whole("a.txt", "first", 3), whole("b.txt", "SECOND", 3) } },
        { "more files announced than listed", { resized } },
        { "a listed name that climbs out", { manifest({ { "../escape.txt", "x" } }, client_version) } },
        { "a name that climbs out", { whole("../escape.txt", "x", 1) } },
        { "absolute", { chunk((root / "absolute.txt").string(), 1, 0, 1, "x") } },
        { "file count 0", { chunk("one.txt", 0, 0, 1, "x") } },
        { "file count changes", { manifest(assets, client_version), chunk("a.txt", 4, 0, 5, "f") } },
        { "chunk beyond the file", { manifest(assets, client_version), chunk("a.txt", 3, 1, 5, "first") } },
        { "negative offset", { chunk("one.txt", 1, -1, 2, "xy") } },
        { "offset beyond the file", { chunk("one.txt", 1, 5, 2, "") } },
        { "huge file", { chunk("one.txt", 1, 0, int64_t{ 1 } << 40, "x") } },
        { "huge manifest", { chunk(update_manifest_file_name, 1, 0, max_update_manifest_size + 1, "x") } },
        { "too many files", { chunk("one.txt", max_update_files + 1, 0, 1, "x") } },
        { "too many bytes together", { manifest_listing({ { "a.txt", max_update_file_size, std::string(32, 'a') },
                                                          { "b.txt", max_update_file_size, std::string(32, 'b') }, { "c.txt", 1, std::string(32, 'c') } },
                                                        client_version, 4) } },
    };
    for (const auto& refused : refusals) {
        SCOPED_TRACE(refused.what);
        auto updating = receiver();
        for (const auto& piece : refused.chunks) {
            updating.add_chunk(piece);
        }
        EXPECT_EQ(updating.state(), outcome::failed);
        EXPECT_FALSE(updating.failed_installing()) << updating.failure();
        EXPECT_FALSE(updating.failure().empty());
        EXPECT_EQ(files(), untouched());
        EXPECT_FALSE(fs::exists(root / "program/assets.staging"));
        EXPECT_EQ(contents(root / "program/Brakmor"), "old program");
        EXPECT_EQ(contents(root / "program/assets/old.txt"), "old asset");
    }
}

// A key rotation statement lets a new key sign, for this update, when a trusted key vouches for
// it; a statement from a key the client does not trust, or for another key, does not.
TEST_F(update_folder, a_rotation_vouched_for_by_a_trusted_key_lets_the_new_key_sign) {
    const no::signature_keys successor{ no::make_signature_keys() };
    const no::signature_keys stranger{ no::make_signature_keys() };
    const std::vector<file> assets{ { "a.txt", "first" } };
    const std::string vouched{ no::write_key_rotation(publisher.secret_key, successor.public_key) };
    std::string damaged{ vouched };
    damaged[damaged.size() - 2] = damaged[damaged.size() - 2] == '0' ? '1' : '0'; // a digit of the signature
    const struct {
        const char* what;
        std::string rotation;
        const std::string& signer;
        bool accepted;
    } rows[]{
        { "vouched for by the trusted key", vouched, successor.secret_key, true },
        { "no statement", "", successor.secret_key, false },
        { "vouched for by a stranger", no::write_key_rotation(stranger.secret_key, successor.public_key), successor.secret_key, false },
        { "the statement names another key", vouched, stranger.secret_key, false },
        { "a statement whose signature is damaged", damaged, successor.secret_key, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(root / "program/assets/a.txt");
        auto updating = receiver();
        updating.add_chunk(manifest_signed(assets, client_version, row.signer, row.rotation));
        updating.add_chunk(whole("a.txt", "first", 2));
        EXPECT_EQ(updating.state(), row.accepted ? outcome::complete : outcome::failed) << updating.failure();
        EXPECT_EQ(fs::exists(root / "program/assets/a.txt"), row.accepted);
    }
    // The rotation holds for the update that carries it: the new key alone is still not trusted.
    auto later = receiver();
    later.add_chunk(manifest_signed(assets, client_version, successor.secret_key));
    EXPECT_EQ(later.state(), outcome::failed);
}

// An update cut short (the program killed while it downloaded) leaves its staging folder; the next
// receiver clears it before anything else.
TEST_F(update_folder, a_staging_folder_left_by_an_unfinished_update_is_cleared_at_start) {
    fs::create_directories(root / "program/assets.staging/textures");
    std::ofstream{ root / "program/assets.staging/textures/half.png" } << "half";
    std::ofstream{ root / "program/Brakmor.download" } << "half a program";
    const auto updating = receiver();
    EXPECT_EQ(files(), untouched());
}

// Only the exact name is the executable: names that merely contain it are asset files, and the
// running program stays.
TEST_F(update_folder, names_that_only_contain_the_executable_name_are_assets) {
    auto updating = receiver();
    const std::vector<file> assets{ { "Brakmor.png", "x" }, { "sprites/Brakmor", "x" }, { "Brakmor.exe", "x" }, { "Brakmor/readme.txt", "x" } };
    updating.add_chunk(manifest(assets, client_version));
    for (const auto& asset : assets) {
        updating.add_chunk(whole(asset.name, asset.bytes, 5));
    }
    EXPECT_EQ(updating.state(), outcome::complete) << updating.failure();
    EXPECT_FALSE(updating.installed_executable());
    EXPECT_EQ(files(), (std::vector<std::string>{ "program/Brakmor", "program/assets/Brakmor.exe", "program/assets/Brakmor.png",
                                                  "program/assets/Brakmor/readme.txt", "program/assets/old.txt", "program/assets/sprites/Brakmor" }));
    EXPECT_EQ(contents(root / "program/Brakmor"), "old program");
}

// A link planted in the asset folder does not carry a write outside it: a linked folder on the way
// fails the installation; a linked file is replaced by the new file, its target left alone.
TEST_F(update_folder, moving_into_place_does_not_follow_links_inside_the_asset_folder) {
    fs::create_directories(root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", root / "program/assets/fonts");
    fs::create_symlink(root / "elsewhere/target.txt", root / "program/assets/note.txt");
    const std::vector<file> through_folder{ { "fonts/evil.ttf", "x" } };
    auto blocked = receiver();
    blocked.add_chunk(manifest(through_folder, client_version));
    blocked.add_chunk(whole("fonts/evil.ttf", "x", 2));
    EXPECT_EQ(blocked.state(), outcome::failed);
    EXPECT_TRUE(blocked.failed_installing());
    EXPECT_NE(blocked.failure().find("link"), std::string::npos) << blocked.failure();
    EXPECT_FALSE(fs::exists(root / "program/assets.staging"));

    const std::vector<file> over_link{ { "note.txt", "y" } };
    auto replacing = receiver();
    replacing.add_chunk(manifest(over_link, client_version));
    EXPECT_EQ(replacing.add_chunk(whole("note.txt", "y", 2)), outcome::complete) << replacing.failure();
    EXPECT_FALSE(fs::is_symlink(root / "program/assets/note.txt"));
    EXPECT_EQ(contents(root / "program/assets/note.txt"), "y");
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

// The built-in keys unless the setting names others; a setting that is not a list of keys trusts
// none (rather than falling back to the built-in ones).
TEST(update_settings, the_publisher_key_setting_replaces_the_built_in_keys_and_the_timeout_is_11_seconds) {
    const auto built_in = publisher_public_keys();
    ASSERT_FALSE(built_in.empty());
    for (const auto& key : built_in) {
        EXPECT_EQ(key.size(), 32u);
    }
    const std::string first(64, 'a');
    const std::string second(64, '0');
    const struct {
        std::string setting;
        std::vector<std::string> keys;
    } rows[]{
        { first, { std::string(32, '\xaa') } },
        { first + "," + second, { std::string(32, '\xaa'), std::string(32, '\0') } },
        { first + ",", {} },
        { first + " " + second, {} },
        { "not a key", {} },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.setting);
        ::setenv("BRAKMOR_PUBLISHER_KEY", row.setting.c_str(), 1);
        EXPECT_EQ(publisher_public_keys(), row.keys);
    }
    ::unsetenv("BRAKMOR_PUBLISHER_KEY");
    EXPECT_EQ(publisher_public_keys(), built_in);
    EXPECT_EQ(update_timeout_milliseconds(), 11000);
}

// A hostile server announcing huge files costs the client only the bytes it really sends: memory
// is never reserved by the announced sizes.
TEST_F(update_folder, announced_sizes_reserve_no_memory) {
    auto updating = receiver();
    // The manifest may say anything up to its limit; one byte of it is one byte held.
    EXPECT_EQ(updating.add_chunk(chunk(update_manifest_file_name, 2, max_update_manifest_size - 1, max_update_manifest_size, "x")), outcome::waiting);
    EXPECT_EQ(updating.bytes_received(), 1);
    // A listed file of the largest size, of which one byte arrives.
    auto listing = receiver();
    listing.add_chunk(manifest_listing({ { "big.dat", max_update_file_size, std::string(32, 'b') } }, client_version, 2));
    EXPECT_EQ(listing.add_chunk(chunk("big.dat", 2, max_update_file_size - 1, max_update_file_size, "x")), outcome::waiting);
    EXPECT_EQ(listing.bytes_announced() - listing.bytes_received(), max_update_file_size - 1);
}

// What the updater's screen shows while files arrive: the counts, the bytes and a share that only
// grows, a held installation that waits for install(), and a failure told apart by its cause.
TEST_F(update_folder, progress_counts_bytes_once_and_a_held_installation_waits_for_install) {
    auto updating = receiver();
    updating.hold_installation();
    const std::string program{ "new program bytes" };
    const auto listing = manifest({ { "a.txt", "01234567" }, { "Brakmor", program } });
    const auto manifest_size = static_cast<int64_t>(listing.data.size());
    EXPECT_EQ(updating.progress(), 0.0);
    EXPECT_EQ(updating.add_chunk(listing), outcome::waiting);
    EXPECT_EQ(updating.files_announced(), 3);
    EXPECT_DOUBLE_EQ(updating.progress(), 1.0 / 3.0);
    EXPECT_EQ(updating.add_chunk(chunk("a.txt", 3, 0, 8, "0123")), outcome::waiting);
    EXPECT_DOUBLE_EQ(updating.progress(), 1.5 / 3.0);
    EXPECT_EQ(updating.add_chunk(chunk("a.txt", 3, 0, 8, "0123")), outcome::waiting);
    EXPECT_EQ(updating.bytes_received(), manifest_size + 4) << "a repeated chunk counts once";
    EXPECT_EQ(updating.add_chunk(chunk("a.txt", 3, 4, 8, "4567")), outcome::waiting);
    EXPECT_FALSE(updating.ready_to_install());
    EXPECT_EQ(updating.add_chunk(chunk("Brakmor", 3, 0, 17, program)), outcome::waiting);
    EXPECT_EQ(updating.bytes_received(), manifest_size + 25);
    EXPECT_EQ(updating.bytes_announced(), manifest_size + 25);
    EXPECT_TRUE(updating.ready_to_install());
    EXPECT_DOUBLE_EQ(updating.progress(), 1.0);
    EXPECT_EQ(contents(root / "program/Brakmor"), "old program") << "nothing installed before install()";
    EXPECT_FALSE(fs::exists(root / "program/assets/a.txt"));
    EXPECT_EQ(updating.install(), outcome::complete);
    EXPECT_EQ(contents(root / "program/Brakmor"), program);
    EXPECT_EQ(contents(root / "program/assets/a.txt"), "01234567");

    // A wrong file is a refusal of what arrived; a file that cannot be put in place is a failure to
    // install. Either removes the staging folder.
    auto refused = receiver();
    refused.add_chunk(manifest({ { "a.txt", "01234567" } }, client_version));
    refused.add_chunk(chunk("a.txt", 2, 0, 8, "76543210"));
    EXPECT_EQ(refused.state(), outcome::failed);
    EXPECT_FALSE(refused.failed_installing());
    fs::create_directories(root / "program/assets/blocked.txt");
    auto unwritable = receiver();
    unwritable.add_chunk(manifest({ { "blocked.txt", "x" }, { "c.txt", "y" } }, client_version));
    unwritable.add_chunk(whole("c.txt", "y", 3));
    EXPECT_EQ(unwritable.add_chunk(whole("blocked.txt", "x", 3)), outcome::failed);
    EXPECT_TRUE(unwritable.failed_installing());
    EXPECT_FALSE(fs::exists(root / "program/assets.staging"));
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
