#pragma once

// Gives a test process a working folder of its own so that its log pages are not overwritten by
// tests running in parallel. The asset root is made absolute first, so assets are still found.

#include "debug.hpp"
#include "platform.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace test {

inline const std::filesystem::path& private_folder() {
    static const std::filesystem::path folder{ [] {
        no::set_asset_path(std::filesystem::absolute("assets").string());
        std::string pattern{ (std::filesystem::temp_directory_path() / "brakmor_test_XXXXXX").string() };
        const char* made{ mkdtemp(pattern.data()) };
        std::filesystem::path path{ made ? made : std::filesystem::temp_directory_path().string() };
        std::filesystem::current_path(path);
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(private_folder(), error);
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
