#pragma once

// Message type -> decoded message -> handler, for both ends of the connection.
//
// A receiver keeps one dispatcher per state (client) or per phase (server) and registers a handler
// for each message it answers there. A payload is its uint16 type and the message's fields; the
// dispatcher reads the type, decodes the fields with the message's own read() into a fresh message
// and calls the handler. A type with no handler is skipped, as the catalogue asks of unknown types,
// and so is a payload too short to hold a type.
//
// A client state listens to its socket through a message_listener: it registers its handlers once,
// and they run inside synchronise_socket, on the main thread:
//
//   lobby_state::lobby_state() : messages{ no::socket_events(server_socket()).packet } {
//       messages.on<to_client::login_result>([this](const to_client::login_result& result) {
//           login_answered(result);
//       });
//   }
//   void lobby_state::update() {
//       no::synchronise_socket(server_socket()); // the handlers above run in here
//   }
//
// The listener stops listening when the state is destroyed. The server passes its connection's
// record along: message_dispatcher<client_record&> calls handler(client, message).

#include "no/event.hpp"
#include "no/io_stream.hpp"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

template<typename... Context>
class message_dispatcher {
public:
    // Replaces the handler of Message::type. The handler is called as handler(context..., message).
    template<typename Message, typename Handler>
    void on(Handler handler) {
        handlers[Message::type] = [handler = std::move(handler)](no::io_stream& fields, Context... context) {
            Message message;
            message.read(fields);
            handler(std::forward<Context>(context)..., static_cast<const Message&>(message));
        };
    }

    void forget(uint16_t type) {
        handlers.erase(type);
    }

    bool handles(uint16_t type) const {
        return handlers.count(type) != 0;
    }

    // Decodes the payload and calls its handler. False when nothing handled it.
    bool dispatch(const no::io_stream& payload, Context... context) const {
        if (payload.size() < sizeof(uint16_t)) {
            return false;
        }
        no::io_stream fields{ payload.data(), payload.size(), no::io_stream::construct_by::shallow_copy };
        const auto found = handlers.find(fields.read<uint16_t>());
        if (found == handlers.end()) {
            return false;
        }
        // A copy: a handler may replace or forget its own registration.
        const auto handler = found->second;
        handler(fields, std::forward<Context>(context)...);
        return true;
    }

    // The type of a payload, for the receivers' logs; 0 when it is too short to hold one.
    static uint16_t type_of(const no::io_stream& payload) {
        uint16_t type{ 0 };
        if (payload.size() >= sizeof(type)) {
            std::memcpy(&type, payload.data(), sizeof(type));
        }
        return type;
    }

private:
    std::unordered_map<uint16_t, std::function<void(no::io_stream& fields, Context... context)>> handlers;
};

// A dispatcher that receives every payload an event emits (a socket's packet event) for as long
// as it lives. The event must outlive it; a socket's events do (their record stays for the process).
//
// A state that hands the connection over to its successor calls hold() in the handler that decides
// it: the payloads that arrive after it (the rest of the same delivery) are kept, not handled, and
// take_held() gives them, in order, to the successor to handle first.
class message_listener : public message_dispatcher<> {
public:
    explicit message_listener(no::message_event<no::io_stream>& packets)
        : packets{ packets }, listener{ packets.listen([this](const no::io_stream& payload) { receive(payload); }) } {}

    message_listener(const message_listener&) = delete;
    message_listener& operator=(const message_listener&) = delete;

    ~message_listener() {
        packets.ignore(listener);
    }

    void hold() {
        holding = true;
    }

    bool is_holding() const {
        return holding;
    }

    std::vector<std::string> take_held() {
        return std::exchange(held, {});
    }

private:
    void receive(const no::io_stream& payload) {
        if (holding) {
            held.emplace_back(payload.data(), payload.size());
        } else {
            dispatch(payload);
        }
    }

    no::message_event<no::io_stream>& packets;
    int listener{ -1 };
    bool holding{ false };
    std::vector<std::string> held;
};
