/*
 * Turns message fields into stream bytes and back, with an overload for each field type. Nothing
 * in the bytes tells which type follows, so fields must be read in the order they were written.
 * Lists and byte blocks start with a 32-bit count, which the readers here limit by the bytes that
 * are left; game types use their own read and write functions.
 */
#include "game/protocol.hpp"

#include <algorithm>
#include <cmath>

void message_field_writer::operator()(const no::vector2<int>& tile) {
    stream.write<int32_t>(tile.x);
    stream.write<int32_t>(tile.y);
}

void message_field_writer::operator()(const no::vector3<float>& vector) {
    stream.write(vector.x);
    stream.write(vector.y);
    stream.write(vector.z);
}

void message_field_writer::operator()(const std::vector<no::vector2<int>>& tiles) {
    stream.write<int32_t>(static_cast<int32_t>(tiles.size()));
    for (const auto& tile : tiles) {
        (*this)(tile);
    }
}

void message_field_writer::operator()(const std::vector<char>& bytes) {
    stream.write<int32_t>(static_cast<int32_t>(bytes.size()));
    stream.write_raw(bytes.data(), bytes.size());
}

// Gives the same bytes as the std::vector<char> overload, so the reader for that type takes
// either.
void message_field_writer::operator()(const byte_span& bytes) {
    stream.write<int32_t>(static_cast<int32_t>(bytes.size));
    stream.write_raw(bytes.data, bytes.size);
}

void message_field_writer::operator()(const item_instance& item) {
    item.write(stream);
}

void message_field_writer::operator()(const game_object& object) {
    object.write(stream);
}

void message_field_writer::operator()(const character_object& character) {
    character.write(stream);
}

void message_field_writer::operator()(const game_variable_map& variables) {
    variables.write(stream);
}

void message_field_writer::operator()(const std::vector<quest_instance>& quests) {
    write_quest_progress(stream, quests);
}

void message_field_reader::operator()(no::vector2<int>& tile) {
    tile.x = stream.read<int32_t>();
    tile.y = stream.read<int32_t>();
}

void message_field_reader::operator()(no::vector3<float>& vector) {
    vector.x = stream.read<float>();
    vector.y = stream.read<float>();
    vector.z = stream.read<float>();
}

void message_field_reader::operator()(std::vector<no::vector2<int>>& tiles) {
    const int32_t count{ stream.read<int32_t>() };
    tiles.clear();
    // The list grows tile by tile instead of being sized from the count: a count of 1000 with 16
    // bytes left yields two tiles, a negative count none.
    for (int32_t i{ 0 }; i < count && stream.size_left_to_read() > 0 && !stream.ran_out(); i++) {
        (*this)(tiles.emplace_back());
    }
}

void message_field_reader::operator()(std::vector<char>& bytes) {
    const int32_t count{ stream.read<int32_t>() };
    // A negative count becomes 0 before the conversion to an unsigned size, which would make it
    // huge; a count of 100 with 10 bytes left takes 10.
    const std::size_t size{ std::min<std::size_t>(count > 0 ? count : 0, stream.size_left_to_read()) };
    bytes.assign(stream.at_read(), stream.at_read() + size);
    // Copying from at_read does not advance the stream, so the bytes are skipped here.
    stream.move_read_position(static_cast<int64_t>(size));
}

void message_field_reader::operator()(item_instance& item) {
    item.read(stream);
}

void message_field_reader::operator()(game_object& object) {
    object.read(stream);
}

void message_field_reader::operator()(character_object& character) {
    character.read(stream);
}

void message_field_reader::operator()(game_variable_map& variables) {
    variables.read(stream);
}

void message_field_reader::operator()(std::vector<quest_instance>& quests) {
    read_quest_progress(stream, quests);
}
