// What the world sounds like: game_sounds over a headless session on the generated world "main",
// with an output that records what it is asked to play.

#include "client/game_session.hpp"
#include "client/game_sounds.hpp"

#include "game/definitions.hpp"
#include "play_messages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using test::adventurer_definition;
using test::goblin_definition;
using test::payload;
using test::spawn;

// One record for each call of play or play_at, kept in the order of the calls; the tests index
// into that order.
struct heard {
    sound_effect effect;
    std::optional<no::vector3<float>> at; // none: played as the player's own
};

// Sounds and ambiences pile up over a test unless it clears them, while the listener holds just
// the last position set.
class recording_output : public sound_output {
public:
    void play(sound_effect effect) override { sounds.push_back({ effect, std::nullopt }); }
    void play_at(sound_effect effect, const no::vector3<float>& position) override { sounds.push_back({ effect, position }); }
    void set_listener(const no::vector3<float>& position) override { listener = position; }
    // Appended rather than overwritten: comparing the list with a single entry then also shows
    // that the ambience was not set a second time.
    void set_ambience(ambience kind) override { ambiences.push_back(kind); }

    int count(sound_effect effect) const {
        return static_cast<int>(std::count_if(sounds.begin(), sounds.end(), [effect](const heard& sound) { return sound.effect == effect; }));
    }

    std::vector<heard> sounds;
    std::vector<ambience> ambiences;
    // Empty until set_listener is first called, so the walk test asserts it before reading its
    // coordinates.
    std::optional<no::vector3<float>> listener;
};

class game_sounds_test : public testing::Test {
public:
    static void SetUpTestSuite() {
        load_game_definitions();
    }

    void SetUp() override {
        // Whatever the session sends is dropped; the tests play the server's part by handing
        // messages to receive.
        session = std::make_unique<game_session>([](const no::io_stream&) {});
        sounds = std::make_unique<game_sounds>(*session, output);
        // The ids follow from the number of objects already in the world: with 40 of them the
        // player gets 40 and the goblin 41. Neither exists yet; enter and add_goblin put them in.
        player_id = static_cast<int32_t>(session->world.objects.objects.size());
        goblin_id = player_id + 1;
    }

    // The sounds were built on the session, so they go first, while it still exists.
    void TearDown() override {
        sounds.reset();
        session.reset();
    }

    // The payload of a character message for a character of that definition standing on the tile.
    template<typename Message>
    no::io_stream character_payload(int32_t id, int32_t definition, no::vector2<int> tile) {
        character_object character{ -1 };
        character.stats[stat_index::life].experience = experience_for_level(10);
        no::io_stream bytes;
        // The message's character is filled by writing a prepared one to a stream and reading it
        // back. The id the tests look it up by is set separately, in message.object.
        character.write(bytes);
        Message message;
        message.character.read(bytes);
        message.object.definition_id = definition;
        message.object.instance_id = id;
        message.object.position = tile_center(tile);
        return payload(message);
    }

    // A failed ASSERT here returns from this helper alone: the calling test goes on, though it is
    // marked as failed.
    void enter(no::vector2<int> tile) {
        ASSERT_TRUE(session->receive(character_payload<to_client::own_character>(player_id, adventurer_definition, tile)));
    }

    // Uses the same goblin_id on each call, so a test that adds the goblin again removes the old
    // one first.
    void add_goblin(no::vector2<int> tile) {
        ASSERT_TRUE(session->receive(character_payload<to_client::character_added>(goblin_id, goblin_definition, tile)));
    }

    // The session moves the characters first, so the sounds are updated from where they stand
    // after this update, not before it.
    void step() {
        session->update();
        sounds->update();
    }

    // The object must be in the world: the result of the lookup is used unchecked.
    no::vector3<float> position(int32_t id) {
        return session->world.objects.get_object(id)->position;
    }

    // Declared before sounds, and so destroyed after it.
    recording_output output;
    std::unique_ptr<game_session> session;
    std::unique_ptr<game_sounds> sounds;
    int32_t player_id{ -1 };
    int32_t goblin_id{ -1 };
};

world_tile tile_of(int c0, int c1, int c2, int c3) {
    world_tile tile;
    const int types[4]{ c0, c1, c2, c3 };
    for (int corner{ 0 }; corner < 4; corner++) {
        tile.corners[corner] = static_cast<uint8_t>(types[corner]);
    }
    return tile;
}

}

