/*
 * Checks the byte format of the messages that client and server exchange. Samples are written,
 * read back and written again, then compared either with their own first output or with bytes put
 * together by hand, and the last tests feed in counts that are too large and payloads that are cut
 * short. A message's write starts with its 16-bit type, while its read expects the type to be gone
 * already, so whoever holds written bytes must take the type off first. make_packet puts a frame
 * around what write gives. The tests share helpers but no state, so they can run in any order.
 */
#include "game/protocol.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

namespace {

// Copies the bytes into a vector of its own, so the result outlives a temporary stream such as the
// one make_packet returns. The braces pick the constructor from two iterators, because pointers
// cannot become uint8_t elements.
std::vector<uint8_t> bytes_of(const no::io_stream& stream) {
    return { reinterpret_cast<const uint8_t*>(stream.data()), reinterpret_cast<const uint8_t*>(stream.data()) + stream.size() };
}

// Fills both records in place with values that mostly differ from a fresh record. The pair { -1, 0
// } is how an empty slot looks on the wire, so equipment has an empty entry at 2 and a used one at
// 9, its last slot.
void fill_character(character_object& character, game_object& object) {
    character.name = "ada";
    character.flag = true;
    character.saved_value = -9;
    character.inventory.items[5] = { 3, 20 };
    character.equipment.items[2] = { -1, 0 };
    character.equipment.items[9] = { 8, 1 };
    character.stats[6].add_experience(1000);
    object.definition_id = 2;
    object.instance_id = 17;
    object.position = { 1.5f, 0.0f, 2.5f };
    object.rotation = { 0.0f, 90.0f, 0.0f };
}

// Writes the message, reads the type and the fields back as the receiving side does, and writes
// what was read again: the bytes must be the same.
template<typename Message>
void expect_round_trip(const Message& sent) {
    SCOPED_TRACE(testing::Message() << "message type " << Message::type);
    no::io_stream stream;
    sent.write(stream);
    no::io_stream defaults;
    Message{}.write(defaults);
    // Without this a field that read consumes but does not store could go unnoticed: a fresh
    // message would write the same default value again and the final comparison would still hold.
    EXPECT_NE(bytes_of(stream), bytes_of(defaults)) << "the sample must differ from the defaults";

    no::io_stream payload{ stream.data(), stream.size(), no::io_stream::construct_by::shallow_copy };
    EXPECT_EQ(payload.read<uint16_t>(), Message::type);
    Message received;
    received.read(payload);
    // Nothing may be left over, so read takes exactly as many bytes as write produced after the
    // type.
    EXPECT_EQ(payload.size_left_to_read(), 0u);
    no::io_stream again;
    received.write(again);
    // Bytes are compared rather than fields, so a message type needs no equality operator, only a
    // default constructor, read, write and type.
    EXPECT_EQ(bytes_of(again), bytes_of(stream));
}

}

