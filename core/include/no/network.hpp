#pragma once

// Packet framing: every message on the TCP stream travels in one frame,
//
//   offset 0  uint32 magic 0x4E46574B (the bytes 4B 57 46 4E)
//   offset 4  uint32 payload length (bytes after this header)
//   offset 8  payload: uint16 message type, then the message's fields
//
// all little-endian. Senders build the frame with begin_packet, the message writer and
// finish_packet; receivers feed arriving bytes to a packetizer and cut payloads out with next().
// The framing knows nothing about sockets, so the client's socket layer and the server's own
// connection code both use it.

#include "no/io_stream.hpp"

#include <cstdint>
#include <vector>

namespace no {

constexpr uint32_t packet_magic{ 0x4E46574B };
constexpr std::size_t packet_header_size{ 8 };

// No message comes near this. A header announcing more is treated as damage, so that a stray byte
// whose misread length field is huge can't make the receiver wait forever for bytes that never come.
constexpr uint32_t max_packet_payload_size{ 16 * 1024 * 1024 };

// The receive buffer is this large from the start, so that in normal play it never grows.
constexpr std::size_t packetizer_buffer_size{ 10 * 1024 * 1024 };

// Writes the magic and a zero length at the write position. Called on an empty stream.
void begin_packet(io_stream& stream);

// Patches the payload length (size - 8) into offset 4. A stream shorter than 8 bytes is left alone.
void finish_packet(io_stream& stream);

class packetizer {
public:
    // The socket layer uses the default; tools and tests may start smaller (growth keeps it correct).
    explicit packetizer(std::size_t capacity = packetizer_buffer_size);

    // Appends received bytes. When the buffer has to grow, the old buffer is kept alive until the
    // next discard_taken() and only the unread bytes move, so every view handed out since the last
    // discard_taken() (packets from next(), chunk views over written bytes) stays valid.
    void write(const void* data, std::size_t size);

    // A view of exactly one payload, or an empty stream when no complete frame is buffered or when
    // one byte of a damaged frame was skipped (a wrong magic or an oversized length; logged).
    // A frame with an empty payload is also returned as an empty stream, but it is consumed; callers
    // that loop should test progress with unread_size() rather than the returned size alone.
    io_stream next();

    // For receivers that close a connection on damage rather than skip bytes: the next frame, taken
    // only when whole and sound. A wrong magic or a length above max_payload is reported as soon as
    // the header has arrived, and nothing is consumed then. The payload is a view like next()'s.
    enum class frame_status { incomplete, complete, wrong_magic, too_large };
    struct checked_frame {
        frame_status status{ frame_status::incomplete };
        uint32_t magic{ 0 };
        uint32_t length{ 0 };
        io_stream payload;
    };
    checked_frame take_checked(uint32_t max_payload);

    // Drops the bytes next() has taken and releases buffers retired by growth. Every view handed
    // out before becomes invalid.
    void discard_taken();

    // discard_taken(), then gives back the room that growth took: a buffer larger than `capacity`
    // is replaced by one of that size when the unread bytes fit in it (else it is kept as it is).
    // For receivers that start small and meet a large frame only now and then.
    void shrink_to(std::size_t capacity);

    std::size_t unread_size() const;
    // The current receive buffer: [at_read(), at_write()) are the bytes not yet taken.
    const io_stream& buffer() const;

private:
    io_stream stream;
    std::vector<io_stream> retired;
};

}
