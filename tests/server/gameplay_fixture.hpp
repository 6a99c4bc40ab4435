#pragma once

// The fixture of the server's game rules in process, on the game's own world, definitions and
// scripts as the build wrote them. The world is lent to each server, so a test can put its players
// where it needs them; every server hands the world back as it found it.

#include "server_harness.hpp"
#include "server/game_server.hpp"
#include "server/password.hpp"
#include "server/server_log.hpp"
#include "server/server_session.hpp"
#include "server/storage.hpp"

#include "game/character.hpp"
#include "game/protocol.hpp"
#include "game/quest.hpp"
#include "game/script.hpp"
#include "game/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gameplay_test {

using namespace std::chrono_literals;

namespace item {
constexpr int32_t coins{ 0 };
constexpr int32_t sword{ 1 };
constexpr int32_t axe{ 3 };
constexpr int32_t fishing_rod{ 5 };
constexpr int32_t trout{ 10 };
constexpr int32_t bread{ 11 };
constexpr int32_t lucky_hook{ 12 };
}

namespace object_kind {
constexpr int32_t fishing_spot{ 0 };
constexpr int32_t oswin{ 3 };
constexpr int32_t goblin{ 4 };
}

// The starting kit's slots.
const no::vector2<int> coins_slot{ 0, 0 };
const no::vector2<int> rod_slot{ 1, 0 };
const no::vector2<int> sword_slot{ 2, 0 };
const no::vector2<int> bread_slot{ 3, 0 };

struct player {
    int connection{ -1 };
    int32_t id{ -1 };
};

// The messages of one kind, decoded in place (the character messages cannot be copied).
template<typename Message>
std::deque<Message> all_of(const std::vector<sent_message>& sent) {
    std::deque<Message> found;
    for (const auto& message : sent) {
        if (message.type == Message::type) {
            decode_sent(message, found.emplace_back());
        }
    }
    return found;
}

inline int tiles_apart(no::vector2<int> a, no::vector2<int> b) {
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

class gameplay : public testing::Test {
protected:
    gameplay() {
        server_log::set_line_observer([this](const std::string& line) { log.push_back(line); });
        settings.assets = std::filesystem::absolute("assets").string();
        settings.updates = folder / "updates";
    }

    ~gameplay() override {
        server_log::set_line_observer(nullptr);
    }

    void TearDown() override {
        stop();
    }

    // One world for the whole run, loaded as the server loads its own.
    static world_state& world() {
        static world_state* loaded{ [] {
            auto* world = new world_state;
            server_settings settings;
            settings.assets = std::filesystem::absolute("assets").string();
            load_server_world(settings, *world);
            return world;
        }() };
        return *loaded;
    }

    server_session_driver& start(std::shared_ptr<const std::string> image = nullptr) {
        stop();
        initialise_passwords();
        in_process_options options;
        options.world = &world();
        options.database_image = std::move(image);
        if (!options.database_image) {
            for (const char* name : { "alice", "bob" }) {
                options.accounts.emplace_back(name, hash_password(std::string{ name } + "-password", password_cost::minimal).value());
            }
        }
        driver = std::make_unique<server_session_driver>(settings, std::move(options));
        EXPECT_TRUE(driver->start());
        return *driver;
    }

    // Checks the driver's rules, then the server goes (and gives the world back).
    void stop() {
        if (driver) {
            for (const auto& fault : driver->faults()) {
                ADD_FAILURE() << fault;
            }
        }
        driver.reset();
        log.clear();
    }

    // A restart: the next server starts from what this one stored.
    server_session_driver& restart() {
        driver->tick(2); // the last saves
        auto image = std::make_shared<const std::string>(driver->database_image());
        return start(image);
    }

    player enter(const std::string& name, std::vector<sent_message>* arrival = nullptr) {
        const int connection{ driver->connect() };
        driver->receive(connection, to_server::login{ name, name + "-password" });
        driver->tick(2);
        driver->receive(connection, to_server::join_game{});
        driver->tick(2);
        auto sent = driver->take_sent(connection);
        const auto own = all_of<to_client::own_character>(sent);
        EXPECT_EQ(own.size(), 1u) << name;
        const player joined{ connection, own.empty() ? -1 : own.front().object.instance_id };
        if (arrival) {
            *arrival = std::move(sent);
        }
        return joined;
    }

    static character_object& character(int32_t id) {
        return *world().objects.find_character(id);
    }
    static game_object& object(int32_t id) {
        return world().objects.objects[id];
    }
    static void place(int32_t id, no::vector2<int> tile) {
        object(id).position = tile_center(tile);
    }
    static int32_t first_of(int32_t definition_id) {
        for (const auto& object : world().objects.objects) {
            if (object.instance_id != -1 && object.definition_id == definition_id) {
                return object.instance_id;
            }
        }
        ADD_FAILURE() << "the world holds no object of definition " << definition_id;
        return -1;
    }
    // A dry tile to stand on next to the tile.
    static no::vector2<int> beside(no::vector2<int> tile) {
        const chunk_grid& grid{ world().grid };
        for (const no::vector2<int> step : { no::vector2<int>{ -1, 0 }, { 1, 0 }, { 0, -1 }, { 0, 1 }, { -1, -1 }, { 1, 1 }, { -1, 1 }, { 1, -1 } }) {
            const no::vector2<int> next{ tile.x + step.x, tile.y + step.y };
            if (!grid.is_out_of_bounds(next.x, next.y) && !grid.tile_at(next.x, next.y).is_solid() && !grid.tile_at(next.x, next.y).is_water()) {
                return next;
            }
        }
        ADD_FAILURE() << "nowhere to stand beside (" << tile.x << ", " << tile.y << ")";
        return tile;
    }
    // Every empty inventory slot gets a loaf of bread.
    static void fill_inventory(int32_t id) {
        for (auto& slot : character(id).inventory.items) {
            if (slot.is_empty()) {
                slot = { item::bread, 1 };
            }
        }
    }
    static int64_t count(int32_t id, int32_t item_id) {
        int64_t total{ 0 };
        for (const auto& slot : character(id).inventory.items) {
            total += slot.definition_id == item_id ? slot.stack : 0;
        }
        return total;
    }

    bool logged(const std::string& text) const {
        return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    test::temporary_folder folder;
    server_settings settings;
    std::vector<std::string> log;
    std::unique_ptr<server_session_driver> driver;
};

}
