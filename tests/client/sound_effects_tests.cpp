/*
 * Checks sound playback and the audio settings without a sound device. A test hands the service a
 * recording endpoint, which creates a recording player for each request and keeps it, so the test
 * can read back the streams played, the volume and the number of players. Players do not finish by
 * themselves: a test clears their playing flag to make a voice idle. The endpoint is declared
 * before the service that uses it, so it is destroyed after it. The last two tests need no
 * endpoint and cover storing settings and stepping a volume.
 */
#include "client/sound_effects.hpp"
#include "no/audio.hpp"
#include "no/io_stream.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The sound-effects service over an endpoint of the test's own, which records what is played.

namespace {

class recording_player : public no::audio_player {
public:
    using audio_player::play;

    // Keeps a copy of the stream, so a test can still look at its source and loop flag after the
    // call.
    void play(const no::pcm_stream& stream) override {
        played.push_back(stream);
        playing = true;
    }
    void pause() override {}
    void resume() override {}
    void stop() override { playing = false; }
    bool is_playing() const override { return playing; }
    bool is_paused() const override { return false; }

    std::vector<no::pcm_stream> played;
    bool playing{ false };
};

class recording_endpoint : public no::audio_endpoint {
public:
    no::audio_player* add_player() override {
        // Each player is held by its own pointer, so addresses handed out earlier stay valid when
        // the vector grows.
        players.push_back(std::make_unique<recording_player>());
        return players.back().get();
    }
    void stop_all_players() override {}
    void clear_players() override { players.clear(); }
    void remove_player(no::audio_player* player) override {
        std::erase_if(players, [player](const auto& owned) { return owned.get() == player; });
        // Counts calls, whether or not the player was found.
        removed++;
    }
    bool has_output() const override { return output; }
    no::audio_output_format output_format() const override { return {}; }

    std::vector<std::unique_ptr<recording_player>> players;
    int removed{ 0 };
    bool output{ true };
};

}

TEST(sound_effects, world_sounds_fade_with_distance_and_are_not_started_beyond_hearing) {
    // The gain is 1 up to the near distance and 0 from the far one on; a negative distance also
    // gives 0. The half gain at 13.5 is used again below.
    const std::pair<float, float> gains[]{ { 0.0f, 1.0f }, { hearing_near, 1.0f }, { 13.5f, 0.5f }, { hearing_far, 0.0f }, { 100.0f, 0.0f },
                                           { -1.0f, 0.0f } };
    for (const auto& [distance, gain] : gains) {
        EXPECT_FLOAT_EQ(distance_gain(distance), gain) << distance;
    }
    recording_endpoint endpoint;
    sound_effects sounds{ &endpoint };
    sounds.set_listener({ 10.0f, 0.0f, 10.0f });
    // The footstep lies 13.5 from the listener along z, so it plays at 0.5. The grunt lies exactly
    // at the far distance along x, where the gain is 0, so it must not take a player.
    sounds.play_at(sound_effect::footstep_grass, { 10.0f, 0.0f, 10.0f + 13.5f });
    sounds.play_at(sound_effect::goblin_grunt, { 10.0f + hearing_far, 0.0f, 10.0f });
    ASSERT_EQ(endpoint.players.size(), 1u);
    EXPECT_FLOAT_EQ(endpoint.players[0]->volume(), 0.5f);
    ASSERT_EQ(endpoint.players[0]->played.size(), 1u);
    EXPECT_GT(endpoint.players[0]->played[0].source->size(), 1000u) << "the generated footstep is loaded";
}

TEST(sound_effects, voices_are_reused_when_idle_and_taken_over_oldest_first_when_all_are_busy) {
    recording_endpoint endpoint;
    {
        sound_effects sounds{ &endpoint };
        sounds.play(sound_effect::ui_click);
        // Ends the first click, so the second must reuse its player instead of adding one.
        endpoint.players[0]->playing = false;
        sounds.play(sound_effect::ui_click);
        EXPECT_EQ(endpoint.players.size(), 1u);
        // With eight voices this makes ten hits while the second click still holds voice 0. Hits 1
        // to 7 open voices 1 to 7, and hits 8 to 10 take over voices 0, 1 and 2. Voice 0 thus ends
        // with two clicks and one hit.
        for (int i{ 0 }; i < sound_effects::voice_count + 2; i++) {
            sounds.play(sound_effect::sword_hit);
        }
        ASSERT_EQ(endpoint.players.size(), static_cast<std::size_t>(sound_effects::voice_count));
        // Seven new voices, then the three started longest ago: the first (twice reused) and the next two.
        const std::vector<std::size_t> expected{ 3, 2, 2, 1, 1, 1, 1, 1 };
        for (std::size_t i{ 0 }; i < expected.size(); i++) {
            EXPECT_EQ(endpoint.players[i]->played.size(), expected[i]) << "voice " << i;
        }
    }
    // Read after the inner scope has destroyed the service, while the endpoint still exists.
    EXPECT_EQ(endpoint.removed, sound_effects::voice_count) << "the service's players go with it";
}

