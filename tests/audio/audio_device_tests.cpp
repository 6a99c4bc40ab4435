#include "no/audio.hpp"
#include "no/platform.hpp"
#include "log_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <thread>

#include <unistd.h>

// The SDL endpoint under SDL's disk driver: the endpoint's one output writes what the device would
// play, every player mixed in, to a file (32-bit float frames at the device's rate), which the tests
// measure.

namespace {

using namespace std::chrono_literals;

constexpr int device_frequency{ 48000 };

// Long periods keep the disk driver fed on a busy machine; the behaviour is the same at any period.
const no::audio_device_request disk_request{ device_frequency, 2, 2048 };

no::pcm_source sine(int frequency, int channels, double seconds, std::vector<double> pitches, double amplitude = 0.5) {
    const auto frames = static_cast<std::size_t>(seconds * frequency);
    std::vector<int16_t> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t frame{ 0 }; frame < frames; frame++) {
        for (int channel{ 0 }; channel < channels; channel++) {
            const double t{ static_cast<double>(frame) / frequency };
            // Offset in phase so that no sample is exactly zero, which the measurements take for silence.
            const double value{ amplitude * std::sin(2.0 * 3.14159265358979 * pitches[static_cast<std::size_t>(channel)] * t + 0.3) };
            samples[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)] = static_cast<int16_t>(std::lround(value * 32767.0));
        }
    }
    return { std::move(samples), frequency, channels };
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::vector<float> read_floats(const std::string& path) {
    std::ifstream file{ path, std::ios::binary };
    std::vector<char> bytes{ std::istreambuf_iterator<char>{ file }, {} };
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// One channel of what a player wrote. Silence is exact zeros (SDL writes them while nothing is
// queued or the device is paused), so sound is every sample that is not zero.
struct channel_measure {
    double sound_seconds{ 0.0 };   // samples with sound
    double pitch{ 0.0 };           // zero crossings within the sound
    double rms{ 0.0 };
    double longest_gap{ 0.0 };     // the longest silence between the first and last sound
};

channel_measure measure(const std::vector<float>& frames, int channels, int channel) {
    channel_measure result;
    std::size_t sound{ 0 };
    std::size_t crossings{ 0 };
    std::size_t gap{ 0 };
    std::size_t longest_gap{ 0 };
    double squares{ 0.0 };
    float previous{ 0.0f };
    for (std::size_t i{ static_cast<std::size_t>(channel) }; i < frames.size(); i += static_cast<std::size_t>(channels)) {
        const float value{ frames[i] };
        if (value == 0.0f) {
            gap += sound > 0 ? 1 : 0;
            continue;
        }
        longest_gap = std::max(longest_gap, gap);
        gap = 0;
        if (previous != 0.0f && (value > 0.0f) != (previous > 0.0f)) {
            crossings++;
        }
        previous = value;
        squares += static_cast<double>(value) * value;
        sound++;
    }
    if (sound == 0) {
        return result;
    }
    result.sound_seconds = static_cast<double>(sound) / device_frequency;
    result.pitch = static_cast<double>(crossings) / 2.0 / result.sound_seconds;
    result.rms = std::sqrt(squares / static_cast<double>(sound));
    result.longest_gap = static_cast<double>(longest_gap) / device_frequency;
    return result;
}

class audio_device : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        open();
    }

    void TearDown() override {
        device.reset();
        for (const auto& path : files) {
            std::remove(path.c_str());
        }
    }

    // A new endpoint writing to a file of its own.
    void open() {
        device.reset();
        // Named for the process: ctest runs tests side by side in one working folder.
        files.push_back("audio_test_" + std::to_string(getpid()) + "_" + std::to_string(files.size()) + ".raw");
        setenv("SDL_DISKAUDIOFILE", files.back().c_str(), 1);
        device = no::create_audio_device(disk_request);
        ASSERT_TRUE(device->has_output());
    }

    no::audio_player* add_player() {
        return device->add_player();
    }

    // Closes the endpoint (which completes its file) and reads what it wrote.
    std::vector<float> finish() {
        device.reset();
        return read_floats(files.back());
    }

    std::unique_ptr<no::audio_endpoint> device;
    std::vector<std::string> files;
};

}

