// The play messages applied to a headless world "main" (the generated one in bin/assets), the
// requests the session sends, and the damage numbers' phases.

#include "client/game_session.hpp"
#include "client/interface/context_menu.hpp"
#include "client/interface/hud.hpp"
#include "client/interface/minimap.hpp"

#include "game/definitions.hpp"
#include "game/item.hpp"
#include "game/object.hpp"
#include "no/network.hpp"
#include "log_capture.hpp"
#include "play_messages.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using test::adventurer_definition;
using test::payload;
using test::spawn;

// The two halves a character message carries, built side by side: make_character fills both, and
// the callers copy object and character into whichever message they send.
struct character_record {
    character_object character{ -1 };
    game_object object;
};

// Life is given as experience for a level, not as a number of points. The checks further down rely
// on the default level 10 giving ten life: a hit of 3 leaves 7.
std::unique_ptr<character_record> make_character(int32_t instance_id, no::vector2<int> tile, const std::string& name, int32_t life_level = 10) {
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
    // gtest runs this once before the first SetUp of the suite, so the definitions are loaded
    // before a session and its world are built. Suites derived from session_test inherit it.
    static void SetUpTestSuite() {
        load_game_definitions();
    }

    // Each test gets a new session whose outgoing packets, chat notices and opened trades are
    // copied into the vectors below. The ids are worked out last because they depend on how many
    // objects the new session's world holds.
    void SetUp() override {
        session = std::make_unique<game_session>([this](const no::io_stream& packet) {
            // The length is passed along with the pointer, so a frame is copied whole even though
            // it contains zero bytes.
            sent.emplace_back(packet.data(), packet.size());
        });
        session->chat_listeners.listen([this](const chat_notice& notice) { chat.push_back(notice); });
        session->trade_open_listeners.listen([this](int32_t partner) { trade_opened.push_back(partner); });
        // Instance ids the server hands to players follow the world's own objects.
        player_id = static_cast<int32_t>(session->world.objects.objects.size());
        // Objects occupy ids from 0 upwards, so with N objects in the world the player gets N and
        // the other player N + 1. The row about unknown ids relies on this when it expects N + 2
        // objects at the end.
        other_id = player_id + 1;
    }

    // Feeds the session the message that makes a character its own player. The ASSERT returns from
    // this helper alone, so a test goes on after a refused entry, with the failure recorded.
    void enter(int32_t id, no::vector2<int> tile, const std::string& name = "Ada") {
        auto record = make_character(id, tile, name);
        to_client::own_character message;
        no::io_stream bytes;
        // The character is written to a stream and read back into the message, so the message
        // holds what the character's own serialisation preserves. The object half is assigned
        // directly.
        record->character.write(bytes);
        message.character.read(bytes);
        message.object = record->object;
        // One global variable and one quest give the first dispatch row something to find. The row
        // that enters a second time sends no variables, and so can show that the old ones are
        // replaced.
        message.variables.create_global({ game_variable_text, "door", "open" });
        message.quests.emplace_back(0);
        ASSERT_TRUE(session->receive(payload(message)));
    }

    // Announces another player in the same way as enter, but ignores what receive returns: a
    // refused message shows up later as a missing object or character.
    void add_other(int32_t id, no::vector2<int> tile, const std::string& name = "Mara", int32_t life_level = 10) {
        auto record = make_character(id, tile, name, life_level);
        to_client::character_added message;
        no::io_stream bytes;
        record->character.write(bytes);
        message.character.read(bytes);
        message.object = record->object;
        session->receive(payload(message));
    }

    // A slot can exist while its instance_id is -1, which counts as absent here. Checks for a
    // removed object therefore get a null pointer whether the lookup fails or finds an empty slot.
    game_object* object(int32_t id) {
        game_object* found{ session->world.objects.get_object(id) };
        return found && found->instance_id != -1 ? found : nullptr;
    }

    character_object* character(int32_t id) {
        return session->world.objects.find_character(id);
    }

    // Reads the 16-bit type that follows the packet header in each recorded frame, in sending
    // order. It relies on every frame holding the header and at least two more bytes. memcpy is
    // used because the bytes in a string need not be aligned for a uint16_t.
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
    // Whole frames with their headers, in sending order. Tests that act after some setup clear it
    // first, so that they compare their own requests alone.
    std::vector<std::string> sent;
    std::vector<chat_notice> chat;
    std::vector<int32_t> trade_opened;
    int32_t player_id{ -1 };
    int32_t other_id{ -1 };
};

// One row: messages after the player entered at the spawn and Mara three tiles east of it, and
// what the world must look like afterwards.
struct dispatch_case {
    const char* name;
    // A function rather than a ready list, because the table is built before any session exists
    // and the ids are known only once SetUp has counted the world's objects.
    std::function<std::vector<no::io_stream>(int32_t player, int32_t other)> messages;
    // Runs once, after the row's messages have been received. An ASSERT in it ends the check and
    // not the surrounding test body, and a check may send more messages itself to look at the
    // states in between.
    std::function<void(session_test& test, game_session& session, int32_t player, int32_t other)> check;
};

// Joins the session fixture with a table row as parameter. The row's lambdas live outside the
// class, so they can reach object, character and the recorded vectors only because session_test
// keeps them public.
class dispatch_test : public session_test, public testing::WithParamInterface<dispatch_case> {};

// Collects streams into a vector by moving them; a braced initialiser list would copy them, since
// its elements are const. The comma fold runs from left to right, so messages arrive in the order
// written. Arguments are moved from even if they are named variables, so pass temporaries.
template<typename... Streams>
std::vector<no::io_stream> payloads(Streams&&... streams) {
    std::vector<no::io_stream> list;
    (list.push_back(std::move(streams)), ...);
    return list;
}

const no::vector2<int> mara_tile{ spawn.x + 3, spawn.y };

