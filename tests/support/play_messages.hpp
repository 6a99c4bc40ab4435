#pragma once

// Play messages as the client's socket hands them on to a session (type, then fields), and the ids
// of the generated world "main" that the headless session tests share.

#include "no/io_stream.hpp"
#include "no/vector.hpp"

#include <cstdint>

namespace test {

constexpr int32_t adventurer_definition{ 1 };
constexpr int32_t goblin_definition{ 4 };
// The tile every new player enters on.
constexpr no::vector2<int> spawn{ 100, 100 };

template<typename Message>
no::io_stream payload(const Message& message) {
    no::io_stream stream;
    message.write(stream);
    return stream;
}

}
