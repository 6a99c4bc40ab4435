/*
 * Brings stored characters into the world, keeps them saved and takes them out again. A character
 * is loaded by a worker job whose result is posted back. Once both the load and the client's join
 * request are in, the connection waits in a queue that enter_waiting empties a few at a time. From
 * then on the instance id is the index of the player's record in shared.players and of its object
 * in the world. Saving takes a snapshot of the live player first and leaves the storage call to
 * the worker, so jobs work on copies.
 */
#include "server/gameplay/players.hpp"
#include "server/job_worker.hpp"
#include "server/server_log.hpp"
#include "server/storage.hpp"

#include "game/character.hpp"
#include "game/world.hpp"

#include <algorithm>
#include <iterator>

namespace {

constexpr int ticks_per_save{ 120 }; // a dirty character is saved within two seconds
// With 40 connections waiting, three calls of enter_waiting let in 16, 16 and 8, which spreads the
// cost of a rush of joins.
constexpr int joins_per_tick{ 16 };

namespace kit {
constexpr int32_t coins{ 0 };
constexpr int32_t bronze_sword{ 1 };
constexpr int32_t fishing_rod{ 5 };
constexpr int32_t bread{ 11 };
constexpr int32_t life_level{ 10 };
}

// The stream borrows the string's bytes instead of copying them, so the string must outlive it.
// The const_cast is there for the stream's constructor; use the result for reading only.
no::io_stream view_of(const std::string& bytes) {
    return { const_cast<char*>(bytes.data()), bytes.size(), no::io_stream::construct_by::shallow_copy };
}

}

players::players(shared_world& shared, job_worker& worker, storage*& characters) : shared{ shared }, worker{ worker }, characters{ characters } {
    shared.messages_in(client_phase::logged_in).on<to_server::join_game>([this](client_record& client, const to_server::join_game&) { join_game(client); });
}

// Takes the remaining players' objects out of the shared world. Nothing is saved here, so
// save_everyone has to come earlier if changes are to be kept.
players::~players() {
    for (const auto& player : shared.players) {
        if (player) {
            shared.world.objects.remove_object(player->instance_id);
        }
    }
}

void players::load_character(const client_record& client) {
    // The job gets copies of the two numbers, not the client record, because the record may be
    // gone by the time the result arrives.
    const int connection{ client.connection };
    const int64_t account_id{ client.account_id };
    worker.post(
        [this, connection, account_id] {
            auto character = characters->load_character(account_id);
            // The lambda is mutable so that the loaded character can be moved out of its capture.
            shared.post_result([this, connection, account_id, character = std::move(character)]() mutable {
                character_loaded(connection, account_id, std::move(character));
            });
        },
        shared.now());
}

void players::character_loaded(int connection, int64_t account_id, std::optional<stored_character> character) {
    auto* client = shared.find_client(connection);
    // While the load ran, the connection may have closed, moved to another phase or come to stand
    // for another account. Such a result is dropped, or a client could get someone else's
    // character.
    if (!client || client->phase != client_phase::logged_in || client->account_id != account_id) {
        return;
    }
    client->character_ready = true;
    client->loaded = std::move(character);
    // The load and the join request can arrive in either order. Whichever comes second queues the
    // connection, here or in join_game, so it is queued once.
    if (client->join_requested) {
        joining.push_back(connection);
    }
}

void players::join_game(client_record& client) {
    if (client.join_requested) {
        shared.reject(client, "a second join_game");
        return;
    }
    client.join_requested = true;
    if (client.character_ready) {
        joining.push_back(client.connection);
    }
}

void players::enter_waiting() {
    // An entry whose client has gone uses up one of the turns too, so a call never takes more than
    // joins_per_tick entries off the queue.
    for (int joined{ 0 }; joined < joins_per_tick && !joining.empty(); joined++) {
        auto* client = shared.find_client(joining.front());
        joining.pop_front();
        if (client && client->phase == client_phase::logged_in) {
            enter_world(*client);
        }
    }
}

// The bounds are tested first, so tile_at is asked only about tiles inside the grid.
bool players::is_walkable(no::vector2<int> tile) const {
    const chunk_grid& grid{ shared.world.grid };
    return !grid.is_out_of_bounds(tile.x, tile.y) && !grid.tile_at(tile.x, tile.y).is_solid();
}