TEST(sound_effects, volumes_and_mute_reach_playing_sounds_and_the_ambience_loops) {
    recording_endpoint endpoint;
    sound_effects sounds{ &endpoint };
    sounds.set_settings({ 0.5f, 0.8f, 0.4f, false });
    sounds.play(sound_effect::coin_jingle);
    sounds.set_ambience(ambience::village);
    sounds.set_ambience(ambience::village);
    ASSERT_EQ(endpoint.players.size(), 2u);
    recording_player& effect{ *endpoint.players[0] };
    recording_player& background{ *endpoint.players[1] };
    // Master times effects is 0.5 * 0.8 = 0.4; master times ambience is 0.5 * 0.4 = 0.2.
    EXPECT_FLOAT_EQ(effect.volume(), 0.4f);
    EXPECT_FLOAT_EQ(background.volume(), 0.2f);
    ASSERT_EQ(background.played.size(), 1u) << "the same ambience is not started over";
    EXPECT_TRUE(background.played[0].loop);

    sounds.toggle_mute();
    EXPECT_EQ(effect.volume(), 0.0f);
    EXPECT_EQ(background.volume(), 0.0f);
    // Frees the voice first: were it busy, a sound started in spite of the mute would go to
    // another player and this count would miss it.
    effect.playing = false;
    sounds.play(sound_effect::coin_jingle);
    EXPECT_EQ(effect.played.size(), 1u) << "nothing starts while muted";
    sounds.toggle_mute();
    EXPECT_FLOAT_EQ(background.volume(), 0.2f);

    sounds.set_ambience(ambience::lake);
    EXPECT_EQ(background.played.size(), 2u);
    sounds.set_ambience(ambience::none);
    EXPECT_FALSE(background.is_playing());
}

TEST(sound_effects, without_an_output_device_nothing_is_created) {
    recording_endpoint endpoint;
    endpoint.output = false;
    sound_effects sounds{ &endpoint };
    sounds.play(sound_effect::ui_click);
    sounds.set_ambience(ambience::lake);
    EXPECT_TRUE(endpoint.players.empty());
    // With a null endpoint there is nothing to inspect; the test only requires that the call
    // returns normally.
    sound_effects without_endpoint{ nullptr };
    without_endpoint.play(sound_effect::ui_click);
}

TEST(audio_settings, stored_settings_read_back_and_damaged_ones_keep_the_defaults) {
    no::io_stream stream;
    write_audio_settings(stream, { 0.25f, 0.5f, 0.75f, true });
    const audio_settings read{ read_audio_settings(stream) };
    EXPECT_EQ(read.master, 0.25f);
    EXPECT_EQ(read.effects, 0.5f);
    EXPECT_EQ(read.ambience, 0.75f);
    EXPECT_TRUE(read.muted);

    no::io_stream damaged;
    // The master value 7 is out of range and falls back to its default, while the valid 0.5 after
    // it is kept. The stream then ends, so ambience and mute take their defaults too.
    damaged.write<float>(7.0f);
    damaged.write<float>(0.5f);
    const audio_settings partial{ read_audio_settings(damaged) };
    const audio_settings defaults;
    EXPECT_EQ(partial.master, defaults.master);
    EXPECT_EQ(partial.effects, 0.5f);
    EXPECT_EQ(partial.ambience, defaults.ambience);
    EXPECT_FALSE(partial.muted);
}

TEST(audio_settings, the_volume_turns_by_tenths_from_the_nearest_and_stays_within_silence_and_full) {
    struct row {
        float volume;
        int steps;
        float expected;
    };
    for (const row& turn : std::vector<row>{
             { 1.0f, -1, 0.9f },
             { 1.0f, 1, 1.0f },   // full stays full
             { 0.1f, -1, 0.0f },
             { 0.0f, -1, 0.0f },  // silence stays silent
             { 0.0f, 1, 0.1f },
             { 0.25f, 1, 0.4f },  // a stored in-between volume snaps to its tenth first
             { 0.5f, -3, 0.2f },
             { 3.0f, -1, 0.9f },  // out of range: treated as its nearest end
         }) {
        // Compared with a float tolerance, as tenths have no exact binary form. For 0.25 and one
        // step, the nearest tenth is taken as 0.3, which gives 0.4.
        EXPECT_FLOAT_EQ(volume_after_steps(turn.volume, turn.steps), turn.expected) << turn.volume << " by " << turn.steps;
    }
}