// The rows pin the change between one and two corners of a type other than 0: (0, 1, 0, 0) is
// still grass, (0, 1, 1, 0) is dirt. The last row shows that those corners need not share a type.
TEST(footsteps, ground_of_the_tile_chooses_grass_or_dirt) {
    struct row {
        world_tile tile;
        sound_effect expected;
    };
    const row rows[]{
        { tile_of(0, 0, 0, 0), sound_effect::footstep_grass },
        { tile_of(0, 1, 0, 0), sound_effect::footstep_grass },
        { tile_of(0, 1, 1, 0), sound_effect::footstep_dirt },
        { tile_of(1, 1, 1, 1), sound_effect::footstep_dirt },
        { tile_of(2, 2, 3, 0), sound_effect::footstep_dirt },
    };
    for (const row& each : rows) {
        // The corners are uint8_t, which a stream prints as characters; as ints, a failure in the
        // third row reads 0110.
        EXPECT_EQ(footstep_of(each.tile), each.expected) << static_cast<int>(each.tile.corners[0]) << static_cast<int>(each.tile.corners[1])
                                                        << static_cast<int>(each.tile.corners[2]) << static_cast<int>(each.tile.corners[3]);
    }
}

TEST_F(game_sounds_test, regions_of_the_generated_world) {
    const std::pair<no::vector2<int>, ambience> places[]{
        { spawn, ambience::village },          // the village square
        { { 136, 100 }, ambience::lake },      // the road's end at the lake's western shore
        { { 52, 162 }, ambience::none },       // the goblin camp
    };
    for (const auto& [tile, expected] : places) {
        EXPECT_EQ(region_at(session->world, tile), expected) << tile.x << ", " << tile.y;
    }
}

TEST_F(game_sounds_test, a_walk_steps_once_per_tile_by_its_ground_and_the_listener_and_ambience_follow) {
    enter(spawn);
    step();
    ASSERT_EQ(output.ambiences, std::vector<ambience>{ ambience::village });
    ASSERT_TRUE(output.listener);
    EXPECT_FLOAT_EQ(output.listener->x, tile_center(spawn).x);
    EXPECT_TRUE(output.sounds.empty()) << "standing makes no sound";

    ASSERT_TRUE(session->receive(payload(to_client::move_object_to{ { 106, 101 }, player_id })));
    // Taken before the first update, because walking uses the path up; it is the number of steps
    // to expect.
    const std::size_t tiles{ session->player_character()->path.size() };
    ASSERT_GE(tiles, 6u);
    std::vector<no::vector2<int>> stepped_on;
    // The limit of 3000 updates ends the loop if the walk gets stuck; the check of the player's
    // tile then fails instead of the test hanging.
    for (int update{ 0 }; update < 3000 && !session->player_character()->path.empty(); update++) {
        const std::size_t before{ output.sounds.size() };
        step();
        // Adds one tile per update however many sounds it made. Two sounds in one update would
        // leave stepped_on shorter than output.sounds, which the size checks below catch.
        if (output.sounds.size() > before) {
            stepped_on.push_back(session->player_tile());
        }
    }
    ASSERT_EQ(session->player_tile(), (no::vector2<int>{ 106, 101 }));
    ASSERT_EQ(output.sounds.size(), tiles);
    ASSERT_EQ(stepped_on.size(), tiles) << "one step sound per update at most";
    for (std::size_t i{ 0 }; i < tiles; i++) {
        const heard& sound{ output.sounds[i] };
        EXPECT_EQ(sound.effect, footstep_of(session->world.grid.tile_at(stepped_on[i].x, stepped_on[i].y)));
        ASSERT_TRUE(sound.at) << "steps are placed in the world";
        // Tiles lie in the x-z plane, y being the height: a sound at x 106.5 and z 101.5 belongs
        // to tile (106, 101).
        EXPECT_EQ(no::vector2<int>(static_cast<int>(std::floor(sound.at->x)), static_cast<int>(std::floor(sound.at->z))), stepped_on[i]);
    }
    EXPECT_EQ(output.count(sound_effect::footstep_dirt), static_cast<int>(tiles)) << "the village road is dirt";
    EXPECT_FLOAT_EQ(output.listener->x, position(player_id).x);
    EXPECT_FLOAT_EQ(output.listener->z, position(player_id).z);
}

TEST_F(game_sounds_test, a_character_seen_far_away_or_placed_again_does_not_step) {
    enter(spawn);
    add_goblin({ 110, 100 });
    step();
    // The server puts the goblin back elsewhere (a respawn): a jump, not a step.
    session->world.objects.remove_object(goblin_id);
    // Same id, other tile: if the old goblin's tile were still remembered, this would look like a
    // move from (110, 100) to (120, 90).
    add_goblin({ 120, 90 });
    step();
    step();
    EXPECT_EQ(output.count(sound_effect::footstep_grass) + output.count(sound_effect::footstep_dirt), 0);
}

