/*
 * Checks how message_event hands out listener ids and whom an emit reaches. Listeners append to a
 * shared list of calls, so one comparison covers both who was called and in which order. The
 * second test changes the listeners from inside a running emit, where slot reuse and the starting
 * set of listeners meet.
 */
#include "no/event.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(message_event, ids_are_slots_and_the_lowest_empty_slot_is_reused) {
    no::message_event<int> event;
    std::vector<int> calls;
    // A call is recorded as id * 100 + value, so 207 means that listener 2 received 7.
    const auto listener = [&](int id) { return [&calls, id](const int& value) { calls.push_back(id * 100 + value); }; };
    EXPECT_EQ(event.listen(listener(0)), 0);
    EXPECT_EQ(event.listen(listener(1)), 1);
    EXPECT_EQ(event.listen(listener(2)), 2);
    EXPECT_EQ(event.listen(nullptr), -1);

    event.ignore(1);
    // Ids outside the slots are ignored, and a freed slot still counts, so count() stays 3.
    event.ignore(-1);
    event.ignore(event.count());
    EXPECT_EQ(event.count(), 3);
    event.emit(7);
    EXPECT_EQ(calls, (std::vector<int>{ 7, 207 }));

    EXPECT_EQ(event.listen(listener(3)), 1);
    EXPECT_EQ(event.listen(listener(4)), 3);
    calls.clear();
    event.emit(1);
    // Calls follow the slots, not the order of listening: listener 3 sits in slot 1 and runs
    // before listener 2.
    EXPECT_EQ(calls, (std::vector<int>{ 1, 301, 201, 401 }));
}

TEST(message_event, an_emit_reaches_only_the_listeners_present_when_it_began) {
    no::message_event<int> event;
    std::vector<std::string> calls;
    int doomed{ -1 };
    const auto record = [&](std::string name) { return [&calls, name](const int&) { calls.push_back(name); }; };
    event.listen([&](const int& value) {
        calls.push_back("opener");
        if (value == 1) {
            event.ignore(doomed);                 // frees slot 2, which the next listen takes
            event.listen(record("in freed slot")); // slot 2, after this one
            event.listen(record("appended"));      // slot 3
        }
    });
    event.listen(record("second"));
    doomed = event.listen(record("doomed"));

    // Slot 2 is refilled before this emit gets to it, yet neither its old nor its new listener is
    // called.
    event.emit(1);
    EXPECT_EQ(calls, (std::vector<std::string>{ "opener", "second" }));
    calls.clear();
    event.emit(2);
    EXPECT_EQ(calls, (std::vector<std::string>{ "opener", "second", "in freed slot", "appended" }));

    // An emit inside an emit sees the listeners present when the inner one began.
    no::message_event<int> nested;
    calls.clear();
    nested.listen([&](const int& depth) {
        calls.push_back("outer " + std::to_string(depth));
        if (depth == 0) {
            nested.listen(record("late"));
            nested.emit(1);
        }
    });
    // The inner emit calls "late"; the outer one began with a single listener and ends without it.
    nested.emit(0);
    EXPECT_EQ(calls, (std::vector<std::string>{ "outer 0", "outer 1", "late" }));
}
