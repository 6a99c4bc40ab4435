/*
 * Plays short sound effects on a limited set of reusable voices and one ambience on a player of
 * its own, with volumes taken from the audio settings. An effect passes through distance
 * attenuation, a mute and output check, the sample cache and the choice of a voice. Each voice
 * remembers its gain, so a settings change can be applied to sounds already playing. The endpoint
 * may be null, in which case nothing is played; otherwise it has to outlive the object, whose
 * destructor hands the players back.
 */
#include "client/sound_effects.hpp"
#include "no/audio.hpp"
#include "no/io_stream.hpp"
#include "no/platform.hpp"
#include "no/wav.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>

// [Sections]
//   Sound files     names and the process-wide cache
//   audio_settings  the stored form
//   sound_effects   voices, attenuation, ambience, volume

// ---- Sound files ------------------------------------------------------------------------------

namespace {

// Indexed by the enum's value, so the order has to match sound_effect; a new effect needs its name
// at the same position.
constexpr std::array<const char*, 9> effect_names{ "footstep_grass", "footstep_dirt", "water_splash", "fishing_reel", "sword_swing",
                                                   "sword_hit", "goblin_grunt", "ui_click", "coin_jingle" };
constexpr std::array<const char*, 3> ambience_names{ "", "ambience_village", "ambience_lake" };

// Loaded at first use and kept for the rest of the process (players only point at the samples),
// failures included, so a damaged file is reported once.
const no::pcm_source& sound_source(const std::string& name) {
    // A map keeps its entries in place when others are added, which the players depend on as they
    // point at the samples. It has no lock, so calls must not overlap between threads.
    static std::map<std::string, no::pcm_source> loaded;
    auto found = loaded.find(name);
    if (found == loaded.end()) {
        found = loaded.emplace(name, no::load_wav(no::asset_path("sounds/" + name + ".wav"))).first;
    }
    return found->second;
}

}

const char* sound_file(sound_effect effect) {
    return effect_names[static_cast<std::size_t>(effect)];
}

const char* sound_file(ambience kind) {
    return ambience_names[static_cast<std::size_t>(kind)];
}

// ---- audio_settings ---------------------------------------------------------------------------

namespace {

float read_volume(no::io_stream& stream, float fallback) {
    const auto value = stream.read<float>();
    // Written as a negated range test so that NaN also falls back. A bad value has still been read
    // from the stream, so the fields after it stay aligned: 1.5 for master leaves effects intact.
    if (stream.ran_out() || !(value >= 0.0f && value <= 1.0f)) {
        return fallback;
    }
    return value;
}

}

// Reads in the order write_audio_settings uses. If the data ends early, the remaining fields keep
// their defaults.
audio_settings read_audio_settings(no::io_stream& stream) {
    audio_settings settings;
    settings.master = read_volume(stream, settings.master);
    settings.effects = read_volume(stream, settings.effects);
    settings.ambience = read_volume(stream, settings.ambience);
    const auto muted = stream.read<uint8_t>();
    if (!stream.ran_out()) {
        settings.muted = muted != 0;
    }
    return settings;
}

void write_audio_settings(no::io_stream& stream, const audio_settings& settings) {
    stream.write<float>(settings.master);
    stream.write<float>(settings.effects);
    stream.write<float>(settings.ambience);
    stream.write<uint8_t>(settings.muted ? 1 : 0);
}

// Full volume up to hearing_near, silence from hearing_far, and a straight line between, so
// halfway gives 0.5. Negative and NaN distances fail both comparisons in the first branch and give
// 0.
float distance_gain(float distance) {
    if (!(distance > hearing_near)) {
        return distance >= 0.0f ? 1.0f : 0.0f;
    }
    if (distance >= hearing_far) {
        return 0.0f;
    }
    return 1.0f - (distance - hearing_near) / (hearing_far - hearing_near);
}

// ---- sound_effects ----------------------------------------------------------------------------

sound_effects::sound_effects(no::audio_endpoint* endpoint) : endpoint{ endpoint } {
}

