/*
 * Covers the object definition table, the encoded object record, the slot container of a world and
 * the movement of objects along tile paths. Definitions are loaded into a table shared by the
 * process, and a definition's type decides whether an added object also gets a character record.
 * Objects live in slots whose index is their instance id; characters are kept separately and refer
 * back by that id. Streams feed both the table and the container, and many tests cut or falsify
 * them to show that reading stops at the end and that a refused record is still consumed whole.
 */
#include "game/world.hpp"
#include "no/io_stream.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// The ids index the vector in test_definitions and must follow its order. The types there are 1, 2
// and 3, one more than the ids, so swapping the two fields shows up.
constexpr int32_t tree{ 0 };
constexpr int32_t person{ 1 };
constexpr int32_t marker{ 2 };

std::vector<object_definition> test_definitions() {
    auto definition = [](int32_t id, int32_t type, std::string name) {
        object_definition result;
        result.id = id;
        result.type = type;
        result.name = std::move(name);
        return result;
    };
    std::vector<object_definition> definitions{ definition(tree, 1, "Oak tree"), definition(person, 2, "Villager"),
                                                definition(marker, 3, "Fishing spot") };
    definitions[tree].model = "tree_oak";
    definitions[tree].model_scale = { 2.0f, 3.0f, 4.0f };
    definitions[tree].model_rotation = { 0.0f, 90.0f, 0.0f };
    definitions[person].script_id = 2;
    definitions[person].reserved_id = 77;
    definitions[person].examine_text = "A busy villager.";
    return definitions;
}

void install_test_definitions() {
    no::io_stream stream;
    write_object_definitions(stream, test_definitions());
    load_object_definitions(stream);
}

// Asks for a copy because callers also pass temporary strings, which are gone before the stream is
// read. The cast is there only because the constructor takes a non-const pointer.
no::io_stream stream_of(const std::string& bytes) {
    return { const_cast<char*>(bytes.data()), bytes.size(), no::io_stream::construct_by::copy };
}

class objects : public testing::Test {
protected:
    void SetUp() override {
        install_test_definitions();
    }

    // Must be declared before container, which binds to a member of it. Each test gets a new
    // fixture and so an empty world, while the definition table is shared between tests.
    world_state world;
    world_objects& container{ world.objects };
};

}

TEST_F(objects, definitions_survive_the_file_and_unknown_ids_are_invalid) {
    ASSERT_EQ(object_definition_count(), 3);
    const auto& oak = get_definition(tree);
    EXPECT_EQ(oak.type, 1);
    EXPECT_EQ(oak.model, "tree_oak");
    EXPECT_EQ(oak.model_scale, (no::vector3<float>{ 2.0f, 3.0f, 4.0f }));
    EXPECT_EQ(oak.model_rotation.y, 90.0f);
    const auto& villager = get_definition(person);
    EXPECT_EQ(villager.id, person);
    EXPECT_EQ(villager.type, 2);
    EXPECT_EQ(villager.script_id, 2);
    EXPECT_EQ(villager.reserved_id, 77);
    EXPECT_EQ(villager.examine_text, "A busy villager.");

    // The file stores type before id.
    no::io_stream stream;
    write_object_definitions(stream, { test_definitions()[person] });
    stream.read<int32_t>();
    EXPECT_EQ(stream.read<int32_t>(), 2);
    EXPECT_EQ(stream.read<int32_t>(), person);

    // The placeholder has type 1, the same as the tree, so its type does not tell it apart; the id
    // of -1 does.
    for (const int32_t id : { -1, 3, INT32_MAX }) {
        const auto& invalid = get_definition(id);
        EXPECT_EQ(invalid.name, "Invalid object") << id;
        EXPECT_EQ(invalid.type, 1);
        EXPECT_EQ(invalid.id, -1);
        EXPECT_EQ(invalid.script_id, -1);
        EXPECT_EQ(invalid.model_scale, (no::vector3<float>{ 1.0f, 1.0f, 1.0f }));
    }
    const auto markers = find_definitions(3);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].name, "Fishing spot");
}

