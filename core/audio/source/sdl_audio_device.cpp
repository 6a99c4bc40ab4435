// The audio endpoint over SDL audio: the only file that includes SDL's audio interface.
//
// The endpoint opens the default output device once, in 32-bit float (SDL converts that to whatever
// the hardware takes), and SDL's callback mixes every player into it. Each player keeps its own
// queue of up to two device periods, topped up by the player's thread every half period: how much
// of it is still waiting is the player's "padding". A source of another rate or channel layout goes
// through an SDL audio stream that resamples and remixes it to the device's.
//
// One output for all players: SDL opens at most 15 outputs in a process, and drivers with a single
// device (dummy, disk) open only one.
#include "no/audio.hpp"
#include "no/debug.hpp"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

// [Sections]
//   frame_queue    one player's samples between its thread and the device's callback
//   audio_client   play / pause / stop, the streaming thread
//   audio_device   the SDL audio subsystem, the one output and its mixing callback

namespace no::sdl_audio {

class audio_device;

// ---- frame_queue ------------------------------------------------------------------------------

// A ring of samples with one writer (the player's thread) and one reader (the device's callback).
// The counters only grow; their difference is what is waiting.
class frame_queue {
public:
    void reserve(std::size_t samples) {
        ring.assign(samples, 0.0f);
    }

    std::size_t waiting() const {
        return written.load(std::memory_order_acquire) - read.load(std::memory_order_acquire);
    }

    std::size_t capacity() const {
        return ring.size();
    }

    // Writer: frames of source_channels samples (as many as the ring's, or one to copy onto every
    // channel) times gain; frames * channels must fit in capacity() - waiting().
    void push_frames(const float* frames, std::size_t count, int source_channels, int channels, float gain) {
        const std::size_t at{ written.load(std::memory_order_relaxed) };
        const auto width = static_cast<std::size_t>(channels);
        // The ring holds whole frames and the counters move by whole frames: no frame wraps.
        std::size_t start{ at % ring.size() };
        std::size_t done{ 0 };
        while (done < count) {
            const std::size_t run{ std::min(count - done, (ring.size() - start) / width) };
            float* out{ ring.data() + start };
            if (source_channels == channels) {
                const float* in{ frames + done * width };
                for (std::size_t i{ 0 }; i < run * width; i++) {
                    out[i] = in[i] * gain;
                }
            } else {
                const float* in{ frames + done };
                for (std::size_t frame{ 0 }; frame < run; frame++) {
                    const float value{ in[frame] * gain };
                    for (std::size_t channel{ 0 }; channel < width; channel++) {
                        out[frame * width + channel] = value;
                    }
                }
            }
            done += run;
            start = 0;
        }
        written.store(at + count * width, std::memory_order_release);
    }

    // Reader: adds up to count waiting samples onto out.
    void mix_into(float* out, std::size_t count) {
        const std::size_t at{ read.load(std::memory_order_relaxed) };
        const std::size_t available{ std::min(written.load(std::memory_order_acquire) - at, count) };
        const std::size_t start{ at % ring.size() };
        const std::size_t first{ std::min(available, ring.size() - start) };
        const float* from{ ring.data() + start };
        for (std::size_t i{ 0 }; i < first; i++) {
            out[i] += from[i];
        }
        for (std::size_t i{ first }; i < available; i++) {
            out[i] += ring[i - first];
        }
        read.store(at + available, std::memory_order_release);
    }

    // Only while neither side runs: the writer's thread has ended and the callback is locked out.
    void clear() {
        read.store(written.load());
    }

private:
    std::vector<float> ring;
    std::atomic<std::size_t> written{ 0 };
    std::atomic<std::size_t> read{ 0 };
};

// ---- audio_client -----------------------------------------------------------------------------

class audio_client : public audio_player {
public:
    using audio_player::play;

    // Without an output (output 0) the client plays nothing.
    audio_client(uint32_t output, const SDL_AudioSpec& spec);
    ~audio_client() override;

