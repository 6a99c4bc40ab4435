#include "no/png.hpp"
#include "no/debug.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>

// libpng reports fatal errors with longjmp. The functions that set the jump point keep every
// resource in a record owned by their caller, so nothing with a destructor is skipped and nothing
// read after the jump was changed in a local of the jumping frame.

namespace no {

namespace {

// Larger images would exceed any texture size the renderer can use; rejecting them in the header
// turns a hostile size into the ordinary load failure instead of a failed allocation. The pixel
// cap bounds what a header within the side limit can ask for (4096 x 4096, 64 MiB decoded).
constexpr png_uint_32 max_image_side{ 16384 };
constexpr uint64_t max_image_pixels{ uint64_t{ 4096 } * 4096 };

// Deflate gives at most about 1032 bytes for one byte of its stream; an image whose rows need more
// than the file could hold at that ratio is damaged, whatever its header says, and is refused
// before its pixels are allocated.
constexpr uint64_t max_deflate_ratio{ 1100 };

enum class png_result { loaded, not_opened, failed };

struct png_read_job {
    const std::string* path{ nullptr };
    png_structp png{ nullptr };
    png_infop info{ nullptr };
    std::FILE* file{ nullptr };
    uint64_t file_size{ 0 };
    std::string error;
    uint32_t* pixels{ nullptr };
    png_bytep* rows{ nullptr };
    int width{ 0 };
    int height{ 0 };
};

// libpng's fatal errors: the reason is kept for the log entry, then the jump back to read_png.
void on_png_error(png_structp png, png_const_charp message) {
    auto* job = static_cast<png_read_job*>(png_get_error_ptr(png));
    job->error = message ? message : "unknown error";
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

png_result read_png(png_read_job& job) {
    if (setjmp(png_jmpbuf(job.png))) {
        return png_result::failed;
    }
    job.file = std::fopen(job.path->c_str(), "rb");
    if (!job.file) {
        return png_result::not_opened;
    }
    png_init_io(job.png, job.file);
    png_set_user_limits(job.png, max_image_side, max_image_side);
    png_read_info(job.png, job.info);
    const png_uint_32 width{ png_get_image_width(job.png, job.info) };
    const png_uint_32 height{ png_get_image_height(job.png, job.info) };
    const int color_type{ png_get_color_type(job.png, job.info) };
    const int bit_depth{ png_get_bit_depth(job.png, job.info) };
    if (uint64_t{ width } * height > max_image_pixels) {
        png_error(job.png, "more pixels than an image may have");
    }
    // Each row's stored bytes and its filter byte; interlacing only adds to this.
    const uint64_t stored_bytes{ (uint64_t{ png_get_rowbytes(job.png, job.info) } + 1) * height };
    if (stored_bytes > job.file_size * max_deflate_ratio) {
        png_error(job.png, "the header promises more image data than the file can hold");
    }

    if (bit_depth == 16) {
        png_set_strip_16(job.png);
    }
    if (color_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(job.png);
    }
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) {
        png_set_expand_gray_1_2_4_to_8(job.png);
    }
    if (png_get_valid(job.png, job.info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(job.png);
    }
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_RGB || color_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_filler(job.png, 0xFF, PNG_FILLER_AFTER);
    }
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(job.png);
    }
    png_read_update_info(job.png, job.info);
    if (png_get_rowbytes(job.png, job.info) != static_cast<png_size_t>(width) * 4) {
        png_error(job.png, "unexpected row size after conversion");
    }

    job.width = static_cast<int>(width);
    job.height = static_cast<int>(height);
    job.pixels = surface::allocate_pixels(job.width, job.height);
    job.rows = new png_bytep[height];
    for (png_uint_32 y{ 0 }; y < height; y++) {
        job.rows[y] = reinterpret_cast<png_bytep>(job.pixels + static_cast<std::size_t>(y) * width);
    }
    png_read_image(job.png, job.rows);
    return png_result::loaded;
}

surface fallback_surface() {
    return { 2, 2, pixel_format::rgba };
}

struct png_write_job {
    const surface* image{ nullptr };
    png_structp png{ nullptr };
    png_infop info{ nullptr };
    std::FILE* file{ nullptr };
};

bool write_png(png_write_job& job) {
    if (setjmp(png_jmpbuf(job.png))) {
        return false;
    }
    const surface& image{ *job.image };
    png_init_io(job.png, job.file);
    png_set_IHDR(job.png, job.info, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job.png, job.info);
    if (image.format() == pixel_format::bgra) {
        png_set_bgr(job.png);
    }
    for (int y{ 0 }; y < image.height(); y++) {
        png_write_row(job.png, reinterpret_cast<png_const_bytep>(image.data() + static_cast<std::size_t>(y) * image.width()));
    }
    png_write_end(job.png, nullptr);
    return true;
}

}

surface load_png(const std::string& path) {
    const std::filesystem::path file_path{ path };
    if (!std::filesystem::is_regular_file(file_path) || file_path.extension() != ".png") {
        return fallback_surface();
    }
    png_read_job job;
    job.path = &path;
    std::error_code size_error;
    const auto file_size = std::filesystem::file_size(file_path, size_error);
    job.file_size = size_error ? 0 : static_cast<uint64_t>(file_size);
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, on_png_error, on_png_warning);
    if (!job.png) {
        WARNING("Failed to create read structure");
        return fallback_surface();
    }
    job.info = png_create_info_struct(job.png);
    if (!job.info) {
        png_destroy_read_struct(&job.png, nullptr, nullptr);
        WARNING("Failed to create info structure");
        return fallback_surface();
    }
    const png_result result{ read_png(job) };
    if (job.file) {
        std::fclose(job.file);
    }
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    delete[] job.rows;
    if (result != png_result::loaded) {
        delete[] job.pixels;
        if (result == png_result::not_opened) {
            WARNING("Image file was not found: " << path);
        } else {
            WARNING("Failed to load image: " << path << " (" << job.error << ")");
        }
        return fallback_surface();
    }
    MESSAGE("Loaded PNG file " << path << ". Size: " << job.width << ", " << job.height);
    return { job.pixels, job.width, job.height, pixel_format::rgba, surface::construct_by::move };
}

bool save_png(const surface& image, const std::string& path) {
    if (image.width() <= 0 || image.height() <= 0 || !image.data()) {
        WARNING("Failed to save image: " << path << " (empty surface)");
        return false;
    }
    png_write_job job;
    job.image = &image;
    job.file = std::fopen(path.c_str(), "wb");
    if (!job.file) {
        WARNING("Failed to save image: " << path);
        return false;
    }
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    job.info = job.png ? png_create_info_struct(job.png) : nullptr;
    const bool written{ job.info && write_png(job) };
    png_destroy_write_struct(&job.png, &job.info);
    const bool closed{ std::fclose(job.file) == 0 };
    if (!written || !closed) {
        WARNING("Failed to save image: " << path);
        return false;
    }
    return true;
}

}