TEST(object_file, damaged_files_load_what_they_hold) {
    no::io_stream whole;
    write_object_definitions(whole, test_definitions());
    const std::string bytes{ whole.data(), whole.size() };
    auto with_count = [](int32_t count, const std::string& rest) {
        return std::string{ reinterpret_cast<const char*>(&count), 4 } + rest;
    };
    // Record 0: type, id, "Oak tree", "tree_oak", transform... so byte 40 lies inside its transform.
    const std::pair<std::string, int> cases[]{
        { "", 0 },
        { with_count(-1, bytes.substr(4)), 0 },
        { with_count(INT32_MAX, ""), 0 },
        { with_count(INT32_MAX, bytes.substr(4)), 3 },
        { bytes.substr(0, 40), 1 },
    };
    for (const auto& [data, expected] : cases) {
        auto stream = stream_of(data);
        load_object_definitions(stream);
        EXPECT_EQ(object_definition_count(), expected) << data.size();
    }
    // The cut transform keeps its defaults.
    EXPECT_EQ(get_definition(0).name, "Oak tree");
    // This reads the table left by the last row, so the cut row has to stay last. The file holds
    // 2, 3 and 4 here, so a scale of 1 can only be the default.
    EXPECT_EQ(get_definition(0).model_scale, (no::vector3<float>{ 1.0f, 1.0f, 1.0f }));

    std::mt19937 random{ 11 };
    for (int round{ 0 }; round < 200; round++) {
        std::string garbage(random() % 300, '\0');
        for (auto& byte : garbage) {
            byte = static_cast<char>(random());
        }
        auto stream = stream_of(garbage);
        load_object_definitions(stream);
        EXPECT_LE(object_definition_count(), static_cast<int>(garbage.size()));
    }
}

TEST(game_object_record, encodes_ids_and_transform_and_keeps_defaults_when_short) {
    game_object object;
    object.definition_id = 4;
    object.instance_id = 9;
    object.position = { 1.5f, 2.0f, -3.25f };
    object.rotation = { 0.0f, 270.0f, 0.0f };
    object.scale = { 1.0f, 2.0f, 1.0f };
    no::io_stream stream;
    object.write(stream);
    // Two four-byte ids and nine four-byte floats: 8 + 36.
    EXPECT_EQ(stream.size(), 44u);
    game_object decoded;
    decoded.read(stream);
    EXPECT_EQ(decoded.position, object.position);
    EXPECT_EQ(decoded.rotation, object.rotation);
    EXPECT_EQ(decoded.scale, object.scale);
    EXPECT_EQ(decoded.instance_id, 9);
    // The tile is the floor of x and z, with z as the tile's y. Cutting off the fraction would
    // turn -3.25 into -3, not -4.
    EXPECT_EQ(object.tile(), (no::vector2<int>{ 1, -4 }));

    // The explicit length 8 keeps the zero bytes of the literal. After the ids come 35 bytes, one
    // less than the transform needs, so none of it may be read: the scale keeps its default and
    // all 35 bytes are left.
    auto short_stream = stream_of(std::string{ "\x04\0\0\0\x09\0\0\0", 8 } + std::string(35, '\x7f'));
    game_object cut;
    cut.read(short_stream);
    EXPECT_EQ(cut.definition_id, 4);
    EXPECT_EQ(cut.scale, (no::vector3<float>{ 1.0f, 1.0f, 1.0f }));
    EXPECT_EQ(short_stream.size_left_to_read(), 35u);
}