// Rows that return no messages check the state left by enter and add_other. Rows of refusals
// mostly send several bad messages, each with its own defect, and the shared check fails if one of
// them takes effect.
const dispatch_case dispatch_cases[]{
    { "own_character_enters_the_player",
      [](int32_t, int32_t) { return std::vector<no::io_stream>{}; },
      [](session_test&, game_session& session, int32_t player, int32_t) {
          EXPECT_EQ(session.world.player_object_id, player);
          ASSERT_NE(session.player_object(), nullptr);
          EXPECT_FALSE(session.player_object()->pickable);
          ASSERT_NE(session.player_character(), nullptr);
          EXPECT_TRUE(session.player_character()->running);
          EXPECT_EQ(session.player_character()->name, "Ada");
          EXPECT_EQ(session.player_tile(), spawn);
          EXPECT_FALSE(session.world.grid.is_out_of_bounds(spawn.x, spawn.y));
          ASSERT_NE(session.variables.find_global("door"), nullptr);
          EXPECT_EQ(session.quests.size(), 1u);
      } },
    { "own_character_again_replaces_the_player",
      [](int32_t player, int32_t) {
          // The new id differs from the old one and from Mara's, which is the player's id plus 1.
          // The old object therefore has to be removed and cannot just be overwritten in its slot.
          auto record = make_character(player + 5, { spawn.x - 2, spawn.y }, "Ada");
          to_client::own_character again;
          again.object = record->object;
          again.character.name = "Ada";
          return payloads(payload(again));
      },
      [](session_test& test, game_session& session, int32_t player, int32_t) {
          EXPECT_EQ(session.world.player_object_id, player + 5);
          EXPECT_EQ(test.object(player), nullptr);
          EXPECT_EQ(test.character(player), nullptr);
          EXPECT_EQ(session.player_tile(), (no::vector2<int>{ spawn.x - 2, spawn.y }));
          EXPECT_FALSE(session.player_object()->pickable);
          EXPECT_TRUE(session.variables.globals.empty()); // replaced by the message's
      } },
    { "character_added_is_pickable_and_runs",
      [](int32_t, int32_t) { return std::vector<no::io_stream>{}; },
      [](session_test& test, game_session& session, int32_t player, int32_t other) {
          ASSERT_NE(test.object(other), nullptr);
          EXPECT_TRUE(test.object(other)->pickable);
          EXPECT_EQ(test.object(other)->tile(), mara_tile);
          EXPECT_TRUE(test.character(other)->running);
          EXPECT_EQ(test.character(other)->name, "Mara");
          EXPECT_EQ(session.world.player_object_id, player);
      } },
    { "character_added_under_the_players_id_is_refused",
      [](int32_t player, int32_t) {
          // Both the name and the tile differ from Ada's, so a message that overwrote the player
          // in either half would be noticed.
          auto record = make_character(player, { 10, 10 }, "Impostor");
          to_client::character_added added;
          added.object = record->object;
          added.character.name = "Impostor";
          return payloads(payload(added));
      },
      [](session_test&, game_session& session, int32_t, int32_t) {
          EXPECT_EQ(session.player_character()->name, "Ada");
          EXPECT_EQ(session.player_tile(), spawn);
      } },
    { "character_added_without_a_character_definition_is_refused",
      [](int32_t, int32_t other) {
          // The id is unused and the position is valid, which leaves the definition as the one
          // reason to refuse the message.
          to_client::character_added added;
          added.object.definition_id = 6; // a tree
          added.object.instance_id = other + 1;
          added.object.position = tile_center(spawn);
          return payloads(payload(added));
      },
      [](session_test& test, game_session&, int32_t, int32_t other) { EXPECT_EQ(test.object(other + 1), nullptr); } },
    { "character_added_off_the_world_or_not_finite_is_refused",
      [](int32_t, int32_t other) {
          // Each message has a single defect. The first has a position far outside the world,
          // which replaces the one derived from tile 0, 0; the second stands on a valid tile but
          // has a rotation that is not a number.
          auto far = make_character(other + 1, { 0, 0 }, "Far");
          far->object.position = { -5000.0f, 0.0f, 3.0f };
          auto broken = make_character(other + 2, spawn, "Broken");
          broken->object.rotation.y = std::numeric_limits<float>::quiet_NaN();
          to_client::character_added far_message;
          far_message.object = far->object;
          to_client::character_added broken_message;
          broken_message.object = broken->object;
          return payloads(payload(far_message), payload(broken_message));
      },
      [](session_test& test, game_session&, int32_t, int32_t other) {
          EXPECT_EQ(test.object(other + 1), nullptr);
          EXPECT_EQ(test.object(other + 2), nullptr);
      } },
    { "object_removed_takes_the_other_away_but_never_the_player",
      [](int32_t player, int32_t other) {
          // Mara goes first, then three removals that must change nothing: the player's own id, an
          // id beyond the world's objects and a negative one.
          return payloads(payload(to_client::object_removed{ other }),
                        payload(to_client::object_removed{ player }),
                        payload(to_client::object_removed{ 99999 }),
                        payload(to_client::object_removed{ -7 }));
      },
      [](session_test& test, game_session& session, int32_t player, int32_t other) {
          EXPECT_EQ(test.object(other), nullptr);
          EXPECT_EQ(test.character(other), nullptr);
          EXPECT_NE(test.object(player), nullptr);
          EXPECT_EQ(session.world.player_object_id, player);
      } },
    { "move_object_to_finds_the_path_itself",
      [](int32_t, int32_t other) {
          return payloads(payload(to_client::move_object_to{ { mara_tile.x + 6, mara_tile.y + 2 }, other }));
      },
      [](session_test& test, game_session&, int32_t, int32_t other) {
          const auto& path = test.character(other)->path;
          ASSERT_FALSE(path.empty());
          // Paths are stored back to front: the destination is at the front and the next tile to
          // step on is at the back.
          EXPECT_EQ(path.front(), (no::vector2<int>{ mara_tile.x + 6, mara_tile.y + 2 }));
          EXPECT_NE(path.back(), mara_tile); // the tile it stands on is not part of the walk
      } },
    { "move_object_to_its_own_tile_moves_nothing",
      [](int32_t, int32_t other) { return payloads(payload(to_client::move_object_to{ mara_tile, other })); },
      [](session_test& test, game_session&, int32_t, int32_t other) { EXPECT_TRUE(test.character(other)->path.empty()); } },
    { "move_object_to_beyond_the_world_is_refused",
      [](int32_t, int32_t other) {
          // One coordinate below zero and one far above the world's size, so both ends of the
          // range are tried.
          return payloads(payload(to_client::move_object_to{ { -1, 5 }, other }),
                        payload(to_client::move_object_to{ { 5, 1 << 30 }, other }));
      },
      [](session_test& test, game_session&, int32_t, int32_t other) { EXPECT_TRUE(test.character(other)->path.empty()); } },
    { "chat_line_reaches_the_chat",
      [](int32_t, int32_t) { return payloads(payload(to_client::chat_line{ "Mara", "Hello" })); },
      [](session_test& test, game_session&, int32_t, int32_t) {
          ASSERT_EQ(test.chat.size(), 1u);
          EXPECT_EQ(test.chat[0].sender, "Mara");
          EXPECT_EQ(test.chat[0].text, "Hello");
      } },
    { "combat_hit_hurts_turns_and_floats_a_number",
      [](int32_t player, int32_t other) { return payloads(payload(to_client::combat_hit{ player, other, 3 })); },
      [](session_test& test, game_session& session, int32_t player, int32_t other) {
          const character_object* target{ test.character(other) };
          EXPECT_EQ(target->stats[stat_index::life].current, 7);
          // Experience is 6 per point of damage, so a hit of 3 adds 18 to what level 10 needs.
          EXPECT_EQ(session.player_character()->stats[stat_index::life].experience, experience_for_level(10) + 18);
          ASSERT_EQ(session.damage_numbers.size(), 1u);
          EXPECT_EQ(session.damage_numbers[0].target, other);
          EXPECT_EQ(session.damage_numbers[0].damage, 3);
          // Mara stands east of the player: they face each other.
          EXPECT_FLOAT_EQ(test.object(player)->rotation.y, face_towards(test.object(player)->position, test.object(other)->position));
          EXPECT_FLOAT_EQ(test.object(other)->rotation.y, face_towards(test.object(other)->position, test.object(player)->position));
          // Keeps the two checks above from passing with one shared angle: the characters must
          // face each other and not the same way.
          EXPECT_NE(test.object(player)->rotation.y, test.object(other)->rotation.y);
      } },
    { "combat_hit_beyond_the_life_left_removes_the_target",
      [](int32_t player, int32_t other) { return payloads(payload(to_client::combat_hit{ player, other, 500 })); },
      [](session_test& test, game_session& session, int32_t player, int32_t other) {
          EXPECT_EQ(test.object(other), nullptr);
          EXPECT_EQ(test.character(other), nullptr);
          // Experience counts the full damage of the hit and not the life that was left: 500
          // damage to a target with ten life still gives 3000.
          EXPECT_EQ(session.player_character()->stats[stat_index::life].experience, experience_for_level(10) + 6 * 500);
          EXPECT_NE(test.object(player), nullptr);
      } },
    { "combat_hit_with_negative_damage_or_unknown_ids_changes_nothing",
      [](int32_t player, int32_t other) {
          // Applied as it stands, negative damage would raise the target's life. The other two
          // messages name an attacker and then a target that do not exist; all three must leave
          // Mara's life at 10 and add no floating number.
          return payloads(payload(to_client::combat_hit{ player, other, -40 }),
                        payload(to_client::combat_hit{ 99999, other, 4 }),
                        payload(to_client::combat_hit{ player, -1, 4 }));
      },
      [](session_test& test, game_session& session, int32_t, int32_t other) {
          EXPECT_EQ(test.character(other)->stats[stat_index::life].current, 10);
          EXPECT_TRUE(session.damage_numbers.empty());
      } },
    { "character_equipped_puts_the_item_on",
      [](int32_t, int32_t other) { return payloads(payload(to_client::character_equipped{ other, 1, 1 })); },
      [](session_test& test, game_session&, int32_t, int32_t other) {
          // The message names the character, the item and a count, but no slot; the item ends up
          // in the main hand without being told where to go.
          EXPECT_EQ(test.character(other)->equipment.get(equipment_slot::main_hand), (item_instance{ 1, 1 }));
      } },
    { "character_equipped_with_no_such_item_is_refused",
      [](int32_t, int32_t other) {
          // Two item ids outside the definitions with a valid count, then a valid item with a
          // count of zero and a negative count.
          return payloads(payload(to_client::character_equipped{ other, -5, 1 }),
                        payload(to_client::character_equipped{ other, 1 << 30, 1 }),
                        payload(to_client::character_equipped{ other, 1, 0 }),
                        payload(to_client::character_equipped{ other, 1, -9 }));
      },
      [](session_test& test, game_session&, int32_t, int32_t other) {
          // Looks through every slot, because an item accepted by mistake could have landed in a
          // slot other than the main hand.
          for (const auto& item : test.character(other)->equipment.items) {
              EXPECT_TRUE(item.is_empty());
          }
      } },
    { "object_path_is_walked_as_sent",
      [](int32_t, int32_t other) {
          // The farther tile comes first because paths run from the destination back to the
          // walker. The check compares the order too, so a path that was sorted or searched for
          // again would fail.
          return payloads(payload(to_client::object_path{ other, { { mara_tile.x + 2, mara_tile.y }, { mara_tile.x + 1, mara_tile.y } } }));
      },
      [](session_test& test, game_session&, int32_t, int32_t other) {
          EXPECT_EQ(test.character(other)->path,
                    (std::vector<no::vector2<int>>{ { mara_tile.x + 2, mara_tile.y }, { mara_tile.x + 1, mara_tile.y } }));
      } },
    { "object_path_off_the_world_or_too_long_is_refused",
      [](int32_t, int32_t other) {
          // Every tile of the long path is valid, so its length, one above the limit, is the one
          // thing wrong with it. The other path has a single bad tile after a good one: it must be
          // refused whole and not shortened.
          std::vector<no::vector2<int>> long_path(max_path_tiles + 1, mara_tile);
          return payloads(payload(to_client::object_path{ other, { { 5, 5 }, { -3, 5 } } }),
                        payload(to_client::object_path{ other, long_path }));
      },
      [](session_test& test, game_session&, int32_t, int32_t other) { EXPECT_TRUE(test.character(other)->path.empty()); } },
    { "trade_requested_by_someone_else_is_a_chat_line",
      [](int32_t, int32_t other) { return payloads(payload(to_client::trade_requested{ other })); },
      [](session_test& test, game_session&, int32_t, int32_t) {
          // This player has not asked Mara for a trade, so her request is announced in the chat
          // and no trade opens. The test with both requests is further down.
          EXPECT_TRUE(test.trade_opened.empty());
          ASSERT_EQ(test.chat.size(), 1u);
          EXPECT_EQ(test.chat[0].sender, "");
          EXPECT_EQ(test.chat[0].text, "Mara wants to trade with you.");
      } },
    { "fishing_started_then_stopped",
      [](int32_t player, int32_t) {
          return payloads(payload(to_client::fishing_started{ player, { 90, 95 } }));
      },
      [](session_test& test, game_session& session, int32_t player, int32_t) {
          EXPECT_TRUE(session.player_character()->is_fishing());
          EXPECT_EQ(session.player_character()->fishing_tile, (no::vector2<int>{ 90, 95 }));
          // The updates are sent from the check because each intermediate state matters. With
          // false as its last value an update moves the fishing tile from 90 to 91 and fishing
          // goes on; with true it ends.
          session.receive(payload(to_client::fishing_update{ player, { 91, 95 }, false }));
          EXPECT_TRUE(session.player_character()->is_fishing());
          EXPECT_EQ(session.player_character()->fishing_tile, (no::vector2<int>{ 91, 95 }));
          session.receive(payload(to_client::fishing_update{ player, { 91, 95 }, true }));
          EXPECT_FALSE(test.character(player)->is_fishing());
      } },
    { "fish_caught_goes_into_the_inventory_with_experience",
      [](int32_t, int32_t) { return payloads(payload(to_client::fish_caught{ { 10, 1 } })); },
      [](session_test&, game_session& session, int32_t, int32_t) {
          EXPECT_EQ(session.player_character()->inventory.get(0, 0), (item_instance{ 10, 1 }));
          EXPECT_EQ(session.player_character()->stats[stat_index::fishing].experience, 270);
      } },
    { "fish_caught_of_no_such_item_is_refused",
      [](int32_t, int32_t) {
          // A negative id, a negative count and an id beyond the definitions. The check also reads
          // the experience, since a refused fish must not be rewarded either.
          return payloads(payload(to_client::fish_caught{ { -1, 1 } }),
                        payload(to_client::fish_caught{ { 10, -1 } }),
                        payload(to_client::fish_caught{ { 1000000, 1 } }));
      },
      [](session_test&, game_session& session, int32_t, int32_t) {
          EXPECT_TRUE(session.player_character()->inventory.get(0, 0).is_empty());
          EXPECT_EQ(session.player_character()->stats[stat_index::fishing].experience, 0);
      } },
    { "object_rotation_sets_finite_rotations_only",
      [](int32_t, int32_t other) {
          // The finite rotation is sent first, so a bad one that got through would replace the 135
          // degrees. Values that are not numbers equal nothing, themselves included, so they would
          // fail the comparison as well.
          const float nan{ std::numeric_limits<float>::quiet_NaN() };
          const float infinity{ std::numeric_limits<float>::infinity() };
          return payloads(payload(to_client::object_rotation{ other, { 0.0f, 135.0f, 0.0f } }),
                        payload(to_client::object_rotation{ other, { 0.0f, nan, 0.0f } }),
                        payload(to_client::object_rotation{ other, { infinity, 0.0f, 0.0f } }));
      },
      [](session_test& test, game_session&, int32_t, int32_t other) {
          EXPECT_EQ(test.object(other)->rotation, (no::vector3<float>{ 0.0f, 135.0f, 0.0f }));
      } },
    { "messages_naming_unknown_ids_are_ignored",
      [](int32_t, int32_t) {
          return payloads(payload(to_client::character_equipped{ 99999, 1, 1 }),
                        payload(to_client::object_path{ 99999, { { 1, 1 } } }),
                        payload(to_client::trade_requested{ 99999 }),
                        payload(to_client::fishing_started{ -3, { 1, 1 } }),
                        payload(to_client::object_rotation{ 1 << 20, { 1.0f, 1.0f, 1.0f } }));
      },
      [](session_test& test, game_session& session, int32_t, int32_t other) {
          EXPECT_TRUE(test.chat.empty());
          EXPECT_NE(test.object(other), nullptr);
          // Ids 0 to Mara's own are in use, so the count is her id plus one. A larger count would
          // mean that an unknown id had made a new slot.
          EXPECT_EQ(session.world.objects.objects.size(), static_cast<std::size_t>(other + 1));
      } },
};