    void play(const pcm_stream& stream) override;
    void pause() override;
    void resume() override;
    void stop() override;
    bool is_playing() const override;
    bool is_paused() const override;

    // The device's callback, with the device locked.
    void mix_into(float* out, std::size_t samples);

private:
    void stream();
    // Queues up to frames frames; fewer once the source has run out.
    void upload(int frames);
    bool open_converter();
    // Nothing left to queue: the stream has finished and the converter holds nothing more.
    bool exhausted() const;
    int queued_frames() const;
    // Reads source samples as floats into source_buffer; returns how many were read.
    std::size_t read_source(std::size_t samples);

    std::thread thread;
    pcm_stream source_stream;
    std::atomic<bool> playing{ false };
    std::atomic<bool> paused{ false };
    SDL_AudioDeviceID output{ 0 };
    int frequency{ 0 };
    int channels{ 0 };
    int64_t device_period{ 0 }; // in 100-nanosecond units
    uint32_t buffer_frames{ 0 };
    frame_queue queue;
    SDL_AudioStream* converter{ nullptr };
    bool converter_flushed{ false };
    int source_frequency{ 0 };
    int source_channels{ 0 };
    std::vector<float> device_buffer;
    std::vector<float> source_buffer;
};

audio_client::audio_client(uint32_t output, const SDL_AudioSpec& spec) : output{ output } {
    if (output == 0) {
        return;
    }
    frequency = spec.freq;
    channels = spec.channels;
    device_period = static_cast<int64_t>(spec.samples) * 10000000 / spec.freq;
    // Two periods: the device can take a whole period while the next one is already waiting.
    buffer_frames = 2u * spec.samples;
    device_buffer.resize(static_cast<std::size_t>(buffer_frames) * static_cast<std::size_t>(channels));
    queue.reserve(device_buffer.size());
    INFO("-- [b]SDL Audio Client[/b] --" << "\n[b]Device Period:[/b] " << device_period << "\n[b]Buffer Frame Count:[/b] " << buffer_frames);
}

audio_client::~audio_client() {
    stop();
}

void audio_client::play(const pcm_stream& stream) {
    stop();
    if (output == 0) {
        return; // no output device: nothing plays, and nothing is reported again
    }
    playing = true;
    source_stream = stream;
    thread = std::thread{ [this] { this->stream(); } };
}

void audio_client::pause() {
    paused.exchange(true);
}

void audio_client::resume() {
    paused.exchange(false);
}

void audio_client::stop() {
    playing = false;
    if (thread.joinable()) {
        thread.join();
    }
    source_stream.position = 0;
    if (output != 0) {
        SDL_LockAudioDevice(output);
        queue.clear();
        SDL_UnlockAudioDevice(output);
    }
    if (converter) {
        SDL_FreeAudioStream(converter);
        converter = nullptr;
    }
    converter_flushed = false;
    paused = false;
}

bool audio_client::is_playing() const {
    return playing;
}

bool audio_client::is_paused() const {
    return paused;
}

void audio_client::mix_into(float* out, std::size_t samples) {
    if (!paused) {
        queue.mix_into(out, samples);
    }
}

bool audio_client::open_converter() {
    const audio_source& source{ *source_stream.source };
    source_frequency = source.frequency();
    source_channels = source.channels();
    // At the device's rate a source needs no converter: its frames are copied, a mono one onto
    // every channel.
    if (source.frequency() == frequency && (source.channels() == channels || source.channels() == 1)) {
        return true;
    }
    if (source.frequency() < 1 || source.channels() < 1) {
        WARNING_X(1, "Audio source has no sample rate or channel count: " << source.frequency() << " Hz, " << source.channels() << " channels");
        return false;
    }
    converter = SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(source.channels()), source.frequency(), AUDIO_F32SYS,
                                   static_cast<Uint8>(channels), frequency);
    if (!converter) {
        WARNING_X(1, "Failed to convert audio source of " << source.channels() << " channels at " << source.frequency() << " Hz. Error: " << SDL_GetError());
        return false;
    }
    return true;
}

