/*
 * Defines where a world's files lie and how tiles and chunks are laid out in them. A chunk is its
 * tiles in array order, a quad count and the quads, with no header, so each read function must
 * take fields in exactly the order its write counterpart puts them.
 */
#include "game/world_files.hpp"

#include "no/platform.hpp"

#include <algorithm>

std::string chunk_file_name(const std::string& world_name, int cx, int cy) {
    return "worlds/" + world_name + "_" + std::to_string(cx) + "_" + std::to_string(cy) + ".tzc";
}

std::string objects_file_name(const std::string& world_name) {
    return "worlds/" + world_name + ".tzl";
}

// Twelve bytes per tile: two floats, then four corner bytes with type and flags still combined.
world_tile read_world_tile(no::io_stream& stream) {
    world_tile tile;
    tile.height = stream.read<float>();
    tile.water_height = stream.read<float>();
    for (auto& corner : tile.corners) {
        corner = stream.read<uint8_t>();
    }
    return tile;
}

void write_world_tile(no::io_stream& stream, const world_tile& tile) {
    stream.write(tile.height);
    stream.write(tile.water_height);
    for (const auto corner : tile.corners) {
        stream.write(corner);
    }
}

// Quads are appended, so the caller clears the chunk first. The chunk's position is not in the
// data.
void read_chunk(no::io_stream& stream, world_chunk& chunk) {
    for (auto& tile : chunk.tiles) {
        tile = read_world_tile(stream);
    }
    const int32_t quad_count{ stream.read<int32_t>() };
    // A count beyond the data stops at its end (a last, cut-off record still reads what fits, as
    // any cut-off record does), so a damaged count never drives work or memory.
    const std::size_t records_present{ (stream.size_left_to_read() + 19) / 20 };
    // A quad takes 20 bytes, rounded up here: 45 bytes left give (45 + 19) / 20 = 3 records, even
    // if the count says 1000. The comparison is signed, so a negative count reads none.
    const int64_t quads_to_read{ std::min<int64_t>(quad_count, static_cast<int64_t>(records_present)) };
    for (int64_t i{ 0 }; i < quads_to_read; i++) {
        chunk_quad quad;
        quad.x = stream.read<int32_t>();
        quad.z = stream.read<int32_t>();
        quad.scale_x = stream.read<int32_t>();
        quad.scale_z = stream.read<int32_t>();
        quad.height = stream.read<float>();
        chunk.quads.push_back(quad);
    }
}

void write_chunk(no::io_stream& stream, const world_chunk& chunk) {
    for (const auto& tile : chunk.tiles) {
        write_world_tile(stream, tile);
    }
    stream.write(static_cast<int32_t>(chunk.quads.size()));
    for (const auto& quad : chunk.quads) {
        stream.write(quad.x);
        stream.write(quad.z);
        stream.write(quad.scale_x);
        stream.write(quad.scale_z);
        stream.write(quad.height);
    }
}

// cx and cy must be the chunk's own indices, x and y divided by chunk_size: they alone decide
// where it is placed when read again.
void write_chunk_file(const std::string& world_name, int cx, int cy, const world_chunk& chunk) {
    no::io_stream stream;
    write_chunk(stream, chunk);
    no::write_file(no::asset_path(chunk_file_name(world_name, cx, cy)), stream);
}
