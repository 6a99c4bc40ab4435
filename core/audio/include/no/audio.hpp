#pragma once

// The engine's audio output: an endpoint (the system's default output device) hands out players,
// each of which streams one source of signed 16-bit PCM samples on a thread of its own.
//
// A player's thread wakes every half device period, asks how much of its buffer is still queued
// and fills the free part, so a sound starts about one period after play. Sources are converted to
// the device's rate and channel layout on the way out; a source need not match the device.
//
// Players belong to their endpoint: remove_player and clear_players delete them, and every call
// on a player or the endpoint is made from one thread at a time (normally the main thread; stop
// may come from another thread, see audio_player). A machine without an output device gets an
// endpoint whose players accept every call and play nothing.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace no {

enum class pcm_format { floating_point = 0, integer = 1, other = 2 };

// Interleaved signed 16-bit little-endian samples and their layout. Not owned by the streams that
// play it: it must outlive every player that plays it.
class audio_source {
public:
    virtual ~audio_source() = default;
    // In bytes.
    virtual std::size_t size() const = 0;
    virtual const uint8_t* data() const = 0;
    // Frames per second.
    virtual int frequency() const = 0;
    virtual int channels() const = 0;
};

// A source held in memory, as the WAV reader gives it.
class pcm_source : public audio_source {
public:
    pcm_source() = default;
    pcm_source(std::vector<int16_t> samples, int frequency, int channels);

    std::size_t size() const override;
    const uint8_t* data() const override;
    int frequency() const override;
    int channels() const override;

    const std::vector<int16_t>& samples() const;
    // Seconds of sound (0 for an empty source).
    double duration() const;

private:
    std::vector<int16_t> sample_data;
    int sample_frequency{ 0 };
    int channel_count{ 0 };
};

// A read position in a source. Finished when at most one sample is left (a source of 2 bytes is
// finished at once); a stream without a source is finished. A looping stream starts over at the
// end instead, unless its source holds no more than one sample.
class pcm_stream {
public:
    int position{ 0 };
    const audio_source* source{ nullptr };
    bool loop{ false };

    pcm_stream() = default;
    explicit pcm_stream(const audio_source* source, bool loop = false);

    bool is_finished() const;
    // True when the source holds no more than one sample, looping or not.
    bool is_empty() const;

    // Writes byte_count bytes of frames of the given channel count, one source sample per channel,
    // and silence once the stream is finished. Floating point output is sample / 32767; integer
    // output is the 16-bit samples themselves; any other format gets silence and consumes nothing.
    void fill(pcm_format format, void* buffer, std::size_t byte_count, int channels);
};

class audio_player {
public:
    virtual ~audio_player() = default;

    // Wraps the source in a stream at position 0 and plays that. The source must outlive the play.
    void play(const audio_source& source, bool loop = false);
    // Stops what was playing, then streams this from its position.
    virtual void play(const pcm_stream& stream) = 0;
    // While paused the stream keeps its place and nothing is written; resume continues from there.
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Ends the streaming thread (joining it; may be called from a thread other than the one that
    // called play, but not from two threads at once), rewinds the stream and drops what is queued.
    virtual void stop() = 0;
    // True from play until stop or until the stream has run out and been played out.
    virtual bool is_playing() const = 0;
    virtual bool is_paused() const = 0;

    // A gain applied to the samples as they are queued (1 = as recorded); takes effect within one
    // device period. Any thread.
    void set_volume(float volume);
    float volume() const;

private:
    std::atomic<float> gain{ 1.0f };
};

// What an endpoint's players write to: the device's own rate and channel count.
struct audio_output_format {
    int frequency{ 0 };
    int channels{ 0 };
    // The device's period in frames; a player queues at most two periods ahead.
    int period_frames{ 0 };
};

class audio_endpoint {
public:
    virtual ~audio_endpoint() = default;
    // A new player owned by the endpoint.
    virtual audio_player* add_player() = 0;
    virtual void stop_all_players() = 0;
    // Deletes every player (each stops first).
    virtual void clear_players() = 0;
    // Deletes one player of this endpoint (stopping it first); anything else is ignored.
    virtual void remove_player(audio_player* player) = 0;
    // False when there is no output device: players then play nothing.
    virtual bool has_output() const = 0;
    // The format players write, zero while no player has opened the device.
    virtual audio_output_format output_format() const = 0;
};

// What the device is asked for; the device may choose another rate and channel count, and the
// players convert to whatever it chose.
struct audio_device_request {
    int frequency{ 48000 };
    int channels{ 2 };
    // 43 ms at 48000 Hz. Every player's thread wakes twice a period, and on a virtual machine the
    // wake-ups are most of what a player costs: sixteen players take about 1 % of a core here and
    // nearly 3 % at half this period. A sound still starts within about one period of its play.
    int period_frames{ 2048 };
};

// The system's default output device, through SDL (SDL_AUDIODRIVER chooses the driver).
std::unique_ptr<audio_endpoint> create_audio_device(const audio_device_request& request = {});

}
