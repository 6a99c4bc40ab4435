/*
 * Tests PNG decoding and encoding, and how a surface holds its pixels. png_builder collects a
 * file's bytes in call order and save writes them to disk; the tests then load that file and
 * compare pixels, size or log text. A file that can't be loaded gives a 2 by 2 surface, so the
 * size tells failure from success, and the log tells a damaged file from a path that was never
 * taken for a PNG.
 */
#include "no/png.hpp"
#include "private_log.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A minimal PNG encoder with uncompressed deflate blocks, so the decoder is tested on files whose
// every byte this test chose (colour types, bit depths, tRNS, truncation).
class png_builder {
public:
    // Writes the signature and the 13-byte IHDR, which must come first in a PNG. The three closing
    // zeros select deflate, the standard filter set and no interlacing.
    png_builder(int width, int height, int bit_depth, int color_type) {
        bytes = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
        std::vector<uint8_t> header;
        put_u32(header, width);
        put_u32(header, height);
        header.push_back(static_cast<uint8_t>(bit_depth));
        header.push_back(static_cast<uint8_t>(color_type));
        header.insert(header.end(), { 0, 0, 0 });
        chunk("IHDR", header);
    }

    // The length counts the data alone, while the CRC covers type and data, hence the joined copy.
    // Chunks land in the file in call order, so PLTE and tRNS have to be added before image(),
    // which also writes IEND.
    png_builder& chunk(const char* type, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        put_u32(bytes, static_cast<uint32_t>(data.size()));
        bytes.insert(bytes.end(), typed.begin(), typed.end());
        put_u32(bytes, crc(typed));
        return *this;
    }

    // Each row is given without its filter byte; filter 0 is prepended.
    png_builder& image(const std::vector<std::vector<uint8_t>>& rows) {
        std::vector<uint8_t> raw;
        for (const auto& row : rows) {
            raw.push_back(0);
            raw.insert(raw.end(), row.begin(), row.end());
        }
        // Two bytes of zlib header, then 0x01, which marks a stored block that is also the last
        // one.
        std::vector<uint8_t> zlib{ 0x78, 0x01, 0x01 };
        // A stored block has a 16-bit length, so all rows with their filter bytes must fit in
        // 65535 bytes. The length is little-endian and followed by its complement: the 2 by 2
        // palette image has 6 raw bytes, giving 06 00 F9 FF.
        const auto length = static_cast<uint16_t>(raw.size());
        zlib.insert(zlib.end(), { static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                  static_cast<uint8_t>(~length), static_cast<uint8_t>(~length >> 8) });
        zlib.insert(zlib.end(), raw.begin(), raw.end());
        // Adler-32 over the uncompressed bytes, which zlib expects big-endian after the data. With
        // no rows it stays at 1.
        uint32_t a{ 1 }, b{ 0 };
        for (uint8_t byte : raw) {
            a = (a + byte) % 65521;
            b = (b + a) % 65521;
        }
        put_u32(zlib, (b << 16) | a);
        return chunk("IDAT", zlib).chunk("IEND", {});
    }

    // A keep_bytes below the full size cuts the end off the file; the default keeps everything.
    void save(const std::string& path, std::size_t keep_bytes = SIZE_MAX) const {
        const std::size_t count{ std::min(keep_bytes, bytes.size()) };
        no::write_file(path, std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)));
    }

    std::size_t size() const {
        return bytes.size();
    }

private:
    static void put_u32(std::vector<uint8_t>& out, uint32_t value) {
        out.insert(out.end(), { static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                                static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value) });
    }

    // The bitwise CRC-32 that PNG uses: start with all ones, feed the low bit first, invert at the
    // end.
    static uint32_t crc(const std::vector<uint8_t>& data) {
        uint32_t value{ 0xFFFFFFFF };
        for (uint8_t byte : data) {
            value ^= byte;
            for (int bit{ 0 }; bit < 8; bit++) {
                // 0 - (value & 1) is all ones when the low bit is set and 0 otherwise, so the
                // polynomial is applied only for a set bit.
                value = (value >> 1) ^ (0xEDB88320 & (0 - (value & 1)));
            }
        }
        return ~value;
    }

    std::vector<uint8_t> bytes;
};

std::vector<uint32_t> pixels_of(const no::surface& image) {
    return { image.data(), image.data() + image.width() * image.height() };
}

class png_loading : public testing::Test {
protected:
    void SetUp() override {
        test::use_private_log_folder();
    }
};

}