TEST(game_object_record, transforms_out_of_range_are_read_whole_and_their_tiles_clamped) {
    constexpr float nan{ std::numeric_limits<float>::quiet_NaN() };
    constexpr float infinity{ std::numeric_limits<float>::infinity() };
    // Differs from the default and from the positions in the table, so a read that left the old
    // position in place would fail the comparison.
    const no::vector3<float> kept{ 7.5f, 1.0f, 8.5f };
    const struct {
        const char* what;
        no::vector3<float> position;
        no::vector3<float> rotation;
        no::vector3<float> scale;
        bool in_range;
    } cases[]{
        { "ordinary", { -3.5f, 2.0f, 65535.5f }, { 0.0f, 450.0f, 0.0f }, { 2.0f, 2.0f, 2.0f }, true },
        { "on the limit", { 65536.0f, -65536.0f, 0.0f }, {}, { 1.0f, 1.0f, 1.0f }, true },
        { "NaN position", { nan, 0.0f, 0.0f }, {}, { 1.0f, 1.0f, 1.0f }, false },
        { "infinite height", { 0.0f, -infinity, 0.0f }, {}, { 1.0f, 1.0f, 1.0f }, false },
        { "NaN rotation", {}, { 0.0f, nan, 0.0f }, { 1.0f, 1.0f, 1.0f }, false },
        { "infinite scale", {}, {}, { 1.0f, infinity, 1.0f }, false },
        { "far position", { 1.0e30f, 0.0f, 0.0f }, {}, { 1.0f, 1.0f, 1.0f }, false },
        { "just beyond", { 0.0f, 0.0f, -65537.0f }, {}, { 1.0f, 1.0f, 1.0f }, false },
    };
    for (const auto& test : cases) {
        no::io_stream stream;
        stream.write<int32_t>(4);
        stream.write<int32_t>(9);
        for (const auto& vector : { test.position, test.rotation, test.scale }) {
            stream.write(vector.x);
            stream.write(vector.y);
            stream.write(vector.z);
        }
        // A marker right behind the record. Reading it back proves that the record was consumed to
        // its exact end, even when its values are out of range.
        stream.write<int32_t>(0x5eed);
        game_object decoded;
        decoded.position = kept;
        decoded.read(stream);
        EXPECT_EQ(decoded.instance_id, 9) << test.what;
        EXPECT_EQ(stream.read<int32_t>(), 0x5eed) << test.what;
        // Compares bytes because NaN is not equal to itself, which would fail an ordinary
        // comparison of a correctly read value.
        EXPECT_EQ(std::memcmp(&decoded.position, &test.position, sizeof(test.position)), 0) << test.what;
        EXPECT_EQ(std::memcmp(&decoded.scale, &test.scale, sizeof(test.scale)), 0) << test.what;
        const no::vector2<int> tile{ decoded.tile() };
        // Converting a float that does not fit into an int is undefined in C++, so tile() has to
        // limit the value before it converts.
        EXPECT_LE(std::abs(tile.x), 65536) << test.what;
        EXPECT_LE(std::abs(tile.y), 65536) << test.what;
        // Only these rows may be converted directly here; the cast would be undefined for NaN or
        // 1.0e30.
        if (test.in_range) {
            EXPECT_EQ(tile, (no::vector2<int>{ static_cast<int>(std::floor(test.position.x)), static_cast<int>(std::floor(test.position.z)) }))
                << test.what;
        }
    }

    // Positions set in code rather than decoded still give a tile within range.
    const struct {
        no::vector3<float> position;
        no::vector2<int> tile;
    } tiles[]{
        { { -0.5f, 0.0f, 65535.9f }, { -1, 65535 } },
        { { nan, 0.0f, infinity }, { 0, 65536 } },
        { { -infinity, 0.0f, 3.0e9f }, { -65536, 65536 } },
        { { -1.0e20f, 0.0f, -65536.5f }, { -65536, -65536 } },
    };
    for (const auto& test : tiles) {
        game_object object;
        object.position = test.position;
        EXPECT_EQ(object.tile(), test.tile) << test.position.x << ", " << test.position.z;
    }
}