TEST_F(audio_device, sources_play_at_their_own_pitch_length_and_channel_layout_whatever_the_device_rate) {
    struct source_case {
        const char* what;
        int frequency;
        int channels;
        std::vector<double> pitches;
        float volume;
    };
    const source_case cases[]{
        { "mono at 22050 Hz on both channels", 22050, 1, { 441.0 }, 1.0f },
        { "stereo at 44100 Hz keeps left and right", 44100, 2, { 300.0, 750.0 }, 1.0f },
        { "stereo at the device's rate, half volume", device_frequency, 2, { 500.0, 500.0 }, 0.5f },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        open();
        const no::pcm_source source{ sine(entry.frequency, entry.channels, 0.6, entry.pitches) };
        no::audio_player* player{ add_player() };
        ASSERT_EQ(device->output_format().frequency, device_frequency);
        ASSERT_EQ(device->output_format().channels, 2);
        player->set_volume(entry.volume);
        player->play(source);
        EXPECT_TRUE(player->is_playing());
        ASSERT_TRUE(wait_until([&] { return !player->is_playing(); }));
        const std::vector<float> frames{ finish() };
        for (int channel{ 0 }; channel < 2; channel++) {
            const channel_measure heard{ measure(frames, 2, channel) };
            const double pitch{ entry.pitches[static_cast<std::size_t>(std::min(channel, entry.channels - 1))] };
            EXPECT_NEAR(heard.sound_seconds, 0.6, 0.012) << "channel " << channel;
            // 2%: a late wake-up of the thread on a busy machine leaves a gap, and a gap can add a
            // crossing; a source played at the device's rate instead would be off by 8% or more.
            EXPECT_NEAR(heard.pitch, pitch, pitch * 0.02) << "channel " << channel;
            EXPECT_NEAR(heard.rms, 0.5 * entry.volume / std::sqrt(2.0), 0.02 * entry.volume) << "channel " << channel;
        }
    }
}

TEST_F(audio_device, pause_writes_silence_and_resume_goes_on_where_it_stopped) {
    const no::pcm_source source{ sine(device_frequency, 2, 1.0, { 400.0, 400.0 }) };
    no::audio_player* player{ add_player() };
    player->play(source);
    std::this_thread::sleep_for(300ms);
    player->pause();
    EXPECT_TRUE(player->is_paused());
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(player->is_playing());
    player->resume();
    EXPECT_FALSE(player->is_paused());
    ASSERT_TRUE(wait_until([&] { return !player->is_playing(); }));
    const channel_measure heard{ measure(finish(), 2, 0) };
    // Nothing was lost or played twice around the pause.
    EXPECT_NEAR(heard.sound_seconds, 1.0, 0.012);
    EXPECT_NEAR(heard.pitch, 400.0, 8.0);
    EXPECT_GT(heard.longest_gap, 0.3);
}

TEST_F(audio_device, stop_from_another_thread_ends_the_stream_and_the_player_plays_again) {
    const no::pcm_source source{ sine(device_frequency, 2, 0.2, { 400.0, 400.0 }) };
    no::audio_player* player{ add_player() };
    player->play(source, true);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(player->is_playing()) << "a looping stream goes on past its end";
    std::thread stopper{ [player] { player->stop(); } };
    stopper.join();
    EXPECT_FALSE(player->is_playing());
    player->play(source);
    EXPECT_TRUE(player->is_playing());
    ASSERT_TRUE(wait_until([&] { return !player->is_playing(); }));
}

