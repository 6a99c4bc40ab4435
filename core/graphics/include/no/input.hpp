#pragma once

// Keyboard and mouse of a window. Every no::window owns one of each; their events fire only inside
// the window's poll, i.e. inside an update step, before the state's update runs. Within one poll a
// key that produces a character fires repeated_press, press (first time only), then input.

#include "no/event.hpp"
#include "no/vector.hpp"

namespace no {

class window;

// Key codes carry the numeric values of the Windows virtual-key codes, whatever the platform:
// digits 48-57 and letters 65-90 are their ASCII codes, Enter 13, Backspace 8, Escape 27, ...
enum class key : int {
    unknown = 0,
    backspace = 8,
    tab = 9,
    enter = 13,
    shift = 16,
    control = 17,
    alt = 18,
    pause = 19,
    caps_lock = 20,
    escape = 27,
    space = 32,
    page_up = 33,
    page_down = 34,
    end = 35,
    home = 36,
    left = 37,
    up = 38,
    right = 39,
    down = 40,
    print_screen = 44,
    insert = 45,
    del = 46,
    num_0 = 48, num_1, num_2, num_3, num_4, num_5, num_6, num_7, num_8, num_9,
    a = 65, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z,
    left_system = 91,
    right_system = 92,
    menu = 93,
    numpad_0 = 96, numpad_1, numpad_2, numpad_3, numpad_4, numpad_5, numpad_6, numpad_7, numpad_8, numpad_9,
    multiply = 106,
    add = 107,
    subtract = 109,
    decimal = 110,
    divide = 111,
    f1 = 112, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    num_lock = 144,
    scroll_lock = 145,
    semicolon = 186,
    equals = 187,
    comma = 188,
    minus = 189,
    period = 190,
    slash = 191,
    grave = 192,
    left_bracket = 219,
    backslash = 220,
    right_bracket = 221,
    apostrophe = 222,
};

class keyboard {
public:
    // Keys 0 to 189 are tracked by is_key_down; higher codes fire their events but are not tracked.
    static constexpr int tracked_keys{ 190 };

    message_event<key> press;          // once per key-down, not for auto-repeat
    message_event<key> repeated_press; // every key-down, auto-repeat included
    message_event<key> release;
    message_event<unsigned int> input; // character codes, including 8, 9, 13 and 27

    keyboard();
    keyboard(const keyboard&) = delete;
    keyboard& operator=(const keyboard&) = delete;

    bool is_key_down(key key) const;

private:
    bool down[tracked_keys]{};
};

class mouse {
public:
    enum class button { none = 0, left = 1, middle = 2, right = 3 };

    // Cursor kinds for set_cursor.
    static constexpr int arrow_cursor{ 0 };
    static constexpr int hand_cursor{ 1 };

    // One pointer movement in client coordinates: the change since the last reported position and
    // the new position.
    struct move_message {
        int relative_x{ 0 };
        int relative_y{ 0 };
        int x{ 0 };
        int y{ 0 };
    };

    message_event<move_message> motion;
    message_event<button> press;
    message_event<button> release;
    message_event<button> double_click; // fired instead of press for the second click of a double click
    message_event<int> scroll;          // whole wheel notches, positive away from the user
    message_event<> cursor;             // asks its listeners to call set_cursor for the pointer position

    no::window* window{ nullptr };

    explicit mouse(no::window* owner);
    mouse(const mouse&) = delete;
    mouse& operator=(const mouse&) = delete;

    // The physical button state as the window's last poll (once per step) read it, whether or not
    // its events were processed. Every query of a step answers from that one reading.
    bool is_button_down(button button) const;

    // The pointer position as the window's last poll read it, in the client coordinates of the
    // window.
    vector2<int> position() const;
    int x() const;
    int y() const;

    void set_cursor(int kind);
};

}
