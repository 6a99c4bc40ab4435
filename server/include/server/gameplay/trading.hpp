#pragma once

// Trading between two players. Each asks the other with trade_request; the second ask opens the
// trade on both sides (trade_requested to each, which opens their windows). An offer names an item
// the offerer holds as a whole inventory slot: it leaves that slot for the trade's cell (merged as
// the trading window merges it) and the partner sees it; a removal puts it back. Every change of
// either offer clears both acceptances. When both accept, the trade completes only if each
// inventory can take what it receives: the items change hands and both characters are saved in
// one transaction. Otherwise both acceptances are cleared and both players told why.
//
// A trade ends without completing when a side cancels (trade_answer false), opens another trade,
// leaves the world or walks more than walk_away tiles from the other: each side gets its own offer
// back, and trade_cancelled (type 7) names who ended it.

#include "server/world/shared_world.hpp"

class players;

class trading {
public:
    static constexpr int reach{ 16 };    // tiles (either axis) within which a trade is asked
    static constexpr int walk_away{ 8 }; // tiles (either axis) apart that end a trade
    static constexpr std::size_t max_cells{ 16 };

    trading(shared_world& shared, players& everyone);
    trading(const trading&) = delete;
    trading& operator=(const trading&) = delete;

    // Trades whose sides walked apart end.
    void update();
    // The connection is gone: its trade ends before its player leaves.
    void closed(int connection);

private:
    void request(client_record& client, int32_t other_id);
    void offer(client_record& client, item_instance item);
    void take_back(client_record& client, no::vector2<int> cell);
    void answer(client_record& client, bool accept);
    void open(player_record& a, player_record& b);
    // Gives both offers back and tells the sides (the one who pressed Cancel knows already).
    void cancel(player_record& ending, bool tell_ending);
    void complete(player_record& a, player_record& b);
    void changed(player_record& a, player_record& b);
    player_record* trader_of(client_record& client, const char* action);

    shared_world& shared;
    players& everyone;
};