TEST_F(audio_device, clear_players_while_they_play_and_stop_all_players) {
    const no::pcm_source source{ sine(22050, 1, 0.5, { 300.0 }) };
    std::vector<no::audio_player*> players{ add_player(), add_player(), add_player() };
    for (auto player : players) {
        player->play(source, true);
    }
    std::this_thread::sleep_for(100ms);
    device->stop_all_players();
    for (auto player : players) {
        EXPECT_FALSE(player->is_playing());
        player->play(source, true);
    }
    std::this_thread::sleep_for(100ms);
    test::log_capture log;
    device->clear_players();
    EXPECT_EQ(log.find(no::debug::message_type::message, "Clearing all audio players").size(), 1u);
    // The endpoint goes on working.
    no::audio_player* again{ add_player() };
    again->play(source);
    EXPECT_TRUE(again->is_playing());
    ASSERT_TRUE(wait_until([&] { return !again->is_playing(); }));
}

TEST_F(audio_device, twenty_players_at_once_are_all_heard_in_the_one_output) {
    // A steady level instead of a tone: the players start a few milliseconds apart, and steady
    // levels add up whatever their phase. Twenty is more than SDL opens outputs in one process.
    constexpr int player_count{ 20 };
    constexpr float level{ 0.25f };
    // Mono at the device's rate: copied onto both channels without a converter.
    const no::pcm_source source{ std::vector<int16_t>(static_cast<std::size_t>(device_frequency),
                                                      static_cast<int16_t>(std::lround(level * 32767.0f))),
                                 device_frequency, 1 };
    std::vector<no::audio_player*> players;
    for (int i{ 0 }; i < player_count; i++) {
        players.push_back(add_player());
        players.back()->set_volume(1.0f / player_count);
    }
    for (auto player : players) {
        player->play(source);
    }
    ASSERT_TRUE(wait_until([&] { return std::none_of(players.begin(), players.end(), [](auto p) { return p->is_playing(); }); }));
    const std::vector<float> frames{ finish() };
    const auto all_mixed = static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(), [&](float v) { return std::abs(v - level) < 1e-3f; }));
    const float loudest{ frames.empty() ? 0.0f : *std::max_element(frames.begin(), frames.end()) };
    EXPECT_NEAR(loudest, level, 1e-3f);
    // One second of every player together, less their staggered starts.
    EXPECT_GT(static_cast<double>(all_mixed) / 2.0 / device_frequency, 0.7);
}

TEST_F(audio_device, a_source_of_one_sample_is_reported_empty_and_not_played) {
    test::log_capture log;
    const no::pcm_source source{ { 100 }, device_frequency, 2 };
    no::audio_player* player{ add_player() };
    player->play(source);
    ASSERT_TRUE(wait_until([&] { return !player->is_playing(); }));
    EXPECT_EQ(log.find(no::debug::message_type::warning, "Audio source is empty.").size(), 1u);
}

TEST(audio_without_device, the_endpoint_warns_once_and_its_players_play_nothing) {
    struct setup {
        const char* what;
        const char* driver;
        const char* file;
    };
    const setup cases[]{
        { "no audio driver", "no_such_driver", "" },
        { "a device that does not open", "disk", "no_such_folder/output.raw" },
    };
    const no::pcm_source source{ sine(22050, 1, 0.5, { 300.0 }) };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        setenv("SDL_AUDIODRIVER", entry.driver, 1);
        setenv("SDL_DISKAUDIOFILE", entry.file, 1);
        test::log_capture log;
        auto device = no::create_audio_device(disk_request);
        for (int i{ 0 }; i < 3; i++) {
            no::audio_player* player{ device->add_player() };
            player->play(source);
            EXPECT_FALSE(player->is_playing());
            player->pause();
            player->resume();
            player->stop();
        }
        EXPECT_FALSE(device->has_output());
        device->clear_players();
        const auto entries = log.entries();
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.type == no::debug::message_type::warning; }), 1);
    }
}
