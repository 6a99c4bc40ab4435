// Trading between two real clients against the real dev server, end to end: the trade is asked
// for through the context menu ("Trade with"), items are offered from the inventory's menu and the
// trading window's buttons are clicked, all with real input through xdotool. The clients' logs name
// the steps; what the server keeps is read from its database once it stopped (and, after a restart,
// from what a new login receives).
//
// anna stands on the road east of the village (124, 100), bert two tiles east of her. Item ids: 0 coins, 1 bronze
// sword, 5 fishing rod, 11 bread.

#include "client_process.hpp"
#include "game_clients.hpp"
#include "server_harness.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace client_test;

namespace {

constexpr int32_t coins{ 0 };
constexpr int32_t sword{ 1 };
constexpr int32_t rod{ 5 };
constexpr int32_t bread{ 11 };

const no::vector2<int> anna_tile{ 124, 100 };
const no::vector2<int> bert_tile{ 126, 100 };

// anna keeps the coins of a new character in slot (0, 0) and her sword in (2, 0); bert keeps 100
// coins in slot (1, 0).
const std::vector<item_instance> anna_kit{ { coins, 25 }, { rod, 1 }, { sword, 1 }, { bread, 1 }, { bread, 1 } };
const std::vector<item_instance> bert_kit{ { rod, 1 }, { coins, 100 }, { bread, 1 } };

class trading_end_to_end : public testing::Test {
protected:
    std::string database() const {
        return folder / "brakmor.db";
    }

    std::string address() const {
        return "BRAKMOR_SERVER=127.0.0.1:" + std::to_string(server->port());
    }

    // Both players in the world, each seeing the other.
    void enter(const std::vector<item_instance>& anna_items, const std::vector<item_instance>& bert_items) {
        add_player(database(), "anna", "secret1", anna_tile, anna_items);
        add_player(database(), "bert", "secret2", bert_tile, bert_items);
        server = std::make_unique<test::server_process>(folder);
        ASSERT_GT(server->port(), 0);
        anna = std::make_unique<running_client>(anna_work, std::vector<std::string>{ address() });
        ASSERT_TRUE(anna->log_in("anna", "secret1"));
        bert = std::make_unique<running_client>(bert_work, std::vector<std::string>{ address() });
        ASSERT_TRUE(bert->log_in("bert", "secret2"));
        ASSERT_TRUE(anna->wait_for_log("bert entered as instance")) << anna->log();
        ASSERT_TRUE(bert->wait_for_log("anna entered as instance")) << bert->log();
    }

    // Each asks the other through the context menu; the windows open once both asked.
    void open_trade() {
        const int anna_opened{ count_in(anna->log(), "Trading with") };
        const int bert_opened{ count_in(bert->log(), "Trading with") };
        const int asked{ count_in(bert->log(), "Chat: anna wants to trade with you.") };
        ASSERT_TRUE(anna->choose(tile_on_screen(anna_tile, bert_tile), "Trade with bert"));
        ASSERT_TRUE(bert->wait_for_log_count("Chat: anna wants to trade with you.", asked + 1)) << bert->log();
        ASSERT_TRUE(bert->choose(tile_on_screen(bert_tile, anna_tile), "Trade with anna"));
        ASSERT_TRUE(anna->wait_for_log_count("Trading with", anna_opened + 1)) << anna->log();
        ASSERT_TRUE(bert->wait_for_log_count("Trading with", bert_opened + 1)) << bert->log();
    }

    // The player offers the item of an inventory slot; the partner's client shows it.
    static void offer(running_client& player, running_client& partner, no::vector2<int> slot, const std::string& name, int64_t stack) {
        const std::string offered{ "The other player offered " + std::to_string(stack) + " x " + name };
        const int before{ count_in(partner.log(), offered) };
        ASSERT_TRUE(player.choose(game_screen::inventory_slot(slot.x, slot.y), "Offer " + name));
        ASSERT_TRUE(partner.wait_for_log_count(offered, before + 1)) << partner.log();
    }

    static int count_in(const std::string& text, const std::string& needle) {
        int count{ 0 };
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
            count++;
        }
        return count;
    }

    // The folders outlive the clients and the server, which end in reverse order of declaration.
    test::temporary_folder folder;
    client_folder anna_work;
    client_folder bert_work;
    std::unique_ptr<test::server_process> server;
    std::unique_ptr<running_client> anna;
    std::unique_ptr<running_client> bert;
};

}

