#pragma once

// What the player hears: effects of the interface and of the world, and the ambience of the region.
//
// A sound_effects belongs to a state and takes its players from the program's audio endpoint (no
// endpoint, or one without an output device: everything is silent). Effects share a few voices,
// created when first needed; when all are busy the one started longest ago is taken over. Sounds
// of the world are quieter with distance from the listener (the local player) and not started
// beyond hearing. The ambience loops on a player of its own.
//
// The sounds are read once per process from assets "sounds/<name>.wav" and kept; a file that does
// not load is reported once and stays silent.

#include "no/vector.hpp"

#include <cstdint>
#include <vector>

namespace no {
class audio_endpoint;
class audio_player;
class io_stream;
}

enum class sound_effect : int {
    footstep_grass,
    footstep_dirt,
    water_splash,
    fishing_reel,
    sword_swing,
    sword_hit,
    goblin_grunt,
    ui_click,
    coin_jingle,
};

enum class ambience : int { none, village, lake };

// The asset name of an effect or ambience: "sounds/<name>.wav".
const char* sound_file(sound_effect effect);
const char* sound_file(ambience kind);

struct audio_settings {
    float master{ 1.0f };
    float effects{ 1.0f };
    float ambience{ 0.6f };
    bool muted{ false };
};

// Stored as the three volumes (32-bit floats) and the mute flag (a byte). Missing fields keep
// their defaults; volumes are kept within [0, 1] (a damaged value reads as the default).
audio_settings read_audio_settings(no::io_stream& stream);
void write_audio_settings(no::io_stream& stream, const audio_settings& settings);

// A volume turned by whole tenths: from the nearest tenth, kept within [0, 1].
float volume_after_steps(float volume, int steps);

// Gain at a distance in tiles: full within hearing_near, falling linearly to 0 at hearing_far.
constexpr float hearing_near{ 3.0f };
constexpr float hearing_far{ 24.0f };
float distance_gain(float distance);

// Where the game's sounds go: the sound_effects below, or a test's record of what was asked.
class sound_output {
public:
    virtual ~sound_output() = default;
    virtual void play(sound_effect effect) = 0;
    virtual void play_at(sound_effect effect, const no::vector3<float>& position) = 0;
    virtual void set_listener(const no::vector3<float>& position) = 0;
    virtual void set_ambience(ambience kind) = 0;
};

class sound_effects : public sound_output {
public:
    static constexpr int voice_count{ 8 };

    explicit sound_effects(no::audio_endpoint* endpoint);
    ~sound_effects() override;
    sound_effects(const sound_effects&) = delete;
    sound_effects& operator=(const sound_effects&) = delete;

    // An effect of the interface or of the player's own doing, at full effect volume.
    void play(sound_effect effect) override;
    // An effect at a place in the world (world coordinates; tiles are one unit).
    void play_at(sound_effect effect, const no::vector3<float>& position) override;
    void set_listener(const no::vector3<float>& position) override;

    // Starts the region's ambience over, unless it is already playing; none stops it.
    void set_ambience(ambience kind) override;
    ambience current_ambience() const;

    // Takes effect at once, on playing sounds too.
    void set_settings(const audio_settings& settings);
    const audio_settings& settings() const;
    void toggle_mute();

private:
    struct voice {
        no::audio_player* player{ nullptr };
        float gain{ 1.0f };
        uint64_t started{ 0 }; // the order of starts
    };

    void start(sound_effect effect, float gain);
    float effect_volume(float gain) const;
    float ambience_volume() const;

    no::audio_endpoint* endpoint{ nullptr };
    std::vector<voice> voices;
    uint64_t starts{ 0 };
    no::audio_player* ambience_player{ nullptr };
    ambience playing_ambience{ ambience::none };
    audio_settings current;
    no::vector3<float> listener;
};
