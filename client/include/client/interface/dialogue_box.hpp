#pragma once

// The dialogue box: the message a running script has reached and the answers the player can give.
// At most one box exists; it is opened for a script id, owns that script's tree, and closes itself
// at the first update after the script ended.
//
// The player answers with the keyboard (Up/W and Down/S move the highlight, Enter or Space confirm,
// 1 to 9 confirm that answer at once) or the mouse (the row under the pointer is highlighted, a left
// click confirms it). Every confirmed answer goes to the tree first, then to the option listeners
// with the choice's node id (the game state reports it to the server). While the chat line takes
// the keyboard, the box ignores keys.
//
// Everything is placed in the UI camera's units and drawn with the shared UI resources (the caller
// binds their sprite shader with the camera set, as for every widget).

#include "game/script.hpp"
#include "no/camera.hpp"
#include "no/event.hpp"
#include "no/gl.hpp"
#include "no/transform.hpp"
#include "no/ui.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace no {
class program_state;
}

class dialogue_box {
public:
    static constexpr float width{ 358.0f };
    static constexpr float height{ 80.0f };
    static constexpr float choice_width{ 306.0f };
    static constexpr float choice_height{ 25.0f };

    no::message_event<int32_t> option_listeners; // the node id of each confirmed choice
    no::program_state* state{ nullptr };
    no::ortho_camera* camera{ nullptr };
    int key_listener{ -1 };
    int motion_listener{ -1 };
    int click_listener{ -1 };
    script_tree tree;
    std::vector<choice_entry> choices;
    int32_t selected{ 0 };
    no::rectangle background;
    no::rectangle choice_sprite;
    no::transform2 box{ 0.0f, 0.0f, width, height };
    no::text_view message;
    std::vector<std::unique_ptr<no::text_view>> choice_texts;
    std::vector<no::transform2> choice_boxes;

    dialogue_box(no::program_state& state, no::ortho_camera& camera);
    dialogue_box(const dialogue_box&) = delete;
    dialogue_box& operator=(const dialogue_box&) = delete;
    ~dialogue_box();

    // Confirms the highlighted choice; nothing when there is none.
    void confirm();
    // Places the box in the middle of the camera's area and the choice rows under it.
    void layout();
    // The choice row under the pointer, or -1.
    int32_t hovered_choice() const;
    // Whether the pointer is over the box or one of its choice rows (a click there is the box's).
    bool is_hovered() const;

private:
    void show(const choice_event& event);
};

// Closes any open box, then opens one for the script, lending it the player. A script without a
// file closes the box at once.
void open_dialogue(no::program_state& state, no::ortho_camera& ui_camera, int32_t script_id, const script_player& player);
void close_dialogue();
// Every tick: closes the box once its script ended, else lays it out.
void update_dialogue();
void draw_dialogue();
// The open box, or null.
dialogue_box* dialogue();
