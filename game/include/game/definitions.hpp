#pragma once

// The process-wide definition files of the game, read once at start-up before any world is built:
// objects.data, items.data, quests.data and the script index scripts.meta from the asset folder.
// The client runs this from its startup_event; the server calls it before it loads a world.
void load_game_definitions();
