/*
 * Shows the quest definitions as a list of rows, with the tasks of the selected quest below it. A
 * click stores the selected row, and the next draw turns that selection and the session's quests
 * into lines of text. Rows are placed by one function that drawing and hit testing share. The
 * panel owns the name and line textures, and renders the lines again only when their wording
 * changes.
 */
#include "client/interface/quest.hpp"
#include "client/game_session.hpp"
#include "client/interface/hud.hpp"
#include "no/ui.hpp"
#include "panel_drawing.hpp"

#include <algorithm>

namespace {

constexpr float row_width{ 138.0f };
constexpr float row_height{ 20.0f };

}

no::vector4<float> quest_rows::row(no::vector2<float> origin, int index) {
    // Rows follow each other without a gap: row 2 starts 6 + 2 * 20 = 46 below the origin.
    return { origin.x + 3.0f, origin.y + 6.0f + row_height * static_cast<float>(index), row_width, row_height };
}

int quest_rows::hovered(no::vector2<float> origin, no::vector2<float> point) {
    const int count{ static_cast<int>(quest_definitions().quests.size()) };
    for (int i{ 0 }; i < count; i++) {
        if (contains(row(origin, i), point)) {
            return i;
        }
    }
    return -1;
}

// An index without a definition gives no lines. A quest the player has no instance of still lists
// its tasks, with 0 steps each.
std::vector<std::string> quest_rows::task_lines(const std::vector<quest_instance>& quests, int selected) {
    const quest_definition* definition{ quest_definition_at(selected) };
    if (!definition) {
        return {};
    }
    const auto instance = std::find_if(quests.begin(), quests.end(), [definition](const quest_instance& quest) { return quest.quest_id == definition->id; });
    std::vector<std::string> lines;
    for (const quest_task& task : definition->tasks) {
        int32_t steps{ 0 };
        if (instance != quests.end()) {
            for (const quest_progress& progress : instance->progress) {
                if (progress.task_id == task.id) {
                    // There is no early exit, so if several entries name the same task the last
                    // one counts.
                    steps = progress.steps;
                }
            }
        }
        std::string line{ task.text };
        if (task.optional) {
            line += " (optional)";
        }
        // With 2 steps of 5 the line ends in ": 2/5", and from 5 on in ": done". A task that
        // requires 0 steps is done without any progress.
        if (steps >= task.required) {
            line += ": done";
        } else {
            // A negative step count is shown as 0.
            line += ": " + std::to_string(std::max(steps, 0)) + "/" + std::to_string(task.required);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

quest_panel::quest_panel(game_session& session) : session{ session } {
    panel_drawing::cut(row_sprite, 698.0f, 545.0f, row_width, row_height);
}

quest_panel::~quest_panel() {
    for (int texture : names) {
        no::delete_texture(texture);
    }
    for (int texture : lines) {
        no::delete_texture(texture);
    }
}

bool quest_panel::click(no::vector2<float> origin, no::vector2<float> point) {
    const int hit{ quest_rows::hovered(origin, point) };
    // A click outside the rows keeps the current selection.
    if (hit != -1) {
        selected = hit;
    }
    return hit != -1;
}

void quest_panel::draw(no::vector2<float> origin, no::vector2<float> mouse) {
    no::ui_resources& ui{ no::shared_ui() };
    const std::vector<quest_definition>& quests{ quest_definitions().quests };
    const int count{ static_cast<int>(quests.size()) };
    // Names are rendered on the first draw, and later only for added definitions. They are
    // appended in definition order, so names[i] belongs to quest i. The string is a throwaway
    // because passing -1 always creates a texture.
    while (static_cast<int>(names.size()) < count) {
        std::string unused;
        names.push_back(panel_drawing::text(-1, unused, quests[names.size()].name));
    }
    const int over{ quest_rows::hovered(origin, mouse) };
    for (int i{ 0 }; i < count; i++) {
        const no::vector4<float> area{ quest_rows::row(origin, i) };
        // Selection is tested before hovering, so the selected row keeps its colour under the
        // pointer.
        if (i == selected) {
            ui.color.set(no::vector4<float>{ 1.0f, 0.2f, 0.2f, 1.0f });
        } else if (i == over) {
            ui.color.set(no::vector4<float>{ 1.0f, 0.7f, 0.3f, 1.0f });
        } else {
            ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
        }
        no::bind_texture(ui.sprites_texture);
        panel_drawing::quad(row_sprite, area);
        // The colour is shared state: without this reset the name, and whatever is drawn next,
        // would take on the row's tint.
        ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
        const no::vector2<float> size{ panel_drawing::text_size(names[i]) };
        panel_drawing::draw_text(names[i], area.x + 4.0f, area.y + (area.w - size.y) / 2.0f);
    }
    const std::vector<std::string> wanted{ quest_rows::task_lines(session.quests, selected) };
    // Comparing the finished strings catches both a new selection and new progress, and spares
    // rendering textures on every frame.
    if (wanted != lines_shown) {
        for (int texture : lines) {
            no::delete_texture(texture);
        }
        lines.clear();
        for (const std::string& line : wanted) {
            std::string unused;
            lines.push_back(panel_drawing::text(-1, unused, line));
        }
        lines_shown = wanted;
    }
    // The row index just past the last quest gives the place below the list. With 3 quests the
    // first line starts at 6 + 60 + 6 = 72 below the origin.
    float y{ quest_rows::row(origin, count).y + 6.0f };
    for (int texture : lines) {
        panel_drawing::draw_text(texture, origin.x + 6.0f, y);
        y += panel_drawing::text_size(texture).y + 2.0f;
    }
}
