#include "no/socket.hpp"
#include "no/network.hpp"

#include "log_capture.hpp"
#include "support/tcp_peer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;
using no::debug::message_type;

bytes frame(uint16_t type, const std::string& text = {}) {
    no::io_stream stream;
    no::begin_packet(stream);
    stream.write(type);
    if (!text.empty()) {
        stream.write(text);
    }
    no::finish_packet(stream);
    return { stream.data(), stream.data() + stream.size() };
}

no::io_stream framed(uint16_t type, const std::string& text = {}) {
    bytes data{ frame(type, text) };
    return { reinterpret_cast<char*>(data.data()), data.size(), no::io_stream::construct_by::copy };
}

struct delivered_packet {
    uint16_t type{ 0 };
    std::string text;
};

// One client connection to a fresh peer, with everything its listeners see.
class socket_test : public ::testing::Test {
protected:
    void SetUp() override {
        no::start_network();
    }

    void TearDown() override {
        no::stop_network();
    }

    void connect() {
        id = no::open_socket("localhost", peer.port());
        ASSERT_TRUE(no::is_socket_connected(id));
        ASSERT_TRUE(peer.accept());
        listen(id);
    }

    void listen(int socket) {
        auto& events = no::socket_events(socket);
        events.stream.listen([this](const no::io_stream& chunk) {
            calls.push_back("chunk");
            chunk_bytes += chunk.size();
        });
        events.packet.listen([this](const no::io_stream& packet) {
            calls.push_back("packet");
            no::io_stream view{ packet.data(), packet.size(), no::io_stream::construct_by::shallow_copy };
            const auto type = view.read<uint16_t>();
            packets.push_back({ type, view.read<std::string>() });
        });
        events.disconnect.listen([this](const int& code) {
            calls.push_back("disconnect " + std::to_string(code));
        });
    }

    bool wait_for_backlog(std::size_t packet_count, std::size_t disconnect_count = 0) {
        return test::wait_until([&] {
            const auto backlog = no::queued_on_socket(id);
            return backlog.packets >= packet_count && backlog.disconnects >= disconnect_count;
        });
    }

    test::tcp_peer peer;
    int id{ -1 };
    std::vector<std::string> calls;
    std::vector<delivered_packet> packets;
    std::size_t chunk_bytes{ 0 };
};

}

TEST_F(socket_test, two_packets_of_one_receive_arrive_in_order_in_one_synchronisation) {
    connect();
    bytes both{ frame(10, "first") };
    const bytes second{ frame(11, "second") };
    both.insert(both.end(), second.begin(), second.end());
    ASSERT_TRUE(peer.send(both));
    ASSERT_TRUE(wait_for_backlog(2));

    no::synchronise_socket(id);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].type, 10);
    EXPECT_EQ(packets[0].text, "first");
    EXPECT_EQ(packets[1].type, 11);
    EXPECT_EQ(packets[1].text, "second");
    EXPECT_EQ(chunk_bytes, both.size());
    // Chunks come before the packets cut from them.
    EXPECT_EQ(calls.front(), "chunk");
    EXPECT_EQ(calls.back(), "packet");

    calls.clear();
    no::synchronise_socket(id);
    EXPECT_TRUE(calls.empty());
}

TEST_F(socket_test, a_packet_split_over_three_sends_arrives_once_after_its_last_byte) {
    connect();
    const bytes whole{ frame(12, "split in three") };
    const std::size_t cuts[]{ 0, 3, 13, whole.size() };
    for (int part{ 0 }; part < 3; part++) {
        EXPECT_TRUE(packets.empty()) << "before part " << part;
        ASSERT_TRUE(peer.send(whole.data() + cuts[part], cuts[part + 1] - cuts[part]));
        ASSERT_TRUE(test::wait_until([&] {
            no::synchronise_socket(id);
            return chunk_bytes == cuts[part + 1];
        }));
    }
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].type, 12);
    EXPECT_EQ(packets[0].text, "split in three");
}

TEST_F(socket_test, a_closing_peer_gives_code_0_alone_and_the_packets_come_in_the_call_after) {
    connect();
    ASSERT_TRUE(peer.send(frame(13, "last words")));
    peer.close();
    ASSERT_TRUE(wait_for_backlog(1, 1));
    no::queue_send(id, framed(14));

    no::synchronise_socket(id);
    EXPECT_EQ(calls, std::vector<std::string>{ "disconnect 0" });

    calls.clear();
    no::synchronise_socket(id);
    EXPECT_EQ(calls, (std::vector<std::string>{ "chunk", "packet" }));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].text, "last words");

    calls.clear();
    no::synchronise_socket(id);
    EXPECT_TRUE(calls.empty());
}

