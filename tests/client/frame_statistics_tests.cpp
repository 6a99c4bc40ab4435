#include "client/frame_statistics.hpp"

#include <gtest/gtest.h>

// Even counts take the mean of the two middle values; the share is the median of the frames' own
// shares, not the ratio of the medians (here 10% against 5.5 / 100).
TEST(frame_statistics, the_line_holds_the_medians_of_the_parts_and_of_the_interface_share) {
    using frame = std::array<double, frame_statistics::part_count>;
    const std::vector<frame> frames{ { 1.0, 89.0, 10.0 }, { 3.0, 6.0, 1.0 }, { 2.0, 98.0, 0.0 }, { 4.0, 46.0, 50.0 } };
    EXPECT_EQ(frame_statistics::summary(frames),
              "Frame statistics over 4 frames (medians): pick 2.50 ms, world 67.50 ms, interface 5.50 ms, frame 100.00 ms; "
              "the interface is 10.0% of the frame");
}

TEST(frame_statistics, a_line_comes_once_every_frames_per_line_frames) {
    frame_statistics statistics;
    int lines{ 0 };
    for (int i{ 0 }; i < 2 * frame_statistics::frames_per_line; i++) {
        statistics.start_frame();
        statistics.close(frame_statistics::pick);
        statistics.close(frame_statistics::world);
        statistics.close(frame_statistics::interface);
        if (const auto line = statistics.end_frame()) {
            lines++;
            EXPECT_EQ(i % frame_statistics::frames_per_line, frame_statistics::frames_per_line - 1);
            EXPECT_NE(line->find("over " + std::to_string(frame_statistics::frames_per_line) + " frames"), std::string::npos) << *line;
        }
    }
    EXPECT_EQ(lines, 2);
}
