#pragma once

// Players entering and leaving the world, and their saving. After an accepted login the storage
// worker loads the character; join_game then puts the player into the world (a crowd that joins
// at once is spread over the ticks); it and the characters around it meet as character_sight has it. A
// player leaves when its connection closes, saved on the way out. Dirty characters are saved in
// slices, so each is stored within two seconds and no tick carries all of them.

#include "server/world/shared_world.hpp"

#include "no/vector.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class job_worker;
class storage;

constexpr int32_t player_definition_id{ 1 };
const no::vector2<int> spawn_tile{ 100, 100 };

class players {
public:
    players(shared_world& shared, job_worker& worker, storage*& characters);
    // The players' objects leave the world (a borrowed world gets its objects back as it was lent).
    ~players();
    players(const players&) = delete;
    players& operator=(const players&) = delete;

    // An accepted login: the character is loaded on the storage worker.
    void load_character(const client_record& client);
    // Puts the players whose join waits into the world, up to the tick's share.
    void enter_waiting();
    // The connection is gone: the player leaves, the account goes offline, the record goes.
    void closed(int connection);
    // This tick's slice of the dirty players.
    void save_dirty();
    void save_everyone();
    // Saves these players now, in one transaction (a trade's two sides).
    void save_now(const std::vector<player_record*>& to_save);
    // Tells the player its whole character anew (own_character) and the clients that know it that
    // it is there (character_added), with its walk and its fishing: after a respawn, a warp, a
    // regeneration or an equipment change that the others could not follow otherwise.
    void reappear(player_record& player, bool to_self = true, bool to_others = true);
    // The kit of a new character: full life at level 10, the other skills at level 1, and coins,
    // a fishing rod, a sword and two loaves of bread.
    static void give_starting_kit(character_object& character);

private:
    void character_loaded(int connection, int64_t account_id, std::optional<stored_character> character);
    void join_game(client_record& client);
    void enter_world(client_record& client);
    void leave_world(client_record& client);
    bool is_walkable(no::vector2<int> tile) const;
    stored_character snapshot(const player_record& player);
    void save(const std::vector<player_record*>& to_save);
    no::io_stream own_character_packet(const player_record& player);

    shared_world& shared;
    job_worker& worker;
    storage*& characters; // the storage worker's connection
    std::deque<int> joining; // connections whose join waits for its tick
};
