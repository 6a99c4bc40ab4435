#pragma once

// Where the game screen's frame goes, for measuring (BRAKMOR_FRAME_STATISTICS=1): the draw is cut
// into the pick pass, the world (clear, world pass, tile outlines) and the interface (HUD, panels,
// minimap, read-outs, damage numbers, chat, dialogue, menu). The game state makes the GPU finish
// each part before it closes it, so a part's time is its whole cost; every frames_per_line frames
// one line with the medians goes to the log. Without the variable nothing is timed.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

class frame_statistics {
public:
    enum part { pick, world, interface, part_count };
    static constexpr int frames_per_line{ 60 };

    void start_frame() {
        times = {};
        last = std::chrono::steady_clock::now();
    }

    // Closes the part that began at the previous mark.
    void close(part which) {
        const auto now = std::chrono::steady_clock::now();
        times[which] += std::chrono::duration<double, std::milli>(now - last).count();
        last = now;
    }

    // The summary line once frames_per_line frames have ended since the last one.
    std::optional<std::string> end_frame() {
        frames.push_back(times);
        if (static_cast<int>(frames.size()) < frames_per_line) {
            return std::nullopt;
        }
        std::string line{ summary(frames) };
        frames.clear();
        return line;
    }

    // "Frame statistics over N frames (medians): pick P ms, world W ms, interface I ms, frame F ms;
    // the interface is S% of the frame", where F is the median of the frames' sums and S the median
    // of the frames' interface shares.
    static std::string summary(const std::vector<std::array<double, part_count>>& frames) {
        std::array<std::vector<double>, part_count> parts;
        std::vector<double> totals;
        std::vector<double> shares;
        for (const auto& frame : frames) {
            double total{ 0.0 };
            for (int i{ 0 }; i < part_count; i++) {
                parts[i].push_back(frame[i]);
                total += frame[i];
            }
            totals.push_back(total);
            shares.push_back(total > 0.0 ? 100.0 * frame[interface] / total : 0.0);
        }
        char line[256];
        std::snprintf(line, sizeof(line),
                      "Frame statistics over %zu frames (medians): pick %.2f ms, world %.2f ms, interface %.2f ms, frame %.2f ms; "
                      "the interface is %.1f%% of the frame",
                      frames.size(), median(parts[pick]), median(parts[world]), median(parts[interface]), median(totals), median(shares));
        return line;
    }

private:
    static double median(std::vector<double> values) {
        if (values.empty()) {
            return 0.0;
        }
        const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        if (values.size() % 2 == 1) {
            return *middle;
        }
        return (*middle + *std::max_element(values.begin(), middle)) / 2.0;
    }

    std::array<double, part_count> times{};
    std::chrono::steady_clock::time_point last;
    std::vector<std::array<double, part_count>> frames;
};
