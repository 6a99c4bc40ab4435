#include "client/game_state.hpp"
#include "no/debug.hpp"
#include "no/io_stream.hpp"
#include "game/protocol.hpp"
#include "no/socket.hpp"
#include "no/window.hpp"

game_state::game_state() {
    world.name = "main";
    ui_camera.zoom = 2.0f;
    overlay_camera.zoom = 1.0f;
    packet_listener = no::socket_events(server_socket()).packet.listen([this](const no::io_stream& packet) {
        no::io_stream view{ packet.data(), packet.size(), no::io_stream::construct_by::shallow_copy };
        handle_packet(view);
    });
    window().set_clear_color({ 160.0f / 255.0f, 230.0f / 255.0f, 1.0f });
    MESSAGE("Waiting for the player");
}

game_state::~game_state() {
    no::socket_events(server_socket()).packet.ignore(packet_listener);
}

void game_state::update() {
    no::synchronise_socket(server_socket());
    const auto width = static_cast<float>(window().width());
    const auto height = static_cast<float>(window().height());
    for (no::ortho_camera* ortho : { &ui_camera, &overlay_camera }) {
        ortho->width = width;
        ortho->height = height;
    }
    camera.width = width;
    camera.height = height;
    if (world.player_object_id == -1) {
        return;
    }
    world.update();
    camera.update();
}

void game_state::draw() {
    if (world.player_object_id == -1) {
        return;
    }
}

void game_state::handle_packet(no::io_stream& packet) {
    switch (packet.read<uint16_t>()) {
    case to_client::own_character::type:
        add_own_character(packet);
        break;
    default:
        break;
    }
}

void game_state::add_own_character(no::io_stream& packet) {
    to_client::own_character message;
    message.read(packet);
    // The world adds objects from their file encoding, so the message's records take that road too.
    no::io_stream records;
    message.object.write(records);
    message.character.write(records);
    const int32_t slot{ world.objects.add_object_from_stream(records) };
    if (slot == -1) {
        WARNING("The own character's object " << message.object.instance_id << " was refused");
        return;
    }
    world.player_object_id = slot;
    if (game_object* object{ world.objects.get_object(slot) }) {
        object->pickable = false;
    }
    if (character_object* character{ world.objects.find_character(slot) }) {
        character->running = true;
    }
    MESSAGE("The player arrived as instance " << slot);
}