// The player and Mara enter before the row's messages are built. What receive returns is ignored,
// because the table mixes accepted and refused messages and leaves the verdict to the check.
TEST_P(dispatch_test, applies_to_the_world) {
    enter(player_id, spawn);
    add_other(other_id, mara_tile);
    for (auto& message : GetParam().messages(player_id, other_id)) {
        session->receive(message);
    }
    GetParam().check(*this, *session, player_id, other_id);
}

// gtest puts the row's name into the test's name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(messages, dispatch_test, testing::ValuesIn(dispatch_cases),
                         [](const testing::TestParamInfo<dispatch_case>& info) { return std::string{ info.param.name }; });

TEST_F(session_test, move_of_an_unknown_object_is_logged) {
    // Created before the message is received, so that the warning is captured.
    test::log_capture log;
    enter(player_id, spawn);
    session->receive(payload(to_client::move_object_to{ { 101, 101 }, 4242 }));
    EXPECT_EQ(log.find(no::debug::message_type::warning, "player not found: 4242").size(), 1u);
}

// Three payloads carry a type that this session does not act on. The last is a single byte, too
// short to hold the 16-bit type, and has to be turned down before a type is read.
TEST_F(session_test, types_it_does_not_handle_are_skipped) {
    enter(player_id, spawn);
    EXPECT_FALSE(session->receive(payload(to_client::login_result{ 1, "" })));
    EXPECT_FALSE(session->receive(payload(to_client::newest_version{ 5 })));
    no::io_stream unknown;
    unknown.write<uint16_t>(17);
    EXPECT_FALSE(session->receive(unknown));
    no::io_stream short_payload;
    short_payload.write<uint8_t>(0);
    EXPECT_FALSE(session->receive(short_payload));
}

