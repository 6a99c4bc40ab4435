#pragma once

// The world files under "worlds/" in the asset folder: one objects file per world (name.tzl) and
// one file per chunk (name_cx_cy.tzc). No header, little-endian, io_stream rules: what a damaged
// file lacks reads as zero.
//
// Chunk file: 4096 tile records of 12 bytes (height f32, water_height f32, corners 4 x u8), row
// by row with x fastest, then quad_count i32 and quad_count records of 20 bytes (x, z, scale_x,
// scale_z as i32, height f32).
//
// The client only reads these; the writers serve the tools, the dev server and the tests.

#include "game/world.hpp"

#include "no/io_stream.hpp"

#include <string>

// Relative to the asset folder, e.g. "worlds/main_-1_2.tzc" for chunk (-1, 2) of "main".
std::string chunk_file_name(const std::string& world_name, int cx, int cy);
std::string objects_file_name(const std::string& world_name);

world_tile read_world_tile(no::io_stream& stream);
void write_world_tile(no::io_stream& stream, const world_tile& tile);

// Reads the tiles and appends the quads of a non-empty chunk file. Missing bytes read as zero, and
// quad_count never reads past the end of the data, whatever it claims.
void read_chunk(no::io_stream& stream, world_chunk& chunk);
void write_chunk(no::io_stream& stream, const world_chunk& chunk);

// Writes the chunk's file of the world under the asset folder, creating "worlds/" when missing.
void write_chunk_file(const std::string& world_name, int cx, int cy, const world_chunk& chunk);