// The world's objects hand out the instance id, so that players never share one with the objects
// of the world file, and hold the player's object and character like any other.
void players::enter_world(client_record& client) {
    world_objects& objects{ shared.world.objects };
    const int32_t slot{ objects.add_character(player_definition_id) };
    character_object* character{ objects.find_character(slot) };
    auto player = std::make_unique<player_record>();
    player->connection = client.connection;
    player->account_id = client.account_id;
    player->instance_id = slot;
    player->character = character;
    no::vector2<int> tile{ spawn_tile };
    // An empty optional means that nothing was stored for the account, and the player starts with
    // the kit at the spawn tile.
    if (client.loaded) {
        // The three streams point into client.loaded, which therefore has to stay until all of
        // them have been read.
        no::io_stream character_bytes{ view_of(client.loaded->character) };
        character->read(character_bytes);
        no::io_stream variable_bytes{ view_of(client.loaded->variables) };
        player->variables.read(variable_bytes);
        no::io_stream quest_bytes{ view_of(client.loaded->quests) };
        read_quest_progress(quest_bytes, player->quests);
        tile = { client.loaded->tile_x, client.loaded->tile_y };
        // Characters stored before new ones got their kit have no life experience at all (a kit
        // starts at level 10): they get the kit now, so that they can play the game as it is.
        if (character->stats[stat_index::life].experience == 0) {
            SERVER_LOG(client.name << ": a character from before the starting kit; given the kit");
            // This overwrites every stat, not just life, and adds the items to whatever the
            // inventory already holds.
            give_starting_kit(*character);
            player->dirty = true;
        }
        if (!is_walkable(tile)) {
            SERVER_LOG(client.name << ": stored tile (" << tile.x << ", " << tile.y << ") is not walkable; back to the spawn");
            tile = spawn_tile;
        }
    } else {
        give_starting_kit(*character);
        player->dirty = true; // a fresh character is stored at the next save
    }
    client.loaded.reset();
    // Set after the read, so that the client's name holds whatever the stored bytes contained.
    character->name = client.name;
    character->running = true;
    game_object& object{ objects.objects[slot] };
    object.position = tile_center(tile);
    // Only the tile is stored; the height is taken from the ground as it is now.
    object.position.y = shared.world.grid.ground_height(tile.x, tile.y);
    player->target = tile;

    client.phase = client_phase::playing;
    client.instance_id = slot;
    // Built once name, stats and position are final, and before the record is moved into
    // shared.players below.
    const no::io_stream own{ own_character_packet(*player) };
    client.outbox.append(own.data(), own.size());
    // The vector grows just far enough for the slot to be an index. With 5 entries and slot 7 it
    // becomes 8 long, and entries 5 and 6 stay null, which is why loops over the players test for
    // null.
    if (shared.players.size() <= static_cast<std::size_t>(slot)) {
        shared.players.resize(static_cast<std::size_t>(slot) + 1);
    }
    shared.players[slot] = std::move(player);
    shared.sight.appeared(slot); // the characters around and the player meet at the end of the tick
    SERVER_LOG(client.name << " joined as instance " << slot << " at tile (" << tile.x << ", " << tile.y << "); " << shared.count_playing()
                           << " playing");
}

void players::give_starting_kit(character_object& character) {
    for (int stat{ 0 }; stat < character_stat_count; stat++) {
        // Life gets the experience of level 10 and the other stats get zero. Both level values are
        // worked out from that experience, so the three numbers agree.
        const int64_t experience{ stat == stat_index::life ? experience_for_level(kit::life_level) : 0 };
        character.stats[stat] = { level_for_experience(experience), level_for_experience(experience), experience };
    }
    const item_instance items[]{ { kit::coins, 25 }, { kit::fishing_rod, 1 }, { kit::bronze_sword, 1 }, { kit::bread, 1 }, { kit::bread, 1 } };
    // Each item is a copy because add takes what it stores out of its argument.
    for (item_instance item : items) {
        character.inventory.add(item);
    }
}

// Sends an existing character again, to its own client, to the others, or to both. Its state on
// the server does not change.
void players::reappear(player_record& player, bool to_self, bool to_others) {
    // What a client loses when it takes the character anew: its walk and its fishing.
    std::string afterwards;
    const auto append = [&](const auto& message) {
        const no::io_stream frame{ make_packet(message) };
        afterwards.append(frame.data(), frame.size());
    };
    if (!player.character->path.empty()) {
        append(to_client::object_path{ player.instance_id, player.character->path });
    }
    if (player.fishing) {
        append(to_client::fishing_started{ player.instance_id, player.fishing_tile });
    }
    // The character goes first and the walk and fishing frames after it; the other way round, the
    // client would drop them on taking the character.
    if (auto* client = shared.find_client(player.connection); client && to_self) {
        const no::io_stream own{ own_character_packet(player) };
        client->outbox.append(own.data(), own.size());
        client->outbox += afterwards;
    }
    if (to_others) {
        shared.sight.tell_anew(player.instance_id, player.connection);
    }
}

// Skips the wait for the player's turn in save_dirty. The snapshots are taken at once and go to
// storage as one batch, which trading uses to store both sides together.
void players::save_now(const std::vector<player_record*>& to_save) {
    save(to_save);
}