bool audio_client::exhausted() const {
    if (!source_stream.is_finished()) {
        return false;
    }
    return !converter || (converter_flushed && SDL_AudioStreamAvailable(converter) == 0);
}

int audio_client::queued_frames() const {
    return static_cast<int>(queue.waiting() / static_cast<std::size_t>(channels));
}

std::size_t audio_client::read_source(std::size_t samples) {
    source_buffer.resize(samples);
    const int before{ source_stream.position };
    const bool looping{ source_stream.loop };
    source_stream.fill(pcm_format::floating_point, source_buffer.data(), samples * sizeof(float), source_channels);
    if (looping) {
        return samples;
    }
    return static_cast<std::size_t>(source_stream.position - before) / 2;
}

void audio_client::upload(int frames) {
    if (frames <= 0) {
        return;
    }
    if (!converter) {
        // Straight from the source into the queue, spread over the channels and at the volume.
        const auto per_frame = static_cast<std::size_t>(source_channels);
        const std::size_t read{ read_source(static_cast<std::size_t>(frames) * per_frame) };
        queue.push_frames(source_buffer.data(), read / per_frame, source_channels, channels, volume());
        return;
    }
    const int wanted_bytes{ frames * channels * static_cast<int>(sizeof(float)) };
    while (SDL_AudioStreamAvailable(converter) < wanted_bytes && !source_stream.is_finished()) {
        const int missing_frames{ (wanted_bytes - SDL_AudioStreamAvailable(converter)) / static_cast<int>(sizeof(float)) / channels };
        const std::size_t source_frames{ static_cast<std::size_t>(
            std::max<int64_t>(64, static_cast<int64_t>(missing_frames) * source_frequency / frequency + 16)) };
        const std::size_t read{ read_source(source_frames * static_cast<std::size_t>(source_channels)) };
        const std::size_t whole{ read - read % static_cast<std::size_t>(source_channels) };
        if (whole > 0 && SDL_AudioStreamPut(converter, source_buffer.data(), static_cast<int>(whole * sizeof(float))) != 0) {
            WARNING_X(1, "Failed to convert audio. Error: " << SDL_GetError());
            source_stream.source = nullptr; // finishes the stream
            break;
        }
    }
    if (source_stream.is_finished() && !converter_flushed) {
        SDL_AudioStreamFlush(converter);
        converter_flushed = true;
    }
    const int got{ SDL_AudioStreamGet(converter, device_buffer.data(), wanted_bytes) };
    if (got > 0) {
        const std::size_t got_frames{ static_cast<std::size_t>(got) / sizeof(float) / static_cast<std::size_t>(channels) };
        queue.push_frames(device_buffer.data(), got_frames, channels, channels, volume());
    }
}

void audio_client::stream() {
    if (source_stream.is_finished()) {
        WARNING("Audio source is empty.");
        playing = false;
        return;
    }
    if (!open_converter()) {
        playing = false;
        return;
    }
    upload(static_cast<int>(buffer_frames) - queued_frames());
    // Half a device period.
    const auto interval = std::chrono::microseconds{ std::max<int64_t>(device_period / 20, 1000) };
    while (true) {
        if (!playing) {
            return;
        }
        // Everything has been queued and played: the last period is not cut off.
        if (exhausted() && queued_frames() == 0) {
            playing = false;
            return;
        }
        // Every player wakes on the same grid of half periods, so the system serves them all at one
        // wake-up instead of one each.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point{ (now / interval + 1) * interval });
        if (!paused && !exhausted()) {
            upload(static_cast<int>(buffer_frames) - queued_frames());
        }
    }
}

// ---- audio_device -----------------------------------------------------------------------------

class audio_device : public audio_endpoint {
public:
    explicit audio_device(const audio_device_request& request);
    ~audio_device() override;

    audio_player* add_player() override;
    void stop_all_players() override;
    void clear_players() override;
    void remove_player(audio_player* player) override;
    bool has_output() const override;
    audio_output_format output_format() const override;

private:
    static void SDLCALL mix(void* device, Uint8* stream, int bytes);
    // Opens the output at the first player; false when there is none.
    bool open_output();

