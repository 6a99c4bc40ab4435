#pragma once

// The headless game session the game state's unit tests share: a game_session on the generated
// world "main" (bin/assets) that records what it sends, its chat notices and the trades it opens;
// the player "Ada" enters with enter(), other players with add_other().

#include "client/game_session.hpp"

#include "game/definitions.hpp"
#include "game/item.hpp"
#include "game/object.hpp"
#include "no/network.hpp"
#include "play_messages.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace game_state_fixture {

using test::adventurer_definition;
using test::payload;
using test::spawn;

// Where Mara stands in the tests that need another player: three tiles east of the spawn.
constexpr no::vector2<int> mara_tile{ spawn.x + 3, spawn.y };

struct character_record {
    character_object character{ -1 };
    game_object object;
};

inline std::unique_ptr<character_record> make_character(int32_t instance_id, no::vector2<int> tile, const std::string& name, int32_t life_level = 10) {
    auto record = std::make_unique<character_record>();
    record->object.definition_id = adventurer_definition;
    record->object.instance_id = instance_id;
    record->object.position = tile_center(tile);
    record->character.name = name;
    record->character.stats[stat_index::life].experience = experience_for_level(life_level);
    return record;
}

class session_test : public testing::Test {
public:
    static void SetUpTestSuite() {
        load_game_definitions();
    }

    void SetUp() override {
        session = std::make_unique<game_session>([this](const no::io_stream& packet) {
            sent.emplace_back(packet.data(), packet.size());
        });
        session->chat_listeners.listen([this](const chat_notice& notice) { chat.push_back(notice); });
        session->trade_open_listeners.listen([this](int32_t partner) { trade_opened.push_back(partner); });
        // Instance ids the server hands to players follow the world's own objects.
        player_id = static_cast<int32_t>(session->world.objects.objects.size());
        other_id = player_id + 1;
    }

    void enter(int32_t id, no::vector2<int> tile, const std::string& name = "Ada") {
        auto record = make_character(id, tile, name);
        to_client::own_character message;
        no::io_stream bytes;
        record->character.write(bytes);
        message.character.read(bytes);
        message.object = record->object;
        message.variables.create_global({ game_variable_text, "door", "open" });
        message.quests.emplace_back(0);
        ASSERT_TRUE(session->receive(payload(message)));
    }

    void add_other(int32_t id, no::vector2<int> tile, const std::string& name = "Mara", int32_t life_level = 10) {
        auto record = make_character(id, tile, name, life_level);
        to_client::character_added message;
        no::io_stream bytes;
        record->character.write(bytes);
        message.character.read(bytes);
        message.object = record->object;
        session->receive(payload(message));
    }

    game_object* object(int32_t id) {
        game_object* found{ session->world.objects.get_object(id) };
        return found && found->instance_id != -1 ? found : nullptr;
    }

    character_object* character(int32_t id) {
        return session->world.objects.find_character(id);
    }

    std::vector<uint16_t> sent_types() const {
        std::vector<uint16_t> types;
        for (const auto& frame : sent) {
            uint16_t type{ 0 };
            std::memcpy(&type, frame.data() + no::packet_header_size, sizeof(type));
            types.push_back(type);
        }
        return types;
    }

    std::unique_ptr<game_session> session;
    std::vector<std::string> sent;
    std::vector<chat_notice> chat;
    std::vector<int32_t> trade_opened;
    int32_t player_id{ -1 };
    int32_t other_id{ -1 };
};

}
