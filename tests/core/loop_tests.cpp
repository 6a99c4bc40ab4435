#include "no/audio.hpp"
#include "no/loop.hpp"
#include "no/window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The loop and the registry with windows that have no platform window and a clock the test moves.

namespace {

struct record {
    int updates{ 0 };
    int draws{ 0 };
    int destroyed{ 0 };
};

class counting_state : public no::program_state {
public:
    explicit counting_state(record& counts) : counts{ counts } {}
    ~counting_state() override { counts.destroyed++; }

    void update() override {
        counts.updates++;
        if (on_update) {
            on_update(*this);
        }
    }
    void draw() override { counts.draws++; }

    using no::program_state::draw_only_on_change;

    std::function<void(counting_state&)> on_update;

private:
    record& counts;
};

// Records the loop's calls on the audio endpoint with the number of states destroyed at the time.
class recording_endpoint : public no::audio_endpoint {
public:
    recording_endpoint(std::vector<std::string>& calls, const int& destroyed, bool& deleted)
        : calls{ calls }, destroyed{ destroyed }, deleted{ deleted } {}
    ~recording_endpoint() override { deleted = true; }

    no::audio_player* add_player() override { return nullptr; }
    void stop_all_players() override { calls.push_back("stop all, " + std::to_string(destroyed) + " destroyed"); }
    void clear_players() override { calls.push_back("clear, " + std::to_string(destroyed) + " destroyed"); }
    void remove_player(no::audio_player*) override {}
    bool has_output() const override { return false; }
    no::audio_output_format output_format() const override { return {}; }

private:
    std::vector<std::string>& calls;
    const int& destroyed;
    bool& deleted;
};

class loop : public ::testing::Test {
protected:
    static constexpr int64_t step{ 16666 };

    void SetUp() override {
        no::set_loop_clock([this] { return now; });
        no::frame_counter() = {};
        no::create_state(std::make_unique<no::window>(), [this] { return first = new counting_state(counts); });
        no::start_loop();
    }

    void TearDown() override {
        no::stop_all_states();
        no::set_loop_clock(nullptr);
        no::set_loop_wait(nullptr);
        no::set_frame_cap(0);
    }

    // Runs one iteration and returns the updates and draws it made.
    std::pair<int, int> iterate() {
        const record before{ counts };
        no::run_loop_iteration();
        return { counts.updates - before.updates, counts.draws - before.draws };
    }

    int64_t now{ 0 };
    record counts;
    counting_state* first{ nullptr };
};

}

TEST_F(loop, an_update_is_due_only_after_more_than_one_step) {
    now = step;
    EXPECT_EQ(iterate(), std::make_pair(0, 0));
    now = step + 1;
    EXPECT_EQ(iterate(), std::make_pair(1, 1));
    EXPECT_EQ(iterate(), std::make_pair(0, 0));
}

TEST_F(loop, a_stall_is_caught_up_five_steps_per_iteration_without_dropping_time) {
    // One second is 60 steps of 16666 us with 40 us left over.
    now = 1000000;
    for (int iteration{ 0 }; iteration < 12; iteration++) {
        EXPECT_EQ(iterate(), std::make_pair(5, 1)) << "iteration " << iteration;
    }
    EXPECT_EQ(iterate(), std::make_pair(0, 0));
    EXPECT_EQ(counts.updates, 60);
    now += step - 40;
    EXPECT_EQ(iterate(), std::make_pair(0, 0));
    now += 1;
    EXPECT_EQ(iterate(), std::make_pair(1, 1));
}

TEST_F(loop, fps_is_zero_until_the_first_full_second_then_the_frames_of_that_second) {
    // 16667 us per iteration: one update and one frame each; the 60th frame is at 1000020 us.
    for (int frame{ 1 }; frame < 60; frame++) {
        now += 16667;
        iterate();
        ASSERT_EQ(no::current_fps(), 0) << "frame " << frame;
    }
    now += 16667;
    iterate();
    EXPECT_EQ(no::current_fps(), 60);
    EXPECT_EQ(no::frame_counter().frames_in_window, 0);
    EXPECT_EQ(no::frame_counter().measure_start, now);
}

TEST_F(loop, a_state_stopped_twice_is_destroyed_once_with_its_window) {
    first->on_update = [](counting_state& state) {
        state.stop();
        state.stop();
    };
    now = step + 1;
    EXPECT_EQ(iterate(), std::make_pair(1, 1)); // still drawn in the iteration of its stop
    EXPECT_EQ(counts.destroyed, 1);
    EXPECT_EQ(no::state_count(), 0);
    EXPECT_EQ(no::window_count(), 0);
}