    audio_device_request request;
    bool initialized{ false };
    // Set when the output fails to open: there is no device, and nothing tries again.
    bool output_failed{ false };
    SDL_AudioDeviceID output{ 0 };
    SDL_AudioSpec obtained{};
    audio_output_format format;
    std::vector<std::unique_ptr<audio_client>> players;
    // What the callback mixes: changed only with the device locked.
    std::vector<audio_client*> mixed;
};

audio_device::audio_device(const audio_device_request& request) : request{ request } {
    MESSAGE("Initializing audio device");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        WARNING("Failed to get default audio endpoint. Error: " << SDL_GetError());
        return;
    }
    initialized = true;
}

audio_device::~audio_device() {
    clear_players();
    if (output != 0) {
        SDL_CloseAudioDevice(output);
    }
    if (initialized) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SDLCALL audio_device::mix(void* device, Uint8* stream, int bytes) {
    auto& self = *static_cast<audio_device*>(device);
    auto* out = reinterpret_cast<float*>(stream);
    const std::size_t samples{ static_cast<std::size_t>(bytes) / sizeof(float) };
    std::fill_n(out, samples, 0.0f);
    for (audio_client* player : self.mixed) {
        player->mix_into(out, samples);
    }
    if (self.mixed.size() > 1) {
        for (std::size_t i{ 0 }; i < samples; i++) {
            out[i] = std::clamp(out[i], -1.0f, 1.0f);
        }
    }
}

bool audio_device::open_output() {
    if (output != 0) {
        return true;
    }
    if (!has_output()) {
        return false;
    }
    SDL_AudioSpec desired{};
    desired.freq = request.frequency;
    desired.format = AUDIO_F32SYS;
    desired.channels = static_cast<Uint8>(request.channels);
    desired.samples = static_cast<Uint16>(request.period_frames);
    desired.callback = &audio_device::mix;
    desired.userdata = this;
    // The sample format stays float (SDL converts for the hardware); rate, channels and period
    // follow the device, and the players convert their sources to them.
    output = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained,
                                 SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (output == 0) {
        WARNING("Failed to activate audio client. Error: " << SDL_GetError());
        output_failed = true;
        return false;
    }
    format = { obtained.freq, obtained.channels, obtained.samples };
    SDL_PauseAudioDevice(output, 0);
    return true;
}

audio_player* audio_device::add_player() {
    MESSAGE("Adding audio player");
    if (!open_output()) {
        players.push_back(std::make_unique<audio_client>(0, SDL_AudioSpec{}));
        return players.back().get();
    }
    players.push_back(std::make_unique<audio_client>(output, obtained));
    SDL_LockAudioDevice(output);
    mixed.push_back(players.back().get());
    SDL_UnlockAudioDevice(output);
    return players.back().get();
}

void audio_device::stop_all_players() {
    MESSAGE("Stopping all audio players");
    for (auto& player : players) {
        player->stop();
    }
}

void audio_device::clear_players() {
    MESSAGE("Clearing all audio players");
    for (auto& player : players) {
        player->stop();
    }
    if (output != 0) {
        SDL_LockAudioDevice(output);
        mixed.clear();
        SDL_UnlockAudioDevice(output);
    }
    players.clear();
}

void audio_device::remove_player(audio_player* player) {
    const auto found = std::find_if(players.begin(), players.end(), [player](const auto& owned) { return owned.get() == player; });
    if (found == players.end()) {
        return;
    }
    (*found)->stop();
    if (output != 0) {
        SDL_LockAudioDevice(output);
        std::erase(mixed, found->get());
        SDL_UnlockAudioDevice(output);
    }
    players.erase(found);
}

bool audio_device::has_output() const {
    return initialized && !output_failed;
}

audio_output_format audio_device::output_format() const {
    return format;
}

}

namespace no {

std::unique_ptr<audio_endpoint> create_audio_device(const audio_device_request& request) {
    return std::make_unique<sdl_audio::audio_device>(request);
}

}