TEST(protocol, every_message_round_trips) {
    using namespace to_server;
    using namespace to_client;
    // Each sample needs at least one value that is not the default, which is why the field called
    // unused is 1 in join_game. Values such as 1LL << 40 do not fit in 32 bits: cut to the low
    // half they would come back as 0. The zero byte in the middle of data shows that the length
    // comes from the count and not from a terminator.
    const auto samples = std::make_tuple(
        walk_to_tile{ .tile{ 12, 7 } },
        start_script{ .script_id = 40 },
        choose_dialogue_option{ .node_id = 3 },
        chat{ .text = "hello there" },
        attack_target{ .instance_id = 8 },
        equip_item{ .slot{ 3, 2 } },
        unequip_item{ .slot = 2 },
        attack_start{ .instance_id = 8 },
        trade_request{ .instance_id = 11 },
        trade_offer_item{ .item{ 7, 1LL << 40 } },
        trade_remove_item{ .slot{ 1, 3 } },
        trade_answer{ .accept = true },
        cast_fishing_rod{ .tile{ -4, 90 } },
        eat_item{ .slot{ 0, 1 } },
        login{ .user_name = "ada", .password = "pw" },
        join_game{ .unused = 1 },
        version_check{ .version = 7, .assets_missing = true },
        object_removed{ .instance_id = 5 },
        move_object_to{ .target{ 5, 6 }, .instance_id = 2 },
        chat_line{ .sender = "ada", .text = "hi" },
        combat_hit{ .attacker_id = 1, .target_id = 2, .damage = 3 },
        character_equipped{ .instance_id = 4, .item_id = 12, .stack = 3 },
        object_path{ .instance_id = 4, .path{ { 1, 1 }, { 1, 2 }, { 2, 2 } } },
        trade_requested{ .instance_id = 9 },
        trade_item_added{ .item{ 2, 5 } },
        trade_item_removed{ .slot{ 2, 0 } },
        trade_partner_accepted{ .accepted = true },
        fishing_started{ .instance_id = 3, .tile{ 10, 11 } },
        fishing_update{ .instance_id = 3, .tile{ 10, 12 }, .stop = true },
        fish_caught{ .item{ 30, 1 } },
        object_rotation{ .instance_id = 6, .rotation{ 0.0f, 90.5f, -1.0f } },
        login_result{ .status = login_accepted, .message = "welcome" },
        newest_version{ .version = client_version },
        update_file_chunk{ .file_name = "models/tree.nom", .unused = 1, .total_files = 3, .offset = 1LL << 33, .file_size = 1LL << 34, .data{ 'a', '\0', 'b' } });
    // The fold over the comma operator checks the samples one by one in tuple order. The helper
    // only uses EXPECT, so a failing message does not keep the later ones from being checked, and
    // its trace tells which type failed.
    std::apply([](const auto&... sample) { (expect_round_trip(sample), ...); }, samples);

    // The character messages hold records that are not copied; they are filled in place.
    to_client::own_character own;
    fill_character(own.character, own.object);
    own.variables.create_global({ game_variable_integer, "gold", "12", true });
    own.variables.create_local(4, { game_variable_boolean, "met", "1", false });
    own.quests.emplace_back(5).progress.push_back({ 1, 2 });
    expect_round_trip(own);

    to_client::character_added added;
    fill_character(added.character, added.object);
    expect_round_trip(added);
}

// A view is built from separate parts instead of a whole message, and its write must also include
// the type. Since read exists in one form for both, any difference between the two writers would
// reach the receiver as shifted or wrong fields.
TEST(protocol, views_write_the_same_bytes_as_messages) {
    to_client::own_character own;
    fill_character(own.character, own.object);
    own.quests.emplace_back(2);
    no::io_stream from_message;
    own.write(from_message);
    no::io_stream from_view;
    to_client::own_character::view{ own.character, own.object, own.variables, own.quests }.write(from_view);
    EXPECT_EQ(bytes_of(from_view), bytes_of(from_message));

    to_client::character_added added;
    fill_character(added.character, added.object);
    no::io_stream added_message;
    added.write(added_message);
    no::io_stream added_view;
    to_client::character_added::view{ added.character, added.object }.write(added_view);
    EXPECT_EQ(bytes_of(added_view), bytes_of(added_message));

    const to_client::update_file_chunk chunk{ .file_name = "a.png", .unused = 2, .total_files = 3, .offset = 1LL << 33, .file_size = 9, .data{ 'x', '\0', 'z' } };
    no::io_stream chunk_message;
    chunk.write(chunk_message);
    no::io_stream chunk_view;
    // The data goes in as pointer and length, so all three bytes count, the zero in the middle
    // included.
    to_client::update_file_chunk::view{ chunk.file_name, 2, 3, 1LL << 33, 9, { chunk.data.data(), chunk.data.size() } }.write(chunk_view);
    EXPECT_EQ(bytes_of(chunk_view), bytes_of(chunk_message));
}

