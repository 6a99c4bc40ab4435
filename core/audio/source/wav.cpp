/*
 * Converts between RIFF WAVE bytes and 16-bit PCM samples in memory. Loading checks the file's
 * size on disk, reads it whole and hands the bytes to the parser, which walks the chunks in file
 * order, validates the format chunk and copies out the first data chunk that follows it. Parse
 * failures travel back as text in an error string, which the loader logs before returning a
 * default-constructed source. Writing is a separate path that emits a fixed header followed by the
 * samples.
 */
#include "no/wav.hpp"
#include "no/debug.hpp"
#include "no/io_stream.hpp"
#include "no/platform.hpp"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace no {

namespace {

constexpr uint16_t wave_format_pcm{ 1 };
constexpr uint16_t wave_format_extensible{ 0xFFFE };
// The first bytes of the PCM sub-format identifier of an extensible format chunk.
constexpr uint8_t pcm_sub_format[16]{ 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };

// Little-endian whatever the host's byte order, and usable at unaligned addresses: bytes 0x44 0xAC
// give 0xAC44, or 44100.
uint16_t read_u16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t read_u32(const uint8_t* at) {
    // Each byte is widened before its shift; a top byte of 0x80 or more would not fit a signed int
    // once shifted by 24.
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}

struct wav_format {
    int channels{ 0 };
    int frequency{ 0 };
};

// Checks a "fmt " chunk; gives the reason in error when it is not 16-bit PCM within the limits.
bool read_format(const uint8_t* chunk, uint32_t size, wav_format& format, std::string& error) {
    if (size < 16) {
        error = "format chunk of " + std::to_string(size) + " bytes";
        return false;
    }
    uint16_t tag{ read_u16(chunk) };
    const uint16_t channels{ read_u16(chunk + 2) };
    const uint32_t frequency{ read_u32(chunk + 4) };
    const uint16_t block_align{ read_u16(chunk + 12) };
    const uint16_t bits{ read_u16(chunk + 14) };
    if (tag == wave_format_extensible) {
        // The size test must come first, since a 16-byte chunk has nothing to read at offset 16.
        // 40 is where the 16-byte identifier at offset 24 ends.
        if (size < 40 || read_u16(chunk + 16) < 22) {
            error = "extensible format chunk of " + std::to_string(size) + " bytes";
            return false;
        }
        // An unknown sub-format becomes tag 0, which the next check refuses; the message rereads
        // the chunk, so it shows the original 65534.
        tag = std::memcmp(chunk + 24, pcm_sub_format, sizeof(pcm_sub_format)) == 0 ? wave_format_pcm : 0;
    }
    if (tag != wave_format_pcm) {
        error = "sample format " + std::to_string(read_u16(chunk)) + " is not integer PCM";
        return false;
    }
    if (bits != 16) {
        error = std::to_string(bits) + "-bit samples (only 16-bit are played)";
        return false;
    }
    if (channels < 1 || channels > max_wav_channels) {
        error = std::to_string(channels) + " channels";
        return false;
    }
    // Compared as unsigned, so the value is narrowed to int only once it is known to be in range.
    if (frequency < static_cast<uint32_t>(min_wav_frequency) || frequency > static_cast<uint32_t>(max_wav_frequency)) {
        error = "sample rate " + std::to_string(frequency);
        return false;
    }
    // The caller derives its frame size from the channel count alone, so the declared one has to
    // agree: 4 bytes for stereo.
    if (block_align != channels * 2) {
        error = "block size " + std::to_string(block_align) + " for " + std::to_string(channels) + " channels";
        return false;
    }
    format = { channels, static_cast<int>(frequency) };
    return true;
}

}

