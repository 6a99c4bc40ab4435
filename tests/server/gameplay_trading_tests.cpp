// The server's game rules for trades between two players: completion, cancellation and refusal.

#include "gameplay_fixture.hpp"

#include <tuple>

using namespace gameplay_test;

// --------------------------------------------------------------------------------------- trading

TEST_F(gameplay, trades_complete_cancel_and_refuse_as_the_players_would_expect) {
    // One value per way a trade can end. All rows share the opening of the trade, and all but
    // not_owned also share the first offers, so a change to those steps affects several endings at
    // once.
    enum class ending { complete, cancel, no_room, not_owned, logout, server_killed };
    struct row {
        const char* name;
        ending how;
    };
    for (const row& entry : { row{ "complete", ending::complete }, row{ "cancel", ending::cancel }, row{ "no room", ending::no_room },
                              row{ "an item not owned", ending::not_owned }, row{ "logout mid-trade", ending::logout },
                              row{ "server killed mid-trade", ending::server_killed } }) {
        // The rows run through the same assertions, so without the trace a failure would not tell
        // which ending it belongs to.
        SCOPED_TRACE(entry.name);
        auto& server = start();
        const player alice{ enter("alice") };
        const player bob{ enter("bob") };
        place(bob.id, { 101, 100 });
        // Written straight into the inventory, and before check_items below, because this is not a
        // movement a trade would explain. These 100 coins are the amount the later totals build
        // on.
        character(bob.id).inventory.set(coins_slot.x, coins_slot.y, { item::coins, 100 });
        server.receive(alice.connection, to_server::trade_request{ bob.id });
        server.tick();
        // From here on nothing but the trade moves items (the no-room case fills an inventory itself).
        server.check_items(entry.how != ending::no_room);
        // Taking the message here matters: bob is sent a second trade_requested when he answers,
        // and the loop below expects exactly one per side.
        EXPECT_EQ(all_of<to_client::trade_requested>(server.take_sent(bob.connection)).size(), 1u);
        server.receive(bob.connection, to_server::trade_request{ alice.id });
        server.tick();
        // A trade opens once both have asked for each other. Each side then gets a trade_requested
        // carrying the other's id, alice for the first time and bob for the second.
        for (const auto& [side, other] : { std::pair{ alice, bob }, std::pair{ bob, alice } }) {
            const auto opened = all_of<to_client::trade_requested>(server.take_sent(side.connection));
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened.front().instance_id, other.id);
        }

        // Two ways of not holding an offer: alice has no axe at all, and of coins she has 25, so
        // 26 is one too many. Bob must hear of neither, and her 25 coins stay where they are.
        if (entry.how == ending::not_owned) {
            server.receive(alice.connection, to_server::trade_offer_item{ { item::axe, 1 } });
            server.receive(alice.connection, to_server::trade_offer_item{ { item::coins, 26 } });
            server.tick();
            EXPECT_TRUE(all_of<to_client::trade_item_added>(server.take_sent(bob.connection)).empty());
            EXPECT_TRUE(logged("ignored trade_offer_item of an item it does not hold (item 3 x 1)"));
            EXPECT_EQ(count(alice.id, item::coins), 25);
            // Nothing was offered, so the shared offers and the switch do not apply to this row.
            // The empty not_owned case at the end just completes the switch.
            continue;
        }
        server.receive(alice.connection, to_server::trade_offer_item{ { item::sword, 1 } });
        // Alice holds no axe of her own, so in the no-room row any axe found on her afterwards
        // could only have come through the trade.
        const int32_t bob_offers{ entry.how == ending::no_room ? item::axe : item::coins };
        if (entry.how == ending::no_room) {
            // Bob has to hold the axe before he offers it, since an offer of something not held is
            // ignored, as the not_owned row shows.
            character(bob.id).inventory.set(3, 3, { item::axe, 1 });
            server.receive(bob.connection, to_server::trade_offer_item{ { item::axe, 1 } });
        } else {
            server.receive(bob.connection, to_server::trade_offer_item{ { item::coins, 100 } });
        }
        server.tick();
        EXPECT_EQ(count(alice.id, item::sword), 0) << "an offered item is out of the inventory";
        const auto offered = all_of<to_client::trade_item_added>(server.take_sent(bob.connection));
        ASSERT_EQ(offered.size(), 1u);
        EXPECT_EQ(offered.front().item, (item_instance{ item::sword, 1 }));
        // Drops what alice was sent about bob's offer, so that the cases below start from an empty
        // list.
        server.take_sent(alice.connection);

        switch (entry.how) {
        case ending::complete: {
            // The answers go in separate ticks so that the first acceptance can be seen alone: bob
            // is told of it while the trade is still open, and only his own answer completes it.
            server.receive(alice.connection, to_server::trade_answer{ true });
            server.tick();
            EXPECT_EQ(all_of<to_client::trade_partner_accepted>(server.take_sent(bob.connection)).front().accepted, true);
            server.receive(bob.connection, to_server::trade_answer{ true });
            server.tick();
            EXPECT_EQ(all_of<to_client::trade_partner_accepted>(server.take_sent(alice.connection)).front().accepted, true);
            // The second to accept hears the server's word that the trade went through, too.
            const auto confirmed = all_of<to_client::trade_partner_accepted>(server.take_sent(bob.connection));
            ASSERT_EQ(confirmed.size(), 1u);
            EXPECT_TRUE(confirmed.front().accepted);
            // Her 25 coins and bob's 100 make 125. An offer that was returned as well as handed
            // over would show up in these four counts.
            EXPECT_EQ(count(alice.id, item::coins), 125);
            EXPECT_EQ(count(alice.id, item::sword), 0);
            EXPECT_EQ(count(bob.id, item::sword), 2); // his own and hers
            EXPECT_EQ(count(bob.id, item::coins), 0);
            // What changed hands is stored: after a restart each holds it once.
            restart();
            // The check after the restart reads the character alice is sent on arrival, which
            // shows what was loaded from storage.
            std::vector<sent_message> arrival;
            enter("alice", &arrival);
            const auto owns = all_of<to_client::own_character>(arrival);
            const character_object& stored{ owns.front().character };
            int64_t coins{ 0 }, swords{ 0 };
            // Adds up the stacks of all slots instead of looking at one, so a second copy of an
            // item stored elsewhere in the inventory would raise the total.
            for (const auto& slot : stored.inventory.items) {
                coins += slot.definition_id == item::coins ? slot.stack : 0;
                swords += slot.definition_id == item::sword ? slot.stack : 0;
            }
            EXPECT_EQ(coins, 125);
            EXPECT_EQ(swords, 0);
            break;
        }
        case ending::cancel: {
            // One refusal is enough to end the trade, without an answer from alice. She is told
            // with bob's id, and both offers go back to their owners.
            server.receive(bob.connection, to_server::trade_answer{ false });
            server.tick();
            const auto cancelled = all_of<to_client::trade_cancelled>(server.take_sent(alice.connection));
            ASSERT_EQ(cancelled.size(), 1u);
            EXPECT_EQ(cancelled.front().instance_id, bob.id);
            EXPECT_EQ(count(alice.id, item::sword), 1);
            EXPECT_EQ(count(bob.id, item::coins), 100);
            break;
        }
        case ending::no_room: {
            // Done after the offer, because the sword has already left her inventory and its slot
            // would otherwise be free for the axe.
            fill_inventory(alice.id);
            server.receive(alice.connection, to_server::trade_answer{ true });
            server.receive(bob.connection, to_server::trade_answer{ true });
            server.tick();
            const auto hers = server.take_sent(alice.connection);
            const auto his = server.take_sent(bob.connection);
            // The last message of each kind counts: an acceptance may first be passed on as true,
            // and the refusal then follows with false.
            EXPECT_EQ(all_of<to_client::chat_line>(hers).back().text, "Not enough space in your inventory.");
            EXPECT_EQ(all_of<to_client::chat_line>(his).back().text, "Other player does not have enough space.");
            EXPECT_FALSE(all_of<to_client::trade_partner_accepted>(hers).back().accepted);
            EXPECT_FALSE(all_of<to_client::trade_partner_accepted>(his).back().accepted);
            // The failed exchange hands nothing over: no axe reaches alice and no second sword
            // reaches bob. Bob's axe is not back in his inventory either, since it stays on offer.
            EXPECT_EQ(count(alice.id, item::axe), 0);
            EXPECT_EQ(count(bob.id, item::sword), 1); // his own
            EXPECT_EQ(count(bob.id, bob_offers), 0);
            break;
        }
        case ending::logout: {
            // Losing the connection cancels the trade as a refusal does, but the one who left can
            // only be checked by logging in again. Her sword must then be in the slot it was
            // offered from.
            server.disconnect(alice.connection);
            server.tick(3);
            const auto cancelled = all_of<to_client::trade_cancelled>(server.take_sent(bob.connection));
            ASSERT_EQ(cancelled.size(), 1u);
            EXPECT_EQ(cancelled.front().instance_id, alice.id);
            EXPECT_EQ(count(bob.id, item::coins), 100);
            std::vector<sent_message> arrival;
            enter("alice", &arrival);
            EXPECT_EQ(all_of<to_client::own_character>(arrival).front().character.inventory.get(sword_slot.x, sword_slot.y),
                      (item_instance{ item::sword, 1 }));
            break;
        }
        case ending::server_killed: {
            // The periodic saves come while the offers stand, then the server ends without a word
            // (the database as it is then is what the next one starts from): each side still owns
            // what it had offered.
            server.tick(150);
            // The offered items are out of both inventories at this point, so a save that wrote
            // the inventories alone would lose them here.
            restart();
            // Compares the exact slot and stack, so an offer that was stored in another place or
            // with another amount fails too.
            for (const auto& [name, slot, held] : { std::tuple{ "alice", sword_slot, item_instance{ item::sword, 1 } },
                                                    std::tuple{ "bob", coins_slot, item_instance{ item::coins, 100 } } }) {
                std::vector<sent_message> arrival;
                enter(name, &arrival);
                const auto owns = all_of<to_client::own_character>(arrival);
                ASSERT_EQ(owns.size(), 1u);
                EXPECT_EQ(owns.front().character.inventory.get(slot.x, slot.y), held) << name;
            }
            break;
        }
        case ending::not_owned: break;
        }
    }
}
