// The update folder as the server reads it.

#include "server_harness.hpp"
#include "server/update_service.hpp"

#include "no/platform.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// The update offers what the client installs and nothing else a publisher's folder may hold.
TEST(update_folder, offers_only_plain_files_that_anyone_may_read) {
    test::temporary_folder folder;
    const auto put = [&](const std::string& name, std::filesystem::perms permissions) {
        no::write_file(folder / ("updates/" + name), std::string{ "bytes" });
        std::filesystem::permissions(folder / ("updates/" + name), permissions);
    };
    using std::filesystem::perms;
    const perms readable{ perms::owner_read | perms::owner_write | perms::group_read | perms::others_read };
    put("Brakmor", readable | perms::owner_exec);
    put("update.manifest", readable);
    put("textures/tiles.png", readable);
    put("Brakmor.png", readable);
    put("private.png", perms::owner_read | perms::owner_write);
    put("publisher.key", readable);
    put("publisher.secret", readable);
    put(".git/config", readable);
    std::filesystem::create_directory_symlink("/etc", folder / "updates/linked");
    std::filesystem::create_symlink("/etc/hostname", folder / "updates/outside.png");
    const update_folder update{ load_update_folder(folder / "updates") };
    std::vector<std::string> names;
    for (const auto& file : update.full) {
        names.push_back(file.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{ "update.manifest", "Brakmor", "Brakmor.png", "textures/tiles.png" }));
    // An asset update carries the manifest too, and only the exact name "Brakmor" is the executable.
    names.clear();
    for (const auto& file : update.assets_only) {
        names.push_back(file.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{ "update.manifest", "Brakmor.png", "textures/tiles.png" }));
}
