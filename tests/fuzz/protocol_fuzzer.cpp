// Every message reader of one direction, dispatched on the payload's type as a receiver does
// (BRAKMOR_DIRECTION 1: what the client reads from the server; 2: what the server reads from a
// client). A decoded message is written again, so the writers see whatever the readers produce.

#include "game/protocol.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

template<typename Message>
void decode(no::io_stream& payload) {
    Message message;
    message.read(payload);
    no::io_stream echo;
    message.write(echo);
}

template<typename... Messages>
void dispatch(uint16_t type, no::io_stream& payload) {
    static_cast<void>(((type == Messages::type ? (decode<Messages>(payload), true) : false) || ...));
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string bytes{ reinterpret_cast<const char*>(data), size };
    no::io_stream payload{ bytes.data(), bytes.size(), no::io_stream::construct_by::shallow_copy };
    const auto type = payload.read<uint16_t>();
#if BRAKMOR_DIRECTION == 1
    using namespace to_client;
    dispatch<own_character, character_added, object_removed, move_object_to, chat_line, combat_hit,
             character_equipped, object_path, trade_requested, trade_item_added, trade_item_removed,
             trade_partner_accepted, fishing_started, fishing_update, fish_caught, object_rotation,
             login_result, newest_version, update_file_chunk>(type, payload);
#elif BRAKMOR_DIRECTION == 2
    using namespace to_server;
    dispatch<walk_to_tile, start_script, choose_dialogue_option, chat, attack_target, equip_item,
             unequip_item, attack_start, trade_request, trade_offer_item, trade_remove_item, trade_answer,
             cast_fishing_rod, eat_item, login, join_game, version_check>(type, payload);
#else
#error "BRAKMOR_DIRECTION selects the direction"
#endif
    if (payload.read_position() > payload.size()) {
        __builtin_trap();
    }
    return 0;
}