// A trade opens when the partner asks while this player's own request to them is waiting. The
// steps share one session, so their order matters: each expects the state that the one before it
// left.
TEST_F(session_test, trade_opens_once_both_asked_and_acceptance_clears_the_request) {
    enter(player_id, spawn);
    add_other(other_id, mara_tile);
    session->request_trade(other_id);
    EXPECT_EQ(session->pending_trade_partner, other_id);
    session->receive(payload(to_client::trade_requested{ other_id }));
    EXPECT_EQ(trade_opened, std::vector<int32_t>{ other_id });
    EXPECT_TRUE(chat.empty());
    // The open window answered the request: the partner asking again (after this player cancelled,
    // which the server does not echo) is a new request, not a window opened on its own.
    session->receive(payload(to_client::trade_requested{ other_id }));
    EXPECT_EQ(trade_opened, std::vector<int32_t>{ other_id });
    EXPECT_EQ(chat.size(), 1u);
    session->receive(payload(to_client::trade_partner_accepted{ true }));
    EXPECT_EQ(session->pending_trade_partner, -1);

    std::vector<int32_t> closed;
    session->trade_closed_listeners.listen([&](int32_t by) { closed.push_back(by); });
    // Asks anew because the acceptance has already set the partner back to -1. Without this
    // request the check after the cancellation would pass on that old value.
    session->request_trade(other_id);
    session->receive(payload(to_client::trade_cancelled{ other_id }));
    EXPECT_EQ(session->pending_trade_partner, -1);
    EXPECT_EQ(closed, std::vector<int32_t>{ other_id });
}

