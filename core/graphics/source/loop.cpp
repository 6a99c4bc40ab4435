#include "no/loop.hpp"
#include "no/audio.hpp"
#include "no/debug.hpp"
#include "no/socket.hpp"
#include "no/window.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <spawn.h>
#include <thread>
#include <vector>

extern char** environ;

// [Sections]
//   Registry        states, windows and the stop list
//   program_state   binding, stop, change_state, destruction
//   Frame counter   the timer started before main, frames per second
//   Loop            fixed update steps and draws, the optional frame cap
//   relaunch

namespace no {

// ---- Registry ---------------------------------------------------------------------------------

namespace {

// The state at position i was created for the window at position i; a successor created by
// change_state is appended at the end and keeps its predecessor's window, so states find their
// window through the pointer stored at construction, not by position.
struct registry {
    std::vector<program_state*> states;
    std::vector<std::unique_ptr<no::window>> windows;
    std::vector<program_state*> stop_list;
    std::unique_ptr<audio_endpoint> audio;
};

registry& states_registry() {
    static registry instance;
    return instance;
}

void delete_window(no::window* window) {
    auto& windows = states_registry().windows;
    const auto found = std::find_if(windows.begin(), windows.end(), [window](const auto& owned) { return owned.get() == window; });
    if (found != windows.end()) {
        windows.erase(found);
    }
}

}

void create_state(const std::string& title, int width, int height, int samples, bool maximized, const state_factory& make_state) {
    create_state(std::make_unique<no::window>(title, width, height, samples, maximized), make_state);
}

void create_state(std::unique_ptr<no::window> window, const state_factory& make_state) {
    auto& registry = states_registry();
    registry.windows.push_back(std::move(window));
    // Calling an empty factory throws std::bad_function_call, as intended for this programming error.
    program_state* state{ make_state() };
    ASSERT(state != nullptr);
    registry.states.push_back(state);
}

void stop_all_states() {
    auto& registry = states_registry();
    for (auto state : registry.states) {
        registry.stop_list.push_back(state);
    }
    process_stop_list();
    no::stop_network();
    registry.audio.reset();
}

void process_stop_list() {
    auto& registry = states_registry();
    // Entries added while the list is processed (by a destructor or a successor's constructor)
    // stay for the next iteration instead of being lost.
    const std::size_t count{ registry.stop_list.size() };
    for (std::size_t i{ 0 }; i < count; i++) {
        program_state* state{ registry.stop_list[i] };
        auto& states = registry.states;
        if (std::find(states.begin(), states.end(), state) == states.end()) {
            continue; // a second request for a state that is already gone
        }
        const bool replaced{ static_cast<bool>(state->next_state) };
        no::window* window{ state->bound_window };
        // A state replaced by its successor keeps its window and its sounds; one that ends
        // without a successor silences every player before it goes and forgets them after.
        if (!replaced && registry.audio) {
            registry.audio->stop_all_players();
        }
        // The destructor appends the successor, if any, to states.
        delete state;
        states.erase(std::find(states.begin(), states.end(), state));
        if (!replaced) {
            delete_window(window);
            if (registry.audio) {
                registry.audio->clear_players();
            }
        }
    }
    registry.stop_list.erase(registry.stop_list.begin(), registry.stop_list.begin() + static_cast<std::ptrdiff_t>(count));
}

void create_audio_endpoint(const audio_device_request& request) {
    states_registry().audio = create_audio_device(request);
}

void set_audio_endpoint(std::unique_ptr<audio_endpoint> endpoint) {
    states_registry().audio = std::move(endpoint);
}

audio_endpoint* audio() {
    return states_registry().audio.get();
}

int state_count() {
    return static_cast<int>(states_registry().states.size());
}

int window_count() {
    return static_cast<int>(states_registry().windows.size());
}

// ---- program_state ----------------------------------------------------------------------------

program_state::program_state() {
    auto& windows = states_registry().windows;
    ASSERT(!windows.empty());
    bound_window = windows.back().get();
    bound_window->request_redraw();
    close_listener = bound_window->close.listen([this] { stop(); });
}

program_state::~program_state() {
    bound_window->close.ignore(close_listener);
    if (next_state) {
        const state_factory make_successor{ std::move(next_state) };
        next_state = nullptr;
        program_state* successor{ make_successor() };
        ASSERT(successor != nullptr);
        states_registry().states.push_back(successor);
    }
}

void program_state::stop() {
    states_registry().stop_list.push_back(this);
}

void program_state::change_state(const state_factory& make_next_state) {
    next_state = make_next_state;
    stop();
}

no::window& program_state::window() const {
    return *bound_window;
}

no::keyboard& program_state::keyboard() const {
    return bound_window->keyboard;
}

no::mouse& program_state::mouse() const {
    return bound_window->mouse;
}

// ---- Frame counter ----------------------------------------------------------------------------

frame_counter_state& frame_counter() {
    static frame_counter_state counter{ [] {
        frame_counter_state started;
        started.timer.start();
        return started;
    }() };
    return counter;
}

namespace {

// Starts the frame timer during static initialisation, before main.
[[maybe_unused]] const bool frame_timer_started{ (frame_counter(), true) };

}

int64_t current_fps() {
    return frame_counter().fps;
}

message_event<>& startup_event() {
    static message_event<> event;
    return event;
}

// ---- Loop -------------------------------------------------------------------------------------

namespace {

struct loop_state {
    std::function<int64_t()> clock;
    std::function<void(int64_t)> wait;
    int64_t last_update{ 0 };
    int frame_cap{ 0 };
    // With a cap: when the next frame may be drawn.
    int64_t next_frame{ 0 };
};

loop_state& loop() {
    static loop_state instance;
    return instance;
}

int64_t clock_now() {
    const auto& clock = loop().clock;
    return clock ? clock() : frame_counter().timer.microseconds();
}

void count_frame() {
    auto& counter = frame_counter();
    const int64_t now{ clock_now() };
    counter.frames_in_window++;
    if (now - counter.measure_start >= 1000000) {
        counter.fps = counter.frames_in_window;
        counter.frames_in_window = 0;
        counter.measure_start = now;
    }
}

// Whether a capped loop may draw now; moves the next frame's time on when it may. Frames follow a
// schedule of their own, so a cap that does not divide the update rate is still met on average. A
// loop whose windows are all hidden or minimized draws once a second.
bool take_frame(int64_t now) {
    auto& state = loop();
    if (state.frame_cap <= 0) {
        return true;
    }
    bool visible{ false };
    for (const auto& window : states_registry().windows) {
        visible = visible || window->is_visible();
    }
    const int64_t interval{ visible ? 1000000 / state.frame_cap : 1000000 };
    if (now < state.next_frame) {
        return false;
    }
    // After a long pause (hidden, stalled) the schedule starts afresh instead of catching up.
    state.next_frame = std::max(state.next_frame + interval, now - interval / 2);
    return true;
}

// Sleeps to just before the deadline, then waits out the rest on the clock: the sleep's own
// lateness never delays an update step.
void sleep_until(int64_t deadline) {
    constexpr int64_t precise_part{ 500 };
    const int64_t remaining{ deadline - clock_now() };
    if (remaining > precise_part) {
        std::this_thread::sleep_for(std::chrono::microseconds{ remaining - precise_part });
    }
    while (clock_now() < deadline) {
        std::this_thread::yield();
    }
}

}

void set_loop_clock(std::function<int64_t()> clock) {
    loop().clock = std::move(clock);
}

void set_loop_wait(std::function<void(int64_t)> wait) {
    loop().wait = std::move(wait);
}

void set_frame_cap(int frames_per_second) {
    loop().frame_cap = std::max(frames_per_second, 0);
    loop().next_frame = 0;
}

int frame_cap() {
    return loop().frame_cap;
}

void start_loop() {
    loop().last_update = clock_now();
}

void wait_for_next_step() {
    constexpr int64_t step{ 1000000 / updates_per_second };
    // An update runs once more than a step has passed.
    const int64_t deadline{ loop().last_update + step + 1 };
    if (clock_now() >= deadline) {
        return;
    }
    if (loop().wait) {
        loop().wait(deadline);
    } else {
        sleep_until(deadline);
    }
}

void run_loop_iteration() {
    constexpr int64_t step{ 1000000 / updates_per_second };
    auto& registry = states_registry();
    auto& last_update = loop().last_update;
    // One reading of the clock for the whole iteration; a capped iteration leaves the backlog for
    // the following ones, so no simulated time is dropped.
    const int64_t now{ clock_now() };
    int updates{ 0 };
    bool updated{ false };
    while (now - last_update > step && updates < max_updates_per_frame) {
        // States created during the pass wait for the next step; stop_all_states from an update
        // empties the list at once.
        const std::size_t count{ registry.states.size() };
        for (std::size_t i{ 0 }; i < count && i < registry.states.size(); i++) {
            program_state* state{ registry.states[i] };
            state->window().poll();
            state->update();
        }
        last_update += step;
        updates++;
        updated = true;
    }
    // With a cap, a state that draws only on change keeps its last frame until its window asks
    // for a new one; the request waits for a frame the cap allows.
    const auto wants_frame = [capped = loop().frame_cap > 0](const program_state& state) {
        return !capped || !state.draws_only_on_change() || state.window().redraw_requested();
    };
    const bool any_wanted{ std::any_of(registry.states.begin(), registry.states.end(), [&](const program_state* state) { return wants_frame(*state); }) };
    if ((updated || !redraw_only_after_update) && any_wanted && take_frame(now)) {
        for (std::size_t i{ 0 }; i < registry.states.size(); i++) {
            program_state* state{ registry.states[i] };
            if (!wants_frame(*state)) {
                continue;
            }
            state->window().take_redraw_request();
            state->window().clear();
            state->draw();
            state->window().swap();
        }
        count_frame();
    }
    process_stop_list();
}

void run_loop() {
    start_loop();
    while (!states_registry().states.empty()) {
        run_loop_iteration();
        if (loop().frame_cap > 0 && !states_registry().states.empty()) {
            wait_for_next_step();
        }
    }
}

}

// ---- relaunch ---------------------------------------------------------------------------------

namespace no::platform {

void relaunch() {
    // The executable's path as it was at the start (an update has since put a new file there), with
    // the arguments this process was given, so settings on the command line survive the restart.
    auto stored = arguments();
    std::string path{ executable_path() };
    std::vector<char*> spawn_arguments{ path.data() };
    for (std::size_t i{ 1 }; i < stored.size(); i++) {
        spawn_arguments.push_back(stored[i].data());
    }
    spawn_arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Nothing of this process is handed on, apart from the standard streams.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child{ 0 };
    const int error{ posix_spawn(&child, path.c_str(), &actions, nullptr, spawn_arguments.data(), environ) };
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        WARNING("Failed to start " << path << ". Error: " << error << " (" << std::strerror(error) << ")");
    }
    stop_all_states();
    std::exit(0);
}

}