// After the peer went away, a reconnect opens a new connection under the same id: the listeners
// stay, what the old connection left undelivered is dropped, and both directions work again. A
// reconnect that finds nobody leaves the socket unconnected.
TEST_F(socket_test, a_reconnect_keeps_the_id_and_listeners_and_drops_the_old_connection) {
    connect();
    ASSERT_TRUE(peer.send(frame(13, "before the close")));
    peer.close();
    ASSERT_TRUE(wait_for_backlog(1, 1));
    no::synchronise_socket(id);
    EXPECT_EQ(calls, std::vector<std::string>{ "disconnect 0" });

    test::tcp_peer second;
    ASSERT_TRUE(no::reconnect_socket(id, "localhost", second.port()));
    ASSERT_TRUE(second.accept());
    EXPECT_TRUE(no::is_socket_connected(id));
    ASSERT_TRUE(second.send(frame(21, "after the reconnect")));
    ASSERT_TRUE(wait_for_backlog(1));
    calls.clear();
    no::queue_send(id, framed(22, "hello again"));
    no::synchronise_socket(id);
    EXPECT_EQ(calls, (std::vector<std::string>{ "chunk", "packet" }));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].text, "after the reconnect");
    EXPECT_EQ(second.wait_for_received(frame(22, "hello again").size()), frame(22, "hello again"));

    const int closed_port{ [] {
        test::tcp_peer gone;
        return gone.port();
    }() };
    EXPECT_FALSE(no::reconnect_socket(id, "localhost", closed_port));
    EXPECT_FALSE(no::is_socket_connected(id));
}

TEST_F(socket_test, queued_messages_go_out_in_order_and_those_queued_before_the_connection_are_dropped) {
    id = no::allocate_socket();
    no::queue_send(id, framed(20, "too early"));
    no::synchronise_socket(id);

    ASSERT_TRUE(no::connect_socket(id, "localhost", peer.port()));
    ASSERT_TRUE(no::socket_receive(id));
    ASSERT_TRUE(peer.accept());
    bytes expected;
    for (uint16_t type : { 21, 22, 23 }) {
        no::queue_send(id, framed(type, "in order"));
        const bytes one{ frame(type, "in order") };
        expected.insert(expected.end(), one.begin(), one.end());
    }
    no::synchronise_socket(id);
    EXPECT_EQ(peer.wait_for_received(expected.size()), expected);

    // Nothing more follows: the early message is gone for good.
    no::synchronise_socket(id);
    std::this_thread::sleep_for(std::chrono::milliseconds{ 50 });
    EXPECT_EQ(peer.received().size(), expected.size());
}

TEST_F(socket_test, a_destroyed_id_is_reused_with_a_fresh_record) {
    connect();
    const int other{ no::allocate_socket() };
    EXPECT_NE(other, id);
    // The connected socket goes away while its receive is pending.
    no::destroy_socket(id);
    EXPECT_EQ(no::allocate_socket(), id);
    EXPECT_FALSE(no::is_socket_connected(id));
    EXPECT_EQ(no::socket_events(id).packet.count(), 0);
    EXPECT_EQ(no::allocate_socket(), other + 1);

    // The reused id works on a new connection, and the old one's late completions don't reach it.
    test::tcp_peer second_peer;
    ASSERT_TRUE(no::connect_socket(id, "localhost", second_peer.port()));
    ASSERT_TRUE(no::socket_receive(id));
    ASSERT_TRUE(second_peer.accept());
    listen(id);
    ASSERT_TRUE(second_peer.send(frame(30, "again")));
    ASSERT_TRUE(wait_for_backlog(1));
    no::synchronise_socket(id);
    EXPECT_EQ(calls, (std::vector<std::string>{ "chunk", "packet" }));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].text, "again");
}

TEST_F(socket_test, a_socket_destroyed_while_a_large_write_goes_out_in_parts_ends_cleanly) {
    // A write far larger than the kernel's buffers goes out in many steps on the workers while the
    // peer drains it; the socket is destroyed in the middle of it. The id is free at once, and the
    // connection made on it next carries only its own bytes.
    const std::string large(64 * 1024 * 1024, 'x');
    for (int round{ 0 }; round < 3; round++) {
        SCOPED_TRACE(round);
        test::tcp_peer slow;
        const int socket{ no::open_socket("localhost", slow.port()) };
        ASSERT_TRUE(slow.accept());
        ASSERT_TRUE(no::socket_send(socket, framed(40, large)));
        ASSERT_GE(slow.wait_for_received(256 * 1024).size(), 256u * 1024u);
        no::destroy_socket(socket);
        EXPECT_FALSE(no::is_socket_connected(socket));

        test::tcp_peer next;
        EXPECT_EQ(no::allocate_socket(), socket);
        ASSERT_TRUE(no::connect_socket(socket, "localhost", next.port()));
        ASSERT_TRUE(no::socket_receive(socket));
        ASSERT_TRUE(next.accept());
        const bytes expected{ frame(41, "after") };
        ASSERT_TRUE(no::socket_send(socket, framed(41, "after")));
        EXPECT_EQ(next.wait_for_received(expected.size()), expected);
        no::destroy_socket(socket);
        EXPECT_LT(slow.received().size(), frame(40, large).size()) << "the destroyed write was cut off";
    }
}

