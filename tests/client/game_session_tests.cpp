// The play messages applied to a headless world "main" (the generated one in bin/assets), the
// requests the session sends, and the damage numbers' phases.

#include "game_state_fixture.hpp"

#include "log_capture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace game_state_fixture;

namespace {

// One row: messages after the player entered at the spawn and Mara three tiles east of it, and
// what the world must look like afterwards.
struct dispatch_case {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores, as GoogleTest demands of parameter names.
    const char* name;
    // Builds the payloads, in the order in which they are received, from the ids of the player and
    // of Mara.
    std::function<std::vector<no::io_stream>(int32_t player, int32_t other)> messages;
    // Runs once, after the last message. It gets the fixture for its lookups and recorded chat and
    // trades, and the session for the state itself, and may send further messages.
    std::function<void(session_test& test, game_session& session, int32_t player, int32_t other)> check;
};

// GoogleTest builds a new fixture for every row, so no row sees the world another one left behind.
class dispatch_test : public session_test, public testing::WithParamInterface<dispatch_case> {};

// Moves the streams into the vector one at a time, because a braced initializer list would copy
// them. The fold over the comma operator keeps the order of the arguments, which matters where one
// message builds on another.
template<typename... Streams>
std::vector<no::io_stream> payloads(Streams&&... streams) {
    std::vector<no::io_stream> list;
    (list.push_back(std::move(streams)), ...);
    return list;
}

// A row with no messages checks the state that entering and adding Mara leave. In the rows for
// refused messages one thing at a time is wrong with a message where possible, so that a check
// cannot pass for another reason.
const dispatch_case dispatch_cases[]{
    { "own_character_enters_the_player",
      [](int32_t, int32_t) { return std::vector<no::io_stream>{}; },
      [](session_test&, game_session& session, int32_t player, int32_t) {
          EXPECT_EQ(session.world.player_object_id, player);
          ASSERT_NE(session.player_object(), nullptr);
          // The player's own object must not be pickable, unlike the other characters, whose row
          // below expects the opposite.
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
          // A different id and a tile two to the west make the new character distinguishable from
          // the old one, whose object and character must both be gone afterwards.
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
          // Carries the player's own id with another name and tile, so either check below would
          // show it if the message had overwritten the player.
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
          to_client::character_added added;
          added.object.definition_id = 6; // a tree
          // The id after Mara's is not in use yet, so finding no object under it afterwards proves
          // that nothing was added.
          added.object.instance_id = other + 1;
          // The position is a valid one, which leaves the definition as the reason for the
          // refusal.
          added.object.position = tile_center(spawn);
          return payloads(payload(added));
      },
      [](session_test& test, game_session&, int32_t, int32_t other) { EXPECT_EQ(test.object(other + 1), nullptr); } },
    { "character_added_off_the_world_or_not_finite_is_refused",
      [](int32_t, int32_t other) {
          auto far = make_character(other + 1, { 0, 0 }, "Far");
          // The character is made on a valid tile first and then moved off the world, so only its
          // position is at fault.
          far->object.position = { -5000.0f, 0.0f, 3.0f };
          auto broken = make_character(other + 2, spawn, "Broken");
          // Here the position is good and a single rotation component is not a number. The two
          // messages use separate ids so that each refusal is checked by itself.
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
          // Mara is removed first, then come the player's own id, an id beyond the list and a
          // negative one, none of which may take anything away.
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
          // The message names a destination and no tiles between, so the path checked below has to
          // be worked out by the session.
          return payloads(payload(to_client::move_object_to{ { mara_tile.x + 6, mara_tile.y + 2 }, other }));
      },
      [](session_test& test, game_session&, int32_t, int32_t other) {
          const auto& path = test.character(other)->path;
          // Stops here on an empty path, since front() and back() of an empty vector are
          // undefined.
          ASSERT_FALSE(path.empty());
          // Paths are stored backwards: the destination is at the front and the next step at the
          // back.
          EXPECT_EQ(path.front(), (no::vector2<int>{ mara_tile.x + 6, mara_tile.y + 2 }));
          EXPECT_NE(path.back(), mara_tile); // the tile it stands on is not part of the walk
      } },
    { "move_object_to_its_own_tile_moves_nothing",
      [](int32_t, int32_t other) { return payloads(payload(to_client::move_object_to{ mara_tile, other })); },
      [](session_test& test, game_session&, int32_t, int32_t other) { EXPECT_TRUE(test.character(other)->path.empty()); } },
    { "move_object_to_beyond_the_world_is_refused",
      [](int32_t, int32_t other) {
          // One tile is negative and the other far too large, so both ends of the range are
          // covered. Either would leave a path behind if it were accepted.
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
          // Life falls from 10 to 10 - 3 = 7, and the attacker gains 6 experience in life for each
          // point of damage, 6 * 3 = 18, on top of what level 10 starts with.
          EXPECT_EQ(target->stats[stat_index::life].current, 7);
          EXPECT_EQ(session.player_character()->stats[stat_index::life].experience, experience_for_level(10) + 18);
          ASSERT_EQ(session.damage_numbers.size(), 1u);
          EXPECT_EQ(session.damage_numbers[0].target, other);
          EXPECT_EQ(session.damage_numbers[0].damage, 3);
          // Mara stands east of the player: they face each other.
          EXPECT_FLOAT_EQ(test.object(player)->rotation.y, face_towards(test.object(player)->position, test.object(other)->position));
          EXPECT_FLOAT_EQ(test.object(other)->rotation.y, face_towards(test.object(other)->position, test.object(player)->position));
          // Guards the two comparisons above: they would also hold if face_towards gave the same
          // angle for both directions.
          EXPECT_NE(test.object(player)->rotation.y, test.object(other)->rotation.y);
      } },
    { "combat_hit_beyond_the_life_left_removes_the_target",
      [](int32_t player, int32_t other) { return payloads(payload(to_client::combat_hit{ player, other, 500 })); },
      [](session_test& test, game_session& session, int32_t player, int32_t other) {
          EXPECT_EQ(test.object(other), nullptr);
          EXPECT_EQ(test.character(other), nullptr);
          // The experience counts the full damage of the message, 6 * 500 = 3000, not the 10
          // points of life the target had left.
          EXPECT_EQ(session.player_character()->stats[stat_index::life].experience, experience_for_level(10) + 6 * 500);
          EXPECT_NE(test.object(player), nullptr);
      } },
    { "combat_hit_with_negative_damage_or_unknown_ids_changes_nothing",
      [](int32_t player, int32_t other) {
          // Damage of -40 would otherwise heal the target and take experience away. The other two
          // messages have a valid damage but an attacker or a target that does not exist.
          return payloads(payload(to_client::combat_hit{ player, other, -40 }),
                        payload(to_client::combat_hit{ 99999, other, 4 }),
                        payload(to_client::combat_hit{ player, -1, 4 }));
      },
      [](session_test& test, game_session& session, int32_t, int32_t other) {
          // Mara is the target of the first two messages, so unchanged life shows that an unknown
          // attacker stops the hit as well.
          EXPECT_EQ(test.character(other)->stats[stat_index::life].current, 10);
          EXPECT_TRUE(session.damage_numbers.empty());
      } },
    { "character_equipped_puts_the_item_on",
      [](int32_t, int32_t other) { return payloads(payload(to_client::character_equipped{ other, 1, 1 })); },
      [](session_test& test, game_session&, int32_t, int32_t other) {
          EXPECT_EQ(test.character(other)->equipment.get(equipment_slot::main_hand), (item_instance{ 1, 1 }));
      } },
    { "character_equipped_with_no_such_item_is_refused",
      [](int32_t, int32_t other) {
          // The first two messages name items that do not exist, below and above the range of ids;
          // the last two name a real item with a count of 0 or less.
          return payloads(payload(to_client::character_equipped{ other, -5, 1 }),
                        payload(to_client::character_equipped{ other, 1 << 30, 1 }),
                        payload(to_client::character_equipped{ other, 1, 0 }),
                        payload(to_client::character_equipped{ other, 1, -9 }));
      },
      [](session_test& test, game_session&, int32_t, int32_t other) {
          // Goes through every slot, as a refused item must not turn up in a slot other than the
          // expected one either.
          for (const auto& item : test.character(other)->equipment.items) {
              EXPECT_TRUE(item.is_empty());
          }
      } },
    { "object_path_is_walked_as_sent",
      [](int32_t, int32_t other) {
          // The farther tile comes first, in the same order as a path the session finds itself,
          // and the list must be kept as it is and not reversed or searched again.
          return payloads(payload(to_client::object_path{ other, { { mara_tile.x + 2, mara_tile.y }, { mara_tile.x + 1, mara_tile.y } } }));
      },
      [](session_test& test, game_session&, int32_t, int32_t other) {
          EXPECT_EQ(test.character(other)->path,
                    (std::vector<no::vector2<int>>{ { mara_tile.x + 2, mara_tile.y }, { mara_tile.x + 1, mara_tile.y } }));
      } },
    { "object_path_off_the_world_or_too_long_is_refused",
      [](int32_t, int32_t other) {
          // One tile over the limit, all of them a tile Mara really stands on, so the length is
          // the reason for the refusal.
          std::vector<no::vector2<int>> long_path(max_path_tiles + 1, mara_tile);
          // Only the second tile of this path is off the world. The whole path is refused; the
          // good tile before it is not kept.
          return payloads(payload(to_client::object_path{ other, { { 5, 5 }, { -3, 5 } } }),
                        payload(to_client::object_path{ other, long_path }));
      },
      [](session_test& test, game_session&, int32_t, int32_t other) { EXPECT_TRUE(test.character(other)->path.empty()); } },
    { "trade_requested_by_someone_else_is_a_chat_line",
      [](int32_t, int32_t other) { return payloads(payload(to_client::trade_requested{ other })); },
      [](session_test& test, game_session&, int32_t, int32_t) {
          // This player has not asked for a trade, so no window may open. The request becomes a
          // line with an empty sender, which sets it apart from something Mara said.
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
          // The last field says whether fishing has ended: with false the update only moves the
          // fishing tile, with true the character stops.
          session.receive(payload(to_client::fishing_update{ player, { 91, 95 }, false }));
          EXPECT_TRUE(session.player_character()->is_fishing());
          EXPECT_EQ(session.player_character()->fishing_tile, (no::vector2<int>{ 91, 95 }));
          session.receive(payload(to_client::fishing_update{ player, { 91, 95 }, true }));
          EXPECT_FALSE(test.character(player)->is_fishing());
      } },
    { "fish_caught_goes_into_the_inventory_with_experience",
      [](int32_t, int32_t) { return payloads(payload(to_client::fish_caught{ { 10, 1 } })); },
      [](session_test&, game_session& session, int32_t, int32_t) {
          // The inventory was empty, so the fish lands in the first slot. The message holds no
          // experience; the session adds the 270 itself.
          EXPECT_EQ(session.player_character()->inventory.get(0, 0), (item_instance{ 10, 1 }));
          EXPECT_EQ(session.player_character()->stats[stat_index::fishing].experience, 270);
      } },
    { "fish_caught_of_no_such_item_is_refused",
      [](int32_t, int32_t) {
          // An id below the range, a negative count and an id above the range. The item has to be
          // checked before anything is applied, since the experience must stay at 0 too.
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
          const float nan{ std::numeric_limits<float>::quiet_NaN() };
          const float infinity{ std::numeric_limits<float>::infinity() };
          // The good rotation goes first so that there is something to lose. Had the last message
          // been applied in part, its y of 0 would have replaced the 135.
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
          // The list ends with Mara's id, hence the size of other + 1. It shows that looking up an
          // id such as 1 << 20 neither adds an object nor makes the list grow.
          EXPECT_EQ(session.world.objects.objects.size(), static_cast<std::size_t>(other + 1));
      } },
};

// The order is fixed: the player has to exist before Mara is added, and both before the row's
// messages, which refer to them by id.
TEST_P(dispatch_test, applies_to_the_world) {
    enter(player_id, spawn);
    add_other(other_id, mara_tile);
    for (auto& message : GetParam().messages(player_id, other_id)) {
        session->receive(message);
    }
    GetParam().check(*this, *session, player_id, other_id);
}

// Names each test after its row instead of its index, so a failure tells which message went wrong.
INSTANTIATE_TEST_SUITE_P(messages, dispatch_test, testing::ValuesIn(dispatch_cases),
                         [](const testing::TestParamInfo<dispatch_case>& info) { return std::string{ info.param.name }; });

TEST_F(session_test, move_of_an_unknown_object_is_logged) {
    // Has to exist before the message is received, as it can find only what is logged during its
    // lifetime.
    test::log_capture log;
    enter(player_id, spawn);
    session->receive(payload(to_client::move_object_to{ { 101, 101 }, 4242 }));
    EXPECT_EQ(log.find(no::debug::message_type::warning, "player not found: 4242").size(), 1u);
}

TEST_F(session_test, types_it_does_not_handle_are_skipped) {
    enter(player_id, spawn);
    // The result false means that the session did not handle the payload. The first two are valid
    // messages that do not belong to play.
    EXPECT_FALSE(session->receive(payload(to_client::login_result{ 1, "" })));
    EXPECT_FALSE(session->receive(payload(to_client::newest_version{ 5 })));
    no::io_stream unknown;
    unknown.write<uint16_t>(17);
    EXPECT_FALSE(session->receive(unknown));
    no::io_stream short_payload;
    // One byte is less than the two-byte type that starts a payload, so the session must check the
    // size before it reads the type.
    short_payload.write<uint8_t>(0);
    EXPECT_FALSE(session->receive(short_payload));
}

TEST_F(session_test, trade_opens_once_both_asked_and_acceptance_clears_the_request) {
    enter(player_id, spawn);
    add_other(other_id, mara_tile);
    session->request_trade(other_id);
    // The request is remembered on this side until the partner's own request arrives, and that is
    // what makes the next message open the window.
    EXPECT_EQ(session->pending_trade_partner, other_id);
    session->receive(payload(to_client::trade_requested{ other_id }));
    EXPECT_EQ(trade_opened, std::vector<int32_t>{ other_id });
    EXPECT_TRUE(chat.empty());
    // The open window answered the request: the partner asking again (after this player cancelled,
    // which the server does not echo) is a new request, not a window opened on its own.
    session->receive(payload(to_client::trade_requested{ other_id }));
    // Still a single entry: the second request went to the chat instead.
    EXPECT_EQ(trade_opened, std::vector<int32_t>{ other_id });
    EXPECT_EQ(chat.size(), 1u);
    session->receive(payload(to_client::trade_partner_accepted{ true }));
    EXPECT_EQ(session->pending_trade_partner, -1);

    std::vector<int32_t> closed;
    session->trade_closed_listeners.listen([&](int32_t by) { closed.push_back(by); });
    // The acceptance has reset the partner to -1, so a new request is needed for the cancellation
    // to have something to clear.
    session->request_trade(other_id);
    session->receive(payload(to_client::trade_cancelled{ other_id }));
    EXPECT_EQ(session->pending_trade_partner, -1);
    // The listener receives the id of the one who cancelled, and it is called once.
    EXPECT_EQ(closed, std::vector<int32_t>{ other_id });
}

TEST_F(session_test, requests_leave_as_whole_frames) {
    session->walk_to({ 12, 7 });
    ASSERT_EQ(sent.size(), 1u);
    // The length is given because the literal contains zero bytes; without it the string would end
    // at the first of them.
    const std::string walk{ "\x4B\x57\x46\x4E\x0A\x00\x00\x00\xE8\x03\x0C\x00\x00\x00\x07\x00\x00\x00", 18 };
    EXPECT_EQ(sent[0], walk);

    sent.clear();
    session->attack(42);
    session->request_trade(43);
    session->cast_fishing_rod({ 90, 95 });
    session->start_script(7);
    session->choose_dialogue_option(3);
    session->chat(std::string(500, 'a'));
    // Six calls give seven messages because attack sends two, 1004 and 1007. The others send one
    // each, in the order of the calls.
    EXPECT_EQ(sent_types(), (std::vector<uint16_t>{ 1004, 1007, 1008, 1012, 1001, 1002, 1003 }));
    no::io_stream chat_frame{ sent.back().data(), sent.back().size(), no::io_stream::construct_by::shallow_copy };
    // Skips the packet header and the two-byte message type, after which the text is the first
    // field.
    chat_frame.set_read_position(no::packet_header_size + sizeof(uint16_t));
    // The 500 characters are cut to the limit before they are sent, instead of the line being
    // dropped.
    EXPECT_EQ(chat_frame.read<std::string>().size(), to_server::chat::max_text_size);
}

// No answer is ever received here, so each change seen below was made by the session itself when
// the action was called.
TEST_F(session_test, item_actions_apply_at_once_then_send) {
    enter(player_id, spawn);
    character_object& player{ *session->player_character() };
    player.inventory.set(1, 0, { 1, 1 }); // a sword
    player.inventory.set(2, 0, { 11, 1 }); // bread
    // Takes 5 points off so that eating has something to restore; at full life the check for 10
    // would prove nothing.
    player.stats[stat_index::life].change_current(-5);
    session->equip(1, 0);
    EXPECT_EQ(player.equipment.get(equipment_slot::main_hand), (item_instance{ 1, 1 }));
    EXPECT_TRUE(player.inventory.get(1, 0).is_empty());
    session->eat(2, 0);
    EXPECT_EQ(player.stats[stat_index::life].current, 10);
    session->unequip(equipment_slot::main_hand);
    EXPECT_TRUE(player.equipment.get(equipment_slot::main_hand).is_empty());
    // One message for each action, in the order equip, eat, unequip.
    EXPECT_EQ(sent_types(), (std::vector<uint16_t>{ 1005, 1013, 1006 }));
}

TEST_F(session_test, chunk_window_follows_the_player) {
    enter(player_id, spawn);
    const int first_x{ session->world.grid.chunks[0].x };
    // Entering has already placed the window around the spawn, so the first update finds nothing
    // to move.
    EXPECT_FALSE(session->update());
    // Sets the position directly, far enough for the window to need other chunks, without walking
    // there over many updates.
    session->player_object()->position = tile_center({ 230, 30 });
    // True means that the window moved in this update. The second call below returns false again,
    // so a caller can rely on the result to react once for each move.
    EXPECT_TRUE(session->update());
    EXPECT_NE(session->world.grid.chunks[0].x, first_x);
    EXPECT_FALSE(session->world.grid.is_out_of_bounds(230, 30));
    EXPECT_FALSE(session->update());
}

TEST_F(session_test, examine_notes_the_text_and_sends_nothing) {
    enter(player_id, spawn);
    int32_t with_text{ -1 };
    // Searches for an object with a text instead of naming an id, so the test does not break when
    // the world's objects are numbered differently.
    for (const auto& object : session->world.objects.objects) {
        if (object.instance_id != -1 && !object.definition().examine_text.empty()) {
            with_text = object.instance_id;
            break;
        }
    }
    ASSERT_NE(with_text, -1) << "the world has objects with examine texts";
    // Drops what entering may have sent, so the list is empty afterwards only if examining sends
    // nothing.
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
    // The step that returns true is the last one, and the loop body does not count it. That is why
    // 1 is added to the count below.
    while (!number.step()) {
        updates++;
        // Ends the test if the number never fades, which would otherwise loop forever.
        ASSERT_LT(updates, 1000);
        // A rise of exactly 0 marks the waiting phase, in which the number must be invisible. The
        // first step that lifts it ends the count of 25.
        if (number.rise == 0.0f) {
            waiting++;
            EXPECT_EQ(number.alpha, 0.0f);
        }
        highest_alpha = std::max(highest_alpha, number.alpha);
    }
    EXPECT_EQ(updates + 1, 135);
    EXPECT_EQ(waiting, 25);
    // Compared exactly: the number must reach full opacity, neither stopping short of 1 nor going
    // beyond it.
    EXPECT_EQ(highest_alpha, 1.0f);
    // The last step may leave a small remainder, as the alpha is lowered in steps that need not
    // meet 0 exactly.
    EXPECT_NEAR(number.alpha, 0.0f, 0.03f);
}

TEST_F(session_test, faded_numbers_leave_the_list) {
    enter(player_id, spawn);
    add_other(other_id, mara_tile);
    std::vector<int32_t> gone;
    // Keeps the target's id and not the reference, since the number is about to leave the list.
    session->damage_removed_listeners.listen([&](const damage_number& number) { gone.push_back(number.target); });
    session->receive(payload(to_client::combat_hit{ player_id, other_id, 1 }));
    // One update of the session is one step of the number. After 134 it must still be listed, and
    // the next update is the 135th, which removes it and tells the listener once.
    for (int i{ 0 }; i < 134; i++) {
        session->update();
    }
    EXPECT_EQ(session->damage_numbers.size(), 1u);
    session->update();
    EXPECT_TRUE(session->damage_numbers.empty());
    EXPECT_EQ(gone, std::vector<int32_t>{ other_id });
}

}
