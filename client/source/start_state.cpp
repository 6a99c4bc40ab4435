#include "start_state.hpp"
#include "window.hpp"

start_state::start_state() {
    window().set_clear_color({ 0.1f, 0.1f, 0.1f });
}

void start_state::update() {}

// The loop clears the window before draw; there is nothing to draw on top yet.
void start_state::draw() {}
