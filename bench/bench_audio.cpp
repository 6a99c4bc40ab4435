// The audio players' cost and latency, next to SDL's own queue fed directly (no player) in the
// same run.
//
//   CPU: 1 and 16 players stream looping sources for some seconds under SDL's disk driver writing
//   to /dev/null; the players' streaming threads' CPU time (from /proc/self/task/*/schedstat) in
//   percent of one core, next to the CPU of SDL's device thread (which mixes the players), and of
//   one device fed straight from SDL_QueueAudio with no player.
//   Latency: from play to the first non-silent sample the disk driver writes, next to the same
//   for a tone queued with SDL_QueueAudio on a running device; in milliseconds and device periods.
//
// Usage: bench_audio [seconds per CPU run (default 4)] [device period in frames (default: the game's)]

#include "no/audio.hpp"
#include "no/debug.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int frequency{ 48000 };
// The game's device period, or the second argument.
int period_frames{ no::audio_device_request{}.period_frames };
no::audio_device_request request{ frequency, 2, period_frames };

double period_ms() {
    return 1000.0 * period_frames / frequency;
}

no::pcm_source tone(int source_frequency, double seconds) {
    std::vector<int16_t> samples(static_cast<std::size_t>(seconds * source_frequency));
    for (std::size_t i{ 0 }; i < samples.size(); i++) {
        samples[i] = static_cast<int16_t>(12000.0 * std::sin(2.0 * 3.14159265 * 440.0 * static_cast<double>(i) / source_frequency + 0.3));
    }
    return { std::move(samples), source_frequency, 1 };
}

// CPU nanoseconds of this process's threads, split into SDL's audio threads and the others
// (the main thread excluded).
struct thread_times {
    int64_t sdl{ 0 };
    int64_t others{ 0 };
};

thread_times read_thread_times() {
    thread_times times;
    const std::string self{ std::to_string(getpid()) };
    DIR* tasks{ opendir("/proc/self/task") };
    if (!tasks) {
        return times;
    }
    while (dirent* entry{ readdir(tasks) }) {
        const std::string tid{ entry->d_name };
        if (tid == "." || tid == ".." || tid == self) {
            continue;
        }
        std::ifstream comm{ "/proc/self/task/" + tid + "/comm" };
        std::ifstream schedstat{ "/proc/self/task/" + tid + "/schedstat" };
        std::string name;
        int64_t run_ns{ 0 };
        std::getline(comm, name);
        schedstat >> run_ns;
        (name.rfind("SDLAudio", 0) == 0 ? times.sdl : times.others) += run_ns;
    }
    closedir(tasks);
    return times;
}

// Threads that end during the run take their time with them, so every run keeps its threads alive
// until the second reading.
struct cpu_result {
    double players_percent{ 0.0 };
    double sdl_percent{ 0.0 };
};

cpu_result measure(double seconds, const std::function<void()>& start) {
    start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // threads settle
    const thread_times before{ read_thread_times() };
    const auto began = clock_type::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const thread_times after{ read_thread_times() };
    const double elapsed_ns{ std::chrono::duration<double, std::nano>(clock_type::now() - began).count() };
    return { 100.0 * static_cast<double>(after.others - before.others) / elapsed_ns, 100.0 * static_cast<double>(after.sdl - before.sdl) / elapsed_ns };
}

void discard_output() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
}

cpu_result players_cpu(int players, double seconds, const no::pcm_source& source) {
    discard_output();
    auto device = no::create_audio_device(request);
    int playing{ 0 };
    cpu_result result{ measure(seconds, [&] {
        for (int i{ 0 }; i < players; i++) {
            no::audio_player* player{ device->add_player() };
            player->play(source, true);
            playing += player->is_playing() ? 1 : 0;
        }
    }) };
    if (playing != players) {
        std::printf("(only %d of %d players could play)\n", playing, players);
    }
    device.reset();
    return result;
}

