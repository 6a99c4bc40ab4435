/*
 * Decides which characters each client is told about, by the distance between coarse cells of
 * tiles. Who knows whom is stored twice, as bits in the client's record and as a list of
 * connections per character, and the two must change together. update() finds the characters whose
 * cell changed and weighs only those against the viewing clients, introducing the near and
 * removing the far. Other methods handle events that cannot wait for it: a character vanishing,
 * changing, or starting a fight.
 */
#include "server/world/character_sight.hpp"
#include "server/world/shared_world.hpp"

#include "game/character.hpp"
#include "game/world.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// The cell of a character not (or no longer) in the world: farther than any sight from every cell.
const no::vector2<int> nowhere{ -1000000, -1000000 };

bool placed(no::vector2<int> cell) {
    return cell.x != nowhere.x;
}

// The larger of the two axis distances, so a diagonal step counts as one: (3, 5) and (7, 4) are 4
// apart.
int apart(no::vector2<int> a, no::vector2<int> b) {
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

// Takes the connection out of a character's knowers (their order does not matter).
void drop_knower(std::vector<int>& knowers, int connection) {
    if (const auto found = std::find(knowers.begin(), knowers.end(), connection); found != knowers.end()) {
        *found = knowers.back();
        knowers.pop_back();
    }
}

// Floor division: the tiles left of or above tile 0 have their cells too.
no::vector2<int> cell_of_tile(no::vector2<int> tile) {
    // Were the cell size 8, tile -1 would give -((1 + 7) / 8) = -1 and tile -9 would give -((9 +
    // 7) / 8) = -2. Plain division would put tiles -7 to 7 all in cell 0.
    const auto cell = [](int at) { return at >= 0 ? at / character_sight::cell_size : -((-at + character_sight::cell_size - 1) / character_sight::cell_size); };
    return { cell(tile.x), cell(tile.y) };
}

}

character_sight::character_sight(shared_world& shared) : shared{ shared } {}

int character_sight::cells_apart(no::vector2<int> tile_a, no::vector2<int> tile_b) {
    return apart(cell_of_tile(tile_a), cell_of_tile(tile_b));
}

// Reads the live position, while cell_of() gives the cell stored by the last update. The id
// indexes the objects unchecked, so it must be a valid one.
no::vector2<int> character_sight::cell_now(int32_t instance_id) const {
    return cell_of_tile(shared.world.objects.objects[instance_id].tile());
}

no::vector2<int> character_sight::cell_of(int32_t instance_id) const {
    return instance_id >= 0 && static_cast<std::size_t>(instance_id) < cells.size() ? cells[instance_id] : nowhere;
}

// The reference points into knowers, so it must not be held across a learn() that may resize it.
const std::vector<int>& character_sight::known_by(int32_t instance_id) const {
    static const std::vector<int> no_one;
    return instance_id >= 0 && static_cast<std::size_t>(instance_id) < knowers.size() ? knowers[instance_id] : no_one;
}

// Writes both sides of the relation. The early return for a known character keeps a connection
// from being listed twice, which drop_knower() relies on because it removes a single entry.
void character_sight::learn(client_record& client, int32_t instance_id) {
    if (instance_id < 0 || client.knows(instance_id)) {
        return;
    }
    client.learn(instance_id);
    if (static_cast<std::size_t>(instance_id) >= knowers.size()) {
        knowers.resize(static_cast<std::size_t>(instance_id) + 1);
    }
    knowers[instance_id].push_back(client.connection);
}

void character_sight::unlearn(client_record& client, int32_t instance_id) {
    if (!client.knows(instance_id)) {
        return;
    }
    client.unlearn(instance_id);
    drop_knower(knowers[instance_id], client.connection);
}

