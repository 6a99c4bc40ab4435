#pragma once

// Gives a test process a working folder of its own so that its log pages are not overwritten by
// tests running in parallel. The asset root is made absolute first, so assets are still found.

#include "no/debug.hpp"
#include "no/platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace test {

// A death test's child runs in its parent's folder (named by the environment variable), so the
// parent can read what the child logged before it aborted.
inline const std::filesystem::path& private_folder() {
    static const std::filesystem::path folder{ [] {
        if (const char* inherited{ std::getenv("BRAKMOR_TEST_FOLDER") }; inherited && *inherited) {
            const char* assets{ std::getenv("BRAKMOR_TEST_ASSETS") };
            no::set_asset_path(assets ? assets : "assets");
            std::filesystem::current_path(inherited);
            return std::filesystem::path{ inherited };
        }
        const std::string assets{ std::filesystem::absolute("assets").string() };
        no::set_asset_path(assets);
        setenv("BRAKMOR_TEST_ASSETS", assets.c_str(), 1);
        std::string pattern{ (std::filesystem::temp_directory_path() / "brakmor_test_XXXXXX").string() };
        const char* made{ mkdtemp(pattern.data()) };
        if (!made) {
            return std::filesystem::current_path();
        }
        std::filesystem::path path{ made };
        std::filesystem::current_path(path);
        setenv("BRAKMOR_TEST_FOLDER", path.c_str(), 1);
        // The handler runs after this static is destroyed, so it keeps its own copy of the path.
        static char made_path[4096];
        std::snprintf(made_path, sizeof(made_path), "%s", path.c_str());
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(made_path, error);
        });
        return path;
    }() };
    return folder;
}

inline void use_private_log_folder() {
    private_folder();
}

// The escaped HTML of log page `index` as written so far.
inline std::string log_page(int index = 0) {
    return no::read_file(no::debug::log_path(index));
}

inline bool log_contains(const std::string& text, int index = 0) {
    return log_page(index).find(no::debug::escape(text)) != std::string::npos;
}

}