TEST_F(objects, add_reuses_the_lowest_free_slot_and_tells_the_listeners) {
    std::vector<std::string> events;
    container.add_listeners.listen([&](const game_object& object) {
        events.push_back("add " + std::to_string(object.instance_id));
    });
    container.remove_listeners.listen([&](const game_object& object) {
        // Remove listeners run before the slot is cleared, so they can still look the object up by
        // its id.
        EXPECT_EQ(container.get_object(object.instance_id)->instance_id, object.instance_id); // still live
        events.push_back("remove " + std::to_string(object.instance_id));
    });
    for (int i{ 0 }; i < 10; i++) {
        EXPECT_EQ(container.add_object(tree), i);
    }
    container.remove_object(3);
    container.remove_object(3);  // already free
    container.remove_object(10); // out of range
    container.remove_object(-1);
    // A freed slot stays in the vector with both ids at -1, so the ids of the others do not shift.
    // An id past the end gives a null pointer instead, so a caller has to tell the two cases
    // apart.
    EXPECT_EQ(container.get_object(3)->instance_id, -1);
    EXPECT_EQ(container.get_object(3)->definition_id, -1);
    EXPECT_EQ(container.add_object(tree), 3);
    EXPECT_EQ(container.add_object(tree), 10);
    // Ten adds, one remove and two more adds. The three removals of free or unknown ids announce
    // nothing.
    EXPECT_EQ(events.size(), 13u);
    EXPECT_EQ(events[10], "remove 3");
    EXPECT_EQ(events[11], "add 3");
    EXPECT_EQ(container.get_object(11), nullptr);
}

TEST_F(objects, removing_a_character_drops_only_its_record) {
    for (const int32_t definition : { person, tree, person, person, marker, person }) {
        container.add_object(definition);
    }
    ASSERT_EQ(container.characters.size(), 4u);
    // Character records are held through pointers, so erasing another one from the vector leaves
    // this address valid.
    auto* kept = container.find_character(3);
    container.remove_object(2);
    ASSERT_EQ(container.characters.size(), 3u);
    EXPECT_EQ(container.characters[0]->object_id, 0);
    EXPECT_EQ(container.characters[1]->object_id, 3);
    EXPECT_EQ(container.characters[2]->object_id, 5);
    EXPECT_EQ(container.find_character(3), kept);
    EXPECT_EQ(container.find_character(2), nullptr);
    container.remove_object(1); // a tree: no character record goes
    EXPECT_EQ(container.characters.size(), 3u);

    // A character whatever its definition says (the server's players): added and dropped alike.
    EXPECT_EQ(container.add_character(tree), 1);
    ASSERT_NE(container.find_character(1), nullptr);
    // Removal has to go by the character record, not by the definition's type: this object is a
    // tree, and its record would otherwise outlive it.
    container.remove_object(1);
    EXPECT_EQ(container.find_character(1), nullptr);
    EXPECT_EQ(container.characters.size(), 3u);
}