// Visits the client's set bits to leave each character's list: bits &= bits - 1 clears the lowest
// one, and bit 3 of word 1 stands for instance 67. The client's own bits are left as they are, so
// this must run while they are still intact.
void character_sight::client_gone(const client_record& client) {
    for (std::size_t word{ 0 }; word < client.known_characters.size(); word++) {
        for (uint64_t bits{ client.known_characters[word] }; bits != 0; bits &= bits - 1) {
            drop_knower(knowers[word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))], client.connection);
        }
    }
}

// An id beyond the end needs nothing, since update() fills new entries with nowhere.
void character_sight::appeared(int32_t instance_id) {
    if (instance_id >= 0 && static_cast<std::size_t>(instance_id) < cells.size()) {
        cells[instance_id] = nowhere; // the update sees it as new
    }
}

void character_sight::disappeared(int32_t instance_id) {
    const no::io_stream removed{ make_packet(to_client::object_removed{ instance_id }) };
    if (instance_id >= 0 && static_cast<std::size_t>(instance_id) < knowers.size()) {
        // The list is emptied as it is taken, so only the client's bit remains to be cleared. That
        // happens in any phase, while the packet goes only to clients that are playing.
        for (const int connection : std::exchange(knowers[instance_id], {})) {
            if (client_record* client = shared.find_client(connection)) {
                client->unlearn(instance_id);
                if (client->phase == client_phase::playing) {
                    client->outbox.append(removed.data(), removed.size());
                }
            }
        }
    }
    if (instance_id >= 0 && static_cast<std::size_t>(instance_id) < cells.size()) {
        cells[instance_id] = nowhere;
    }
}

// Sends a character's present state again to those who know it, without changing who does. The
// cached frames are dropped first because they may describe an older state.
void character_sight::tell_anew(int32_t instance_id, int except_connection) {
    frames.clear();
    for (const int connection : known_by(instance_id)) {
        client_record* client = shared.find_client(connection);
        if (client && client->phase == client_phase::playing && connection != except_connection) {
            client->outbox += frames_of(instance_id);
        }
    }
    frames.clear();
}

// Ignores distance: a playing client that sees one of the two is told of the other, and one that
// sees neither is told nothing. A client's own character counts as seen. The later updates take a
// distant one away again only once either side changes its cell.
void character_sight::introduce_each_other(int32_t attacker_id, int32_t target_id) {
    frames.clear();
    for (auto& [connection, client] : shared.clients) {
        if (client.phase != client_phase::playing) {
            continue;
        }
        const bool attacker_seen{ client.instance_id == attacker_id || client.knows(attacker_id) };
        const bool target_seen{ client.instance_id == target_id || client.knows(target_id) };
        if (attacker_seen && !target_seen) {
            introduce(client, target_id);
        } else if (target_seen && !attacker_seen) {
            introduce(client, attacker_id);
        }
    }
    frames.clear();
}

void character_sight::update() {
    frames.clear();
    moved.clear();
    // A character seen for the first time has the cell nowhere, which differs from any real cell,
    // so it counts as moved.
    const auto weigh = [&](int32_t instance_id) {
        if (static_cast<std::size_t>(instance_id) >= cells.size()) {
            cells.resize(static_cast<std::size_t>(instance_id) + 1, nowhere);
        }
        const no::vector2<int> now{ cell_now(instance_id) };
        if (cells[instance_id] != now) {
            cells[instance_id] = now;
            moved.push_back(instance_id);
        }
    };
    shared.for_each_character(weigh);
    if (!moved.empty()) {
        gather_viewers();
    }
    // Every cell is current before anyone is weighed: a pair that both moved comes out the same
    // whichever of the two is weighed first (the second finds nothing left to change).
    for (const int32_t instance_id : moved) {
        // Each move has two sides: the others' view of this character, and, if a playing client
        // owns it, that client's view of everyone else.
        seen_anew(instance_id);
        if (const player_record* player = shared.player_at(instance_id)) {
            if (client_record* client = shared.find_client(player->connection); client && client->phase == client_phase::playing) {
                look_around(*client);
            }
        }
    }
    frames.clear();
}

