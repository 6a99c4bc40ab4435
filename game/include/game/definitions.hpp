#pragma once

// The process-wide definition files of the game, read once at start-up before any world is built:
// objects.data, items.data and quests.data from the asset folder. The client runs this from its
// startup_event; the server calls it before it loads a world.
void load_game_definitions();