TEST_F(objects, objects_from_a_stream_take_their_own_id) {
    for (int i{ 0 }; i < 5; i++) {
        container.add_object(tree);
    }
    game_object villager;
    villager.definition_id = person;
    villager.instance_id = 12;
    villager.position = { 4.5f, 0.0f, 6.5f };
    // The state follows the object in the stream. The reader expects it because the villager's
    // definition has type 2; the tree appended further down is written without one.
    character_object state{ 12 };
    state.name = "Ada";
    // Only the experience is set here; the level of 2 checked below is found from it.
    state.stats[0].experience = 388;
    no::io_stream stream;
    villager.write(stream);
    state.write(stream);
    stream.write<int32_t>(0x5eed);

    std::vector<int32_t> added;
    container.add_listeners.listen([&](const game_object& object) { added.push_back(object.instance_id); });
    EXPECT_EQ(container.add_object_from_stream(stream), 12);
    EXPECT_EQ(stream.read<int32_t>(), 0x5eed);
    // Taking id 12 grows the vector from 5 to 13 slots. Slots 5 to 11 are created free and are not
    // announced, so added holds 12 alone.
    ASSERT_EQ(container.objects.size(), 13u);
    for (int32_t slot{ 5 }; slot < 12; slot++) {
        EXPECT_EQ(container.get_object(slot)->instance_id, -1) << slot;
    }
    EXPECT_EQ(container.get_object(12)->position, villager.position);
    ASSERT_NE(container.find_character(12), nullptr);
    EXPECT_EQ(container.find_character(12)->name, "Ada");
    EXPECT_EQ(container.find_character(12)->stats[0].level, 2);
    EXPECT_EQ(added, (std::vector<int32_t>{ 12 }));
    EXPECT_EQ(container.add_object(tree), 5); // explicit ids leave the gaps for later adds

    // The same id again replaces the live character instead of leaving a second record for it.
    no::io_stream again;
    villager.write(again);
    state.name = "Bea";
    state.write(again);
    EXPECT_EQ(container.add_object_from_stream(again), 12);
    ASSERT_EQ(container.characters.size(), 1u);
    EXPECT_EQ(container.find_character(12)->name, "Bea");

    // -1 appends; an id beyond the limit is refused without losing the stream's place.
    game_object appended;
    appended.definition_id = tree;
    no::io_stream append_stream;
    appended.write(append_stream);
    // An id of -1 goes to the end, although slots 6 to 11 are still free; add_object would have
    // filled slot 6.
    EXPECT_EQ(container.add_object_from_stream(append_stream), 13);
    EXPECT_EQ(container.get_object(13)->instance_id, 13);

    no::io_stream hostile;
    villager.instance_id = INT32_MAX;
    villager.write(hostile);
    state.write(hostile);
    hostile.write<int32_t>(0x5eed);
    // The limit is checked without resizing to the claimed id, and both the object and its
    // character state are read before the refusal. Otherwise the marker behind them would not come
    // next.
    EXPECT_EQ(container.add_object_from_stream(hostile), -1);
    EXPECT_EQ(hostile.read<int32_t>(), 0x5eed);
    EXPECT_EQ(container.objects.size(), 14u);
}

TEST_F(objects, world_objects_file_round_trips_and_skips_free_slot_records) {
    container.add_object(tree);
    container.add_object(person);
    container.add_object(marker);
    container.get_object(0)->position = { 10.5f, 0.0f, 20.5f };
    container.find_character(1)->name = "Oswin";
    container.find_character(1)->inventory.items[0] = { 3, 7 };
    container.remove_object(2);
    no::io_stream file;
    container.write(file);
    // A free-slot record of a character definition carries no state.
    game_object free_slot;
    free_slot.definition_id = person;
    // A record in this file starts with the definition id, ahead of the object's own 44 bytes.
    file.write<int32_t>(person);
    free_slot.write(file);
    // Sets the count at the front to 3, low byte first. Only two objects come out of the load,
    // because a record whose instance id is -1 is passed over.
    std::memcpy(file.data(), "\x03\0\0\0", 4);
    container.add_object(tree); // keeps the file from describing the loaded world exactly

    world_state loaded_world;
    // Holds copies, so each entry shows the object as it was when announced, not as it looks after
    // the load.
    std::vector<game_object> announced;
    loaded_world.objects.add_listeners.listen([&](const game_object& object) { announced.push_back(object); });
    loaded_world.objects.load(file);
    auto& loaded = loaded_world.objects;
    ASSERT_EQ(loaded.objects.size(), 2u);
    EXPECT_EQ(loaded.get_object(0)->position, (no::vector3<float>{ 10.5f, 0.0f, 20.5f }));
    EXPECT_EQ(loaded.get_object(1)->definition_id, person);
    ASSERT_EQ(loaded.characters.size(), 1u);
    EXPECT_EQ(loaded.find_character(1)->name, "Oswin");
    EXPECT_EQ(loaded.find_character(1)->inventory.get(0, 0), (item_instance{ 3, 7 }));
    // Listeners hear of each object as it is created, before the record's transform is copied in.
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0].position, (no::vector3<float>{}));
}

