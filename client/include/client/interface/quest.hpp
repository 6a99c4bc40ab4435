#pragma once

// The quest tab: one row per quest of the game in the order of its definitions (138 x 20, from
// origin + (3, 6)); a left click selects a quest, and the selected quest's tasks follow below the
// list with the player's progress on each ("text 2/5", "done" once finished).

#include "game/quest.hpp"
#include "no/gl.hpp"
#include "no/vector.hpp"

#include <string>
#include <vector>

namespace quest_rows {
no::vector4<float> row(no::vector2<float> origin, int index);
// The quest row under the point, or -1.
int hovered(no::vector2<float> origin, no::vector2<float> point);
// The lines shown for the selected quest (by list position): its tasks with the player's progress.
std::vector<std::string> task_lines(const std::vector<quest_instance>& quests, int selected);
}

class game_session;

class quest_panel {
public:
    int selected{ -1 };

    explicit quest_panel(game_session& session);
    quest_panel(const quest_panel&) = delete;
    quest_panel& operator=(const quest_panel&) = delete;
    ~quest_panel();

    // A left click at the point: selects the quest under it. True when it hit one.
    bool click(no::vector2<float> origin, no::vector2<float> point);
    void draw(no::vector2<float> origin, no::vector2<float> mouse);

private:
    game_session& session;
    no::rectangle row_sprite;
    std::vector<int> names;
    std::vector<int> lines;
    std::vector<std::string> lines_shown;
};
