#pragma once

// WAV files of signed 16-bit PCM: a RIFF "WAVE" file with a "fmt " chunk (format 1, or the
// extensible format with the PCM sub-format) and a "data" chunk; other chunks are skipped.
// Anything else (another sample format, a truncated or inconsistent file, absurd sizes) is refused
// with the reason; nothing is allocated beyond the size of the input.

#include "no/audio.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace no {

// The limits of what is accepted.
constexpr int max_wav_channels{ 8 };
constexpr int min_wav_frequency{ 1000 };
constexpr int max_wav_frequency{ 192000 };
constexpr std::size_t max_wav_file_size{ 64u << 20 };

// The source, or nothing with the reason in error.
std::optional<pcm_source> read_wav(const uint8_t* data, std::size_t size, std::string& error);

// Reads the file; a missing, refused or unreadable file logs a warning naming the path and the
// reason and gives an empty source (which plays nothing).
pcm_source load_wav(const std::string& path);

// The canonical 44-byte header and the samples.
std::string write_wav(const pcm_source& source);

}
