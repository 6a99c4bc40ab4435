#pragma once

// The first state of the client until the updater takes its place: an empty, cleared window.

#include "loop.hpp"

class start_state : public no::program_state {
public:
    start_state();

    void update() override;
    void draw() override;
};
