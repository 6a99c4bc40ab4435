#pragma once

// The message catalogue between the client and the game server, shared by both sides.
//
// Sections: field visitors - client to server - server to client - sending.
//
// Each message is a plain struct with its type number and one `fields` function that lists its
// fields in wire order. That one list drives both the writer and the reader, so a layout is written
// down exactly once. A message's write() puts the uint16 type and then the fields; read() expects
// the type to be consumed already (the receiver dispatches on it) and reads the fields. Fields
// missing at the end of a payload read as zeros, empty strings and default records; counts are
// trusted only as far as the payload has bytes.
//
// Records on the wire: a tile is two int32; an item, an object, a character, the game variables
// and the quest progress use the encodings of their own types (item_instance, game_object,
// character_object, game_variable_map, the quest list), so each is written down once.

#include "game/character.hpp"
#include "game/gamevar.hpp"
#include "no/io_stream.hpp"
#include "game/item.hpp"
#include "no/network.hpp"
#include "game/object.hpp"
#include "game/quest.hpp"
#include "no/vector.hpp"

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t client_version{ 19030600 };

// Bytes written in place, with the encoding of std::vector<char>: a view for senders that hold the
// bytes elsewhere.
struct byte_span {
    const char* data{ nullptr };
    std::size_t size{ 0 };
};

// ---- field visitors ----

class message_field_writer {
public:
    explicit message_field_writer(no::io_stream& stream) : stream{ stream } {}

    void operator()(int32_t value) { stream.write(value); }
    void operator()(int64_t value) { stream.write(value); }
    void operator()(float value) { stream.write(value); }
    void operator()(bool value) { stream.write(value); }
    void operator()(const std::string& value) { stream.write(value); }
    void operator()(const no::vector2<int>& tile);
    void operator()(const no::vector3<float>& vector);
    void operator()(const std::vector<no::vector2<int>>& tiles); // int32 count, then the tiles
    void operator()(const std::vector<char>& bytes);             // int32 count, then the bytes
    void operator()(const byte_span& bytes);                     // the same
    void operator()(const item_instance& item);
    void operator()(const game_object& object);
    void operator()(const character_object& character);
    void operator()(const game_variable_map& variables);
    void operator()(const std::vector<quest_instance>& quests);

private:
    no::io_stream& stream;
};

class message_field_reader {
public:
    explicit message_field_reader(no::io_stream& stream) : stream{ stream } {}

    void operator()(int32_t& value) { value = stream.read<int32_t>(); }
    void operator()(int64_t& value) { value = stream.read<int64_t>(); }
    void operator()(float& value) { value = stream.read<float>(); }
    void operator()(bool& value) { value = stream.read<bool>(); }
    void operator()(std::string& value) { value = stream.read<std::string>(); }
    void operator()(no::vector2<int>& tile);
    void operator()(no::vector3<float>& vector);
    void operator()(std::vector<no::vector2<int>>& tiles);
    // A count beyond the payload keeps the bytes that are there.
    void operator()(std::vector<char>& bytes);
    void operator()(item_instance& item);
    void operator()(game_object& object);
    void operator()(character_object& character);
    void operator()(game_variable_map& variables);
    void operator()(std::vector<quest_instance>& quests);

private:
    no::io_stream& stream;
};

template<typename Message>
void write_message(no::io_stream& stream, const Message& message) {
    stream.write<uint16_t>(Message::type);
    message_field_writer writer{ stream };
    Message::fields(message, writer);
}

template<typename Message>
void read_message(no::io_stream& stream, Message& message) {
    message_field_reader reader{ stream };
    Message::fields(message, reader);
}

#define BRAKMOR_MESSAGE(NUMBER)                                                                    \
    static constexpr uint16_t type{ NUMBER };                                                      \
    void write(no::io_stream& stream) const { write_message(stream, *this); }                      \
    void read(no::io_stream& stream) { read_message(stream, *this); }

// ---- client to server ----

namespace to_server {

struct walk_to_tile {
    BRAKMOR_MESSAGE(1000)
    no::vector2<int> tile;
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.tile); }
};

// Runs the script of an object's definition ("Use", "Talk to").
struct start_script {
    BRAKMOR_MESSAGE(1001)
    int32_t script_id{ -1 };
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.script_id); }
};

struct choose_dialogue_option {
    BRAKMOR_MESSAGE(1002)
    int32_t node_id{ -1 };
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.node_id); }
};