TEST_F(png_loading, palette_with_transparent_entry_becomes_rgba_rows_top_first) {
    png_builder png{ 2, 2, 8, 3 };
    // The tRNS chunk covers two of the three palette entries: red stays opaque, green gets alpha
    // 0, and blue, having no entry, is opaque. Red is the low byte of a pixel value, so opaque red
    // reads 0xFF0000FF, and the transparent green keeps its colour as 0x0000FF00.
    png.chunk("PLTE", { 255, 0, 0, 0, 255, 0, 0, 0, 255 }).chunk("tRNS", { 255, 0 }).image({ { 0, 1 }, { 2, 1 } });
    png.save("palette.png");
    const no::surface image{ no::load_png("palette.png") };
    ASSERT_EQ(image.size(), (no::vector2<int>{ 2, 2 }));
    EXPECT_EQ(image.format(), no::pixel_format::rgba);
    EXPECT_EQ(pixels_of(image), (std::vector<uint32_t>{ 0xFF0000FF, 0x0000FF00, 0xFFFF0000, 0x0000FF00 }));
    EXPECT_TRUE(test::log_contains("Loaded PNG file palette.png. Size: 2, 2"));
}

TEST_F(png_loading, every_colour_type_arrives_as_8_bit_rgba) {
    struct conversion {
        const char* name;
        int bit_depth;
        int color_type;
        std::vector<uint8_t> row;
        uint32_t expected;
    };
    // 16-bit samples keep their high byte, so 0x8011 becomes 0x80. The 2-bit sample is scaled to
    // the full range: 2 of 3 becomes 2 * 85 = 170, or 0xAA. Types without alpha come out opaque.
    const std::vector<conversion> cases{
        { "16-bit grey", 16, 0, { 0x80, 0x11 }, 0xFF808080 },
        { "2-bit grey", 2, 0, { 0b10000000 }, 0xFFAAAAAA },
        { "grey with alpha", 8, 4, { 0x40, 0x7F }, 0x7F404040 },
        { "rgb", 8, 2, { 1, 2, 3 }, 0xFF030201 },
        { "16-bit rgba", 16, 6, { 1, 0, 2, 0, 3, 0, 4, 0 }, 0x04030201 },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        png_builder{ 1, 1, test_case.bit_depth, test_case.color_type }.image({ test_case.row }).save("case.png");
        const no::surface image{ "case.png" };
        ASSERT_EQ(image.size(), (no::vector2<int>{ 1, 1 }));
        EXPECT_EQ(image.data()[0], test_case.expected);
    }
}

TEST_F(png_loading, rgb_transparent_colour_becomes_alpha_zero) {
    png_builder png{ 2, 1, 8, 2 };
    // For RGB, tRNS holds one colour as three 16-bit samples, here 9, 8, 7. The first pixel
    // matches it and loses only its alpha; the second stays opaque.
    png.chunk("tRNS", { 0, 9, 0, 8, 0, 7 }).image({ { 9, 8, 7, 1, 1, 1 } }).save("rgb_trns.png");
    const no::surface image{ "rgb_trns.png" };
    EXPECT_EQ(pixels_of(image), (std::vector<uint32_t>{ 0x00070809, 0xFF010101 }));
}

TEST_F(png_loading, damaged_file_warns_and_gives_2_by_2) {
    png_builder png{ 4, 4, 8, 6 };
    png.image({ std::vector<uint8_t>(16, 1), std::vector<uint8_t>(16, 2), std::vector<uint8_t>(16, 3), std::vector<uint8_t>(16, 4) });
    // The last 40 bytes are 12 of IEND, 4 of CRC, 4 of Adler-32 and 20 of row data, so the header
    // is sound and the file ends within the third row.
    png.save("truncated.png", png.size() - 40);
    no::write_file("garbage.png", "not a png at all");
    for (const std::string path : { "truncated.png", "garbage.png" }) {
        const no::surface image{ no::load_png(path) };
        EXPECT_EQ(image.size(), (no::vector2<int>{ 2, 2 }));
        EXPECT_TRUE(test::log_contains("Failed to load image: " + path)) << path;
    }
}

TEST_F(png_loading, oversized_header_is_refused_before_its_pixels_are_allocated) {
    // A small file whose header asks for a large image must not cost that image's memory: the
    // refusal names the header check, not the missing data found after the allocation.
    const struct {
        const char* name;
        int width;
        int height;
        const char* reason;
    } cases[]{
        { "sides.png", 1000000, 1000000, "" },
        { "pixels.png", 16384, 16384, "more pixels than an image may have" },
        { "wide.png", 16384, 1025, "more pixels than an image may have" },
        { "small_file.png", 4096, 4096, "the header promises more image data than the file can hold" },
    };
    // image({}) adds no rows, so each file is just 68 bytes. 4096 * 4096 equals 16384 * 1024 and
    // passes the pixel limit, failing on file size instead, while one more row of 16384 is already
    // too many. The empty reason for sides.png leaves the wording after the bracket unchecked.
    for (const auto& test : cases) {
        png_builder{ test.width, test.height, 8, 6 }.image({}).save(test.name);
        EXPECT_EQ(no::load_png(test.name).size(), (no::vector2<int>{ 2, 2 })) << test.name;
        EXPECT_TRUE(test::log_contains(std::string{ "Failed to load image: " } + test.name + " (" + test.reason)) << test.name;
    }

    // The file-size check stays clear of real files, however well they compress.
    const no::surface uniform{ 2048, 2048, no::pixel_format::rgba, 0xFF336699 };
    // One flat colour is close to the best case for deflate, which shrinks data by about 1032 to 1
    // at most. The 16 MiB of pixels must still load, and checking the last one shows that decoding
    // reached the end.
    ASSERT_TRUE(no::save_png(uniform, "uniform.png"));
    const no::surface loaded{ no::load_png("uniform.png") };
    EXPECT_EQ(loaded.size(), (no::vector2<int>{ 2048, 2048 }));
    EXPECT_EQ(loaded.data()[2048 * 2048 - 1], 0xFF336699u);
}

