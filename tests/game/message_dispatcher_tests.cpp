/*
 * Checks that a dispatcher picks a handler by the type in a payload, decodes the message and
 * reports whether a handler ran. Payloads come from the messages' own write methods and are handed
 * over as streams that view a string. The last test connects a listener to a packet event and
 * shows that the connection ends with the listener.
 */
#include "game/message_dispatcher.hpp"
#include "game/protocol.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

template<typename Message>
std::string payload_of(const Message& message) {
    no::io_stream stream;
    message.write(stream);
    return { stream.data(), stream.size() };
}

// The stream refers to the string's own bytes, so the string must outlive it. The non-const
// reference keeps callers from passing a temporary.
no::io_stream view_of(std::string& bytes) {
    return { bytes.data(), bytes.size(), no::io_stream::construct_by::shallow_copy };
}

}

TEST(message_dispatcher, decodes_known_types_and_skips_the_rest) {
    message_dispatcher<> messages;
    std::vector<std::string> calls;
    messages.on<to_client::chat_line>([&](const to_client::chat_line& line) { calls.push_back(line.sender + ": " + line.text); });
    messages.on<to_client::own_character>([&](const to_client::own_character& own) { calls.push_back("own " + own.character.name); });

    to_client::own_character own;
    own.character.name = "ada";
    std::string short_chat{ payload_of(to_client::chat_line{ "bo", "hi" }) };
    short_chat.resize(short_chat.size() - 2); // the text's last bytes are missing
    struct row {
        const char* name;
        std::string payload;
        bool handled;
        std::vector<std::string> calls;
    };
    const std::vector<row> rows{
        { "chat", payload_of(to_client::chat_line{ "bo", "hi" }), true, { "bo: hi" } },
        { "own character", payload_of(own), true, { "own ada" } },
        { "cut fields read as the catalogue says", short_chat, true, { "bo: " } },
        { "no handler", payload_of(to_client::object_removed{ 4 }), false, {} },
        { "unknown type", std::string{ "\x39\x30\x01", 3 }, false, {} },
        // An empty payload must not pass for type 0, the own character.
        { "empty", std::string{}, false, {} },
        { "one byte", std::string{ "\0", 1 }, false, {} },
    };
    // Each row is copied because rows is const and view_of needs a string it may refer to without
    // const.
    for (auto row : rows) {
        SCOPED_TRACE(row.name);
        calls.clear();
        EXPECT_EQ(messages.dispatch(view_of(row.payload)), row.handled);
        EXPECT_EQ(calls, row.calls);
    }

    messages.forget(to_client::chat_line::type);
    std::string chat{ payload_of(to_client::chat_line{ "bo", "hi" }) };
    calls.clear();
    EXPECT_FALSE(messages.dispatch(view_of(chat)));
    EXPECT_TRUE(calls.empty());
}

TEST(message_dispatcher, passes_the_receivers_context_and_survives_a_handler_that_replaces_itself) {
    message_dispatcher<std::vector<int>&> phase;
    // The handler replaces its own entry while it is still running, so the dispatcher must not
    // destroy the running function under it. The first dispatch finishes in the old handler and
    // records 12; the second reaches the replacement and records -1.
    phase.on<to_server::walk_to_tile>([&phase](std::vector<int>& record, const to_server::walk_to_tile& walk) {
        record.push_back(walk.tile.x);
        phase.on<to_server::walk_to_tile>([](std::vector<int>& record, const to_server::walk_to_tile&) { record.push_back(-1); });
    });
    std::string walk{ payload_of(to_server::walk_to_tile{ { 12, 7 } }) };
    std::vector<int> record;
    EXPECT_TRUE(phase.dispatch(view_of(walk), record));
    EXPECT_TRUE(phase.dispatch(view_of(walk), record));
    EXPECT_EQ(record, (std::vector<int>{ 12, -1 }));
}

TEST(message_listener, receives_what_the_event_emits_while_it_lives) {
    no::message_event<no::io_stream> packets;
    std::vector<int32_t> removed;
    auto listener = std::make_unique<message_listener>(packets);
    listener->on<to_client::object_removed>([&](const to_client::object_removed& message) { removed.push_back(message.instance_id); });
    std::string payload{ payload_of(to_client::object_removed{ 9 }) };
    packets.emit(view_of(payload));
    listener.reset();
    // Nobody listens any more, so this emit adds nothing and 9 is recorded once. Each emit gets a
    // new view, which starts reading at the front.
    packets.emit(view_of(payload));
    EXPECT_EQ(removed, (std::vector<int32_t>{ 9 }));
    EXPECT_EQ(packets.listen([](const no::io_stream&) {}), 0); // its slot was given back
}