TEST_F(loop, a_successor_survives_a_close_in_the_same_iteration_and_keeps_the_window) {
    record successor_counts;
    counting_state* successor{ nullptr };
    no::window* first_window{ &first->window() };
    first->on_update = [&](counting_state& state) {
        state.change_state([&] { return successor = new counting_state(successor_counts); });
        state.window().close.emit();
    };
    now = step + 1;
    iterate();
    EXPECT_EQ(counts.destroyed, 1);
    ASSERT_NE(successor, nullptr);
    EXPECT_EQ(successor_counts.destroyed, 0);
    EXPECT_EQ(&successor->window(), first_window);
    EXPECT_EQ(no::state_count(), 1);
    EXPECT_EQ(no::window_count(), 1);
    EXPECT_EQ(first_window->close.count(), 1) << "the predecessor's close listener slot is reused";

    // The successor's own close listener stops it, and its window goes with it.
    first_window->close.emit();
    iterate();
    EXPECT_EQ(successor_counts.destroyed, 1);
    EXPECT_EQ(no::state_count(), 0);
    EXPECT_EQ(no::window_count(), 0);
}

TEST_F(loop, audio_goes_on_across_a_change_of_state_and_is_stopped_and_cleared_when_a_state_ends_without_one) {
    record successor_counts;
    counting_state* successor{ nullptr };
    std::vector<std::string> calls;
    bool deleted{ false };
    no::set_audio_endpoint(std::make_unique<recording_endpoint>(calls, successor_counts.destroyed, deleted));
    first->on_update = [&](counting_state& state) {
        state.change_state([&] { return successor = new counting_state(successor_counts); });
    };
    now = step + 1;
    iterate();
    EXPECT_TRUE(calls.empty());

    // Players are stopped before the state goes (its destructor may still touch them) and deleted after.
    ASSERT_NE(successor, nullptr);
    successor->stop();
    iterate();
    EXPECT_EQ(calls, (std::vector<std::string>{ "stop all, 0 destroyed", "clear, 1 destroyed" }));
    EXPECT_FALSE(deleted);
    no::stop_all_states();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(no::audio(), nullptr);
}

// A capped loop waits for each step's deadline and draws at most the cap, while the update steps
// fall at exactly the times of an uncapped loop: one per step, none dropped or doubled.
TEST_F(loop, a_frame_cap_sleeps_until_each_step_and_limits_the_frames_not_the_updates) {
    for (const int cap : { 60, 30, 24 }) {
        SCOPED_TRACE(cap);
        counts = {};
        std::vector<int64_t> update_times;
        std::vector<int64_t> waits;
        no::set_frame_cap(cap);
        no::set_loop_wait([&](int64_t deadline) {
            waits.push_back(deadline - now);
            now = deadline;
        });
        first->on_update = [&](counting_state&) { update_times.push_back(now); };
        while (update_times.size() < 120) {
            no::wait_for_next_step();
            EXPECT_EQ(iterate().first, 1);
        }
        for (std::size_t i{ 1 }; i < update_times.size(); i++) {
            ASSERT_EQ(update_times[i] - update_times[i - 1], step) << i;
        }
        // Two seconds of updates: the frames of two seconds at the cap, give or take the frames at
        // the ends of the schedule.
        EXPECT_NEAR(counts.draws, 2 * cap, 2);
        EXPECT_EQ(std::count_if(waits.begin(), waits.end(), [](int64_t wait) { return wait <= 0 || wait > step + 1; }), 0);
    }
}

// A state that draws only on change is drawn by a capped loop for its first frame and then only
// after its window asked, once per request however many steps pass; the updates go on regardless.
// Without a cap it is drawn after every iteration that updated, like any state.
TEST_F(loop, a_state_that_draws_on_change_is_drawn_under_a_cap_only_when_its_window_asks) {
    first->draw_only_on_change(true);
    no::set_frame_cap(60);
    const auto steps = [&](int count) {
        std::pair<int, int> total;
        for (int i{ 0 }; i < count; i++) {
            now += step + 1;
            const auto made = iterate();
            total.first += made.first;
            total.second += made.second;
        }
        return total;
    };
    EXPECT_EQ(steps(1), std::make_pair(1, 1)) << "the first frame";
    EXPECT_EQ(steps(30), std::make_pair(30, 0)) << "nothing asked";
    first->window().request_redraw();
    EXPECT_EQ(steps(5), std::make_pair(5, 1));

    // A request made while the cap allows no frame waits for the next frame it allows.
    no::set_frame_cap(10);
    for (int settle{ 0 }; settle < 2; settle++) { // a new schedule may allow two frames in a row
        first->window().request_redraw();
        steps(1);
    }
    first->window().request_redraw();
    EXPECT_EQ(steps(1), std::make_pair(1, 0));
    EXPECT_EQ(steps(6), std::make_pair(6, 1));

    // An update that asks is drawn in the same iteration.
    no::set_frame_cap(60);
    steps(2);
    first->on_update = [](counting_state& state) { state.window().request_redraw(); };
    EXPECT_EQ(steps(3), std::make_pair(3, 3));
    first->on_update = nullptr;

    no::set_frame_cap(0);
    EXPECT_EQ(steps(3), std::make_pair(3, 3)) << "uncapped";
}