TEST_F(trading_end_to_end, a_cancelled_trade_gives_both_back_and_a_sword_for_100_coins_is_kept_after_a_restart) {
    ASSERT_NO_FATAL_FAILURE(enter(anna_kit, bert_kit));
    rest_pointer();
    const no::surface inventory_before{ anna->capture() };
    const no::vector2<int> sword_slot{ game_screen::inventory_slot(2, 0) };
    const no::vector4<int> sword_box{ sword_slot.x - 30, sword_slot.y - 30, 60, 60 };

    // Offered and cancelled: the sword leaves anna's inventory while it is offered and comes back
    // to its slot on Cancel; bert's window closes too. Offering both again below shows that each
    // side holds its item again, on the client and on the server.
    ASSERT_NO_FATAL_FAILURE(open_trade());
    ASSERT_NO_FATAL_FAILURE(offer(*anna, *bert, { 2, 0 }, "Bronze sword", 1));
    ASSERT_NO_FATAL_FAILURE(offer(*bert, *anna, { 1, 0 }, "Coins", 100));
    const no::surface offered{ anna->capture() };
    anna->keep_capture("trade_open.png");
    EXPECT_GT(changed_share(inventory_before, offered, sword_box), 0.1) << "the sword left anna's inventory";
    anna->click(game_screen::cancel_button);
    EXPECT_TRUE(anna->wait_for_log("Trade closed")) << anna->log();
    EXPECT_TRUE(bert->wait_for_log("The trade was cancelled by instance")) << bert->log();
    EXPECT_TRUE(bert->wait_for_log("Trade closed")) << bert->log();
    EXPECT_LT(changed_share(inventory_before, anna->capture(), sword_box), 0.05) << "the sword is back in its slot";

    // The same offers again, accepted by anna and then by bert: the trade completes on both sides.
    ASSERT_NO_FATAL_FAILURE(open_trade());
    ASSERT_NO_FATAL_FAILURE(offer(*anna, *bert, { 2, 0 }, "Bronze sword", 1));
    ASSERT_NO_FATAL_FAILURE(offer(*bert, *anna, { 1, 0 }, "Coins", 100));
    anna->click(game_screen::accept_button);
    ASSERT_TRUE(bert->wait_for_log("The other player accepted the trade")) << bert->log();
    rest_pointer();
    bert->capture();
    bert->keep_capture("trade_accepted_by_partner.png");
    bert->click(game_screen::accept_button);
    EXPECT_TRUE(anna->wait_for_log("Trade completed")) << anna->log();
    EXPECT_TRUE(bert->wait_for_log("Trade completed")) << bert->log();
    rest_pointer();
    anna->capture();
    anna->keep_capture("trade_completed_inventory.png");
    EXPECT_EQ(anna->close(), 0);
    EXPECT_EQ(bert->close(), 0);
    ASSERT_EQ(server->stop(), 0);

    // After a restart each item is where the trade put it, once.
    const std::vector<item_instance> anna_stored{ stored_inventory(database(), "anna") };
    const std::vector<item_instance> bert_stored{ stored_inventory(database(), "bert") };
    EXPECT_EQ(count_of(anna_stored, coins), 125);
    EXPECT_EQ(count_of(anna_stored, sword), 0);
    EXPECT_EQ(count_of(bert_stored, coins), 0);
    EXPECT_EQ(count_of(bert_stored, sword), 1);
    server = std::make_unique<test::server_process>(folder);
    ASSERT_GT(server->port(), 0);
    EXPECT_EQ(joined_inventory(server->port(), "anna", "secret1"), anna_stored);
    EXPECT_EQ(joined_inventory(server->port(), "bert", "secret2"), bert_stored);
}

TEST_F(trading_end_to_end, a_full_inventory_refuses_the_trade_and_a_player_who_leaves_gets_its_offer_back) {
    // anna's sixteen slots are full and hold no coins to add to.
    std::vector<item_instance> full{ { rod, 1 }, { sword, 1 } };
    full.resize(16, { bread, 1 });
    ASSERT_NO_FATAL_FAILURE(enter(full, bert_kit));
    ASSERT_NO_FATAL_FAILURE(open_trade());
    ASSERT_NO_FATAL_FAILURE(offer(*bert, *anna, { 1, 0 }, "Coins", 100));

    anna->click(game_screen::accept_button);
    ASSERT_TRUE(bert->wait_for_log("The other player accepted the trade")) << bert->log();
    bert->click(game_screen::accept_button);
    EXPECT_TRUE(anna->wait_for_log("Chat: Not enough space in your inventory.")) << anna->log();
    EXPECT_TRUE(bert->wait_for_log("Chat: Other player does not have enough space.")) << bert->log();
    // Both acceptances are cleared and the window stays open.
    EXPECT_TRUE(bert->wait_for_log("The other player's acceptance was withdrawn")) << bert->log();
    rest_pointer();
    anna->capture();
    anna->keep_capture("trade_refused_full_inventory.png");
    EXPECT_EQ(count_in(anna->log(), "Trade completed") + count_in(anna->log(), "Trade closed"), 0);

    // bert leaves in the middle of the trade: the server gives his coins back and stores them, and
    // anna's window closes as a cancelled trade.
    EXPECT_EQ(bert->close(), 0);
    EXPECT_TRUE(anna->wait_for_log("The trade was cancelled by instance")) << anna->log();
    EXPECT_TRUE(anna->wait_for_log("Trade closed")) << anna->log();
    EXPECT_EQ(anna->close(), 0);
    ASSERT_EQ(server->stop(), 0);
    // Had the coins stayed with the trade, bert would have been stored without them as he left.
    EXPECT_EQ(count_of(stored_inventory(database(), "bert"), coins), 100);
    EXPECT_EQ(count_of(stored_inventory(database(), "anna"), coins), 0);
}
