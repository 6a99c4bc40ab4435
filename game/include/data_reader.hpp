#pragma once

// Reads the fields of a data file's records and notes whether the data ran out on the way. Fields
// beyond the end read as zero or empty (io_stream rules); a loader keeps the record that was cut short
// and stops there, so a damaged count never makes it invent records the file does not hold.

#include "io_stream.hpp"

#include <string>

struct data_reader {
    no::io_stream& stream;
    bool cut_short{ false };

    template<typename T>
    T read() {
        if constexpr (std::is_same_v<T, std::string>) {
            if (stream.size_left_to_read() < sizeof(uint32_t)) {
                cut_short = true;
            } else {
                uint32_t length{ 0 };
                std::memcpy(&length, stream.at_read(), sizeof(length));
                cut_short = cut_short || stream.size_left_to_read() - sizeof(length) < length;
            }
        } else if (stream.size_left_to_read() < (std::is_same_v<T, bool> ? 1 : sizeof(T))) {
            cut_short = true;
        }
        return stream.read<T>();
    }

    // Whether another record can begin: the last one was whole and data is left.
    bool has_more() const {
        return !cut_short && stream.size_left_to_read() > 0;
    }
};
