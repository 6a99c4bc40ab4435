#pragma once

// The fixture of the server's handlers in process: a driven server on a one-chunk world "main",
// flat but for one solid tile beside the spawn, with the accounts alice and bob.

#include "server_harness.hpp"
#include "server/password.hpp"
#include "server/server_log.hpp"
#include "server/server_session.hpp"

#include "no/platform.hpp"
#include "game/protocol.hpp"
#include "game/world.hpp"
#include "game/world_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace server_session_test {

using namespace std::chrono_literals;

inline const no::vector2<int> solid_tile{ 102, 100 };

class server_session : public testing::Test {
protected:
    server_session() {
        server_log::set_line_observer([this](const std::string& line) { log.push_back(line); });
        // The spawn's chunk, flat but for one solid tile beside the spawn.
        world_chunk chunk;
        chunk.x = 64;
        chunk.y = 64;
        chunk.tiles[(solid_tile.y - chunk.y) * chunk_size + (solid_tile.x - chunk.x)].corners[0] = world_tile::flag_threshold;
        no::io_stream bytes;
        write_chunk(bytes, chunk);
        std::filesystem::create_directories(folder.path() / "assets/worlds");
        no::write_file(folder / ("assets/" + chunk_file_name("main", 1, 1)), bytes);
        settings.assets = folder / "assets";
        settings.updates = folder / "updates";
        settings.login_timeout_seconds = 120;
    }

    ~server_session() override {
        server_log::set_line_observer(nullptr);
    }

    void TearDown() override {
        check_faults();
    }

    void check_faults() {
        if (driver) {
            for (const auto& fault : driver->faults()) {
                ADD_FAILURE() << fault;
            }
        }
        driver.reset();
    }

    server_session_driver& start(world_state* world = nullptr) {
        initialise_passwords();
        std::vector<std::pair<std::string, std::string>> accounts;
        for (const char* name : { "alice", "bob" }) {
            accounts.emplace_back(name, hash_password(std::string{ name } + "-password", password_cost::minimal).value());
        }
        driver = std::make_unique<server_session_driver>(settings, accounts, world);
        EXPECT_TRUE(driver->start());
        return *driver;
    }

    // With only what the options lend: no accounts added at start.
    server_session_driver& start_lent(in_process_options lent) {
        initialise_passwords();
        driver = std::make_unique<server_session_driver>(settings, std::move(lent));
        EXPECT_TRUE(driver->start());
        return *driver;
    }

    // Connects, logs in and (join) joins; the messages sent on the way are taken.
    int enter(const std::string& name, bool join = true) {
        const int connection{ driver->connect() };
        driver->receive(connection, to_server::login{ name, name + "-password" });
        driver->tick(2);
        if (join) {
            driver->receive(connection, to_server::join_game{});
            driver->tick(2);
        }
        const auto sent = driver->take_sent(connection);
        EXPECT_FALSE(sent.empty());
        EXPECT_EQ(decode_sent<to_client::login_result>(sent.front()).status, to_client::login_accepted) << name;
        return connection;
    }

    bool logged(const std::string& text) const {
        return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    static std::vector<uint16_t> types(const std::vector<sent_message>& sent) {
        std::vector<uint16_t> found;
        for (const auto& message : sent) {
            found.push_back(message.type);
        }
        return found;
    }

    test::temporary_folder folder;
    server_settings settings;
    std::vector<std::string> log;
    std::unique_ptr<server_session_driver> driver;
};

// The status of the first login_result sent, or -1 when none was.
inline int32_t login_status_of(const std::vector<sent_message>& sent) {
    for (const auto& message : sent) {
        if (message.type == to_client::login_result::type) {
            return decode_sent<to_client::login_result>(message).status;
        }
    }
    return -1; // no answer yet
}

}
