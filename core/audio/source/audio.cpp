/*
 * Holds 16-bit samples in memory and reads them out as a stream. A player calls fill() repeatedly;
 * each call continues from position, converts to the wanted format and moves position on by the
 * bytes consumed. Finished or empty streams yield silence, so the buffer is always written in
 * full.
 */
#include "no/audio.hpp"

#include <algorithm>
#include <cstring>

namespace no {

// ---- pcm_source -------------------------------------------------------------------------------

pcm_source::pcm_source(std::vector<int16_t> samples, int frequency, int channels)
    : sample_data{ std::move(samples) }, sample_frequency{ frequency }, channel_count{ channels } {
}

std::size_t pcm_source::size() const {
    return sample_data.size() * sizeof(int16_t);
}

const uint8_t* pcm_source::data() const {
    return reinterpret_cast<const uint8_t*>(sample_data.data());
}

int pcm_source::frequency() const {
    return sample_frequency;
}

int pcm_source::channels() const {
    return channel_count;
}

const std::vector<int16_t>& pcm_source::samples() const {
    return sample_data;
}

// Counts whole frames only: 96001 stereo samples at 48000 Hz are 48000 frames, so 1.0 second. The
// guard avoids dividing by zero for a default-built source.
double pcm_source::duration() const {
    if (sample_frequency <= 0 || channel_count <= 0) {
        return 0.0;
    }
    return static_cast<double>(sample_data.size() / static_cast<std::size_t>(channel_count)) / sample_frequency;
}

// ---- pcm_stream -------------------------------------------------------------------------------

pcm_stream::pcm_stream(const audio_source* source, bool loop) : source{ source }, loop{ loop } {
}

bool pcm_stream::is_empty() const {
    return !source || source->size() <= 2;
}

bool pcm_stream::is_finished() const {
    if (is_empty()) {
        return true;
    }
    return !loop && static_cast<std::size_t>(position) + 2 >= source->size();
}

void pcm_stream::fill(pcm_format format, void* buffer, std::size_t byte_count, int channels) {
    const std::size_t sample_size{ format == pcm_format::floating_point ? sizeof(float) : sizeof(int16_t) };
    if (format == pcm_format::other || channels < 1) {
        std::memset(buffer, 0, byte_count);
        return;
    }
    const std::size_t frames{ byte_count / sample_size / static_cast<std::size_t>(channels) };
    const std::size_t samples{ frames * static_cast<std::size_t>(channels) };
    // Bytes that do not make up a whole frame are silenced: 18 bytes of 16-bit stereo hold 4
    // frames, and the last 2 bytes become zero.
    std::memset(static_cast<uint8_t*>(buffer) + samples * sample_size, 0, byte_count - samples * sample_size);
    const bool empty{ is_empty() };
    const uint8_t* data{ empty ? nullptr : source->data() };
    const std::size_t size{ empty ? 0 : source->size() };
    // Sample by sample: a looping stream starts over when not a whole sample is left, one that does
    // not loop stops one sample before its end (is_finished). Runs between those points are copied
    // whole.
    std::size_t done{ 0 };
    while (done < samples) {
        auto at = static_cast<std::size_t>(position);
        if (loop && !empty && at + 2 > size) {
            position = 0;
            at = 0;
        }
        std::size_t readable{ 0 };
        if (!empty) {
            // With 8 bytes from position 0, a looping stream can read 4 samples and a plain one 3,
            // which leaves it at 6, where is_finished() holds.
            readable = loop ? (size - at) / 2 : (at + 2 < size ? (size - 1 - at) / 2 : 0);
        }
        const std::size_t run{ std::min(readable, samples - done) };
        if (format == pcm_format::floating_point) {
            float* out{ static_cast<float*>(buffer) + done };
            for (std::size_t i{ 0 }; i < run; i++) {
                int16_t sample;
                // The source is a byte pointer and position may be odd, so the sample is copied
                // out instead of read through a cast pointer.
                std::memcpy(&sample, data + at + 2 * i, sizeof(sample));
                out[i] = static_cast<float>(sample) * (1.0f / 32767.0f);
            }
        } else if (run > 0) {
            std::memcpy(static_cast<int16_t*>(buffer) + done, data + at, run * sizeof(int16_t));
        }
        position += static_cast<int>(2 * run);
        done += run;
        // A looping stream that is not empty has at least one sample after starting over, so it
        // never ends up here and the loop always advances.
        if (run == 0) {
            // Nothing more to read: the rest is silence.
            if (format == pcm_format::floating_point) {
                std::fill_n(static_cast<float*>(buffer) + done, samples - done, 0.0f);
            } else {
                std::fill_n(static_cast<int16_t*>(buffer) + done, samples - done, int16_t{ 0 });
            }
            break;
        }
    }
}

// ---- audio_player -----------------------------------------------------------------------------

void audio_player::play(const audio_source& source, bool loop) {
    play(pcm_stream{ &source, loop });
}

void audio_player::set_volume(float volume) {
    // Negative gains become 0, which is silence; there is no upper limit. The atomic lets a
    // streaming thread read the gain while another sets it.
    gain.store(std::max(volume, 0.0f));
}

float audio_player::volume() const {
    return gain.load();
}

}
