#pragma once

// Objects: the process-wide object definitions (objects.data), the game_object placed in a world with
// its stream encoding, and the path-following step that moves an object along a tile path.

#include "no/vector.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace no {
class io_stream;
}

// One record of objects.data. The id equals the record's position in the file.
struct object_definition {
    int32_t id{ -1 };
    int32_t type{ 1 }; // 1 static model, 2 character, 3 minimap marker
    std::string name;
    std::string model;
    no::vector3<float> model_position;
    no::vector3<float> model_rotation;
    no::vector3<float> model_scale{ 1.0f, 1.0f, 1.0f };
    int32_t script_id{ -1 };
    int32_t reserved_id{ -1 }; // kept for the content; the client gives it no meaning
    std::string examine_text;
};

constexpr int32_t character_object_type{ 2 };

// The record at position id, or the fixed "Invalid object" (a static object without a model) for any
// id outside the list.
const object_definition& get_definition(int32_t id);
std::vector<object_definition> find_definitions(int32_t type);
int object_definition_count();

// Replaces the list with the records of the stream. A count larger than the stream can hold stops
// at the end of the data; a record cut short reads its missing fields as zero or empty.
void load_object_definitions(no::io_stream& stream);
// Reads "objects.data" from the asset folder; a missing file leaves the list empty.
void load_object_definitions();

// Tool-side (content pipeline, dev server, tests): the client never writes objects.data.
void write_object_definitions(no::io_stream& stream, const std::vector<object_definition>& definitions);

// No object stands farther than this many tiles from the origin on any axis: the decoders refuse
// positions beyond it (and values that are not finite) in object definitions, tile() clamps to it, and movement steps
// keep their precision within it.
constexpr float max_object_coordinate{ 65536.0f };

struct game_object {
    no::vector3<float> position;
    no::vector3<float> rotation;
    no::vector3<float> scale{ 1.0f, 1.0f, 1.0f };
    int32_t definition_id{ -1 };
    int32_t instance_id{ -1 }; // slot index in its world; -1 marks a free slot
    bool pickable{ true };

    no::vector2<int> tile() const;
    const object_definition& definition() const;

    // definition id, instance id, then position, rotation and scale as nine floats. A stream with
    // fewer than 36 bytes after the ids leaves the transform as it is and consumes nothing of it.
    // The values are taken as they stand (not finite, or beyond max_object_coordinate, too): whoever
    // receives the object judges them. pickable is not encoded.
    void write(no::io_stream& stream) const;
    void read(no::io_stream& stream);
};

// One movement step along path (next tile last) at speed tiles per tick on each axis. A tile is
// reached when the object is within one step of its centre on both axes; it is then dropped and the
// step goes on toward the next tile in the same call. An object at a non-finite position or farther
// than max_object_coordinate from the tile is put on it. Returns true while the object moves.
bool follow_path(game_object& object, std::vector<no::vector2<int>>& path, float speed);

// Heading in degrees (90 to 450) for an object at from looking at to.
float face_towards(no::vector3<float> from, no::vector3<float> to);