TEST_F(socket_test, a_refused_connection_keeps_its_id_and_drops_its_messages) {
    test::log_capture log;
    int unused_port{ 0 };
    {
        test::tcp_peer closed_peer;
        unused_port = closed_peer.port();
    }
    id = no::open_socket("localhost", unused_port);
    EXPECT_GE(id, 0);
    EXPECT_FALSE(no::is_socket_connected(id));
    EXPECT_FALSE(log.find(message_type::critical, "Socket error ").empty());
    no::queue_send(id, framed(40));
    no::synchronise_socket(id);
    no::synchronise_socket(id);

    const int unresolved{ no::open_socket("no-such-host.invalid", 7524) };
    EXPECT_FALSE(no::is_socket_connected(unresolved));
    EXPECT_EQ(log.find(message_type::warning, "Failed to get address info for no-such-host.invalid:7524\nStatus: ").size(), 1u);
}

TEST_F(socket_test, a_burst_larger_than_the_receive_buffer_keeps_every_view_intact) {
    connect();
    // About 20 MiB of frames of varying size, each filled with a byte derived from its index.
    bytes burst;
    std::vector<std::size_t> sizes;
    for (std::size_t index{ 0 }; burst.size() < 20 * 1024 * 1024; index++) {
        const std::size_t size{ 100 + (index * 7919) % 60000 };
        sizes.push_back(size);
        no::io_stream stream;
        no::begin_packet(stream);
        const std::string payload(size, static_cast<char>(index * 31));
        stream.write_raw(payload.data(), payload.size());
        no::finish_packet(stream);
        burst.insert(burst.end(), stream.data(), stream.data() + stream.size());
    }
    auto& events = no::socket_events(id);
    std::size_t checked{ 0 };
    std::size_t intact{ 0 };
    events.packet.listen([&](const no::io_stream& packet) {
        const std::string expected(packet.size(), static_cast<char>(checked * 31));
        const bool same{ checked < sizes.size() && packet.size() == sizes[checked]
                         && std::memcmp(packet.data(), expected.data(), expected.size()) == 0 };
        intact += same ? 1 : 0;
        checked++;
    });
    ASSERT_TRUE(peer.send(burst));
    ASSERT_TRUE(wait_for_backlog(sizes.size()));

    no::synchronise_socket(id);
    EXPECT_EQ(checked, sizes.size());
    EXPECT_EQ(intact, sizes.size());
    EXPECT_EQ(chunk_bytes, burst.size());
}

TEST(socket_lifecycle, stop_without_a_start_still_destroys_the_sockets_and_is_safe_twice) {
    test::log_capture log;
    const int first{ no::allocate_socket() };
    const int second{ no::allocate_socket() };
    EXPECT_EQ(second, first + 1);
    // Without a running network nothing connects, and nothing crashes.
    EXPECT_FALSE(no::connect_socket(first, "localhost", 7524));
    no::queue_send(first, framed(1));
    no::synchronise_socket(first);

    no::stop_network();
    EXPECT_EQ(no::allocate_socket(), first);
    EXPECT_EQ(no::allocate_socket(), second);
    no::stop_network();
    no::stop_network();
    EXPECT_EQ(no::allocate_socket(), first);
    EXPECT_EQ(log.find(message_type::message, "Asio networking has been stopped.").size(), 3u);

    // A later start runs again.
    no::start_network();
    EXPECT_TRUE(no::is_network_running());
    no::stop_network();
    EXPECT_FALSE(no::is_network_running());
}

// exit() from anywhere (a library's fatal error handler, for one) while the workers are inside a
// connection's receive: the network still stops in order and the process ends with the given code
// (it used to end in std::terminate, or worse, touch the freed socket table).
TEST(socket_lifecycle, exit_with_the_network_running_stops_it_in_order) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::optional<test::tcp_peer> peer{ std::in_place };
            no::start_network();
            const int id{ no::open_socket("localhost", peer->port()) };
            if (!no::is_socket_connected(id) || !peer->accept() || !peer->send(frame(7, "in flight"))) {
                std::exit(2);
            }
            test::wait_until([id] { return no::queued_on_socket(id).packets == 1; });
            // The peer's own thread is the test's, not the network's: it ends first (exit() runs no
            // destructors of locals, and a thread never joined is a report of its own).
            peer.reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