sound_effects::~sound_effects() {
    if (!endpoint) {
        return;
    }
    for (const auto& voice : voices) {
        endpoint->remove_player(voice.player);
    }
    if (ambience_player) {
        endpoint->remove_player(ambience_player);
    }
}

void sound_effects::play(sound_effect effect) {
    start(effect, 1.0f);
}

// The gain is fixed when the sound starts; moving the listener later does not change it. Sounds
// out of earshot return before taking a voice from an audible one.
void sound_effects::play_at(sound_effect effect, const no::vector3<float>& position) {
    const no::vector3<float> offset{ position - listener };
    const float gain{ distance_gain(std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z)) };
    if (gain > 0.0f) {
        start(effect, gain);
    }
}

void sound_effects::set_listener(const no::vector3<float>& position) {
    listener = position;
}

// Effects asked for while muted are dropped, not held back, so unmuting does not bring them in
// late.
void sound_effects::start(sound_effect effect, float gain) {
    if (!endpoint || !endpoint->has_output() || current.muted) {
        return;
    }
    const no::pcm_source& source{ sound_source(sound_file(effect)) };
    if (source.size() == 0) {
        return;
    }
    // An idle voice is reused first, then a new one is added up to voice_count, and only then is a
    // playing one cut off. With start numbers 12, 15 and 9, the voice with 9 is taken.
    auto idle = std::find_if(voices.begin(), voices.end(), [](const voice& candidate) { return !candidate.player->is_playing(); });
    if (idle == voices.end()) {
        if (voices.size() < static_cast<std::size_t>(voice_count)) {
            voices.push_back({ endpoint->add_player() });
            // Adding to the vector can invalidate iterators, so the new voice is looked up afresh.
            idle = voices.end() - 1;
        } else {
            // All busy: the one started longest ago gives way.
            idle = std::min_element(voices.begin(), voices.end(), [](const voice& a, const voice& b) { return a.started < b.started; });
        }
    }
    idle->gain = gain;
    idle->started = ++starts;
    idle->player->set_volume(effect_volume(gain));
    idle->player->play(source);
}

void sound_effects::set_ambience(ambience kind) {
    if (kind == playing_ambience) {
        return;
    }
    // Recorded before the output check, so current_ambience reports the chosen kind even when
    // nothing can be heard.
    playing_ambience = kind;
    if (!endpoint || !endpoint->has_output()) {
        return;
    }
    if (kind == ambience::none) {
        if (ambience_player) {
            ambience_player->stop();
        }
        return;
    }
    if (!ambience_player) {
        ambience_player = endpoint->add_player();
    }
    // While muted, the ambience still plays at volume zero, so unmuting makes it audible again
    // without a restart.
    ambience_player->set_volume(ambience_volume());
    ambience_player->play(sound_source(sound_file(kind)), true);
}

ambience sound_effects::current_ambience() const {
    return playing_ambience;
}

void sound_effects::set_settings(const audio_settings& settings) {
    current = settings;
    for (const auto& voice : voices) {
        voice.player->set_volume(effect_volume(voice.gain));
    }
    if (ambience_player) {
        ambience_player->set_volume(ambience_volume());
    }
}

const audio_settings& sound_effects::settings() const {
    return current;
}

float volume_after_steps(float volume, int steps) {
    // Snaps to whole tenths before stepping, so repeated steps do not pile up rounding errors:
    // 0.34 plus one step gives 0.4, and 0.96 plus one stays at 1.
    const long tenths{ std::lround(std::clamp(volume, 0.0f, 1.0f) * 10.0f) + steps };
    return static_cast<float>(std::clamp(tenths, 0L, 10L)) / 10.0f;
}

// Goes through set_settings so that the voices and the ambience already playing change volume at
// once.
void sound_effects::toggle_mute() {
    audio_settings settings{ current };
    settings.muted = !settings.muted;
    set_settings(settings);
}

float sound_effects::effect_volume(float gain) const {
    return current.muted ? 0.0f : current.master * current.effects * gain;
}

float sound_effects::ambience_volume() const {
    return current.muted ? 0.0f : current.master * current.ambience;
}