// Gathers the playing clients once, so that seen_anew() need not search the client map for each
// moved character. The word count rounds up: 65 cells need (65 + 63) / 64 = 2 words.
void character_sight::gather_viewers() {
    // Every instance this update weighs or introduces is below cells.size(): with room for all of
    // them no learn() in this update grows a client's bits, and the viewers' pointers stay good.
    const std::size_t words{ (cells.size() + 63) / 64 };
    viewers.clear();
    for (auto& [connection, client] : shared.clients) {
        if (client.phase != client_phase::playing) {
            continue;
        }
        const no::vector2<int> here{ cell_of(client.instance_id) };
        if (placed(here)) { // one that is not looks around itself in this update
            if (client.known_characters.size() < words) {
                client.known_characters.resize(words);
            }
            viewers.push_back({ &client, here, client.instance_id, client.known_characters.data() });
        }
    }
}

// Relies on gather_viewers() having run in the same update, because it reads the clients' bits
// through raw pointers. Instance 70 is bit 6 of word 1.
void character_sight::seen_anew(int32_t instance_id) {
    const no::vector2<int> there{ cell_of(instance_id) };
    const auto word = static_cast<std::size_t>(instance_id) / 64;
    const uint64_t bit{ uint64_t{ 1 } << (instance_id % 64) };
    for (const viewer& seer : viewers) {
        if (seer.instance_id == instance_id) {
            continue;
        }
        // Between the two distances nothing changes, known or not.
        const int distance{ apart(seer.cell, there) };
        const bool known{ (seer.known[word] & bit) != 0 };
        if (distance > leave_cells) {
            if (known) {
                forget(*seer.client, instance_id);
            }
        } else if (distance <= enter_cells && !known) {
            introduce(*seer.client, instance_id);
        }
    }
}

// Drops the far characters first, then looks for near ones. The inner loop walks a copy of each
// word, so forget() may clear bits in the original meanwhile.
void character_sight::look_around(client_record& client) {
    const no::vector2<int> here{ cell_of(client.instance_id) };
    for (std::size_t word{ 0 }; word < client.known_characters.size(); word++) {
        for (uint64_t bits{ client.known_characters[word] }; bits != 0; bits &= bits - 1) {
            const auto instance_id = static_cast<int32_t>(word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
            if (apart(here, cell_of(instance_id)) > leave_cells) {
                forget(client, instance_id);
            }
        }
    }
    const auto weigh = [&](int32_t instance_id) {
        const no::vector2<int> there{ cell_of(instance_id) };
        if (instance_id != client.instance_id && placed(there) && !client.knows(instance_id) && apart(here, there) <= enter_cells) {
            introduce(client, instance_id);
        }
    };
    shared.for_each_character(weigh);
}

void character_sight::introduce(client_record& client, int32_t instance_id) {
    client.outbox += frames_of(instance_id);
    learn(client, instance_id);
}

void character_sight::forget(client_record& client, int32_t instance_id) {
    unlearn(client, instance_id);
    client.send(to_client::object_removed{ instance_id });
}

// Builds a character's packets once per pass and reuses them for every client introduced to it.
// The packet that adds the character comes first, since the path and fishing packets refer to it
// by id. The id must belong to an existing character, as the pointer is dereferenced unchecked.
const std::string& character_sight::frames_of(int32_t instance_id) {
    auto found = frames.find(instance_id);
    if (found != frames.end()) {
        return found->second;
    }
    std::string& bytes{ frames[instance_id] };
    const auto append = [&](const auto& message) {
        const no::io_stream frame{ make_packet(message) };
        bytes.append(frame.data(), frame.size());
    };
    const character_object& character{ *shared.character_at(instance_id) };
    append(to_client::character_added::view{ character, shared.world.objects.objects[instance_id] });
    if (!character.path.empty()) {
        append(to_client::object_path{ instance_id, character.path });
    }
    if (const player_record* player = shared.player_at(instance_id); player && player->fishing) {
        append(to_client::fishing_started{ instance_id, player->fishing_tile });
    }
    return bytes;
}
