#pragma once

// Chat: a playing client's line goes to every playing client, itself included, cleaned first.

#include "server/world/shared_world.hpp"

#include <string>

// Keeps only the printable part of a chat text and cuts it to the length limit without splitting
// a UTF-8 sequence.
std::string clean_chat_text(const std::string& text);

class chat {
public:
    explicit chat(shared_world& shared);
    chat(const chat&) = delete;
    chat& operator=(const chat&) = delete;

private:
    void say(client_record& client, const std::string& text);

    shared_world& shared;
};
