#include "no/event.hpp"

#include <gtest/gtest.h>

#include <vector>

TEST(message_event, ids_are_slots_and_the_lowest_empty_slot_is_reused) {
    no::message_event<int> event;
    std::vector<int> calls;
    const auto listener = [&](int id) { return [&calls, id](const int& value) { calls.push_back(id * 100 + value); }; };
    EXPECT_EQ(event.listen(listener(0)), 0);
    EXPECT_EQ(event.listen(listener(1)), 1);
    EXPECT_EQ(event.listen(listener(2)), 2);
    EXPECT_EQ(event.listen(nullptr), -1);

    event.ignore(1);
    event.ignore(-1);
    event.ignore(event.count());
    EXPECT_EQ(event.count(), 3);
    event.emit(7);
    EXPECT_EQ(calls, (std::vector<int>{ 7, 207 }));

    EXPECT_EQ(event.listen(listener(3)), 1);
    EXPECT_EQ(event.listen(listener(4)), 3);
    calls.clear();
    event.emit(1);
    EXPECT_EQ(calls, (std::vector<int>{ 1, 301, 201, 401 }));
}