// Nobody has entered the world here: these requests are sent without a player object, and ids such
// as 42 and 43 are passed on as given.
TEST_F(session_test, requests_leave_as_whole_frames) {
    session->walk_to({ 12, 7 });
    ASSERT_EQ(sent.size(), 1u);
    // The explicit length of 18 is needed because the frame contains zero bytes; without it the
    // string would end at the first of them.
    const std::string walk{ "\x4B\x57\x46\x4E\x0A\x00\x00\x00\xE8\x03\x0C\x00\x00\x00\x07\x00\x00\x00", 18 };
    EXPECT_EQ(sent[0], walk);

    sent.clear();
    session->attack(42);
    session->request_trade(43);
    session->cast_fishing_rod({ 90, 95 });
    session->start_script(7);
    session->choose_dialogue_option(3);
    session->chat(std::string(500, 'a'));
    // Six calls give seven frames, because attack sends two, 1004 and then 1007. The rest follow
    // in call order: trade 1008, fishing 1012, script 1001, dialogue option 1002 and chat 1003.
    EXPECT_EQ(sent_types(), (std::vector<uint16_t>{ 1004, 1007, 1008, 1012, 1001, 1002, 1003 }));
    no::io_stream chat_frame{ sent.back().data(), sent.back().size(), no::io_stream::construct_by::shallow_copy };
    // Skips the header and the type, so the next read starts at the text. The 500 characters
    // passed in must have been cut to the limit before sending.
    chat_frame.set_read_position(no::packet_header_size + sizeof(uint16_t));
    EXPECT_EQ(chat_frame.read<std::string>().size(), to_server::chat::max_text_size);
}

// No answer from a server is fed in, so the changes in equipment, inventory and life have to come
// from the session itself. The sent list is not cleared after enter, so the exact comparison at
// the end also shows that entering sends nothing.
TEST_F(session_test, item_actions_apply_at_once_then_send) {
    enter(player_id, spawn);
    character_object& player{ *session->player_character() };
    player.inventory.set(1, 0, { 1, 1 }); // a sword
    player.inventory.set(2, 0, { 11, 1 }); // bread
    // Brings life from 10 down to 5, so that eating the bread has something to restore.
    player.stats[stat_index::life].change_current(-5);
    session->equip(1, 0);
    EXPECT_EQ(player.equipment.get(equipment_slot::main_hand), (item_instance{ 1, 1 }));
    EXPECT_TRUE(player.inventory.get(1, 0).is_empty());
    session->eat(2, 0);
    EXPECT_EQ(player.stats[stat_index::life].current, 10);
    session->unequip(equipment_slot::main_hand);
    EXPECT_TRUE(player.equipment.get(equipment_slot::main_hand).is_empty());
    EXPECT_EQ(sent_types(), (std::vector<uint16_t>{ 1005, 1013, 1006 }));
}

// update returns true when it has moved the window of loaded chunks. It is false right after
// entering, since the window is already in place, true once after the jump to tile 230, 30, and
// false again when the player stays there.
TEST_F(session_test, chunk_window_follows_the_player) {
    enter(player_id, spawn);
    const int first_x{ session->world.grid.chunks[0].x };
    EXPECT_FALSE(session->update());
    session->player_object()->position = tile_center({ 230, 30 });
    EXPECT_TRUE(session->update());
    EXPECT_NE(session->world.grid.chunks[0].x, first_x);
    EXPECT_FALSE(session->world.grid.is_out_of_bounds(230, 30));
    EXPECT_FALSE(session->update());
}

TEST_F(session_test, examine_notes_the_text_and_sends_nothing) {
    enter(player_id, spawn);
    int32_t with_text{ -1 };
    // Searches for an object with a text so that the test does not depend on a fixed id in the
    // generated world. Empty slots are skipped before their definition is asked for.
    for (const auto& object : session->world.objects.objects) {
        if (object.instance_id != -1 && !object.definition().examine_text.empty()) {
            with_text = object.instance_id;
            break;
        }
    }
    ASSERT_NE(with_text, -1) << "the world has objects with examine texts";
    sent.clear();
    session->examine(with_text);
    ASSERT_EQ(chat.size(), 1u);
    EXPECT_EQ(chat[0].sender, "");
    EXPECT_EQ(chat[0].text, session->world.objects.get_object(with_text)->definition().examine_text);
    EXPECT_TRUE(sent.empty());
}

// 25 updates waiting, 51 rising, 25 holding and 34 fading with 32-bit phases: gone in the 135th.
TEST(damage_number_tests, lives_for_135_updates) {
    damage_number number;
    int updates{ 0 };
    float highest_alpha{ 0.0f };
    int waiting{ 0 };
    while (!number.step()) {
        updates++;
        // Stops the test if a number never finishes, where the loop would otherwise run forever.
        ASSERT_LT(updates, 1000);
        // The rise stays at exactly zero until the waiting phase is over, so the direct comparison
        // counts the waiting updates. The number must be invisible during them.
        if (number.rise == 0.0f) {
            waiting++;
            EXPECT_EQ(number.alpha, 0.0f);
        }
        highest_alpha = std::max(highest_alpha, number.alpha);
    }
    // The call that returns true ends the loop without being counted, so 134 counted updates and
    // that last one make 135.
    EXPECT_EQ(updates + 1, 135);
    EXPECT_EQ(waiting, 25);
    EXPECT_EQ(highest_alpha, 1.0f);
    EXPECT_NEAR(number.alpha, 0.0f, 0.03f);
}

