#pragma once

// A window of the program's loop on the test's X server, found by its title and driven by xdotool:
// pointer moves and clicks through XTEST, so both the events and the physical button state are what
// a player would produce, and keys through the keyboard. Tests that use it carry the x11 label.

#include "no/loop.hpp"
#include "no/window.hpp"
#include "x11_support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace test {

class empty_state : public no::program_state {
public:
    void update() override {}
    void draw() override {}
};

class driven_window {
public:
    // Opens a window of this size titled by the prefix and the process id, and finds it on the X
    // server. Fails fatally (call it with ASSERT_NO_FATAL_FAILURE) when either does not happen.
    void open(const std::string& title_prefix, int width, int height) {
        title = title_prefix + " " + std::to_string(getpid());
        no::create_state(title, width, height, 1, false, [this] {
            opened = new empty_state();
            return opened;
        });
        ASSERT_NE(opened, nullptr);
        ASSERT_TRUE(opened->window().has_context());
        std::string id;
        x11_support::run("xdotool search --sync --name '^" + title + "$' | head -n 1", &id);
        window_id = id.substr(0, id.find('\n'));
        ASSERT_FALSE(window_id.empty());
        std::string geometry;
        x11_support::run("xdotool getwindowgeometry --shell " + window_id, &geometry);
        ASSERT_NE(geometry.find("X="), std::string::npos) << geometry;
        std::sscanf(geometry.substr(geometry.find("X=")).c_str(), "X=%d\nY=%d", &origin.x, &origin.y);
    }

    // Releases the button a test may have left pressed and ends the window's state.
    void close() {
        if (opened) {
            xdotool("mouseup 1");
            no::stop_all_states();
            opened = nullptr;
        }
    }

    empty_state& state() const {
        return *opened;
    }

    const std::string& x_window() const {
        return window_id;
    }

    void xdotool(const std::string& arguments) const {
        ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
    }

    // Runs step until the condition holds or the limit passes; X events arrive with a delay.
    bool step_until(const std::function<bool()>& condition, const std::function<void()>& step,
                    std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            step();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Moves the pointer to a client pixel and steps until the window sees it there. An absolute
    // move is a pointer warp, which raises none of the raw input events after which SDL re-reads
    // the global pointer state; the relative nudge through XTEST there and back does, as a real
    // device would.
    bool move_to(int x, int y, const std::function<void()>& step, std::chrono::milliseconds limit) const {
        xdotool("mousemove --sync " + std::to_string(origin.x + x) + " " + std::to_string(origin.y + y) +
                " mousemove_relative 1 0 mousemove_relative -- -1 0");
        return step_until([&] { return opened->mouse().position() == no::vector2<int>{ x, y }; }, step, limit);
    }

private:
    std::string title;
    std::string window_id;
    no::vector2<int> origin;
    empty_state* opened{ nullptr };
};

}
