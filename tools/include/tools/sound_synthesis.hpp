#pragma once

// The game's sounds, synthesised from code: footsteps, water, fishing, sword, goblin, interface and
// trade effects, and two looping ambiences. Deterministic: the same samples on every run, so the
// generated asset folder and the fuzz seeds never change by themselves.

#include "no/audio.hpp"

#include <string>
#include <vector>

struct synthesised_sound {
    std::string name; // the file is sounds/<name>.wav
    no::pcm_source source;
};

// The usual rate of output devices: sounds play there without resampling.
constexpr int synthesis_frequency{ 48000 };

std::vector<synthesised_sound> synthesise_sounds();
