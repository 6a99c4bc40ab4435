#pragma once

// The play itself, without a window: the client's world, the server's play messages applied to it,
// the player's requests turned into messages, the chunk window that follows the player and the
// phases of the floating damage numbers. The game state owns one, draws it and feeds it input;
// the unit tests and the fuzz target drive it directly.
//
// Messages arrive through a dispatcher the session registers its handlers on (the game state's
// socket listener, or a plain dispatcher in the tests). Whatever the interface has to show (chat
// lines, a dialogue to open, the trading window) leaves through the events below, so the session
// never touches a texture.
//
// What a peer names is checked before it reaches the world: unknown instance ids are ignored (a
// move of an unknown object also logs "player not found: "), tiles outside the world's coordinate
// range, over-long paths, rotations that are not finite, negative damage and items that name no
// definition or carry no stack are refused with a warning.

#include "game/gamevar.hpp"
#include "game/message_dispatcher.hpp"
#include "game/protocol.hpp"
#include "game/quest.hpp"
#include "game/world.hpp"
#include "no/event.hpp"
#include "no/io_stream.hpp"
#include "no/vector.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Tiles a peer may name: the world's files reach no further, and positions stay exact in a float.
constexpr int max_tile_coordinate{ 1 << 16 };
// A walk the server sends is at most a search window's worth of tiles; anything longer is refused.
constexpr std::size_t max_path_tiles{ 1024 };

bool is_valid_tile(no::vector2<int> tile);

// A number floating above a character that was hit. Its four phases run from 0 to 1 one after the
// other: it waits, rises while fading in, holds, then rises further while fading out.
struct damage_number {
    int32_t target{ -1 }; // instance id
    int32_t damage{ 0 };
    float delay{ 0.0f };
    float rise{ 0.0f };
    float hold{ 0.0f };
    float fade{ 0.0f };
    float alpha{ 0.0f };
    int texture{ -1 }; // rendered by the game state on first draw; freed with the record

    // One update's step; true once the number has faded out and goes away.
    bool step();
    // Interface pixels above the target's projected head.
    float lift() const;
};

struct chat_notice {
    std::string sender; // empty for notices of the game itself
    std::string text;
};

class game_session {
public:
    // Sends one whole frame to the server.
    using send_function = std::function<void(no::io_stream packet)>;

    game_world world;
    game_variable_map variables;
    std::vector<quest_instance> quests;
    int32_t pending_trade_partner{ -1 };
    std::vector<damage_number> damage_numbers;

    no::message_event<chat_notice> chat_listeners;         // a line for the chat log
    no::message_event<int32_t> player_listeners;           // the local player (re)entered: its instance id
    no::message_event<int32_t> dialogue_listeners;         // a script was started: open its dialogue
    no::message_event<int32_t> trade_open_listeners;       // open the trading window with this player
    no::message_event<item_instance> trade_item_listeners; // the partner offered an item
    no::message_event<no::vector2<int>> trade_removed_listeners; // the partner took back a slot
    no::message_event<bool> trade_accepted_listeners;      // the partner's acceptance
    no::message_event<int32_t> trade_closed_listeners;     // the trade was cancelled (by this player)
    no::message_event<damage_number> damage_removed_listeners; // a number faded out (its texture goes)
    no::message_event<item_instance> catch_listeners;      // the local player caught this

    // Loads the world's objects file and the chunk window around the world's start.
    explicit game_session(send_function send, const std::string& world_name = "main");
    game_session(const game_session&) = delete;
    game_session& operator=(const game_session&) = delete;
    ~game_session();

    // Registers a handler for every play message the session applies.
    void listen(message_dispatcher<>& messages);
    // For tests and the fuzz target: one payload (type and fields) through the session's own
    // handlers. False when no handler took it.
    bool receive(const no::io_stream& payload);

    // The local player's object and character, or null before it arrived or after it was removed.
    game_object* player_object();
    character_object* player_character();
    // The player's tile; (-1, -1) without a player.
    no::vector2<int> player_tile();

    // One fixed step: characters follow their paths, the chunk window follows the player, damage
    // numbers advance. True when the window moved to another chunk (the renderer refreshes then).
    bool update();

    // Requests to the server.
    void walk_to(no::vector2<int> tile);
    void start_script(int32_t script_id);
    void choose_dialogue_option(int32_t node_id);
    void chat(const std::string& text);
    void attack(int32_t instance_id);
    void request_trade(int32_t instance_id);
    void cast_fishing_rod(no::vector2<int> tile);
    // Applied to the local player at once, then sent.
    void eat(int x, int y);
    void equip(int x, int y);
    void unequip(equipment_slot slot);
    void offer_trade_item(item_instance item);
    void take_back_trade_item(no::vector2<int> slot);
    void answer_trade(bool accept);

    // Examine: the definition's text as a notice; nothing is sent.
    void examine(int32_t instance_id);

private:
    template<typename Message>
    void send_message(const Message& message);

    int32_t add_character_from(const character_object& character, const game_object& object);
    void own_character(const to_client::own_character& message);
    void character_added(const to_client::character_added& message);
    void object_removed(const to_client::object_removed& message);
    void move_object_to(const to_client::move_object_to& message);
    void combat_hit(const to_client::combat_hit& message);
    void character_equipped(const to_client::character_equipped& message);
    void object_path(const to_client::object_path& message);
    void trade_requested(const to_client::trade_requested& message);
    void fishing_started(const to_client::fishing_started& message);
    void fishing_update(const to_client::fishing_update& message);
    void fish_caught(const to_client::fish_caught& message);
    void object_rotation(const to_client::object_rotation& message);

    send_function send;
    message_dispatcher<> handlers;
};