struct chat {
    BRAKMOR_MESSAGE(1003)
    // The longest text the server passes on (in bytes); the client's chat line stops there too.
    static constexpr std::size_t max_text_size{ 200 };
    std::string text;
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.text); }
};

// Always followed by attack_start for the same target.
struct attack_target {
    BRAKMOR_MESSAGE(1004)
    int32_t instance_id{ -1 };
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.instance_id); }
};

struct equip_item {
    BRAKMOR_MESSAGE(1005)
    no::vector2<int> slot; // inventory column and row
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.slot); }
};

struct unequip_item {
    BRAKMOR_MESSAGE(1006)
    int32_t slot{ 0 }; // equipment slot
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.slot); }
};

struct attack_start {
    BRAKMOR_MESSAGE(1007)
    int32_t instance_id{ -1 };
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.instance_id); }
};

struct trade_request {
    BRAKMOR_MESSAGE(1008)
    int32_t instance_id{ -1 }; // the other player
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.instance_id); }
};

struct trade_offer_item {
    BRAKMOR_MESSAGE(1009)
    item_instance item;
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.item); }
};

struct trade_remove_item {
    BRAKMOR_MESSAGE(1010)
    no::vector2<int> slot; // in the own offer grid
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.slot); }
};

struct trade_answer {
    BRAKMOR_MESSAGE(1011)
    bool accept{ false }; // false cancels
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.accept); }
};

struct cast_fishing_rod {
    BRAKMOR_MESSAGE(1012)
    no::vector2<int> tile;
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.tile); }
};

struct eat_item {
    BRAKMOR_MESSAGE(1013)
    no::vector2<int> slot; // inventory column and row
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.slot); }
};

struct login {
    BRAKMOR_MESSAGE(3000)
    std::string user_name;
    std::string password;
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) {
        visit(self.user_name);
        visit(self.password);
    }
};

// Sent right after an accepted login.
struct join_game {
    BRAKMOR_MESSAGE(3001)
    int32_t unused{ 0 }; // always 0
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.unused); }
};

struct version_check {
    BRAKMOR_MESSAGE(5000)
    int32_t version{ client_version };
    bool assets_missing{ false }; // the asset folder does not exist as a folder
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) {
        visit(self.version);
        visit(self.assets_missing);
    }
};

}

// ---- server to client ----

namespace to_client {

// The local player enters the world. The message owns its records for the receiver; a sender
// writes its own records through view, without copying them.
struct own_character {
    BRAKMOR_MESSAGE(0)
    character_object character{ -1 };
    game_object object;
    game_variable_map variables;
    std::vector<quest_instance> quests;
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) {
        visit(self.character);
        visit(self.object);
        visit(self.variables);
        visit(self.quests);
    }

    struct view {
        static constexpr uint16_t type{ own_character::type };
        const character_object& character;
        const game_object& object;
        const game_variable_map& variables;
        const std::vector<quest_instance>& quests;
        template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { own_character::fields(self, visit); }
        void write(no::io_stream& stream) const { write_message(stream, *this); }
    };
};

// Another character enters the world.
struct character_added {
    BRAKMOR_MESSAGE(1)
    character_object character{ -1 };
    game_object object;
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) {
        visit(self.character);
        visit(self.object);
    }

    struct view {
        static constexpr uint16_t type{ character_added::type };
        const character_object& character;
        const game_object& object;
        template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { character_added::fields(self, visit); }
        void write(no::io_stream& stream) const { write_message(stream, *this); }
    };
};

// Our dev server's notice that an object left the world (a player logged out).
struct object_removed {
    BRAKMOR_MESSAGE(2)
    int32_t instance_id{ -1 };
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.instance_id); }
};

// The client finds the path to the target itself.
struct move_object_to {
    BRAKMOR_MESSAGE(3)
    no::vector2<int> target;
    int32_t instance_id{ -1 };
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) {
        visit(self.target);
        visit(self.instance_id);
    }
};

struct chat_line {
    BRAKMOR_MESSAGE(4)
    std::string sender;
    std::string text;
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) {
        visit(self.sender);
        visit(self.text);
    }
};

struct combat_hit {
    BRAKMOR_MESSAGE(5)
    int32_t attacker_id{ -1 };
    int32_t target_id{ -1 };
    int32_t damage{ 0 };
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) {
        visit(self.attacker_id);
        visit(self.target_id);
        visit(self.damage);
    }
};

