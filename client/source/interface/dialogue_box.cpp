/*
 * Runs one conversation at a time as a message box with a list of answers below it. open_dialogue
 * loads a script into the box's tree, starts it and attaches keyboard and mouse listeners. The
 * tree reports choices through an event that show turns into text and rectangles, and confirm
 * hands the picked node back to the tree. update_dialogue keeps the box centred and closes it once
 * the tree has no current node.
 */
#include "client/interface/dialogue_box.hpp"

#include "client/interface/chat_log.hpp"
#include "client/interface/text_wrap.hpp"
#include "no/input.hpp"
#include "no/loop.hpp"

namespace {

// Null while no dialogue is open. The box stays at one heap address for its whole life, which the
// listeners that capture it depend on.
std::unique_ptr<dialogue_box> open_box;

// Regions of sprites/ui.png (1024 x 1024).
constexpr float sheet{ 1024.0f };
// The message wraps inside the frame, 32 units in from each side.
constexpr int message_width{ static_cast<int>(dialogue_box::width) - 64 };

}

dialogue_box::dialogue_box(no::program_state& state, no::ortho_camera& camera)
    : state{ &state }, camera{ &camera }, message{ state, camera } {
    background.set_tex_coords(34.0f / sheet, 868.0f / sheet, 358.0f / sheet, 80.0f / sheet);
    choice_sprite.set_tex_coords(60.0f / sheet, 959.0f / sheet, 306.0f / sheet, 25.0f / sheet);
    // Registered in the constructor, before open_dialogue starts the tree, so that the first event
    // already reaches show.
    tree.listen([this](const choice_event& event) { show(event); });
}

// The input listeners hold a reference to this box, so they have to be removed before it goes
// away.
dialogue_box::~dialogue_box() {
    state->keyboard().press.ignore(key_listener);
    state->mouse().motion.ignore(motion_listener);
    state->mouse().release.ignore(click_listener);
}

void dialogue_box::show(const choice_event& event) {
    selected = 0;
    choices = event.choices;
    // The cast gives null when the current node is missing or is not a message; the box then shows
    // an empty message.
    const auto* shown = dynamic_cast<const message_node*>(tree.find_node(tree.current));
    const no::font& font{ no::shared_ui().font_10 };
    std::string text;
    for (const auto& line : wrap_text(font, shown ? shown->text : std::string{}, message_width)) {
        text += (text.empty() ? "" : "\n") + line;
    }
    message.set_text(font, text);
    choice_texts.clear();
    for (const auto& choice : choices) {
        auto view = std::make_unique<no::text_view>(*state, *camera);
        view->set_text(font, choice.text);
        choice_texts.push_back(std::move(view));
    }
    // Keeps one rectangle for each choice, since draw_dialogue uses the same index for choices,
    // rectangles and texts.
    choice_boxes.assign(choices.size(), no::transform2{ 0.0f, 0.0f, choice_width, choice_height });
    layout();
}

void dialogue_box::confirm() {
    // Also covers a node without choices, where selected is 0 and the list is empty.
    if (selected < 0 || selected >= static_cast<int32_t>(choices.size())) {
        return;
    }
    // Copied first, because select_choice can lead back into show, which replaces choices.
    const int32_t chosen{ choices[selected].node_id };
    tree.select_choice(chosen);
    option_listeners.emit(chosen);
}

void dialogue_box::layout() {
    const no::vector2<float> area{ camera->size() };
    box.position = { area.x / 2.0f - width / 2.0f, area.y / 2.0f - height / 2.0f };
    box.scale = { width, height };
    message.placement.position = { box.position.x + 32.0f, box.position.y + 32.0f };
    for (std::size_t i{ 0 }; i < choice_boxes.size(); i++) {
        // The choices are stacked downwards from the lower edge of the box, the first one
        // overlapping it by 2 units.
        choice_boxes[i].position = { box.position.x + 26.0f, box.position.y - 2.0f + height + static_cast<float>(i) * choice_height };
        choice_boxes[i].scale = { choice_width, choice_height };
        if (i < choice_texts.size()) {
            choice_texts[i]->placement.position = { choice_boxes[i].position.x + 6.0f, choice_boxes[i].position.y + 8.0f };
        }
    }
}

