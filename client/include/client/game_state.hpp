#pragma once

// The state of play. It is created by the login screen after join_game was sent and then waits for
// the server's own_character ("Waiting for the player"): it synchronises the socket and sizes its
// cameras, and draws nothing until the local player exists. There is no way back to the login
// screen; closing the window ends the program.

#include "no/camera.hpp"
#include "client/client_state.hpp"
#include "game/world.hpp"

namespace no {
class io_stream;
}

class game_state : public client_state {
public:
    game_state();
    ~game_state() override;

    void update() override;
    void draw() override;

    const game_world& game() const { return world; }

private:
    void handle_packet(no::io_stream& packet);
    void add_own_character(no::io_stream& packet);

    game_world world;
    no::ortho_camera ui_camera;
    no::ortho_camera overlay_camera;
    no::perspective_camera camera;
    int packet_listener{ -1 };
};
