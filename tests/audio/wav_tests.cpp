/*
 * Sounds are written to bytes in memory, altered or left whole, and read back, which checks the
 * writer and the reader against each other. A failed read gives an empty optional and puts its
 * reason in a string, and the tests compare that text word for word. The byte helpers patch fields
 * at fixed offsets, so they fit only a header laid out as write_wav lays it out. The stream tests
 * fill small buffers from hand-written samples and follow the byte position from one call to the
 * next.
 */
#include "no/io_stream.hpp"
#include "no/platform.hpp"
#include "no/wav.hpp"
#include "log_capture.hpp"
#include "tools/sound_synthesis.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

// The WAV reader and writer, and PCM streams filling output buffers.

namespace {

// Six samples, with both ends of the 16-bit range among them, take 12 data bytes, so the whole
// file is 44 + 12 = 56 bytes. The truncation cases below count on these sizes.
std::string sample_wav(int frequency = 22050, int channels = 2) {
    return no::write_wav(no::pcm_source{ { 1, -2, 300, -400, 32767, -32768 }, frequency, channels });
}

std::optional<no::pcm_source> read(const std::string& bytes, std::string& error) {
    return no::read_wav(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error);
}

// Copies the value in the machine's own byte order, which matches the little-endian fields of a
// WAV file on a little-endian machine. The caller must keep at + 2 within the string.
void put_u16(std::string& bytes, std::size_t at, uint16_t value) {
    std::memcpy(bytes.data() + at, &value, 2);
}

void put_u32(std::string& bytes, std::size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// Offsets in the canonical 44-byte header that write_wav produces.
constexpr std::size_t format_tag_at{ 20 };
constexpr std::size_t channels_at{ 22 };
constexpr std::size_t frequency_at{ 24 };
constexpr std::size_t block_align_at{ 32 };
constexpr std::size_t bits_at{ 34 };
constexpr std::size_t data_size_at{ 40 };

}

TEST(wav, written_sources_read_back_sample_for_sample) {
    for (const auto& sound : synthesise_sounds()) {
        std::string error;
        const auto source = read(no::write_wav(sound.source), error);
        // The assertion ends the test at the first sound that fails, because the lines after it
        // dereference the optional.
        ASSERT_TRUE(source) << sound.name << ": " << error;
        EXPECT_EQ(source->samples(), sound.source.samples()) << sound.name;
        EXPECT_EQ(source->frequency(), synthesis_frequency);
        EXPECT_EQ(source->channels(), 1);
        EXPECT_GT(sound.source.duration(), 0.03) << sound.name;
    }
}

TEST(wav, chunks_around_the_data_are_skipped_and_an_extensible_pcm_format_is_read) {
    std::string bytes{ sample_wav() };
    // A "LIST" chunk of odd size (so one pad byte follows) between the format and the data.
    std::string list{ "LIST" };
    // The length is given because the literal holds zero bytes, and a plain C string would end at
    // the first of them.
    list += std::string{ "\x03\0\0\0abc\0", 8 };
    // Offset 36 is the end of the 16-byte format body that starts at 20. The extension is inserted
    // at the same offset afterwards and pushes the list back, so the format chunk stays in one
    // piece.
    bytes.insert(36, list);
    // The format chunk as the 40-byte extensible form with the PCM sub-format.
    std::string extension{ "\x16\0\x10\0\x03\0\0\0", 8 };
    extension += std::string{ "\x01\0\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 16 };
    bytes.insert(36, extension);
    // The chunk size has to grow with the body, 16 + 8 + 16 = 40, or the reader would look for the
    // next chunk header inside the extension.
    put_u32(bytes, 16, 40);
    put_u16(bytes, format_tag_at, 0xFFFE);
    std::string error;
    const auto source = read(bytes, error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->samples(), (std::vector<int16_t>{ 1, -2, 300, -400, 32767, -32768 }));
    EXPECT_EQ(source->channels(), 2);
    EXPECT_EQ(source->frequency(), 22050);
}

TEST(wav, damaged_and_unsupported_files_are_refused_with_the_reason) {
    struct damage {
        const char* what;
        std::function<void(std::string&)> apply;
        const char* reason;
    };
    // The byte counts in the reasons follow from the 56-byte sample. Cut to 30 bytes, the format
    // body starting at 20 has 10 left; cut by 3, the data starting at 44 has 53 - 44 = 9 left.
    const damage cases[]{
        { "empty", [](std::string& b) { b.clear(); }, "not a RIFF WAVE file" },
        { "cut inside the header", [](std::string& b) { b.resize(30); }, "a chunk of 16 bytes where 10 are left (truncated)" },
        { "cut inside the data", [](std::string& b) { b.resize(b.size() - 3); }, "data chunk of 12 bytes where 9 are left (truncated)" },
        { "no RIFF", [](std::string& b) { b[0] = 'X'; }, "not a RIFF WAVE file" },
        { "not WAVE", [](std::string& b) { b[8] = 'A'; }, "not a RIFF WAVE file" },
        { "float samples", [](std::string& b) { put_u16(b, format_tag_at, 3); }, "sample format 3 is not integer PCM" },
        { "8-bit samples", [](std::string& b) { put_u16(b, bits_at, 8); }, "8-bit samples (only 16-bit are played)" },
        { "no channels", [](std::string& b) { put_u16(b, channels_at, 0); }, "0 channels" },
        { "nine channels", [](std::string& b) { put_u16(b, channels_at, 9); }, "9 channels" },
        { "rate 0", [](std::string& b) { put_u32(b, frequency_at, 0); }, "sample rate 0" },
        { "absurd rate", [](std::string& b) { put_u32(b, frequency_at, 0xFFFFFFFF); }, "sample rate 4294967295" },
        { "block size off", [](std::string& b) { put_u16(b, block_align_at, 3); }, "block size 3 for 2 channels" },
        { "absurd data size", [](std::string& b) { put_u32(b, data_size_at, 0xFFFFFFFF); },
          "data chunk of 4294967295 bytes where 12 are left (truncated)" },
        { "short format chunk", [](std::string& b) { put_u32(b, 16, 8); }, "format chunk of 8 bytes" },
        { "data before format", [](std::string& b) { std::memcpy(b.data() + 12, "data", 4); std::memcpy(b.data() + 36, "fmt ", 4); },
          "data before the format chunk" },
        { "no data", [](std::string& b) { b.resize(36); }, "no data chunk" },
        { "no format", [](std::string& b) { b[12] = 'x'; b.resize(36); }, "no format chunk" },
    };
    for (const auto& entry : cases) {
        // A fresh copy for each case, since the damage is done in place and must not add up.
        std::string bytes{ sample_wav() };
        entry.apply(bytes);
        std::string error;
        EXPECT_FALSE(read(bytes, error)) << entry.what;
        EXPECT_EQ(error, entry.reason) << entry.what;
    }
}

TEST(wav, a_file_that_cannot_be_loaded_gives_an_empty_source_and_one_warning) {
    test::log_capture log;
    no::write_file("wav_test_float.wav", [] {
        std::string bytes{ sample_wav() };
        put_u16(bytes, format_tag_at, 3);
        return bytes;
    }());
    const no::pcm_source refused{ no::load_wav("wav_test_float.wav") };
    const no::pcm_source missing{ no::load_wav("wav_test_missing.wav") };
    EXPECT_EQ(refused.size(), 0u);
    EXPECT_EQ(missing.size(), 0u);
    // A stream over the empty source counts as finished at once, so a sound that failed to load
    // needs no special handling here.
    EXPECT_TRUE(no::pcm_stream{ &refused }.is_finished());
    const auto warnings = log.find(no::debug::message_type::warning, "Failed to load sound ");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "Failed to load sound wav_test_float.wav: sample format 3 is not integer PCM");
    EXPECT_NE(warnings[1].find("wav_test_missing.wav"), std::string::npos);
    std::remove("wav_test_float.wav");
}

TEST(pcm_stream, fills_floats_and_integers_then_silence_and_stops_one_sample_before_the_end) {
    const no::pcm_source source{ { 32767, -32767, 16384, 7, 9 }, 8000, 1 };
    no::pcm_stream stream{ &source };
    float floats[3]{};
    stream.fill(no::pcm_format::floating_point, floats, sizeof(floats), 1);
    EXPECT_FLOAT_EQ(floats[0], 1.0f);
    EXPECT_FLOAT_EQ(floats[1], -1.0f);
    EXPECT_FLOAT_EQ(floats[2], 16384.0f / 32767.0f);
    // The position counts bytes of the source, not samples: three 16-bit samples make 6.
    EXPECT_EQ(stream.position, 6);
    EXPECT_FALSE(stream.is_finished());
    // The last sample is not played: a stream with one sample left counts as finished.
    int16_t integers[4]{ -1, -1, -1, -1 };
    // The buffer starts at -1 so that the zeros prove silence was written rather than left over.
    // Only the 7 is taken, which moves the position from 6 to 8 and leaves the 9 unplayed.
    stream.fill(no::pcm_format::integer, integers, sizeof(integers), 2);
    EXPECT_EQ(std::vector<int16_t>(integers, integers + 4), (std::vector<int16_t>{ 7, 0, 0, 0 }));
    EXPECT_TRUE(stream.is_finished());
    EXPECT_EQ(stream.position, 8);

    const no::pcm_source one_sample{ { 5 }, 8000, 1 };
    EXPECT_TRUE(no::pcm_stream{ &one_sample }.is_finished());
    // Looping does not save a source this short. The extra parentheses keep the macro from
    // splitting its argument at the comma inside the braces.
    EXPECT_TRUE((no::pcm_stream{ &one_sample, true }.is_finished()));
    EXPECT_TRUE(no::pcm_stream{}.is_finished());
}

TEST(pcm_stream, a_looping_stream_starts_over_and_another_format_gets_silence) {
    const no::pcm_source source{ { 1, 2, 3 }, 8000, 1 };
    no::pcm_stream stream{ &source, true };
    int16_t out[7]{};
    stream.fill(no::pcm_format::integer, out, sizeof(out), 1);
    // Seven outputs from three samples are two full rounds and one more. Here the last sample, 3,
    // is played, unlike at the end of a stream that does not loop.
    EXPECT_EQ(std::vector<int16_t>(out, out + 7), (std::vector<int16_t>{ 1, 2, 3, 1, 2, 3, 1 }));
    EXPECT_FALSE(stream.is_finished());

    no::pcm_stream other{ &source };
    uint8_t bytes[6]{ 1, 1, 1, 1, 1, 1 };
    other.fill(no::pcm_format::other, bytes, sizeof(bytes), 1);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), std::vector<uint8_t>(6, 0));
    // The buffer is cleared but nothing is consumed, so the position stays at the start.
    EXPECT_EQ(other.position, 0);
}
