/*
 * Chat from playing clients passes through here on its way to everyone: the text loses its control
 * characters, is cut to the size limit and is broadcast under the sender's name. A text with
 * nothing left is dropped silently.
 */
#include "server/gameplay/chat.hpp"
#include "server/server_log.hpp"

#include <algorithm>

namespace {

constexpr std::size_t max_chat_size{ to_server::chat::max_text_size };

}

std::string clean_chat_text(const std::string& text) {
    std::string clean;
    clean.reserve(std::min(text.size(), max_chat_size));
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte != 127) {
            clean += c;
        }
    }
    if (clean.size() > max_chat_size) {
        std::size_t cut{ max_chat_size };
        // Stepping back over continuation bytes keeps a UTF-8 character whole: with a limit of 10
        // and a three-byte character at bytes 8 to 10, cut goes from 10 to 8.
        while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) {
            cut--;
        }
        clean.resize(cut);
    }
    return clean;
}

chat::chat(shared_world& shared) : shared{ shared } {
    shared.messages_in(client_phase::playing).on<to_server::chat>([this](client_record& client, const to_server::chat& message) { say(client, message.text); });
}

void chat::say(client_record& client, const std::string& text) {
    const std::string clean{ clean_chat_text(text) };
    if (clean.empty()) {
        return;
    }
    SERVER_VERBOSE("chat " << client.name << ": " << clean);
    shared.broadcast(to_client::chat_line{ client.name, clean });
}
