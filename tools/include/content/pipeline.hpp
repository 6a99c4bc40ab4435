#pragma once

// The content pipeline: writes the generated part of the asset folder (definitions, the world
// "main", the terrain sheet and the sky) under a root folder. Deterministic: two runs write the
// same bytes.

#include "content/world.hpp"

#include <string>
#include <vector>

namespace content {

// Files relative to the asset root, in the order they are written.
std::vector<std::string> generated_files();

// Writes every generated file under root (created when missing). Loads the object definitions it
// writes into the process-wide list, which the world objects file needs for its characters.
void generate_content(const std::string& root);

// The world objects file of a generated world (the object definitions must be loaded).
void write_world_objects(no::io_stream& stream, const generated_world& world);

}