// Unlike the item record elsewhere, the item id here is 4 bytes; so it is kept as plain fields
// rather than an item_instance.
struct character_equipped {
    BRAKMOR_MESSAGE(6)
    int32_t instance_id{ -1 };
    int32_t item_id{ -1 };
    int64_t stack{ 0 };
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) {
        visit(self.instance_id);
        visit(self.item_id);
        visit(self.stack);
    }
    item_instance item() const { return { item_id, stack }; }
};

// Our dev server's notice that a trade ended without completing: the player who cancelled it (or
// who left, walked away or opened another trade). Both sides close the window; each side's own
// offered items are back in its inventory.
struct trade_cancelled {
    BRAKMOR_MESSAGE(7)
    int32_t instance_id{ -1 };
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.instance_id); }
};

struct object_path {
    BRAKMOR_MESSAGE(8)
    int32_t instance_id{ -1 };
    std::vector<no::vector2<int>> path;
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) {
        visit(self.instance_id);
        visit(self.path);
    }
};

struct trade_requested {
    BRAKMOR_MESSAGE(9)
    int32_t instance_id{ -1 }; // the requesting player
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.instance_id); }
};

// The trading partner offered an item.
struct trade_item_added {
    BRAKMOR_MESSAGE(10)
    item_instance item;
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.item); }
};

struct trade_item_removed {
    BRAKMOR_MESSAGE(11)
    no::vector2<int> slot; // in the other player's offer grid
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.slot); }
};

struct trade_partner_accepted {
    BRAKMOR_MESSAGE(12)
    bool accepted{ false };
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.accepted); }
};

struct fishing_started {
    BRAKMOR_MESSAGE(13)
    int32_t instance_id{ -1 };
    no::vector2<int> tile;
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) {
        visit(self.instance_id);
        visit(self.tile);
    }
};

struct fishing_update {
    BRAKMOR_MESSAGE(14)
    int32_t instance_id{ -1 };
    no::vector2<int> tile;
    bool stop{ false };
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) {
        visit(self.instance_id);
        visit(self.tile);
        visit(self.stop);
    }
};

// A catch for the own inventory.
struct fish_caught {
    BRAKMOR_MESSAGE(15)
    item_instance item;
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.item); }
};

struct object_rotation {
    BRAKMOR_MESSAGE(16)
    int32_t instance_id{ -1 };
    no::vector3<float> rotation;
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) {
        visit(self.instance_id);
        visit(self.rotation);
    }
};

enum login_status : int32_t {
    login_invalid = 0,           // "Invalid username or password."
    login_accepted = 1,
    login_already_logged_in = 2, // "This player is already logged in."
    // Sent before the server closes a connection after too many failed logins.
    login_too_many_attempts = 3, // "Too many attempts. Try again in a few minutes."
};

struct login_result {
    BRAKMOR_MESSAGE(2000)
    int32_t status{ login_invalid };
    std::string message; // not used by the client
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) {
        visit(self.status);
        visit(self.message);
    }
};

struct newest_version {
    BRAKMOR_MESSAGE(4000)
    int32_t version{ 0 };
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { visit(self.version); }
};

// One piece of one file of an update; the chunks of a file land at their offsets.
struct update_file_chunk {
    BRAKMOR_MESSAGE(4001)
    std::string file_name;
    int32_t unused{ 0 };
    int32_t total_files{ 0 };
    int64_t offset{ 0 };
    int64_t file_size{ 0 };
    std::vector<char> data;
    template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) {
        visit(self.file_name);
        visit(self.unused);
        visit(self.total_files);
        visit(self.offset);
        visit(self.file_size);
        visit(self.data);
    }

    // The sender's form: the chunk's bytes are written from where they lie.
    struct view {
        static constexpr uint16_t type{ update_file_chunk::type };
        const std::string& file_name;
        int32_t unused{ 0 };
        int32_t total_files{ 0 };
        int64_t offset{ 0 };
        int64_t file_size{ 0 };
        byte_span data;
        template<typename Self, typename Visit> static void fields(Self& self, Visit& visit) { update_file_chunk::fields(self, visit); }
        void write(no::io_stream& stream) const { write_message(stream, *this); }
    };
};

}

// ---- sending ----

// One whole frame: header, type, fields, with the length patched in.
template<typename Message>
no::io_stream make_packet(const Message& message) {
    no::io_stream stream;
    no::begin_packet(stream);
    message.write(stream);
    no::finish_packet(stream);
    return stream;
}
