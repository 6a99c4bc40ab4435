/*
 * Registers an observer with the debug log for its own lifetime and copies each reported entry
 * into a list guarded by a mutex. Tests then read copies of that list, whole or filtered, and can
 * empty it between steps.
 */
#pragma once

// Collects the debug log's entries while alive, so tests can check what was reported.

#include "no/debug.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace test {

struct log_entry {
    int index{ 0 };
    no::debug::message_type type{ no::debug::message_type::message };
    std::string message;
};

class log_capture {
public:
    log_capture() {
        no::debug::set_entry_observer([this](int index, no::debug::message_type type, const std::string& message) {
            std::lock_guard lock{ mutex };
            captured.push_back({ index, type, message });
        });
    }

    ~log_capture() {
        // Must happen before the members are destroyed, because the observer holds this object's
        // address.
        no::debug::set_entry_observer(nullptr);
    }

    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    std::vector<log_entry> entries() const {
        std::lock_guard lock{ mutex };
        return captured;
    }

    // Messages of the given type that start with prefix.
    std::vector<std::string> find(no::debug::message_type type, const std::string& prefix) const {
        std::vector<std::string> found;
        // Loops over a copy, so the mutex is free while matching. rfind from 0 tests only the
        // start, and an empty prefix matches every message of the type.
        for (const auto& entry : entries()) {
            if (entry.type == type && entry.message.rfind(prefix, 0) == 0) {
                found.push_back(entry.message);
            }
        }
        return found;
    }

    void clear() {
        std::lock_guard lock{ mutex };
        captured.clear();
    }

private:
    mutable std::mutex mutex;
    std::vector<log_entry> captured;
};

}
