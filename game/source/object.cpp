/*
 * Keeps the object definitions loaded from objects.data, and stores, places and moves the objects
 * that refer to them by definition_id. Loading replaces the one shared list that the lookups read,
 * so it must come before them, and references from get_definition must not be kept across a
 * reload. Definitions and objects use the same nine-float transform layout; the loader checks its
 * values, while game_object::read takes them unchecked.
 */
#include "game/object.hpp"
#include "no/debug.hpp"
#include "no/io_stream.hpp"
#include "no/platform.hpp"

#include <cmath>

namespace {

std::vector<object_definition> object_definitions;

// Built once and kept, so that get_definition can return a reference even when no entry matches.
const object_definition& invalid_object_definition() {
    static const object_definition invalid{ [] {
        object_definition definition;
        definition.name = "Invalid object";
        return definition;
    }() };
    return invalid;
}

constexpr std::size_t transform_size{ 9 * sizeof(float) };

enum class transform_reading { whole, cut_short, refused };

bool is_sound_transform(const no::vector3<float>& position, const no::vector3<float>& rotation,
                        const no::vector3<float>& scale) {
    for (const auto* vector : { &position, &rotation, &scale }) {
        if (!std::isfinite(vector->x) || !std::isfinite(vector->y) || !std::isfinite(vector->z)) {
            return false;
        }
    }
    return std::abs(position.x) <= max_object_coordinate && std::abs(position.y) <= max_object_coordinate
           && std::abs(position.z) <= max_object_coordinate;
}

// Position, rotation and scale; nothing at all when the stream holds fewer than nine floats. A
// transform with a non-finite value or a position beyond max_object_coordinate is consumed and
// refused, leaving the three vectors as they were.
transform_reading read_transform(no::io_stream& stream, no::vector3<float>& position, no::vector3<float>& rotation,
                                 no::vector3<float>& scale) {
    if (stream.size_left_to_read() < transform_size) {
        return transform_reading::cut_short;
    }
    no::vector3<float> read[3];
    for (auto& vector : read) {
        vector.x = stream.read<float>();
        vector.y = stream.read<float>();
        vector.z = stream.read<float>();
    }
    if (!is_sound_transform(read[0], read[1], read[2])) {
        return transform_reading::refused;
    }
    position = read[0];
    rotation = read[1];
    scale = read[2];
    return transform_reading::whole;
}

// game_object::read expects this order as well as read_transform, so all three must change
// together.
void write_transform(no::io_stream& stream, const no::vector3<float>& position, const no::vector3<float>& rotation,
                     const no::vector3<float>& scale) {
    for (const auto* vector : { &position, &rotation, &scale }) {
        stream.write(vector->x);
        stream.write(vector->y);
        stream.write(vector->z);
    }
}

}

// The id is a position in the loaded list, not the id field of the record: with three definitions,
// 0 to 2 are found, while -1 and 3 give the invalid definition.
const object_definition& get_definition(int32_t id) {
    if (id < 0 || id >= static_cast<int32_t>(object_definitions.size())) {
        return invalid_object_definition();
    }
    return object_definitions[id];
}

// Returns copies, which outlive a reload; empty when nothing has the type.
std::vector<object_definition> find_definitions(int32_t type) {
    std::vector<object_definition> found;
    for (const auto& definition : object_definitions) {
        if (definition.type == type) {
            found.push_back(definition);
        }
    }
    return found;
}

int object_definition_count() {
    return static_cast<int>(object_definitions.size());
}

void load_object_definitions(no::io_stream& stream) {
    object_definitions.clear();
    const auto count = stream.read<int32_t>();
    bool whole{ true };
    for (int32_t i{ 0 }; i < count; i++) {
        // A record cut short is kept (its missing fields read as defaults) and ends the list.
        if (!whole || stream.ran_out() || stream.size_left_to_read() == 0) {
            // With a count of 5 and data that ends after two records, this is reached at i = 2 and
            // reports 2 of 5.
            WARNING("objects.data holds " << i << " of the " << count << " object definitions it announces");
            break;
        }
        object_definition definition;
        definition.type = stream.read<int32_t>();
        definition.id = stream.read<int32_t>();
        definition.name = stream.read<std::string>();
        definition.model = stream.read<std::string>();
        const auto transform = read_transform(stream, definition.model_position, definition.model_rotation, definition.model_scale);
        whole = transform != transform_reading::cut_short;
        // A refused transform has still consumed its nine floats, so the fields after it are read
        // from the right place. One cut short clears whole instead, which ends the loop at its
        // next pass.
        if (transform == transform_reading::refused) {
            WARNING("Object definition " << definition.id << " has a model transform out of range; the default is used");
        }
        definition.script_id = stream.read<int32_t>();
        definition.reserved_id = stream.read<int32_t>();
        definition.examine_text = stream.read<std::string>();
        object_definitions.push_back(std::move(definition));
    }
}