cpu_result sdl_queue_cpu(int devices, double seconds) {
    discard_output();
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    std::vector<SDL_AudioDeviceID> opened;
    const std::vector<float> silence(static_cast<std::size_t>(frequency * 2 * (seconds + 2)), 0.01f);
    cpu_result result{ measure(seconds, [&] {
        for (int i{ 0 }; i < devices; i++) {
            SDL_AudioSpec desired{};
            desired.freq = frequency;
            desired.format = AUDIO_F32SYS;
            desired.channels = 2;
            desired.samples = period_frames;
            const SDL_AudioDeviceID id{ SDL_OpenAudioDevice(nullptr, 0, &desired, nullptr, 0) };
            SDL_QueueAudio(id, silence.data(), static_cast<Uint32>(silence.size() * sizeof(float)));
            SDL_PauseAudioDevice(id, 0);
            opened.push_back(id);
        }
    }) };
    for (const auto id : opened) {
        SDL_CloseAudioDevice(id);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return result;
}

// Waits for the first non-zero float the disk driver appends to the file after offset; the
// time it was seen, or a time point far in the future after two seconds.
clock_type::time_point first_sound(int file, off_t& offset) {
    const auto limit = clock_type::now() + std::chrono::seconds(2);
    std::vector<float> chunk(4096);
    while (clock_type::now() < limit) {
        const ssize_t got{ pread(file, chunk.data(), chunk.size() * sizeof(float), offset) };
        if (got > 0) {
            const std::size_t count{ static_cast<std::size_t>(got) / sizeof(float) };
            offset += static_cast<off_t>(count * sizeof(float));
            if (std::any_of(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count), [](float value) { return value != 0.0f; })) {
                return clock_type::now();
            }
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    return clock_type::time_point::max();
}

// Milliseconds to the first sound over several plays, as median and worst.
struct latency_result {
    double median{ 0.0 };
    double worst{ 0.0 };
};

latency_result summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return { samples[samples.size() / 2], samples.back() };
}

double ms_between(clock_type::time_point from, clock_type::time_point to) {
    return to == clock_type::time_point::max() ? 1e9 : std::chrono::duration<double, std::milli>(to - from).count();
}

latency_result player_latency(int plays, const no::pcm_source& source, const std::string& path) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    auto device = no::create_audio_device(request);
    no::audio_player* player{ device->add_player() };
    const int file{ open(path.c_str(), O_RDONLY) };
    std::vector<double> samples;
    off_t offset{ 0 };
    for (int i{ 0 }; i < plays; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        first_sound(file, offset); // skip to the silence written so far
        const auto start = clock_type::now();
        player->play(source);
        samples.push_back(ms_between(start, first_sound(file, offset)));
        player->stop();
    }
    close(file);
    device.reset();
    std::remove(path.c_str());
    return summarise(samples);
}

latency_result sdl_queue_latency(int plays, const std::string& path) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    SDL_AudioSpec desired{};
    desired.freq = frequency;
    desired.format = AUDIO_F32SYS;
    desired.channels = 2;
    desired.samples = period_frames;
    const SDL_AudioDeviceID id{ SDL_OpenAudioDevice(nullptr, 0, &desired, nullptr, 0) };
    SDL_PauseAudioDevice(id, 0);
    const std::vector<float> sound(static_cast<std::size_t>(frequency / 10 * 2), 0.3f);
    const int file{ open(path.c_str(), O_RDONLY) };
    std::vector<double> samples;
    off_t offset{ 0 };
    for (int i{ 0 }; i < plays; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        first_sound(file, offset);
        const auto start = clock_type::now();
        SDL_QueueAudio(id, sound.data(), static_cast<Uint32>(sound.size() * sizeof(float)));
        samples.push_back(ms_between(start, first_sound(file, offset)));
        SDL_ClearQueuedAudio(id);
    }
    close(file);
    SDL_CloseAudioDevice(id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::remove(path.c_str());
    return summarise(samples);
}

}

int main(int argc, char** argv) {
    const double seconds{ argc > 1 ? std::max(0.5, std::atof(argv[1])) : 4.0 };
    if (argc > 2) {
        period_frames = std::clamp(std::atoi(argv[2]), 64, 8192);
        request.period_frames = period_frames;
    }
    no::debug::set_html_pages(false);
    const no::pcm_source source{ tone(44100, 1.0) };

    std::printf("Device: %d Hz, 2 channels, period %d frames (%.2f ms); sources mono, 44100 Hz (resampled) or at the device's rate\n\n", frequency, period_frames, period_ms());
    std::printf("CPU, percent of one core over %.1f s (disk driver to /dev/null)\n", seconds);
    std::printf("%-30s %10s %16s %16s\n", "", "players", "player threads", "SDL thread");
    const cpu_result queue_only{ sdl_queue_cpu(1, seconds) };
    std::printf("%-30s %10s %16s %15.3f%%\n", "SDL queue, no player", "-", "-", queue_only.sdl_percent);
    const no::pcm_source device_rate_source{ tone(frequency, 1.0) };
    struct player_case {
        const char* what;
        int count;
        const no::pcm_source* source;
    };
    for (const player_case& entry : { player_case{ "players, 44100 Hz", 1, &source }, player_case{ "players, 44100 Hz", 16, &source },
                                      player_case{ "players, 48000 Hz", 16, &device_rate_source } }) {
        const int count{ entry.count };
        const cpu_result players{ players_cpu(count, seconds, *entry.source) };
        std::printf("%-30s %10d %15.3f%% %15.3f%%\n", entry.what, count, players.players_percent, players.sdl_percent);
        std::printf("%-30s %10s %15.3f%% %15s\n", "  per player", "", players.players_percent / count, "");
        std::printf("%-30s %10s %15.3f%%\n", "  in all", "", players.players_percent + players.sdl_percent);
    }

    constexpr int plays{ 20 };
    const latency_result baseline{ sdl_queue_latency(plays, "bench_audio_queue.raw") };
    const latency_result player{ player_latency(plays, source, "bench_audio_player.raw") };
    std::printf("\nLatency to the first non-silent sample written (disk driver), %d plays\n", plays);
    std::printf("%-30s %12s %12s %12s\n", "", "median ms", "worst ms", "periods");
    std::printf("%-30s %12.2f %12.2f %12.2f\n", "SDL_QueueAudio, no player", baseline.median, baseline.worst, baseline.median / period_ms());
    std::printf("%-30s %12.2f %12.2f %12.2f\n", "player play", player.median, player.worst, player.median / period_ms());
    return 0;
}
