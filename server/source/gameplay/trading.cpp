/*
 * Runs trades between two players, from the first request to the exchange or the cancel. A trade
 * opens once each has asked for the other; offered items then leave the inventory and lie in the
 * owner's trade.offer. A change to either offer withdraws both acceptances, and the exchange
 * happens only when both have accepted and both have room. A trade also ends when the players walk
 * too far apart or one disconnects. While trade.partner is not -1 it must name a player who is
 * still there, so closed has to run before the players' own closed removes the record.
 */
#include "server/gameplay/trading.hpp"
#include "server/gameplay/players.hpp"
#include "server/server_log.hpp"

#include "game/character.hpp"

#include <algorithm>
#include <cstdlib>

namespace {

// A diagonal step counts as one tile, so (2, 3) and (5, 4) are 3 apart.
int tiles_apart(no::vector2<int> a, no::vector2<int> b) {
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

// The inventory as it would be after receiving the items; false when something finds no room.
bool receives(const inventory_container& inventory, const std::vector<item_instance>& incoming, inventory_container* into = nullptr) {
    // The items are tried in a copy, so a failed attempt leaves the real inventory untouched.
    inventory_container trial;
    std::copy(std::begin(inventory.items), std::end(inventory.items), std::begin(trial.items));
    for (item_instance item : incoming) {
        trial.add(item);
        // add takes out of the item what it could place; anything left over found no room.
        if (!item.is_empty()) {
            return false;
        }
    }
    // Copied out only when everything fitted, and last, so into may be the very inventory that was
    // passed in. complete relies on that.
    if (into) {
        std::copy(std::begin(trial.items), std::end(trial.items), std::begin(into->items));
    }
    return true;
}

}

trading::trading(shared_world& shared, players& everyone) : shared{ shared }, everyone{ everyone } {
    auto& playing = shared.messages_in(client_phase::playing);
    playing.on<to_server::trade_request>([this](client_record& client, const to_server::trade_request& message) { request(client, message.instance_id); });
    playing.on<to_server::trade_offer_item>([this](client_record& client, const to_server::trade_offer_item& message) { offer(client, message.item); });
    playing.on<to_server::trade_remove_item>([this](client_record& client, const to_server::trade_remove_item& message) { take_back(client, message.slot); });
    playing.on<to_server::trade_answer>([this](client_record& client, const to_server::trade_answer& message) { answer(client, message.accept); });
}

void trading::request(client_record& client, int32_t other_id) {
    player_record* player{ shared.player_of(client) };
    if (!player) {
        return;
    }
    player_record* other{ shared.player_at(other_id) };
    if (!other || other == player) {
        shared.reject(client, "trade_request with no other player", "(instance " + std::to_string(other_id) + ")");
        return;
    }
    if (tiles_apart(shared.object_of(*player).tile(), shared.object_of(*other).tile()) > reach) {
        shared.reject(client, "trade_request out of reach", "(instance " + std::to_string(other_id) + ")");
        return;
    }
    if (player->trade.partner == other_id) {
        return; // already trading with that player
    }
    // A player asks one other at a time, and a new request replaces the old one.
    player->trade_asked = other_id;
    // If 4 asks 9, then 4 has trade_asked 9. When 9 asks 4, this test finds its own id there and
    // the trade opens without a further message.
    if (other->trade_asked == player->instance_id) {
        open(*player, *other);
        return;
    }
    if (auto* asked = shared.find_client(other->connection)) {
        asked->send(to_client::trade_requested{ player->instance_id });
    }
}

// Each side's window opens on the other's request, since each asked for the other.
void trading::open(player_record& a, player_record& b) {
    // Older trades have to end first: the assignment below replaces the whole trade, and items
    // still on offer in it would be lost. Both sides of an old trade are told, as neither client
    // asked for its end.
    for (player_record* side : { &a, &b }) {
        if (side->trade.partner != -1) {
            cancel(*side, true);
        }
    }
    for (player_record* side : { &a, &b }) {
        player_record& other{ side == &a ? b : a };
        side->trade = { other.instance_id, {}, false };
        side->trade_asked = -1;
        side->dialogue.reset();
        if (auto* client = shared.find_client(side->connection)) {
            client->send(to_client::trade_requested{ other.instance_id });
        }
    }
    SERVER_VERBOSE("trade opened between instances " << a.instance_id << " and " << b.instance_id);
}

// Returns null both for a client without a player and for a player without a trade, but rejects
// only the second. Callers just return on null.
player_record* trading::trader_of(client_record& client, const char* action) {
    player_record* player{ shared.player_of(client) };
    if (player && player->trade.partner == -1) {
        shared.reject(client, std::string{ action } + " outside a trade");
        return nullptr;
    }
    return player;
}

void trading::offer(client_record& client, item_instance item) {
    player_record* player{ trader_of(client, "trade_offer_item") };
    if (!player) {
        return;
    }
    // Used without a null check, on the rule that an open trade has a living partner.
    player_record& partner{ *shared.player_at(player->trade.partner) };
    inventory_container& inventory{ player->character->inventory };
    // The client offers one slot whole; that slot is the one that leaves the inventory.
    auto* slot = std::find(std::begin(inventory.items), std::end(inventory.items), item);
    const std::string what{ "(item " + std::to_string(item.definition_id) + " x " + std::to_string(item.stack) + ")" };
    // An empty item has to be ruled out by itself, because it would compare equal to an empty
    // slot.
    if (item.is_empty() || slot == std::end(inventory.items)) {
        shared.reject(client, "trade_offer_item of an item it does not hold", what);
        return;
    }
    std::vector<item_instance>& cells{ player->trade.offer };
    auto same = std::find_if(cells.begin(), cells.end(), [&](const item_instance& cell) { return cell.definition_id == item.definition_id; });
    if (same != cells.end() && same->stack + item.stack < item.definition().max_stack) {
        same->stack += item.stack;
    } else {
        // take_back leaves empty cells behind. They are filled first, so the list grows only when
        // it has no gap.
        auto free = std::find_if(cells.begin(), cells.end(), [](const item_instance& cell) { return cell.definition_id == -1; });
        if (free != cells.end()) {
            *free = item;
        } else if (cells.size() < max_cells) {
            cells.push_back(item);
        } else {
            // The inventory has not been touched yet, so the item simply stays where it was.
            shared.reject(client, "trade_offer_item beyond the trade's cells", what);
            return;
        }
    }
    *slot = {};
    // The slot was cleared directly in the array, so the listeners are told by hand. The index
    // becomes column and row: with 4 columns, slot 6 would be (2, 1).
    inventory.listeners.emit({ static_cast<int>(slot - std::begin(inventory.items)) % inventory_container::columns,
                               static_cast<int>(slot - std::begin(inventory.items)) / inventory_container::columns });
    player->dirty = true;
    if (auto* other = shared.find_client(partner.connection)) {
        other->send(to_client::trade_item_added{ item });
    }
    // Neither side may be held to an acceptance it gave for a different offer.
    changed(*player, partner);
}

void trading::take_back(client_record& client, no::vector2<int> cell) {
    player_record* player{ trader_of(client, "trade_remove_item") };
    if (!player) {
        return;
    }
    const std::string where{ "(" + std::to_string(cell.x) + ", " + std::to_string(cell.y) + ")" };
    std::vector<item_instance>& cells{ player->trade.offer };
    // The cells lie in rows of four, so cell (2, 1) is index 6.
    const int index{ cell.x + 4 * cell.y };
    // x needs its own limit: (5, 0) would give index 5, which is really cell (1, 1).
    if (cell.x < 0 || cell.x > 3 || cell.y < 0 || index >= static_cast<int>(cells.size()) || cells[index].is_empty()) {
        shared.reject(client, "trade_remove_item of an empty cell", where);
        return;
    }
    item_instance item{ cells[index] };
    // Tested before anything changes, so a refusal leaves the item on offer.
    if (!player->character->inventory.can_add(item)) {
        shared.reject(client, "trade_remove_item into a full inventory", where);
        return;
    }
    player->character->inventory.add(item);
    // Emptied, not erased, so that the cells after it keep the positions the clients know them by.
    cells[index] = {};
    player->dirty = true;
    player_record& partner{ *shared.player_at(player->trade.partner) };
    if (auto* other = shared.find_client(partner.connection)) {
        other->send(to_client::trade_item_removed{ cell });
    }
    changed(*player, partner);
}

// Withdraws the acceptances of both sides. Each withdrawal is sent to the other side's client, and
// a side that had not accepted causes no message.
void trading::changed(player_record& a, player_record& b) {
    for (player_record* side : { &a, &b }) {
        player_record& other{ side == &a ? b : a };
        if (side->trade.accepted) {
            side->trade.accepted = false;
            if (auto* client = shared.find_client(other.connection)) {
                client->send(to_client::trade_partner_accepted{ false });
            }
        }
    }
}

void trading::answer(client_record& client, bool accept) {
    player_record* player{ shared.player_of(client) };
    if (!player) {
        return;
    }
    if (player->trade.partner == -1) {
        player->trade_asked = -1; // a cancel before the window opened
        if (accept) {
            shared.reject(client, "trade_answer outside a trade");
        }
        return;
    }
    if (!accept) {
        // The answering client ended the trade itself, so only the partner is told.
        cancel(*player, false);
        return;
    }
    player_record& partner{ *shared.player_at(player->trade.partner) };
    player->trade.accepted = true;
    // The first to accept stops here; the second one's answer carries on to the exchange.
    if (!partner.trade.accepted) {
        if (auto* other = shared.find_client(partner.connection)) {
            other->send(to_client::trade_partner_accepted{ true });
        }
        return;
    }
    // Room is checked for both sides before anything moves, because complete ignores the result of
    // receives. Each side's own offer has already left its inventory, so the slots it freed count
    // as room.
    const bool player_room{ receives(player->character->inventory, partner.trade.offer) };
    const bool partner_room{ receives(partner.character->inventory, player->trade.offer) };
    if (player_room && partner_room) {
        // Both sides hear that the trade went through: the partner as this player's acceptance, this
        // player (who accepted second) as the confirmation its client waits for before it moves
        // anything, since only the server knows whether the partner has room.
        for (const player_record* side : { &partner, player }) {
            if (auto* side_client = shared.find_client(side->connection)) {
                side_client->send(to_client::trade_partner_accepted{ true });
            }
        }
        complete(*player, partner);
        return;
    }
    // Both have to accept again once there is space. The trade stays open with its offers
    // unchanged.
    player->trade.accepted = false;
    partner.trade.accepted = false;
    for (player_record* side : { player, &partner }) {
        const bool room{ side == player ? player_room : partner_room };
        shared.tell(*side, room ? "Other player does not have enough space." : "Not enough space in your inventory.");
        if (auto* side_client = shared.find_client(side->connection)) {
            side_client->send(to_client::trade_partner_accepted{ false });
        }
    }
}

// Call it only after both receives checks have succeeded, as answer does.
void trading::complete(player_record& a, player_record& b) {
    receives(a.character->inventory, b.trade.offer, &a.character->inventory);
    // Both offers must still be intact here, so they are cleared only in the loop below.
    receives(b.character->inventory, a.trade.offer, &b.character->inventory);
    for (player_record* side : { &a, &b }) {
        // Has to come before save_now: snapshot adds open offers back to their owner's inventory,
        // so the traded items would be stored with both players.
        side->trade = {};
        side->trade_asked = -1;
        side->dirty = true;
    }
    everyone.save_now({ &a, &b });
    SERVER_VERBOSE("trade completed between instances " << a.instance_id << " and " << b.instance_id);
}

// Gives the offers of both sides back and clears both trades. The partner is told whenever it is
// there, the ending side only if tell_ending is set.
void trading::cancel(player_record& ending, bool tell_ending) {
    player_record* partner{ shared.player_at(ending.trade.partner) };
    for (player_record* side : { &ending, partner }) {
        // The partner may have left already; the ending side still gets its items back.
        if (!side) {
            continue;
        }
        for (item_instance item : side->trade.offer) {
            // The item is a copy, and what add could not place remains in it for the test below.
            side->character->inventory.add(item);
            if (!item.is_empty()) {
                SERVER_LOG(side->character->name << ": no room for " << item.stack << " of item " << item.definition_id << " back from a trade");
            }
        }
        side->trade = {};
        side->trade_asked = -1;
        side->dirty = true;
        if (side != &ending || tell_ending) {
            if (auto* client = shared.find_client(side->connection)) {
                client->send(to_client::trade_cancelled{ ending.instance_id });
            }
        }
    }
}

// cancel clears both sides, so when the loop comes to the partner's slot it finds no trade and
// does not cancel twice.
void trading::update() {
    for (auto& slot : shared.players) {
        if (slot && slot->trade.partner != -1) {
            player_record* partner{ shared.player_at(slot->trade.partner) };
            if (!partner || tiles_apart(shared.object_of(*slot).tile(), shared.object_of(*partner).tile()) > walk_away) {
                cancel(*slot, true);
            }
        }
    }
}

void trading::closed(int connection) {
    const client_record* client{ shared.find_client(connection) };
    if (!client || client->instance_id == -1) {
        return;
    }
    player_record* player{ shared.player_at(client->instance_id) };
    if (player && player->trade.partner != -1) {
        cancel(*player, false);
    }
    // Whoever asked this player to trade asks no one now.
    for (auto& other : shared.players) {
        if (other && other->trade_asked == client->instance_id) {
            other->trade_asked = -1;
        }
    }
}