TEST_F(session_test, faded_numbers_leave_the_list) {
    enter(player_id, spawn);
    add_other(other_id, mara_tile);
    std::vector<int32_t> gone;
    session->damage_removed_listeners.listen([&](const damage_number& number) { gone.push_back(number.target); });
    // One point of damage keeps Mara alive with nine life, so the number fades while its target
    // still exists.
    session->receive(payload(to_client::combat_hit{ player_id, other_id, 1 }));
    // The number must survive 134 updates and leave on the next one, the same lifetime as in the
    // test of a single number. The listener has to report it exactly once.
    for (int i{ 0 }; i < 134; i++) {
        session->update();
    }
    EXPECT_EQ(session->damage_numbers.size(), 1u);
    session->update();
    EXPECT_TRUE(session->damage_numbers.empty());
    EXPECT_EQ(gone, std::vector<int32_t>{ other_id });
}

// ---- context menu ----

struct placement_case {
    int x;
    float overlay_width;
    std::vector<float> text_widths; // one entry each
    int expected_x;
    int expected_frame_width;
    // Edge pieces alternate between 16 and 24 units until they cover the widest text. For 50 that
    // is 16 + 24 + 16 = 56, and the frame is 12 wider, 68. A text of width 0 needs no pieces and
    // leaves 12.
    std::vector<int> expected_pieces;
};

TEST(context_menu_tests, placement_and_frame_width) {
    const placement_case cases[]{
        { 100, 1000.0f, { 0.0f }, 100, 12, {} },
        { 100, 1000.0f, { 1.0f }, 100, 28, { 16 } },
        { 100, 1000.0f, { 20.0f }, 100, 52, { 16, 24 } },
        { 100, 1000.0f, { 50.0f }, 100, 68, { 16, 24, 16 } },
        { 100, 1000.0f, { 30.0f, 100.0f, 5.0f }, 100, 132, { 16, 24, 16, 24, 16, 24 } },
        // Near the right edge the menu moves left so that it ends 40 pixels before it.
        { 950, 1000.0f, { 50.0f }, 898, 68, { 16, 24, 16 } },
        { 950, 1000.0f, { 10.0f, 50.0f }, 898, 68, { 16, 24, 16 } },
        { 948, 1000.0f, { 0.0f }, 948, 12, {} },
        { 949, 1000.0f, { 0.0f }, 948, 12, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("x " + std::to_string(c.x) + ", widest text " + std::to_string(c.text_widths.back()));
        context_menu menu{ { c.x, 300 }, c.overlay_width };
        for (const float width : c.text_widths) {
            // The text size is passed in, so the layout can be tested without a font. Entries are
            // added before anything is compared, because a wider one can still move the menu and
            // widen its frame.
            menu.add("entry", [] {}, { width, 12.0f });
        }
        // The largest x allowed follows from the widest text and not from the frame: 1000 - 40 -
        // 12 - 50 = 898, and 948 for a text of width 0. A menu at 948 therefore stays where it is,
        // and one at 949 moves by one.
        EXPECT_EQ(menu.position.x, c.expected_x);
        EXPECT_EQ(menu.position.y, 300);
        EXPECT_EQ(menu.frame_width(), c.expected_frame_width);
        EXPECT_EQ(menu.edge_pieces(), c.expected_pieces);
    }
}

TEST(context_menu_tests, rows_and_hits) {
    context_menu menu{ { 100, 200 }, 1000.0f };
    int ran{ -1 };
    for (int i{ 0 }; i < 3; i++) {
        // The index is captured by value so that each entry keeps its own number; the action runs
        // after the loop variable is gone.
        menu.add("entry", [&ran, i] { ran = i; }, { 20.0f, 12.0f });
    }
    EXPECT_EQ(menu.row(0), (no::vector4<float>{ 104.0f, 207.0f, 60.0f, 16.0f }));
    // Rows are 16 units high and follow each other without a gap: 207 + 2 * 16 = 239.
    EXPECT_EQ(menu.row(2).y, 239.0f);
    // Left and top edges belong to a row, right and bottom edges do not. So y 223, where the first
    // row ends, hits the second, while x 164 (104 + 60) and y 255 (207 + 3 * 16) miss the menu.
    const struct {
        no::vector2<float> point;
        int entry;
    } hits[]{
        { { 104.0f, 207.0f }, 0 }, { { 163.9f, 222.9f }, 0 }, { { 130.0f, 223.0f }, 1 }, { { 130.0f, 254.9f }, 2 },
        { { 103.9f, 210.0f }, -1 }, { { 164.0f, 210.0f }, -1 }, { { 130.0f, 206.9f }, -1 }, { { 130.0f, 255.0f }, -1 },
    };
    for (const auto& hit : hits) {
        EXPECT_EQ(menu.entry_at(hit.point), hit.entry) << hit.point.x << ", " << hit.point.y;
    }
    menu.entries[1].action();
    EXPECT_EQ(ran, 1);
}

class world_entries_test : public session_test {
protected:
    // Returns the texts offered for a tile and keeps their actions at the same indices, so
    // actions[i] runs the entry texts[i]. Each call discards the actions of the one before.
    std::vector<std::string> entries_at(no::vector2<int> tile) {
        std::vector<std::string> texts;
        actions.clear();
        add_world_entries(*session, tile, [&](std::string text, std::function<void()> action) {
            texts.push_back(std::move(text));
            actions.push_back(std::move(action));
        });
        return texts;
    }

    // Returns the lowest slot in use with this definition, or -1 if the world has none; callers
    // assert on that before they use the id.
    int32_t first_object_of(int32_t definition_id) {
        for (const auto& object : session->world.objects.objects) {
            if (object.instance_id != -1 && object.definition_id == definition_id) {
                return object.instance_id;
            }
        }
        return -1;
    }

    std::vector<std::function<void()>> actions;
};

TEST_F(world_entries_test, villager_offers_attack_talk_and_examine_in_order) {
    enter(player_id, spawn);
    const int32_t villager{ first_object_of(2) };
    ASSERT_NE(villager, -1);
    const character_object* record{ character(villager) };
    ASSERT_NE(record, nullptr);
    // The level is taken from the villager's own record, so the test holds whatever level the
    // world gives it.
    const std::string name{ "Villager (Lv. " + std::to_string(record->combat_level()) + ")" };
    EXPECT_EQ(entries_at(object(villager)->tile()), (std::vector<std::string>{ "Attack " + name, "Talk to " + name, "Examine " + name }));
    sent.clear();
    // The actions are run out of menu order and the sent list keeps growing. Talking adds 1001,
    // examining adds a chat notice and no frame, and attacking adds the pair 1004 and 1007.
    actions[1]();
    EXPECT_EQ(sent_types(), std::vector<uint16_t>{ 1001 });
    actions[2]();
    ASSERT_EQ(chat.size(), 1u);
    EXPECT_EQ(chat[0].text, "A busy villager.");
    actions[0]();
    EXPECT_EQ(sent_types(), (std::vector<uint16_t>{ 1001, 1004, 1007 }));
}

TEST_F(world_entries_test, players_can_be_traded_with_and_scenery_without_text_offers_nothing) {
    enter(player_id, spawn);
    add_other(other_id, mara_tile, "Mara", 12);
    const std::vector<std::string> mara{ entries_at(mara_tile) };
    ASSERT_EQ(mara.size(), 2u);
    // Searching backwards from position 0 can match only at the start of the text, so this is a
    // prefix test that leaves the combat level open.
    EXPECT_EQ(mara[0].rfind("Attack Mara (Lv. ", 0), 0u);
    EXPECT_EQ(mara[1].rfind("Trade with Mara (Lv. ", 0), 0u);
    // The player's own character offers nothing to itself.
    for (const auto& text : entries_at(spawn)) {
        EXPECT_EQ(text.find("Ada"), std::string::npos) << text;
    }
    const int32_t fence{ first_object_of(12) };
    ASSERT_NE(fence, -1);
    EXPECT_TRUE(entries_at(object(fence)->tile()).empty());
    // Tiles outside the world must give an empty list, both below zero and far beyond the upper
    // edge.
    EXPECT_TRUE(entries_at({ -1, -1 }).empty());
    EXPECT_TRUE(entries_at({ 1 << 20, 5 }).empty());
}

TEST_F(world_entries_test, fishing_is_offered_on_water_within_reach_first) {
    enter(player_id, spawn);
    auto& grid = session->world.grid;
    no::vector2<int> near_water{ -1, -1 };
    no::vector2<int> far_water{ -1, -1 };
    for (int y{ spawn.y - 60 }; y < spawn.y + 60; y++) {
        for (int x{ spawn.x - 60 }; x < spawn.x + 60; x++) {
            // The bounds are checked first, so that tile_at is not asked for a tile outside the
            // loaded chunks; the square scanned around the spawn can reach past them.
            if (grid.is_out_of_bounds(x, y) || !grid.tile_at(x, y).is_water()) {
                continue;
            }
            // Straight-line distance in tiles. Casting is offered below 15, so the first water
            // tile on each side of that limit is remembered.
            const double distance{ std::sqrt(double(x - spawn.x) * (x - spawn.x) + double(y - spawn.y) * (y - spawn.y)) };
            if (distance < 15.0 && near_water.x == -1) {
                near_water = { x, y };
            }
            if (distance >= 15.0 && far_water.x == -1) {
                far_water = { x, y };
            }
        }
    }
    // The lake is not within reach of the spawn: put the player on its shore instead.
    if (near_water.x == -1 && far_water.x != -1) {
        // The player stands 5 tiles east of the water, within reach. The new far tile, 30 east of
        // that same water, is then 25 tiles from the player. near_water must take the old value
        // before far_water is overwritten.
        session->player_object()->position = tile_center({ far_water.x + 5, far_water.y });
        near_water = far_water;
        far_water = { far_water.x + 30, far_water.y };
    }
    ASSERT_NE(near_water.x, -1) << "no water around the spawn";
    const std::vector<std::string> texts{ entries_at(near_water) };
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "Cast fishing rod");
    sent.clear();
    actions[0]();
    EXPECT_EQ(sent_types(), std::vector<uint16_t>{ 1012 });
    // After the move the far tile is only a guess: it may be land or outside the loaded chunks, in
    // which case there is nothing to check.
    if (!grid.is_out_of_bounds(far_water.x, far_water.y) && grid.tile_at(far_water.x, far_water.y).is_water()) {
        for (const auto& text : entries_at(far_water)) {
            EXPECT_NE(text, "Cast fishing rod");
        }
    }
}

