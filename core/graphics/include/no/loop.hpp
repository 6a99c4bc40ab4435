#pragma once

// Program states, the registry of windows and states, and the fixed-step program loop.
//
// Every program_state is bound to one window: the window registered last when the state is
// constructed. The loop runs fixed update steps of 1/60 s (at most 5 per iteration; a backlog is
// kept and caught up by later iterations) and draws only after an iteration that updated. In an
// update step each window is polled right before its state's update, so input reaches listeners
// before the update of the same step.
//
// A state may draw only on change: a capped loop then draws it only while its window has a redraw
// request (an event reached the window, or the state asked because what it shows changed), and
// leaves the last frame on screen otherwise. Without a cap every state is drawn after each
// iteration that updated, as before. A new state's window always asks for its first frame.
//
// stop and change_state only queue the request; at the end of the iteration the stop list destroys
// the state (creating the successor of change_state in the same window) and, without a successor,
// its window. Everything here runs on the main thread.

#include "no/event.hpp"
#include "no/platform.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace no {

class window;
class keyboard;
class mouse;
class program_state;
class audio_endpoint;
struct audio_device_request;

using state_factory = std::function<program_state*()>;

constexpr int updates_per_second{ 60 };
constexpr int max_updates_per_frame{ 5 };
constexpr bool redraw_only_after_update{ true };

class program_state {
public:
    program_state();
    program_state(const program_state&) = delete;
    program_state& operator=(const program_state&) = delete;
    virtual ~program_state();

    virtual void update() = 0;
    virtual void draw() = 0;

    // Queues this state for destruction at the end of the current iteration; it is still updated
    // and drawn until then. Requests cannot be withdrawn; a second request is ignored.
    void stop();

    // Like stop, and the factory's state replaces this one in the same window.
    void change_state(const state_factory& make_next_state);

    template<typename State>
    void change_state() {
        change_state([] { return new State(); });
    }

    no::window& window() const;
    no::keyboard& keyboard() const;
    no::mouse& mouse() const;

    bool draws_only_on_change() const { return only_on_change; }

protected:
    // For states whose picture changes only with input or with their own state: they then ask
    // window().request_redraw() whenever something they show changes without an event.
    void draw_only_on_change(bool on) { only_on_change = on; }

private:
    state_factory next_state;
    bool only_on_change{ false };
    int close_listener{ -1 };
    no::window* bound_window{ nullptr };

    friend void process_stop_list();
};

// Creates the window, registers it, then calls the factory (so the new state binds to it). An empty
// factory throws std::bad_function_call.
void create_state(const std::string& title, int width, int height, int samples, bool maximized, const state_factory& make_state);
// Registers a window made by the caller (for example one without a platform window) with a state.
void create_state(std::unique_ptr<no::window> window, const state_factory& make_state);

template<typename State>
void create_state(const std::string& title, int width, int height, int samples, bool maximized) {
    create_state(title, width, height, samples, maximized, [] { return new State(); });
}

// Stops and destroys every state and its window, stops networking and deletes the audio endpoint.
void stop_all_states();

// The program's audio endpoint: the default output device, created by main at start-up. A state
// that ends without a successor stops every player before it is destroyed and deletes them all
// after; stop_all_states deletes the endpoint. Null before start-up and after stop_all_states.
void create_audio_endpoint(const audio_device_request& request);
// Takes an endpoint made by the caller (tests), or none.
void set_audio_endpoint(std::unique_ptr<audio_endpoint> endpoint);
audio_endpoint* audio();

// Destroys the states whose stop was requested; the loop calls this at the end of each iteration.
void process_stop_list();

int state_count();
int window_count();

struct frame_counter_state {
    no::timer timer;                // started during static initialisation
    int64_t measure_start{ 0 };   // microseconds at which the current measuring window began
    int64_t frames_in_window{ 0 };
    int64_t fps{ 0 };             // frames drawn in the last completed one-second window
};

frame_counter_state& frame_counter();
int64_t current_fps();

// Emitted once by main before any window exists; modules register their loaders here during static
// initialisation.
message_event<>& startup_event();

// The loop's clock in microseconds: the frame counter's timer unless replaced (tests drive the loop
// with a clock of their own; an empty function restores the timer).
void set_loop_clock(std::function<int64_t()> clock);

// The frame cap: 0 (the default) runs the loop without pause, for the finest cadence at the cost of
// a whole core. N > 0 makes run_loop sleep until the next update step is due and draw at most N
// frames a second (about one a second while every window is hidden); the update steps are the same
// as without a cap.
void set_frame_cap(int frames_per_second);
int frame_cap();
// How a capped loop waits for a deadline on the loop's clock; by default it sleeps to just before it
// and waits out the rest precisely. Tests that drive the clock replace it (an empty function
// restores the default).
void set_loop_wait(std::function<void(int64_t deadline)> wait);
// Waits until the next update step is due (at once when it already is).
void wait_for_next_step();

// Starts counting update steps from the clock's current time.
void start_loop();
// One loop iteration: due update steps, a draw if any step ran (with a cap, of the states that
// want one), then the stop list.
void run_loop_iteration();
// start_loop, then iterations while any state exists; with a frame cap, each followed by
// wait_for_next_step.
void run_loop();

}

namespace no::platform {

// Starts the program's own executable (executable_path) afresh with this process's arguments, then
// stops all states and ends this process with exit code 0. A failure to start is logged; the process ends either way.
[[noreturn]] void relaunch();

}