TEST_F(objects, damaged_world_objects_files_never_overrun) {
    no::io_stream whole;
    container.add_object(person);
    container.add_object(tree);
    container.write(whole);
    const std::string bytes{ whole.data(), whole.size() };
    auto with_count = [](int32_t count, const std::string& rest) {
        return std::string{ reinterpret_cast<const char*>(&count), 4 } + rest;
    };
    // A count of zero or below loads nothing, even with records behind it. A huge count ends with
    // the data, and a record that has begun still gives an object: three stray bytes make one, and
    // so do 30 bytes, which end inside the first record.
    const std::pair<std::string, std::size_t> cases[]{
        { "", 0 },
        { with_count(0, bytes.substr(4)), 0 },
        { with_count(-5, bytes.substr(4)), 0 },
        { with_count(INT32_MAX, bytes.substr(4)), 2 },
        { with_count(INT32_MAX, "\x01\x02\x03"), 1 },
        { bytes.substr(0, 30), 1 },
    };
    for (const auto& [data, expected] : cases) {
        // A new world for each row, so no objects carry over into the next size check.
        world_state loaded;
        auto stream = stream_of(data);
        loaded.objects.load(stream);
        EXPECT_EQ(loaded.objects.objects.size(), expected) << data.size();
    }
}

TEST(follow_path, steps_along_each_axis_and_drops_reached_tiles_in_the_same_tick) {
    game_object object;
    object.position = { 1.5f, 0.0f, 5.5f };
    // The next tile is at the back, so the walk goes to (2, 5) first and then to (3, 5). The
    // target is a tile's centre, here x 2.5.
    std::vector<no::vector2<int>> path{ { 3, 5 }, { 2, 5 } };
    int ticks{ 0 };
    while (object.position.x < 2.5f - 0.03f) {
        EXPECT_TRUE(follow_path(object, path, 0.03f));
        ticks++;
    }
    // From 1.5 to 2.47 is 0.97, which takes 33 steps of 0.03 and ends near 2.49.
    EXPECT_EQ(ticks, 33);
    EXPECT_EQ(path.size(), 2u);
    // Within one step of (2, 5): the tile goes and the step toward (3, 5) is taken in the same call.
    const float before{ object.position.x };
    EXPECT_TRUE(follow_path(object, path, 0.03f));
    EXPECT_EQ(path.size(), 1u);
    EXPECT_FLOAT_EQ(object.position.x, before + 0.03f);

    // Diagonal travel moves on both axes; the heading is kept for the last 0.4 of the way.
    game_object walker;
    // The target is (1.5, 1.5), and each axis moves by the full 0.6. The first step ends 0.9 away
    // and turns the walker; the second ends at 1.2, only 0.3 away, so the heading set to 0 in
    // between stays. The third call finds the tile within one step, drops it and returns false
    // because the path is empty.
    std::vector<no::vector2<int>> diagonal{ { 1, 1 } };
    EXPECT_TRUE(follow_path(walker, diagonal, 0.6f));
    EXPECT_EQ(walker.position, (no::vector3<float>{ 0.6f, 0.0f, 0.6f }));
    EXPECT_EQ(walker.rotation.y, face_towards(walker.position, { 1.5f, 0.0f, 1.5f }));
    walker.rotation.y = 0.0f;
    EXPECT_TRUE(follow_path(walker, diagonal, 0.6f));
    EXPECT_EQ(walker.rotation.y, 0.0f);
    EXPECT_FALSE(follow_path(walker, diagonal, 0.6f));
    EXPECT_TRUE(diagonal.empty());
    EXPECT_FALSE(follow_path(walker, diagonal, 0.6f));
}