// ---- minimap ----

class minimap_test : public testing::Test {
protected:
    static void SetUpTestSuite() {
        load_game_definitions();
    }

    void SetUp() override {
        // Lays the nine chunks out as a 3 by 3 square from the world's origin, row by row: slot 5
        // is column 2, row 1. No world is loaded, so the tests start from default tiles.
        for (int slot{ 0 }; slot < 9; slot++) {
            world.grid.chunks[slot].x = (slot % 3) * chunk_size;
            world.grid.chunks[slot].y = (slot / 3) * chunk_size;
        }
    }

    void set_corners(int x, int y, int type) {
        for (auto& corner : world.grid.tile_at(x, y).corners) {
            corner = static_cast<uint8_t>(type);
        }
    }

    // Rebuilds the picture around the player and turns a tile into a pixel index. The picture
    // starts 32 tiles before the player but never below 0: with the player at 100 it starts at 68,
    // so tile 100 is pixel 32. The tile must lie inside the picture.
    uint32_t pixel_of_tile(int x, int y, no::vector2<int> player) {
        picture.rebuild(world, player.x, player.y);
        const int x0{ player.x < 33 ? 0 : player.x - 32 };
        const int y0{ player.y < 33 ? 0 : player.y - 32 };
        return picture.pixels.data()[(y - y0) * minimap_size + (x - x0)];
    }

    world_state world;
    minimap_picture picture;
};

TEST_F(minimap_test, tile_colours) {
    const no::vector2<int> player{ 100, 100 };
    EXPECT_EQ(pixel_of_tile(100, 100, player), minimap_color(0, 229, 0));
    // Sets a block of five by five tiles with the tested tile, 100, 90, in its middle, so that its
    // neighbours have the same type.
    for (int y{ 88 }; y < 93; y++) {
        for (int x{ 98 }; x < 103; x++) {
            set_corners(x, y, 2);
        }
    }
    EXPECT_EQ(pixel_of_tile(100, 90, player), minimap_color(127, 127, 127));
    // The changed tile is the western neighbour of the one tested: a tile's colour also depends on
    // what lies beside it.
    set_corners(109, 100, 1);
    EXPECT_EQ(pixel_of_tile(110, 100, player), minimap_color(20, 244, 2));
    // Raises the neighbour at y 111 and reads the pixel at y 110, whose green drops to half, from
    // 229 to 114.
    world.grid.tile_at(105, 111).height = 5.0f + 3.5f;
    EXPECT_EQ(pixel_of_tile(105, 110, player), minimap_color(0, 114, 0));
    world_tile& water{ world.grid.tile_at(95, 105) };
    water.corners[1] = world_tile::flag_threshold;
    water.water_height = 6.0f;
    // The mask leaves the top byte out of the comparison, so this checks the three colour values
    // alone.
    EXPECT_EQ(pixel_of_tile(95, 105, player) & 0x00ffffff, minimap_color(0, 25, 229) & 0x00ffffff);
}