int32_t dialogue_box::hovered_choice() const {
    const no::vector2<float> pointer{ camera->mouse_position(state->mouse()) };
    for (std::size_t i{ 0 }; i < choice_boxes.size(); i++) {
        if (choice_boxes[i].contains(pointer)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// The choices lie mostly outside the box rectangle, so they have to be tested separately.
bool dialogue_box::is_hovered() const {
    return box.contains(camera->mouse_position(state->mouse())) || hovered_choice() != -1;
}

void open_dialogue(no::program_state& state, no::ortho_camera& ui_camera, int32_t script_id, const script_player& player) {
    // Closing first removes the old box's listeners before the new box adds its own.
    close_dialogue();
    open_box = std::make_unique<dialogue_box>(state, ui_camera);
    dialogue_box& box{ *open_box };
    box.tree.lend(player);
    box.tree.load(script_id);
    // An id of -1 after loading means there is no script to run, so the box is dropped before any
    // input listener is attached.
    if (box.tree.id == -1) {
        close_dialogue();
        return;
    }
    box.tree.start();
    box.key_listener = state.keyboard().press.listen([&box](const no::key& key) {
        // While the player types in the chat, letters, space and enter must not move or confirm
        // the selection.
        if (is_chat_typing()) {
            return;
        }
        const int code{ static_cast<int>(key) };
        const int choice_count{ static_cast<int>(box.choices.size()) };
        if (key == no::key::enter || key == no::key::space) {
            box.confirm();
        } else if (key == no::key::up || key == no::key::w) {
            // The selection stops at the first and last choice and does not wrap around.
            if (box.selected > 0) {
                box.selected--;
            }
        } else if (key == no::key::down || key == no::key::s) {
            if (box.selected + 1 < choice_count) {
                box.selected++;
            }
        } else if (code >= static_cast<int>(no::key::num_1) && code <= static_cast<int>(no::key::num_9)) {
            // Key 1 picks index 0 and key 3 picks index 2; a digit beyond the number of choices is
            // ignored.
            const int index{ code - static_cast<int>(no::key::num_1) };
            if (index < choice_count) {
                box.selected = index;
                box.confirm();
            }
        }
    });
    box.motion_listener = state.mouse().motion.listen([&box](const no::mouse::move_message&) {
        // Leaving the choices keeps the last selection, so the keyboard carries on from where the
        // mouse stopped.
        if (const int32_t hovered{ box.hovered_choice() }; hovered != -1) {
            box.selected = hovered;
        }
    });
    box.click_listener = state.mouse().release.listen([&box](const no::mouse::button& button) {
        if (button != no::mouse::button::left) {
            return;
        }
        if (const int32_t hovered{ box.hovered_choice() }; hovered != -1) {
            // confirm reads selected, so it is set here in case no motion event came before the
            // click.
            box.selected = hovered;
            box.confirm();
        }
    });
}

void close_dialogue() {
    open_box.reset();
}

void update_dialogue() {
    if (!open_box) {
        return;
    }
    // The box is closed here and not in confirm, which runs inside the box's own listeners and
    // still uses its members after the tree has moved on.
    if (open_box->tree.current == -1) {
        close_dialogue();
        return;
    }
    open_box->layout();
}

void draw_dialogue() {
    if (!open_box) {
        return;
    }
    dialogue_box& box{ *open_box };
    no::ui_resources& ui{ no::shared_ui() };
    ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
    no::bind_texture(ui.sprites_texture);
    no::set_shader_model(box.box);
    box.background.bind();
    box.background.draw();
    box.message.draw(ui.rectangle);
    for (std::size_t i{ 0 }; i < box.choices.size(); i++) {
        const bool highlighted{ static_cast<int32_t>(i) == box.selected };
        ui.color.set(highlighted ? no::vector4<float>{ 1.0f, 0.9f, 0.5f, 1.0f } : no::vector4<float>{ 0.8f, 0.8f, 0.8f, 0.8f });
        // Bound again for each choice, as drawing the text of the previous one may have bound
        // another texture.
        no::bind_texture(ui.sprites_texture);
        no::set_shader_model(box.choice_boxes[i]);
        box.choice_sprite.bind();
        box.choice_sprite.draw();
        box.choice_texts[i]->draw(ui.rectangle);
    }
    // Restores white so that the tint of the last choice does not carry over to whatever is drawn
    // next.
    ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
}

// Null when nothing is open. The pointer goes stale once the dialogue closes, so callers should
// ask again instead of keeping it.
dialogue_box* dialogue() {
    return open_box.get();
}