// A frame is four fixed bytes, a 32-bit payload size and the payload, with numbers in
// little-endian order. The size includes the type but not the eight bytes before it: for
// walk_to_tile it is 2 + 4 + 4 = 10, or 0x0A, and the type 1000 is 0x03E8, sent as E8 03.
TEST(protocol, frames_byte_for_byte) {
    EXPECT_EQ(bytes_of(make_packet(to_server::walk_to_tile{ .tile{ 12, 7 } })),
              (std::vector<uint8_t>{ 0x4B, 0x57, 0x46, 0x4E, 0x0A, 0, 0, 0, 0xE8, 0x03, 0x0C, 0, 0, 0, 0x07, 0, 0, 0 }));
    // An empty text still takes its four length bytes, so the size is 2 + (4 + 2) + 4 = 12.
    EXPECT_EQ(bytes_of(make_packet(to_server::login{ .user_name = "ab", .password = "" })),
              (std::vector<uint8_t>{ 0x4B, 0x57, 0x46, 0x4E, 0x0C, 0, 0, 0, 0xB8, 0x0B, 2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0 }));
    // The version is left at its default, so that default is pinned too: 48 62 22 01 is
    // 0x01226248, or 19030600. A new default means new bytes in this line.
    EXPECT_EQ(bytes_of(make_packet(to_server::version_check{ .assets_missing = true })),
              (std::vector<uint8_t>{ 0x4B, 0x57, 0x46, 0x4E, 0x07, 0, 0, 0, 0x88, 0x13, 0x48, 0x62, 0x22, 0x01, 1 }));
}

namespace {

// Payload bytes written by hand, little-endian, without the stream writer: the table below pins
// each message's layout independently of the field lists it checks.
struct wire {
    // The bytes so far, in sending order. The methods append to them and return the same object,
    // so a chain of calls reads like the layout of the message.
    std::vector<uint8_t> bytes;

