/*
 * Implements a growing byte buffer with separate read and write positions, plus loading and saving
 * whole files. The write position marks the end of the valid data: size() is measured from it, and
 * read_raw and read_string stop there and set a flag instead of going on. Writing goes through
 * ensure_room, which may move the data to a new block, so raw pointers and shallow views taken
 * earlier do not outlive a growth. The owns flag decides whether free() deletes the block.
 */
#include "no/io_stream.hpp"
#include "no/platform.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

namespace no {

io_stream::io_stream(std::size_t capacity) {
    allocate(capacity);
}

io_stream::io_stream(char* data, std::size_t size, construct_by method) {
    switch (method) {
    case construct_by::copy:
        if (size > 0) {
            allocate(size + 64);
            std::memcpy(begin, data, size);
            write_pointer = begin + size;
        }
        break;
    case construct_by::move:
    case construct_by::shallow_copy:
        begin = data;
        end = data + size;
        read_pointer = data;
        write_pointer = data + size;
        // With move the block must come from new char[], since free() uses delete[]. With
        // shallow_copy the caller keeps ownership and must keep the block alive as long as this
        // stream uses it.
        owns = (method == construct_by::move);
        break;
    }
}

io_stream::io_stream(io_stream&& that) noexcept {
    swap(that);
}

io_stream::~io_stream() {
    free();
}

io_stream& io_stream::operator=(io_stream&& that) noexcept {
    if (this != &that) {
        // Freeing before the swap leaves the source with null pointers instead of this stream's
        // old block.
        free();
        swap(that);
    }
    return *this;
}

void io_stream::swap(io_stream& that) noexcept {
    std::swap(begin, that.begin);
    std::swap(end, that.end);
    std::swap(read_pointer, that.read_pointer);
    std::swap(write_pointer, that.write_pointer);
    std::swap(owns, that.owns);
    std::swap(read_past_end, that.read_past_end);
}

void io_stream::allocate(std::size_t size) {
    if (begin) {
        resize(size);
        return;
    }
    begin = new char[size];
    end = begin + size;
    read_pointer = begin;
    write_pointer = begin;
    owns = true;
}

// Keeps both positions as offsets, since the pointers change with the block, and clamps them to
// the new size: shrinking to 50 with the write position at 80 puts it at 50. A block that is not
// owned is copied but not deleted, and the stream owns the copy from then on.
void io_stream::resize(std::size_t size) {
    const std::size_t read_offset{ read_position() };
    const std::size_t write_offset{ write_position() };
    char* new_begin{ new char[size] };
    if (begin) {
        std::memcpy(new_begin, begin, std::min(size, capacity()));
    }
    if (owns) {
        delete[] begin;
    }
    begin = new_begin;
    end = begin + size;
    read_pointer = begin + std::min(read_offset, size);
    write_pointer = begin + std::min(write_offset, size);
    owns = true;
}

void io_stream::free() {
    if (owns) {
        delete[] begin;
    }
    begin = nullptr;
    end = nullptr;
    read_pointer = nullptr;
    write_pointer = nullptr;
    owns = true;
}

void io_stream::shift_read_to_front() {
    const std::size_t unread{ size_left_to_read() };
    if (begin && unread > 0) {
        // The ranges may overlap, hence memmove. With read at 30 and write at 50, 20 bytes move to
        // the front, read becomes 0 and write 20.
        std::memmove(begin, read_pointer, unread);
    }
    read_pointer = begin;
    write_pointer = begin + unread;
}

void io_stream::set_read_position(std::size_t offset) {
    // Reading is limited to the written bytes, while set_write_position may go up to the capacity.
    read_pointer = begin + std::min(offset, size());
}

void io_stream::move_read_position(int64_t offset) {
    // Signed arithmetic lets a step back stop at the start: position 5 moved by -8 gives -3, which
    // becomes 0.
    const int64_t target{ static_cast<int64_t>(read_position()) + offset };
    set_read_position(static_cast<std::size_t>(std::max<int64_t>(target, 0)));
}

void io_stream::set_write_position(std::size_t offset) {
    write_pointer = begin + std::min(offset, capacity());
}

void io_stream::move_write_position(int64_t offset) {
    const int64_t target{ static_cast<int64_t>(write_position()) + offset };
    set_write_position(static_cast<std::size_t>(std::max<int64_t>(target, 0)));
}

std::size_t io_stream::size() const {
    return static_cast<std::size_t>(write_pointer - begin);
}

std::size_t io_stream::capacity() const {
    return static_cast<std::size_t>(end - begin);
}

std::size_t io_stream::size_left_to_read() const {
    // The write position can be moved back behind the read position. That counts as nothing left,
    // where a plain subtraction would wrap to a huge size.
    return write_pointer > read_pointer ? static_cast<std::size_t>(write_pointer - read_pointer) : 0;
}

std::size_t io_stream::read_position() const {
    return static_cast<std::size_t>(read_pointer - begin);
}

std::size_t io_stream::write_position() const {
    return static_cast<std::size_t>(write_pointer - begin);
}

char* io_stream::data() const {
    return begin;
}

char* io_stream::at_read() const {
    return read_pointer;
}

char* io_stream::at_write() const {
    return write_pointer;
}

bool io_stream::is_owner() const {
    return owns;
}

bool io_stream::ran_out() const {
    return read_past_end;
}

// All or nothing: when too few bytes are left, neither the destination nor the read position
// changes.
bool io_stream::read_raw(void* destination, std::size_t size) {
    if (size_left_to_read() < size) {
        read_past_end = true;
        return false;
    }
    if (size > 0) {
        std::memcpy(destination, read_pointer, size);
        read_pointer += size;
    }
    return true;
}

std::string io_stream::read_string() {
    if (size_left_to_read() < 4) {
        read_past_end = true;
        return {};
    }
    const auto length = read<uint32_t>();
    if (length == 0) {
        return {};
    }
    // The length has been consumed by now, so after a failure the read position stays behind it.
    if (size_left_to_read() < length) {
        read_past_end = true;
        return {};
    }
    std::string value{ read_pointer, length };
    read_pointer += length;
    return value;
}

void io_stream::ensure_room(std::size_t size) {
    if (static_cast<std::size_t>(end - write_pointer) < size) {
        // With capacity 100, write position 90 and 20 bytes wanted, the new capacity is 20 + 200 +
        // 64 = 284.
        const std::size_t new_capacity{ size + 2 * capacity() + 64 };
        if (begin) {
            resize(new_capacity);
        } else {
            allocate(new_capacity);
        }
    }
}

void io_stream::write_raw(const void* source, std::size_t size) {
    if (size == 0) {
        return;
    }
    ensure_room(size);
    std::memcpy(write_pointer, source, size);
    write_pointer += size;
}

void io_stream::write(const std::string& value) {
    write(static_cast<uint32_t>(value.size()));
    write_raw(value.data(), value.size());
}

void read_file(const std::string& path, io_stream& stream) {
    if (!is_readable_file(path)) {
        return;
    }
    std::ifstream file{ path, std::ios::binary | std::ios::ate };
    if (!file) {
        return;
    }
    // The file was opened at its end, so this is its size. A failed tellg gives -1, which the next
    // check catches as well.
    const auto size = file.tellg();
    if (size <= 0) {
        return;
    }
    file.seekg(0);
    // One growth for the whole file, then the bytes go straight behind the write position.
    stream.ensure_room(static_cast<std::size_t>(size));
    file.read(stream.write_pointer, size);
    // Counts only the bytes that were really read, in case the file got shorter meanwhile.
    stream.write_pointer += file.gcount();
}

void write_file(const std::string& path, const io_stream& stream) {
    const auto parent = std::filesystem::path{ path }.parent_path();
    if (!parent.empty()) {
        std::filesystem::create_directories(parent);
    }
    std::ofstream file{ path, std::ios::binary | std::ios::trunc };
    if (file) {
        file.write(stream.data(), static_cast<std::streamsize>(stream.size()));
    }
}

}