TEST_F(png_loading, paths_that_are_not_png_files_give_2_by_2_silently) {
    // The content is a sound PNG, so only the upper-case extension can be why it isn't loaded.
    png_builder{ 1, 1, 8, 2 }.image({ { 1, 2, 3 } }).save("upper.PNG");
    std::filesystem::create_directories("folder.png");
    const std::string before{ test::log_page() };
    for (const std::string path : { "upper.PNG", "folder.png", "missing.png" }) {
        EXPECT_EQ(no::load_png(path).size(), (no::vector2<int>{ 2, 2 })) << path;
    }
    EXPECT_EQ(test::log_page(), before);
}

TEST_F(png_loading, saved_surface_loads_back_identical) {
    no::surface image{ 3, 2, no::pixel_format::rgba };
    for (int i{ 0 }; i < 6; i++) {
        // Every channel differs within a pixel and between pixels, and alpha runs from 0x10 to
        // 0x60, so swapped channels or a lost alpha would show.
        image.set(i, 0x10203040u * static_cast<uint32_t>(i + 1));
    }
    ASSERT_TRUE(no::save_png(image, "saved.png"));
    EXPECT_EQ(pixels_of(no::load_png("saved.png")), pixels_of(image));

    // In bgra the low byte is blue. After saving and loading as rgba, blue sits in the third byte,
    // so the value changes while the colour doesn't.
    no::surface blue_bgra{ 1, 1, no::pixel_format::bgra, 0xFF0000FF };
    ASSERT_TRUE(no::save_png(blue_bgra, "bgra.png"));
    EXPECT_EQ(no::load_png("bgra.png").data()[0], 0xFFFF0000u);
    // Unlike no::write_file, save_png doesn't create the missing folder and reports failure.
    EXPECT_FALSE(no::save_png(image, "no_such_folder/x.png"));
}

TEST(surface, fill_set_and_ownership) {
    // 4278190335 is 0xFF0000FF, opaque red in rgba.
    no::surface red{ 4, 2, no::pixel_format::rgba, 4278190335u };
    const auto* bytes = reinterpret_cast<const uint8_t*>(red.data());
    for (int i{ 0 }; i < 8; i++) {
        EXPECT_EQ((std::vector<uint8_t>{ bytes[i * 4], bytes[i * 4 + 1], bytes[i * 4 + 2], bytes[i * 4 + 3] }),
                  (std::vector<uint8_t>{ 0xFF, 0, 0, 0xFF }));
    }
    red.set(1, 1, 7);
    // Column 1 of row 1 in a surface 4 wide is index 1 * 4 + 1 = 5.
    EXPECT_EQ(red.data()[5], 7u);

    no::surface empty{ 0, 0, no::pixel_format::rgba };
    // Filling a surface without pixels has to be harmless.
    empty.fill(1);

    uint32_t source[2]{ 5, 6 };
    no::surface copied{ source, 2, 1, no::pixel_format::bgra, no::surface::construct_by::copy };
    // Changing the source afterwards shows that the surface has its own copy.
    source[0] = 0;
    EXPECT_EQ(copied.data()[0], 5u);
    EXPECT_EQ(copied.format(), no::pixel_format::bgra);

    // construct_by::move keeps the very pointer it is given. Moving the surface hands that pointer
    // on and leaves null behind, so two surfaces never hold the same pixels.
    uint32_t* adopted_pixels{ no::surface::allocate_pixels(1, 1) };
    no::surface adopted{ adopted_pixels, 1, 1, no::pixel_format::rgba, no::surface::construct_by::move };
    EXPECT_EQ(adopted.data(), adopted_pixels);
    no::surface moved{ std::move(adopted) };
    EXPECT_EQ(adopted.data(), nullptr);
    EXPECT_EQ(moved.data(), adopted_pixels);
}

TEST(surface_death, null_source_pixels_aborts_with_the_condition) {
    test::use_private_log_folder();
    // The statement runs in a child process, and the empty pattern accepts any error output, so
    // the failed condition is looked up in the log afterwards. The outer parentheses keep the
    // macro from splitting the braced arguments at their commas.
    EXPECT_DEATH((no::surface{ nullptr, 1, 1, no::pixel_format::rgba, no::surface::construct_by::copy }), "");
    EXPECT_TRUE(test::log_contains("source_pixels"));
}
