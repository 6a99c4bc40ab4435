/*
 * Builds packets with a magic number and a length in front, and cuts a received byte stream back
 * into them. A sender calls begin_packet, writes the payload, then calls finish_packet to fill in
 * the length. On the other side, packetizer::write collects bytes in whatever pieces they arrive,
 * and next or take_checked hands out complete payloads as views into the buffer. These views last
 * until discard_taken or shrink_to, so they must be used up before either call.
 */
#include "no/network.hpp"
#include "no/debug.hpp"

#include <cstring>

namespace no {

void begin_packet(io_stream& stream) {
    stream.write(packet_magic);
    stream.write<uint32_t>(0);
}

// The stream must hold just this one packet from offset 0, because the length is derived from the
// total size.
void finish_packet(io_stream& stream) {
    const std::size_t size{ stream.size() };
    if (size < packet_header_size) {
        return;
    }
    stream.set_write_position(4);
    stream.write(static_cast<uint32_t>(size - packet_header_size));
    // Returns to the end of the payload: with 28 bytes in total the length field ends at 8, and 28
    // - 4 - 4 = 20 leads back to 28.
    stream.move_write_position(static_cast<int64_t>(size - 4 - sizeof(uint32_t)));
}

packetizer::packetizer(std::size_t capacity) : stream{ capacity } {
}

void packetizer::write(const void* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    if (stream.capacity() - stream.write_position() < size) {
        // Never grow in place: views into the current buffer may still be queued. A fresh buffer
        // takes only the unread bytes; the old one lives until discard_taken().
        const std::size_t unread{ stream.size_left_to_read() };
        std::size_t capacity{ stream.capacity() };
        if (unread + size > capacity) {
            capacity = size + 2 * capacity + 64;
        }
        io_stream fresh{ capacity };
        fresh.write_raw(stream.at_read(), unread);
        retired.push_back(std::move(stream));
        stream = std::move(fresh);
    }
    stream.write_raw(data, size);
}

io_stream packetizer::next() {
    if (stream.size_left_to_read() < packet_header_size) {
        return {};
    }
    uint32_t magic{ 0 };
    uint32_t length{ 0 };
    std::memcpy(&magic, stream.at_read(), sizeof(magic));
    std::memcpy(&length, stream.at_read() + 4, sizeof(length));
    // Checked before waiting for the payload, or a garbage length would stall the stream until
    // that many bytes arrived. Here and on a wrong magic one byte is skipped, so repeated calls
    // search for the next header.
    if (length > max_packet_payload_size) {
        WARNING("Skipping frame of length " << length << " > " << max_packet_payload_size);
        stream.move_read_position(1);
        return {};
    }
    if (stream.size_left_to_read() < static_cast<std::size_t>(length) + packet_header_size) {
        return {};
    }
    if (magic != packet_magic) {
        WARNING("Skipping magic... " << magic << " != " << packet_magic);
        stream.move_read_position(1);
        return {};
    }
    stream.move_read_position(packet_header_size);
    char* payload{ stream.at_read() };
    stream.move_read_position(length);
    return { payload, length, io_stream::construct_by::shallow_copy };
}

packetizer::checked_frame packetizer::take_checked(uint32_t max_payload) {
    checked_frame frame;
    if (stream.size_left_to_read() < packet_header_size) {
        return frame;
    }
    std::memcpy(&frame.magic, stream.at_read(), sizeof(frame.magic));
    std::memcpy(&frame.length, stream.at_read() + 4, sizeof(frame.length));
    // Unlike next, an error leaves the read position alone, so the same header is reported again
    // on the next call.
    if (frame.magic != packet_magic) {
        frame.status = frame_status::wrong_magic;
    } else if (frame.length > max_payload) {
        frame.status = frame_status::too_large;
    } else if (stream.size_left_to_read() - packet_header_size >= frame.length) {
        frame.status = frame_status::complete;
        stream.move_read_position(packet_header_size);
        frame.payload = io_stream{ stream.at_read(), frame.length, io_stream::construct_by::shallow_copy };
        stream.move_read_position(frame.length);
    }
    return frame;
}

void packetizer::discard_taken() {
    stream.shift_read_to_front();
    retired.clear();
}

void packetizer::shrink_to(std::size_t capacity) {
    discard_taken();
    const std::size_t unread{ stream.size_left_to_read() };
    // Unread bytes are never dropped: if they do not fit, the buffer keeps its size.
    if (stream.capacity() <= capacity || unread > capacity) {
        return;
    }
    io_stream smaller{ capacity };
    smaller.write_raw(stream.at_read(), unread);
    stream = std::move(smaller);
}

std::size_t packetizer::unread_size() const {
    return stream.size_left_to_read();
}

const io_stream& packetizer::buffer() const {
    return stream;
}

}