void load_object_definitions() {
    no::io_stream stream;
    no::read_file(no::asset_path("objects.data"), stream);
    load_object_definitions(stream);
    MESSAGE("Loaded " << object_definitions.size() << " object definitions");
}

// The fields carry no tags or lengths of records, so their order must stay that of
// load_object_definitions.
void write_object_definitions(no::io_stream& stream, const std::vector<object_definition>& definitions) {
    stream.write(static_cast<int32_t>(definitions.size()));
    for (const auto& definition : definitions) {
        stream.write(definition.type);
        stream.write(definition.id);
        stream.write(definition.name);
        stream.write(definition.model);
        write_transform(stream, definition.model_position, definition.model_rotation, definition.model_scale);
        stream.write(definition.script_id);
        stream.write(definition.reserved_id);
        stream.write(definition.examine_text);
    }
}

namespace {

int tile_coordinate(float value) {
    // Floor is used because a plain cast rounds toward zero: -0.5 lies in tile -1, not 0. Far
    // values, infinities and NaN fail this test and so avoid the cast, which is undefined for a
    // float that does not fit an int.
    if (std::abs(value) <= max_object_coordinate) {
        return static_cast<int>(std::floor(value));
    }
    constexpr int limit{ static_cast<int>(max_object_coordinate) };
    return value > 0.0f ? limit : (value < 0.0f ? -limit : 0); // NaN is neither
}

}

no::vector2<int> game_object::tile() const {
    return { tile_coordinate(position.x), tile_coordinate(position.z) };
}

const object_definition& game_object::definition() const {
    return get_definition(definition_id);
}

void game_object::write(no::io_stream& stream) const {
    stream.write(definition_id);
    stream.write(instance_id);
    write_transform(stream, position, rotation, scale);
}

// With fewer than nine floats left, none of the transform is read and the object keeps the one it
// had.
void game_object::read(no::io_stream& stream) {
    definition_id = stream.read<int32_t>();
    instance_id = stream.read<int32_t>();
    // The transform is taken as it stands: the receiver of a message judges it (the client's session
    // refuses a message with an unusable transform as a whole), and tile() and follow_path stay
    // defined for any value.
    if (stream.size_left_to_read() >= transform_size) {
        for (auto* vector : { &position, &rotation, &scale }) {
            vector->x = stream.read<float>();
            vector->y = stream.read<float>();
            vector->z = stream.read<float>();
        }
    }
}

// Walks the path from its back, so the goal is the first element, as find_path fills it. A call
// moves the object at most one step and returns true if it did; false means the path is empty.
// Waypoints already reached are dropped without using up the step.
bool follow_path(game_object& object, std::vector<no::vector2<int>>& path, float speed) {
    while (!path.empty()) {
        // Waypoints are tile centres: tile (3, 4) gives x 3.5 and z 4.5. The object's height is
        // left alone.
        const no::vector3<float> target{ static_cast<float>(path.back().x) + 0.5f, 0.0f,
                                         static_cast<float>(path.back().y) + 0.5f };
        // A position without a usable distance to the target (not finite, or so far out that one
        // step no longer changes it) arrives at once instead of never.
        if (!std::isfinite(object.position.x) || !std::isfinite(object.position.z)
            || std::abs(target.x - object.position.x) > max_object_coordinate
            || std::abs(target.z - object.position.z) > max_object_coordinate) {
            object.position.x = target.x;
            object.position.z = target.z;
            path.pop_back();
            continue;
        }
        const float delta_x{ target.x - object.position.x };
        const float delta_z{ target.z - object.position.z };
        // Each axis moves by the full speed, or not at all once it is closer than that. With speed
        // 0.25, delta_x 1 and delta_z 0.125, four calls bring x to the target while z stays; the
        // fifth drops the waypoint, leaving z 0.125 off.
        const float step_x{ std::abs(delta_x) < speed ? 0.0f : (delta_x > 0.0f ? speed : -speed) };
        const float step_z{ std::abs(delta_z) < speed ? 0.0f : (delta_z > 0.0f ? speed : -speed) };
        if (step_x == 0.0f && step_z == 0.0f) {
            path.pop_back();
            continue;
        }
        object.position.x += step_x;
        object.position.z += step_z;
        // The heading is kept for the last stretch so that the object does not spin as it arrives.
        if (std::abs(object.position.x - target.x) > 0.4f || std::abs(object.position.z - target.z) > 0.4f) {
            object.rotation.y = face_towards(object.position, target);
        }
        return true;
    }
    return false;
}

// Gives whole degrees and ignores height. A target straight toward smaller x has angle 0 and gives
// 270; one straight toward larger z has angle -90 and gives 360. Results run from 90 to 450 and
// are not wrapped into one turn.
float face_towards(no::vector3<float> from, no::vector3<float> to) {
    const float angle{ std::atan2(from.z - to.z, from.x - to.x) * 57.29578f };
    return std::floor((180.0f - angle) + 90.0f);
}