no::io_stream players::own_character_packet(const player_record& player) {
    return make_packet(to_client::own_character::view{ *player.character, shared.object_of(player), player.variables, player.quests });
}

// The order matters: the snapshot needs the record, the character and the world object, so the
// save comes first and the removal of the object last. The slot is emptied, not erased, so the
// other players keep their index.
void players::leave_world(client_record& client) {
    auto& player = shared.players[client.instance_id];
    save({ player.get() });
    shared.sight.disappeared(client.instance_id);
    SERVER_LOG(client.name << " left (instance " << client.instance_id << "); " << shared.count_playing() - 1 << " playing");
    player.reset();
    shared.world.objects.remove_object(client.instance_id);
    // -1 stands for not being in the world; closed tests it before it calls leave_world.
    client.instance_id = -1;
}

void players::closed(int connection) {
    auto found = shared.clients.find(connection);
    if (found == shared.clients.end()) {
        return;
    }
    client_record& client{ found->second };
    if (client.instance_id != -1) {
        leave_world(client);
    }
    const auto online = shared.online_accounts.find(client.account_id);
    // The account may by now belong to a newer connection, whose entry must stay.
    if (online != shared.online_accounts.end() && online->second == connection) {
        shared.online_accounts.erase(online);
    }
    // Comes last because client is a reference into the records that forget works on.
    shared.forget(connection);
}

// Although the player is const, its inventory is changed for a moment while it is written, and put
// back before the function returns.
stored_character players::snapshot(const player_record& player) {
    stored_character stored;
    stored.account_id = player.account_id;
    const no::vector2<int> tile{ shared.object_of(player).tile() };
    stored.tile_x = tile.x;
    stored.tile_y = tile.y;
    // Items on offer in an open trade are out of the inventory but still the player's: the stored
    // inventory holds them, so that a server that ends before the trade does loses none of them.
    // They go where a cancelled trade would put them back, in a copy without listeners.
    inventory_container& inventory{ player.character->inventory };
    item_instance held[inventory_container::columns * inventory_container::rows];
    // Keeps the live inventory as it is. With bread in the bag and 25 coins on offer, the stored
    // bytes hold both, and afterwards the bag holds just the bread again.
    std::copy(std::begin(inventory.items), std::end(inventory.items), std::begin(held));
    if (!player.trade.offer.empty()) {
        inventory_container returned;
        std::copy(std::begin(held), std::end(held), std::begin(returned.items));
        for (item_instance item : player.trade.offer) {
            returned.add(item);
        }
        // Written straight into the item array, not with add, so that the live inventory's
        // listeners do not hear of a change that is about to be undone.
        std::copy(std::begin(returned.items), std::end(returned.items), std::begin(inventory.items));
    }
    no::io_stream character_bytes;
    player.character->write(character_bytes);
    std::copy(std::begin(held), std::end(held), std::begin(inventory.items));
    stored.character.assign(character_bytes.data(), character_bytes.size());
    no::io_stream variable_bytes;
    player.variables.write(variable_bytes);
    stored.variables.assign(variable_bytes.data(), variable_bytes.size());
    no::io_stream quest_bytes;
    write_quest_progress(quest_bytes, player.quests);
    stored.quests.assign(quest_bytes.data(), quest_bytes.size());
    return stored;
}

void players::save(const std::vector<player_record*>& to_save) {
    std::vector<stored_character> batch;
    for (auto* player : to_save) {
        batch.push_back(snapshot(*player));
        // Cleared as soon as the snapshot is taken, so that a change made while the job is waiting
        // marks the player again for a later save.
        player->dirty = false;
    }
    if (batch.empty()) {
        return;
    }
    worker.post(
        [this, batch = std::move(batch)] {
            if (!characters->save_characters(batch)) {
                SERVER_LOG("saving " << batch.size() << " characters failed");
            }
        },
        shared.now());
}

// Looks at one slice of the slots per tick to spread the work. Slot 5 is looked at when tick_count
// is 5, 125, 245 and so on, together with slots 125 and 245.
void players::save_dirty() {
    std::vector<player_record*> dirty;
    const std::size_t slice{ static_cast<std::size_t>(shared.tick_count % ticks_per_save) };
    for (std::size_t slot{ slice }; slot < shared.players.size(); slot += ticks_per_save) {
        auto& player = shared.players[slot];
        if (player && player->dirty) {
            dirty.push_back(player.get());
        }
    }
    save(dirty);
}

// Saves the players in the world whether they are dirty or not, in a single batch.
void players::save_everyone() {
    std::vector<player_record*> everyone;
    for (auto& player : shared.players) {
        if (player) {
            everyone.push_back(player.get());
        }
    }
    save(everyone);
}