// Sets error only when it returns nullopt. A size below 12 is refused before data is dereferenced.
std::optional<pcm_source> read_wav(const uint8_t* data, std::size_t size, std::string& error) {
    if (size > max_wav_file_size) {
        error = "file of " + std::to_string(size) + " bytes";
        return std::nullopt;
    }
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
        error = "not a RIFF WAVE file";
        return std::nullopt;
    }
    wav_format format;
    bool has_format{ false };
    std::size_t at{ 12 };
    // Chunks: a 4-byte id, a 32-bit size and the body, padded to an even size.
    while (size - at >= 8) {
        const uint8_t* chunk{ data + at };
        const uint32_t chunk_size{ read_u32(chunk + 4) };
        // Cannot wrap, because the loop condition guarantees the 8 header bytes. Comparing the
        // chunk size with this remainder also avoids a sum that could overflow.
        const std::size_t left{ size - at - 8 };
        const bool is_data{ std::memcmp(chunk, "data", 4) == 0 };
        if (chunk_size > left) {
            error = std::string{ is_data ? "data" : "a" } + " chunk of " + std::to_string(chunk_size) + " bytes where " +
                    std::to_string(left) + " are left (truncated)";
            return std::nullopt;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (!read_format(chunk + 8, chunk_size, format, error)) {
                return std::nullopt;
            }
            has_format = true;
        } else if (is_data) {
            if (!has_format) {
                error = "data before the format chunk";
                return std::nullopt;
            }
            // An incomplete last frame is dropped.
            const std::size_t frame_size{ static_cast<std::size_t>(format.channels) * 2 };
            // Dividing first rounds down to whole frames: 10 bytes of stereo give 10 / 4 = 2
            // frames, so 4 samples, and 2 bytes are left out.
            std::vector<int16_t> samples(chunk_size / frame_size * static_cast<std::size_t>(format.channels));
            for (std::size_t i{ 0 }; i < samples.size(); i++) {
                samples[i] = static_cast<int16_t>(read_u16(chunk + 8 + i * 2));
            }
            return pcm_source{ std::move(samples), format.frequency, format.channels };
        }
        at += 8 + static_cast<std::size_t>(chunk_size) + (chunk_size & 1u);
        // When an odd-sized last chunk lacks its padding byte, the position lands one past the
        // end, and size - at would wrap to a huge value in the loop condition.
        if (at > size) {
            break;
        }
    }
    error = has_format ? "no data chunk" : "no format chunk";
    return std::nullopt;
}

pcm_source load_wav(const std::string& path) {
    std::error_code failure;
    const auto file_size = std::filesystem::file_size(path, failure);
    if (failure) {
        WARNING("Failed to load sound " << path << ": " << failure.message());
        return {};
    }
    // Tested before reading so that an oversized file is never brought into memory.
    if (file_size > max_wav_file_size) {
        WARNING("Failed to load sound " << path << ": file of " << file_size << " bytes");
        return {};
    }
    const std::string bytes{ read_file(path) };
    std::string error;
    auto source = read_wav(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error);
    if (!source) {
        WARNING("Failed to load sound " << path << ": " << error);
        return {};
    }
    return std::move(*source);
}

std::string write_wav(const pcm_source& source) {
    const auto data_size = static_cast<uint32_t>(source.size());
    const auto channels = static_cast<uint16_t>(source.channels());
    const auto frequency = static_cast<uint32_t>(source.frequency());
    io_stream stream;
    stream.write_raw("RIFF", 4);
    // Counts everything after this field: 4 for the WAVE tag, 24 for the format chunk and 8 for
    // the data chunk's header, plus the samples.
    stream.write<uint32_t>(36 + data_size);
    stream.write_raw("WAVE", 4);
    stream.write_raw("fmt ", 4);
    stream.write<uint32_t>(16);
    stream.write<uint16_t>(wave_format_pcm);
    stream.write<uint16_t>(channels);
    stream.write<uint32_t>(frequency);
    // Bytes per second: 44100 Hz stereo gives 176400.
    stream.write<uint32_t>(frequency * channels * 2);
    stream.write<uint16_t>(static_cast<uint16_t>(channels * 2));
    stream.write<uint16_t>(16);
    stream.write_raw("data", 4);
    stream.write<uint32_t>(data_size);
    for (const int16_t sample : source.samples()) {
        stream.write<int16_t>(sample);
    }
    // The explicit length keeps zero bytes, which a terminated string would stop at.
    return { stream.data(), stream.write_position() };
}

}
