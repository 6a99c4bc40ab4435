#pragma once

// The game's dialogue scripts, described in code: the villagers' small talk (2), Fisherman Oswin
// and his quest (3), the guard and his lunch (5) and the well (10). script_generator writes them
// into the asset folder; tests and the fuzz seeds build them from here too.

#include "game/script.hpp"

#include <cstdint>
#include <string>
#include <vector>

struct game_script {
    std::string name; // the script index entry
    int32_t id{ -1 };
};

// Every script of the game, in index order.
const std::vector<game_script>& game_scripts();

// Builds the script with that id into tree; false for an id the game does not have.
bool build_game_script(int32_t script_id, script_tree& tree);

script_index game_script_index();

// Where Oswin's ferry puts the player: the eastern shore of Lake Lumen.
constexpr float ferry_landing_x{ 178.5f };
constexpr float ferry_landing_z{ 100.5f };
constexpr int64_t ferry_fare{ 5 };
constexpr int64_t oswin_coin_reward{ 50 };
constexpr int64_t guard_coin_reward{ 10 };