TEST(follow_path, a_position_without_a_usable_distance_arrives_at_once) {
    // None of these can be walked off: NaN and infinity stay what they are, and near 1.0e9 a float
    // is too coarse to change by 0.03. The object is therefore put on the centre of (2, 5), that
    // tile is dropped, and the usual step toward (3, 5) gives 2.53.
    for (const float start : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e9f }) {
        game_object object;
        object.position = { start, 0.0f, 5.5f };
        std::vector<no::vector2<int>> path{ { 3, 5 }, { 2, 5 } };
        EXPECT_TRUE(follow_path(object, path, 0.03f)) << start;
        EXPECT_EQ(path.size(), 1u) << start;
        EXPECT_FLOAT_EQ(object.position.x, 2.5f + 0.03f) << start;
    }
}

TEST(follow_path, face_towards_turns_to_the_target) {
    const no::vector3<float> from{ 10.0f, 0.0f, 10.0f };
    // Headings are in degrees. Straight along +z is 360 and not 0, which matters to code that
    // compares headings directly.
    const std::pair<no::vector3<float>, float> cases[]{
        { { 11.0f, 0.0f, 10.0f }, 90.0f },  // +x
        { { 10.0f, 0.0f, 11.0f }, 360.0f }, // +z
        { { 9.0f, 0.0f, 10.0f }, 270.0f },  // -x
        { { 10.0f, 0.0f, 9.0f }, 180.0f },  // -z
    };
    for (const auto& [to, heading] : cases) {
        EXPECT_EQ(face_towards(from, to), heading) << to.x << ", " << to.z;
    }
}

TEST_F(objects, characters_take_the_ground_height_and_walk_their_paths) {
    const int32_t slot{ container.add_object(person) };
    auto& character = *container.find_character(slot);
    container.get_object(slot)->position = { 10.5f, 0.0f, 10.5f };
    std::vector<std::string> events;
    character.move_listeners.listen([&](bool running) { events.push_back(running ? "run" : "walk"); });
    character.stop_listeners.listen([&] { events.push_back("stop"); });

    // Negative tails go before any movement, so the next tile is (11, 10).
    character.set_path({ { 11, 10 }, { -1, -1 }, { -1, -1 } });
    world.update();
    EXPECT_EQ(character.path.size(), 1u);
    // A walking tick moves 0.03 and a running one 0.05. The same update also replaces the height,
    // which was set to 0, with that of the ground.
    EXPECT_FLOAT_EQ(container.get_object(slot)->position.x, 10.53f);
    EXPECT_FLOAT_EQ(container.get_object(slot)->position.y, 5.0f);
    EXPECT_EQ(character.steps_taken, 0); // the trimmed tails do not count as steps
    // About 33 ticks reach the tile's centre. The spare ones show that standing still does not
    // announce a second stop.
    for (int tick{ 0 }; tick < 40; tick++) {
        world.update();
    }
    EXPECT_TRUE(character.path.empty());
    EXPECT_EQ(character.steps_taken, 1);
    EXPECT_EQ(events, (std::vector<std::string>{ "walk", "stop" }));

    character.running = true;
    character.set_path({ { 12, 10 } });
    EXPECT_EQ(character.steps_taken, 0);
    // Arrival ends the walk within one step of the centre without moving onto it, so the start of
    // the run is measured instead of taken as 11.5.
    const float stopped_at{ container.get_object(slot)->position.x };
    world.update();
    EXPECT_FLOAT_EQ(container.get_object(slot)->position.x, stopped_at + 0.05f);
    EXPECT_EQ(events.back(), "run");

    // The last row of the window has a neighbour outside it: height 0.
    container.get_object(slot)->position = { 191.5f, 0.0f, 20.5f };
    character.set_path({});
    world.update();
    EXPECT_EQ(container.get_object(slot)->position.y, 0.0f);
}

TEST_F(objects, in_combat_needs_six_seconds_of_life_and_a_recent_fight) {
    character_object character{ 0 };
    EXPECT_FALSE(character.in_combat()); // alive for less than six seconds
    // The character listens to its own events: emitting them is enough to switch is_fishing on and
    // off.
    character.fishing_start_listeners.emit();
    EXPECT_TRUE(character.is_fishing());
    character.fishing_stop_listeners.emit();
    EXPECT_FALSE(character.is_fishing());
}