TEST_F(minimap_test, cut_corners_and_the_low_edge_of_the_world) {
    picture.rebuild(world, 100, 100);
    const auto pixel = [&](int x, int y) { return picture.pixels.data()[y * minimap_size + x]; };
    // The cut corners reach up to pixel 9 on the low side and begin at pixel 55 on the high side,
    // so 10 and 54 in the next list are the first pixels that must be painted.
    for (const auto& corner : { no::vector2<int>{ 0, 0 }, { 9, 9 }, { 63, 0 }, { 55, 9 }, { 0, 63 }, { 9, 55 }, { 63, 63 }, { 55, 55 } }) {
        EXPECT_EQ(pixel(corner.x, corner.y), 0u) << corner.x << ", " << corner.y;
    }
    for (const auto& edge : { no::vector2<int>{ 10, 0 }, { 0, 10 }, { 54, 63 }, { 63, 54 }, { 32, 32 } }) {
        EXPECT_NE(pixel(edge.x, edge.y), 0u) << edge.x << ", " << edge.y;
    }
    // At tile x 10 the picture starts at tile 0 and covers tiles 0 to 41; the rest keeps what it had.
    picture.pixels.fill(minimap_color(1, 2, 3));
    picture.rebuild(world, 10, 100);
    // The picture ends 31 tiles past the player, and 10 + 31 = 41. Row 30 is clear of the cut
    // corners, so the old fill in column 42 can only mean that the rebuild did not touch it.
    EXPECT_EQ(pixel(41, 30), minimap_color(0, 229, 0));
    EXPECT_EQ(pixel(42, 30), minimap_color(1, 2, 3));
}

TEST_F(minimap_test, object_dots_by_type) {
    const int32_t marker{ world.objects.add_object(0) };     // fishing spot
    const int32_t person{ world.objects.add_object(2) };     // villager
    const int32_t tree{ world.objects.add_object(6) };       // oak
    const int32_t far_tree{ world.objects.add_object(6) };
    world.objects.get_object(marker)->position = tile_center({ 101, 100 });
    world.objects.get_object(person)->position = tile_center({ 102, 100 });
    world.objects.get_object(tree)->position = tile_center({ 103, 100 });
    world.objects.get_object(far_tree)->position = tile_center({ 132, 100 });
    EXPECT_EQ(pixel_of_tile(101, 100, { 100, 100 }), minimap_color(255, 34, 34));
    EXPECT_EQ(pixel_of_tile(102, 100, { 100, 100 }), minimap_color(238, 238, 238));
    EXPECT_EQ(pixel_of_tile(103, 100, { 100, 100 }), minimap_color(170, 204, 204));
    // The picture covers tiles 68 to 131, so the tree at 132 is one tile outside it. Its dot must
    // be dropped and not drawn on the last column, which keeps the ground colour.
    EXPECT_EQ(pixel_of_tile(131, 100, { 100, 100 }), minimap_color(0, 229, 0));
}

TEST_F(minimap_test, rebuilds_on_a_new_tile_at_once_and_else_five_times_a_second) {
    EXPECT_TRUE(picture.update(world, 100, 100, 0));
    EXPECT_FALSE(picture.update(world, 100, 100, 0));
    // A time of exactly 200 is not enough for a rebuild on the same tile; 201 is. A change of tile
    // rebuilds even with a time of 0.
    EXPECT_FALSE(picture.update(world, 100, 100, 200));
    EXPECT_TRUE(picture.update(world, 100, 100, 201));
    EXPECT_TRUE(picture.update(world, 101, 100, 0));
    EXPECT_EQ(picture.last_x, 101);
}

// ---- hud layout ----

TEST(hud_layout_tests, panel_tabs_and_shield_follow_the_bottom_edge) {
    // At an interface 540 units high the fixed positions line up: tabs at 238, contents at 266.
    const hud_layout tall{ 960.0f, 540.0f };
    // The panel sits 192 units from the right edge and 286 from the bottom: 960 - 192 = 768 and
    // 540 - 286 = 254. Tabs, blocking area and shield keep fixed offsets from it, 16 above, 12
    // below and 20 above its top.
    EXPECT_EQ(tall.panel(), (no::vector2<float>{ 768.0f, 254.0f }));
    EXPECT_EQ(tall.tab(0), (no::vector4<float>{ 812.0f, 238.0f, 24.0f, 24.0f }));
    EXPECT_EQ(tall.tab(3).x, 812.0f + 78.0f);
    EXPECT_EQ(tall.blocking(), (no::vector4<float>{ 791.0f, 266.0f, 138.0f, 205.0f }));
    EXPECT_EQ(tall.click_shield(), (no::vector4<float>{ 767.0f, 234.0f, 186.0f, 269.0f }));
    const hud_layout short_one{ 640.0f, 360.0f };
    // At a height of 360 the distance of 286 from the bottom would give 74, which is over the
    // minimap frame, so the panel stops at 128. The next two checks show that the tabs and the
    // blocking area move with it.
    EXPECT_EQ(short_one.panel().y, 128.0f); // below the minimap frame, which ends at 112
    EXPECT_EQ(short_one.tab(0).y, short_one.panel().y - 16.0f);
    EXPECT_EQ(short_one.blocking().y, short_one.panel().y + 12.0f);
    EXPECT_EQ(hud_layout::pip(0), (no::vector2<float>{ 36.0f, 20.0f }));
    // Pip 18 has the x of pip 0 again and lies 12 units lower, so it begins a new row.
    EXPECT_EQ(hud_layout::pip(18), (no::vector2<float>{ 36.0f, 32.0f }));
    // The needle stands straight above the frame's centre at yaw 0 and goes round with the yaw.
    const no::vector2<float> north{ tall.compass_needle(0.0f) };
    EXPECT_NEAR(north.x, 960.0f - 64.0f - 8.0f, 0.01f);
    EXPECT_NEAR(north.y, 64.0f - 45.25f - 16.0f, 0.01f);
    const no::vector2<float> quarter{ tall.compass_needle(90.0f) };
    EXPECT_NEAR(quarter.x, 960.0f - 64.0f - 45.25f - 8.0f, 0.01f);
    EXPECT_NEAR(quarter.y, 64.0f - 16.0f, 0.01f);
}

}

