#pragma once

// io_stream: the one binary buffer of the system. Every data file and network message is written
// into and read out of one. Little-endian, no padding, strings as a 32-bit length and the bytes.
// Reads past the end of the written data never fail: they give default values and consume nothing.
// A stream either owns its buffer or is a view (shallow_copy) that never frees.

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace no {

class io_stream {
public:
    enum class construct_by { copy, move, shallow_copy };

    io_stream() = default;
    explicit io_stream(std::size_t capacity);
    io_stream(char* data, std::size_t size, construct_by method);
    io_stream(const io_stream&) = delete;
    io_stream(io_stream&& that) noexcept;
    ~io_stream();

    io_stream& operator=(const io_stream&) = delete;
    io_stream& operator=(io_stream&& that) noexcept;

    void swap(io_stream& that) noexcept;

    void allocate(std::size_t size);
    void resize(std::size_t size);
    void free();

    // Moves the unread bytes to the front; read position = begin.
    void shift_read_to_front();

    void set_read_position(std::size_t offset);
    void move_read_position(int64_t offset);
    void set_write_position(std::size_t offset);
    void move_write_position(int64_t offset);

    std::size_t size() const;
    std::size_t capacity() const;
    std::size_t size_left_to_read() const;
    std::size_t read_position() const;
    std::size_t write_position() const;
    char* data() const;
    char* at_read() const;
    char* at_write() const;
    bool is_owner() const;

    // True once a read asked for more than the unread bytes held. Decoders that loop over a count
    // read from the data stop on it, so a damaged count never makes them invent records without end.
    bool ran_out() const;

    template<typename T>
    T read() {
        static_assert(std::is_trivially_copyable_v<T> || std::is_same_v<T, std::string>);
        if constexpr (std::is_same_v<T, std::string>) {
            return read_string();
        } else if constexpr (std::is_same_v<T, bool>) {
            return read<uint8_t>() != 0;
        } else {
            if (size_left_to_read() < sizeof(T)) {
                read_past_end = true;
                return T{};
            }
            T value;
            std::memcpy(&value, read_pointer, sizeof(T));
            read_pointer += sizeof(T);
            return value;
        }
    }

    // Copies size bytes to destination, or nothing (and returns false) when fewer remain.
    bool read_raw(void* destination, std::size_t size);

    template<typename T>
    void write(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if constexpr (std::is_same_v<T, bool>) {
            write<uint8_t>(value ? 1 : 0);
        } else {
            write_raw(&value, sizeof(T));
        }
    }

    void write(const std::string& value);
    void write(const char* value) = delete; // would write the pointer; use std::string
    void write_raw(const void* source, std::size_t size);

private:
    friend void read_file(const std::string& path, io_stream& stream);

    std::string read_string();
    void ensure_room(std::size_t size);

    char* begin{ nullptr };
    char* end{ nullptr };
    char* read_pointer{ nullptr };
    char* write_pointer{ nullptr };
    bool owns{ true };
    bool read_past_end{ false };
};

// Appends the file's bytes at the stream's write position; nothing when it can't be opened.
void read_file(const std::string& path, io_stream& stream);
// Writes [begin, write position). Creates missing parent folders (throws filesystem_error on failure).
void write_file(const std::string& path, const io_stream& stream);

}