TEST_F(game_sounds_test, combat_swings_hits_and_the_goblin_grunts_where_each_stands) {
    enter(spawn);
    add_goblin({ 101, 100 });
    step();
    struct row {
        int32_t attacker;
        int32_t target;
        std::vector<std::pair<sound_effect, int32_t>> expected; // effect, at whom
    };
    // The attacker's sounds come before the target's, and the grunt goes with the goblin in either
    // role. That is why hit and grunt swap places between the rows.
    const row rows[]{
        { player_id, goblin_id, { { sound_effect::sword_swing, player_id }, { sound_effect::sword_hit, goblin_id }, { sound_effect::goblin_grunt, goblin_id } } },
        { goblin_id, player_id, { { sound_effect::sword_swing, goblin_id }, { sound_effect::goblin_grunt, goblin_id }, { sound_effect::sword_hit, player_id } } },
    };
    for (const row& hit : rows) {
        output.sounds.clear();
        // No step follows: the sounds are expected to be played while the message is received.
        ASSERT_TRUE(session->receive(payload(to_client::combat_hit{ hit.attacker, hit.target, 1 })));
        ASSERT_EQ(output.sounds.size(), hit.expected.size()) << hit.attacker << " hits " << hit.target;
        for (std::size_t i{ 0 }; i < hit.expected.size(); i++) {
            EXPECT_EQ(output.sounds[i].effect, hit.expected[i].first) << i;
            ASSERT_TRUE(output.sounds[i].at);
            // Comparing x alone tells attacker from target as long as the goblin's column is not
            // the spawn's.
            EXPECT_FLOAT_EQ(output.sounds[i].at->x, position(hit.expected[i].second).x) << i;
        }
    }
    // A goblin that left takes its listeners with it: a later hit from a new one sounds once.
    session->world.objects.remove_object(goblin_id);
    add_goblin({ 99, 100 });
    output.sounds.clear();
    // Swing, grunt and hit make three, also with a last value of 0 instead of 1. Listeners left
    // from the removed goblin would raise the count.
    ASSERT_TRUE(session->receive(payload(to_client::combat_hit{ goblin_id, player_id, 0 })));
    EXPECT_EQ(output.sounds.size(), 3u);
}

TEST_F(game_sounds_test, fishing_splashes_at_the_water_and_reels_for_catches_and_the_end) {
    // Where the road meets the lake: the fishing tile is a water tile east of it.
    enter({ 138, 100 });
    step();
    // An x of -1 means not found yet; it also stops the search at the first water tile from the
    // west, between x 138 and 149.
    no::vector2<int> water{ -1, -1 };
    for (int x{ 138 }; x < 150 && water.x == -1; x++) {
        if (session->world.grid.tile_at(x, 100).is_water()) {
            water = { x, 100 };
        }
    }
    ASSERT_NE(water.x, -1);
    // Drops anything heard on entering, so that indices 0 to 2 match the three messages below.
    output.sounds.clear();
    ASSERT_TRUE(session->receive(payload(to_client::fishing_started{ player_id, water })));
    // This message names no player, unlike the other two: a catch concerns the client's own
    // player, hence the sound without a position.
    ASSERT_TRUE(session->receive(payload(to_client::fish_caught{ item_instance{ 10, 1 } })));
    ASSERT_TRUE(session->receive(payload(to_client::fishing_update{ player_id, water, true })));
    ASSERT_EQ(output.sounds.size(), 3u);
    EXPECT_EQ(output.sounds[0].effect, sound_effect::water_splash);
    ASSERT_TRUE(output.sounds[0].at);
    EXPECT_FLOAT_EQ(output.sounds[0].at->x, tile_center(water).x);
    // The splash lies on the water's surface, so its height comes from the tile's water_height.
    EXPECT_FLOAT_EQ(output.sounds[0].at->y, session->world.grid.tile_at(water.x, water.y).water_height);
    EXPECT_EQ(output.sounds[1].effect, sound_effect::fishing_reel);
    EXPECT_FALSE(output.sounds[1].at) << "a catch is the player's own";
    EXPECT_EQ(output.sounds[2].effect, sound_effect::fishing_reel);
    EXPECT_TRUE(output.sounds[2].at);
    EXPECT_EQ(output.ambiences, std::vector<ambience>{ ambience::lake });
}