    wire& u8(uint8_t value) {
        bytes.push_back(value);
        return *this;
    }
    // Appends the lowest byte first: le(1000, 2) gives E8 and then 03. The size may be at most 8,
    // since a larger one would shift a 64-bit value by 64 bits or more, which is undefined.
    wire& le(uint64_t value, int size) {
        for (int i{ 0 }; i < size; i++) {
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
        return *this;
    }
    wire& u16(uint16_t value) { return le(value, 2); }
    // The cast to unsigned keeps the two's complement pattern, so -4 becomes FC FF FF FF.
    wire& i32(int32_t value) { return le(static_cast<uint32_t>(value), 4); }
    wire& i64(int64_t value) { return le(static_cast<uint64_t>(value), 8); }
    // The bit pattern is copied with memcpy, as reading a float through an integer pointer would
    // be undefined. For 1.5f it is 0x3FC00000, which is sent as 00 00 C0 3F.
    wire& f32(float value) {
        uint32_t bits{ 0 };
        std::memcpy(&bits, &value, sizeof(bits));
        return le(bits, 4);
    }
    wire& boolean(bool value) { return u8(value ? 1 : 0); }
    // The length is a 32-bit count of bytes, and no terminator follows the characters.
    wire& text(const std::string& value) {
        le(value.size(), 4);
        bytes.insert(bytes.end(), value.begin(), value.end());
        return *this;
    }
    // Also used for inventory slots, which travel as two 32-bit numbers just like tiles.
    wire& tile(int32_t x, int32_t y) { return i32(x).i32(y); }
    wire& item(int64_t id, int64_t stack) { return i64(id).i64(stack); }
    // A game object: definition, instance, then position, rotation and scale.
    wire& object(int32_t definition, int32_t instance, float x, float z) {
        i32(definition).i32(instance).f32(x).f32(0.0f).f32(z);
        // Three zeros for the rotation and three ones for the scale, which is what an object holds
        // when a test sets only its ids and position.
        return f32(0.0f).f32(0.0f).f32(0.0f).f32(1.0f).f32(1.0f).f32(1.0f);
    }
    // A character record with one inventory item in the first slot and nothing else but its name.
    wire& character(int64_t item_id, int64_t stack, const std::string& name) {
        i32(4).i32(4).item(item_id, stack);
        // Starts at 1 because the item above is the first of the 16 inventory slots. The 10
        // equipment slots follow directly, with no count of their own, so 25 empty entries are
        // written.
        for (int slot{ 1 }; slot < 16 + 10; slot++) {
            item(-1, 0);
        }
        // The number of stats comes before them, and each stat is sent as its experience alone.
        i32(7);
        for (int stat{ 0 }; stat < 7; stat++) {
            i64(0);
        }
        return boolean(false).i64(0).text(name);
    }
};

// The sample writes exactly the bytes; the bytes read back into a message that writes them again
// and consumes all of them.
template<typename Message>
void expect_wire(const Message& sample, const std::vector<uint8_t>& expected) {
    SCOPED_TRACE(testing::Message() << "message type " << Message::type);
    no::io_stream written;
    sample.write(written);
    EXPECT_EQ(bytes_of(written), expected);

    // The constructor takes a char pointer that is not const, hence the const_cast. The stream is
    // made as a copy, so expected is not used as its buffer.
    no::io_stream payload{ const_cast<char*>(reinterpret_cast<const char*>(expected.data())), expected.size(), no::io_stream::construct_by::copy };
    // Stops this sample when the type is wrong, as its fields would then be read from bytes meant
    // for something else.
    ASSERT_EQ(payload.read<uint16_t>(), Message::type);
    Message received;
    received.read(payload);
    EXPECT_EQ(payload.size_left_to_read(), 0u);
    // Reads past the end give zeros instead of failing, so having nothing left does not yet prove
    // that the bytes were enough. This check covers that case.
    EXPECT_FALSE(payload.ran_out());
    no::io_stream again;
    received.write(again);
    EXPECT_EQ(bytes_of(again), expected);
}

}

// A round trip cannot see two fields of equal size swapped in both write and read, nor a changed
// type number. These bytes can, so a change to a layout has to be made here by hand as well. The
// samples from the client use types from 1000, 3000 and 5000 up, those from the server types from
// 0, 2000 and 4000 up.
TEST(protocol, every_message_type_has_its_bytes_pinned) {
    using namespace to_server;
    using namespace to_client;
    // The plain auto return type matters: u16 returns a reference to the temporary wire, and auto
    // turns it into a copy. Returning the reference itself would leave it dangling.
    const auto w = [](uint16_t type) { return wire{}.u16(type); };
    // Client to server.
    expect_wire(walk_to_tile{ .tile{ 12, 7 } }, w(1000).tile(12, 7).bytes);
    expect_wire(start_script{ .script_id = 40 }, w(1001).i32(40).bytes);
    expect_wire(choose_dialogue_option{ .node_id = 3 }, w(1002).i32(3).bytes);
    expect_wire(chat{ .text = "hello" }, w(1003).text("hello").bytes);
    expect_wire(attack_target{ .instance_id = 8 }, w(1004).i32(8).bytes);
    expect_wire(equip_item{ .slot{ 3, 2 } }, w(1005).tile(3, 2).bytes);
    expect_wire(unequip_item{ .slot = 2 }, w(1006).i32(2).bytes);
    expect_wire(attack_start{ .instance_id = 9 }, w(1007).i32(9).bytes);
    expect_wire(trade_request{ .instance_id = 11 }, w(1008).i32(11).bytes);
    expect_wire(trade_offer_item{ .item{ 7, 1LL << 40 } }, w(1009).item(7, 1LL << 40).bytes);
    expect_wire(trade_remove_item{ .slot{ 1, 3 } }, w(1010).tile(1, 3).bytes);
    expect_wire(trade_answer{ .accept = true }, w(1011).boolean(true).bytes);
    expect_wire(cast_fishing_rod{ .tile{ -4, 90 } }, w(1012).tile(-4, 90).bytes);
    expect_wire(eat_item{ .slot{ 0, 1 } }, w(1013).tile(0, 1).bytes);
    expect_wire(login{ .user_name = "ada", .password = "pw" }, w(3000).text("ada").text("pw").bytes);
    expect_wire(join_game{ .unused = 0 }, w(3001).i32(0).bytes);
    expect_wire(version_check{ .version = 19030600, .assets_missing = true }, w(5000).i32(19030600).boolean(true).bytes);

    // Server to client.
    {
        own_character own;
        own.character.inventory.items[0] = { 3, 20 };
        own.character.name = "ada";
        own.object.definition_id = 2;
        own.object.instance_id = 17;
        own.object.position = { 1.5f, 0.0f, 2.5f };
        own.variables.create_global({ game_variable_integer, "gold", "12", true });
        own.variables.create_local(4, { game_variable_boolean, "met", "1", false });
        own.quests.emplace_back(5).progress.push_back({ 1, 2 });
        // After the character and the object come the globals (a count, then type, name, value and
        // flag), the locals (one group, its id 4, one variable in it) and the quests (one quest,
        // its id 5, one progress entry with the numbers 1 and 2).
        expect_wire(own, w(0).character(3, 20, "ada").object(2, 17, 1.5f, 2.5f)
                             .i32(1).i32(game_variable_integer).text("gold").text("12").boolean(true)
                             .i32(1).i32(4).i32(1).i32(game_variable_boolean).text("met").text("1").boolean(false)
                             .i32(1).i32(5).i32(1).i32(1).i32(2).bytes);
    }
    {
        character_added added;
        added.character.inventory.items[0] = { 6, 1 };
        added.character.name = "bo";
        added.object.definition_id = 2;
        added.object.instance_id = 4;
        added.object.position = { 8.5f, 0.0f, -3.5f };
        expect_wire(added, w(1).character(6, 1, "bo").object(2, 4, 8.5f, -3.5f).bytes);
    }
    expect_wire(object_removed{ .instance_id = 5 }, w(2).i32(5).bytes);
    expect_wire(move_object_to{ .target{ 5, 6 }, .instance_id = 2 }, w(3).tile(5, 6).i32(2).bytes);
    expect_wire(chat_line{ .sender = "ada", .text = "hi" }, w(4).text("ada").text("hi").bytes);
    expect_wire(combat_hit{ .attacker_id = 1, .target_id = 2, .damage = 3 }, w(5).i32(1).i32(2).i32(3).bytes);
    expect_wire(character_equipped{ .instance_id = 4, .item_id = 12, .stack = 3 }, w(6).i32(4).i32(12).i64(3).bytes);
    expect_wire(object_path{ .instance_id = 4, .path{ { 1, 1 }, { 1, 2 } } }, w(8).i32(4).i32(2).tile(1, 1).tile(1, 2).bytes);
    expect_wire(trade_requested{ .instance_id = 9 }, w(9).i32(9).bytes);
    expect_wire(trade_item_added{ .item{ 2, 5 } }, w(10).item(2, 5).bytes);
    expect_wire(trade_item_removed{ .slot{ 2, 0 } }, w(11).tile(2, 0).bytes);
    expect_wire(trade_partner_accepted{ .accepted = true }, w(12).boolean(true).bytes);
    expect_wire(fishing_started{ .instance_id = 3, .tile{ 10, 11 } }, w(13).i32(3).tile(10, 11).bytes);
    expect_wire(fishing_update{ .instance_id = 3, .tile{ 10, 12 }, .stop = true }, w(14).i32(3).tile(10, 12).boolean(true).bytes);
    expect_wire(fish_caught{ .item{ 30, 1 } }, w(15).item(30, 1).bytes);
    expect_wire(object_rotation{ .instance_id = 6, .rotation{ 0.0f, 90.5f, -1.0f } }, w(16).i32(6).f32(0.0f).f32(90.5f).f32(-1.0f).bytes);
    expect_wire(login_result{ .status = login_already_logged_in, .message = "busy" }, w(2000).i32(2).text("busy").bytes);
    expect_wire(newest_version{ .version = 19030600 }, w(4000).i32(19030600).bytes);
    // The data has a 32-bit count in front of its raw bytes, while offset and file size take 64
    // bits each.
    expect_wire(update_file_chunk{ .file_name = "a.png", .unused = 1, .total_files = 3, .offset = 1LL << 33, .file_size = 1LL << 34, .data{ 'x', '\0' } },
                w(4001).text("a.png").i32(1).i32(3).i64(1LL << 33).i64(1LL << 34).i32(2).u8('x').u8(0).bytes);
}

// The item of a trade takes 8 bytes for the id and 8 for the stack, so with the type the payload
// is 18 bytes, or 0x12. In character_equipped the id is only 4 bytes long, so -1 is four FF bytes
// there instead of eight.
TEST(protocol, item_ids_are_eight_bytes_except_in_character_equipped) {
    EXPECT_EQ(bytes_of(make_packet(to_server::trade_offer_item{ .item{ -1, 2 } })),
              (std::vector<uint8_t>{ 0x4B, 0x57, 0x46, 0x4E, 0x12, 0, 0, 0, 0xF1, 0x03,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0, 0, 0, 0 }));
    no::io_stream equipped;
    to_client::character_equipped{ .instance_id = 1, .item_id = -1, .stack = 2 }.write(equipped);
    EXPECT_EQ(bytes_of(equipped), (std::vector<uint8_t>{ 6, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0, 0, 0, 0 }));

    // Only the low 32 bits of an 8-byte id count.
    no::io_stream wide;
    // The upper half holds 7 and the lower half 5, so the id must come out as 5. The stack after
    // it still lines up, because all 8 bytes of the id are consumed.
    wide.write<int64_t>(0x7'0000'0005LL);
    wide.write<int64_t>(9);
    to_client::fish_caught caught;
    caught.read(wide);
    EXPECT_EQ(caught.item, (item_instance{ 5, 9 }));
}

// A character record whose stat count says 9: the first seven fill the stats, the two further
// entries are consumed, and everything after them lines up.
TEST(protocol, own_character_consumes_stats_beyond_seven) {
    // No type is written, since read starts at the first field.
    no::io_stream payload;
    payload.write<int32_t>(4);
    payload.write<int32_t>(4);
    for (int slot{ 0 }; slot < 16 + 10; slot++) {
        item_instance{ slot == 0 ? 3 : -1, slot == 0 ? 7 : 0 }.write(payload);
    }
    payload.write<int32_t>(9);
    for (int64_t stat{ 0 }; stat < 9; stat++) {
        // The entry at index 6 is the last one that is kept. It gets a value of its own, so a read
        // that is off by one entry shows up as something other than 400.
        payload.write<int64_t>(stat == 6 ? 400 : 1000 + stat);
    }
    payload.write(true);
    payload.write<int64_t>(77);
    payload.write(std::string{ "ada" });
    game_object{ .definition_id = 2, .instance_id = 17 }.write(payload);
    game_variable_map{ .globals{ { game_variable_text, "seen", "yes", true } } }.write(payload);
    write_quest_progress(payload, {});

    to_client::own_character own;
    own.read(payload);
    EXPECT_EQ(own.character.inventory.items[0], (item_instance{ 3, 7 }));
    EXPECT_EQ(own.character.stats[6].experience, 400);
    // The level is not in the payload, so read has to work it out from the experience.
    EXPECT_EQ(own.character.stats[6].level, 2);
    EXPECT_EQ(own.character.stats[0].experience, 1000);
    EXPECT_TRUE(own.character.flag);
    // Were the entries 1007 and 1008 left in place, the flag, this value and the name would be
    // read from their bytes instead.
    EXPECT_EQ(own.character.saved_value, 77);
    EXPECT_EQ(own.character.name, "ada");
    EXPECT_EQ(own.object.instance_id, 17);
    ASSERT_NE(own.variables.find_global("seen"), nullptr);
    EXPECT_TRUE(own.quests.empty());
    EXPECT_EQ(payload.size_left_to_read(), 0u);
}

TEST(protocol, short_payloads_read_zeros_and_keep_what_is_there) {
    // An object cut after its ids keeps the default transform.
    no::io_stream object_cut;
    to_client::character_added complete;
    fill_character(complete.character, complete.object);
    complete.write(object_cut);
    object_cut.read<uint16_t>();
    // Takes away the last 36 bytes, which are position, rotation and scale with three floats of 4
    // bytes each. The two ids before them stay.
    object_cut.set_write_position(object_cut.write_position() - 36);
    to_client::character_added added;
    added.read(object_cut);
    EXPECT_EQ(added.character.name, "ada");
    EXPECT_EQ(added.object.instance_id, 17);
    EXPECT_EQ(added.object.position, (no::vector3<float>{}));
    // The scale must stay at 1 and not be read as 0, unlike the plain numbers of combat_hit below.
    EXPECT_EQ(added.object.scale, (no::vector3<float>{ 1.0f, 1.0f, 1.0f }));

    no::io_stream empty;
    to_client::own_character nothing;
    nothing.read(empty);
    EXPECT_EQ(nothing.character.name, "");
    EXPECT_EQ(nothing.object.scale, (no::vector3<float>{ 1.0f, 1.0f, 1.0f }));
    EXPECT_TRUE(nothing.variables.globals.empty());
    EXPECT_TRUE(nothing.quests.empty());

    no::io_stream cut;
    cut.write<int32_t>(4); // attacker only
    // Starts from values other than zero, so the zeros expected below can only come from read: a
    // missing number overwrites the old one.
    to_client::combat_hit hit{ .attacker_id = -1, .target_id = -1, .damage = 99 };
    hit.read(cut);
    EXPECT_EQ(hit.attacker_id, 4);
    EXPECT_EQ(hit.target_id, 0);
    EXPECT_EQ(hit.damage, 0);

    no::io_stream rotation_cut;
    rotation_cut.write<int32_t>(6);
    rotation_cut.write(1.5f);
    to_client::object_rotation rotation;
    rotation.read(rotation_cut);
    // The payload ends after x, so y and z become 0 while x keeps what was sent.
    EXPECT_EQ(rotation.rotation, (no::vector3<float>{ 1.5f, 0.0f, 0.0f }));

    // Counts beyond the payload: the path stops where the bytes do, the chunk keeps its bytes.
    no::io_stream path_cut;
    path_cut.write<int32_t>(1);
    // The count claims two billion tiles, but only one follows. Reserving memory by this count
    // would ask for 16 GB at 8 bytes a tile, so the bytes that are really there have to set the
    // limit.
    path_cut.write<int32_t>(2'000'000'000);
    path_cut.write<int32_t>(3);
    path_cut.write<int32_t>(4);
    to_client::object_path path;
    path.read(path_cut);
    EXPECT_EQ(path.path, (std::vector<no::vector2<int>>{ { 3, 4 } }));

    no::io_stream chunk_cut;
    to_client::update_file_chunk{ .file_name = "a", .data{ 'x', 'y', 'z' } }.write(chunk_cut);
    chunk_cut.read<uint16_t>();
    // The data is the last field, so this drops only the 'z'. The count still says 3, and the two
    // bytes that did arrive are kept.
    chunk_cut.set_write_position(chunk_cut.write_position() - 1);
    to_client::update_file_chunk chunk;
    chunk.read(chunk_cut);
    EXPECT_EQ(chunk.data, (std::vector<char>{ 'x', 'y' }));

    no::io_stream negative;
    negative.write<int32_t>(-5);
    path.read(negative);
    EXPECT_TRUE(path.path.empty());
}
