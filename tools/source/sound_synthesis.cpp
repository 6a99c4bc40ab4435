#include "tools/sound_synthesis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

// [Sections]
//   Building blocks   noise, filters, envelopes
//   Effects           one function per sound
//   Ambiences         seamless loops

namespace {

// ---- Building blocks --------------------------------------------------------------------------

constexpr double pi{ 3.14159265358979323846 };
constexpr double rate{ synthesis_frequency };

// A small fixed-seed generator: the sounds must come out the same on every machine.
class noise {
public:
    explicit noise(uint32_t seed) : state{ seed * 2654435761u + 1u } {
    }
    // Uniform in [-1, 1].
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483647.5 - 1.0;
    }
    double uniform(double low, double high) {
        return low + (next() + 1.0) * 0.5 * (high - low);
    }

private:
    uint32_t state;
};

// One-pole low-pass; cutoff in Hz, may change per sample.
class low_pass {
public:
    double operator()(double input, double cutoff) {
        const double a{ 1.0 - std::exp(-2.0 * pi * cutoff / rate) };
        value += a * (input - value);
        return value;
    }

private:
    double value{ 0.0 };
};

// Band-pass from two one-pole sections: a high-pass at low and a low-pass at high.
class band_pass {
public:
    double operator()(double input, double low, double high) {
        const double below{ low_cut(input, low) };
        return high_cut(input - below, high);
    }

private:
    low_pass low_cut;
    low_pass high_cut;
};

std::size_t frames(double seconds) {
    return static_cast<std::size_t>(seconds * rate);
}

// Attack, then an exponential decay with the given time constant.
double strike(double t, double attack, double decay) {
    if (t < attack) {
        return t / attack;
    }
    return std::exp(-(t - attack) / decay);
}

no::pcm_source to_pcm(const std::vector<double>& signal, double peak) {
    double loudest{ 1e-9 };
    for (const double value : signal) {
        loudest = std::max(loudest, std::abs(value));
    }
    std::vector<int16_t> samples(signal.size());
    for (std::size_t i{ 0 }; i < signal.size(); i++) {
        samples[i] = static_cast<int16_t>(std::lround(std::clamp(signal[i] / loudest * peak, -1.0, 1.0) * 32767.0));
    }
    return { std::move(samples), synthesis_frequency, 1 };
}

std::vector<double> render(double seconds, const std::function<double(double)>& sample) {
    std::vector<double> signal(frames(seconds));
    for (std::size_t i{ 0 }; i < signal.size(); i++) {
        signal[i] = sample(static_cast<double>(i) / rate);
    }
    return signal;
}

// ---- Effects ----------------------------------------------------------------------------------

// Dry blades brushed aside: bright noise, two quick crunches.
no::pcm_source footstep_grass() {
    noise random{ 1 };
    band_pass filter;
    return to_pcm(render(0.22, [&](double t) {
        const double envelope{ strike(t, 0.006, 0.035) + 0.6 * (t > 0.05 ? strike(t - 0.05, 0.004, 0.03) : 0.0) };
        return filter(random.next(), 1800.0, 6500.0) * envelope;
    }), 0.7);
}

// A dull thud on packed earth: a low knock under dark noise.
no::pcm_source footstep_dirt() {
    noise random{ 2 };
    low_pass filter;
    return to_pcm(render(0.18, [&](double t) {
        const double knock{ std::sin(2.0 * pi * (95.0 - 120.0 * t) * t) * strike(t, 0.003, 0.03) };
        return 0.8 * knock + filter(random.next(), 900.0) * 2.5 * strike(t, 0.002, 0.025);
    }), 0.75);
}

// The body hits the water, spray falls back, a few bubbles rise.
no::pcm_source water_splash() {
    noise random{ 3 };
    low_pass filter;
    std::vector<double> signal{ render(0.9, [&](double t) {
        const double cutoff{ 5000.0 * std::exp(-t * 3.0) + 400.0 };
        return filter(random.next(), cutoff) * (strike(t, 0.01, 0.12) + 0.3 * strike(t, 0.05, 0.35));
    }) };
    noise bubbles{ 33 };
    for (int bubble{ 0 }; bubble < 7; bubble++) {
        const double start{ bubbles.uniform(0.15, 0.7) };
        const double pitch{ bubbles.uniform(500.0, 1100.0) };
        for (std::size_t i{ frames(start) }; i < signal.size() && i < frames(start + 0.06); i++) {
            const double t{ static_cast<double>(i) / rate - start };
            signal[i] += 0.25 * std::sin(2.0 * pi * pitch * (1.0 + 6.0 * t) * t) * strike(t, 0.002, 0.015);
        }
    }
    return to_pcm(signal, 0.8);
}

// A ratchet wound in: a train of small clicks that slows at the end.
no::pcm_source fishing_reel() {
    noise random{ 4 };
    band_pass filter;
    double next_click{ 0.0 };
    double last_click{ -1.0 };
    return to_pcm(render(0.8, [&](double t) {
        if (t >= next_click) {
            last_click = t;
            next_click = t + 1.0 / (38.0 - 20.0 * t);
        }
        const double since{ t - last_click };
        return filter(random.next(), 2500.0, 7000.0) * std::exp(-since / 0.002) + 0.3 * std::sin(2.0 * pi * 3100.0 * since) * std::exp(-since / 0.004);
    }), 0.6);
}

// Air cut by a blade: band-limited noise swelling and sweeping up, then gone.
no::pcm_source sword_swing() {
    noise random{ 5 };
    band_pass filter;
    const double length{ 0.35 };
    return to_pcm(render(length, [&](double t) {
        const double swell{ std::sin(pi * t / length) };
        const double centre{ 600.0 + 2200.0 * t / length };
        return filter(random.next(), centre * 0.6, centre * 1.6) * swell * swell;
    }), 0.7);
}

// Steel on steel: a bright transient and inharmonic partials ringing out.
no::pcm_source sword_hit() {
    noise random{ 6 };
    const double partials[][3]{ { 523.0, 1.0, 0.22 }, { 1187.0, 0.7, 0.16 }, { 1763.0, 0.55, 0.12 }, { 2603.0, 0.4, 0.08 },
                                { 3417.0, 0.3, 0.05 } };
    return to_pcm(render(0.6, [&](double t) {
        double ring{ 0.0 };
        for (const auto& partial : partials) {
            ring += partial[1] * std::sin(2.0 * pi * partial[0] * t) * strike(t, 0.001, partial[2]);
        }
        return ring + 1.5 * random.next() * strike(t, 0.0005, 0.006);
    }), 0.8);
}

// A short guttural grunt: a rough sawtooth that falls in pitch through a dark formant.
no::pcm_source goblin_grunt() {
    noise random{ 7 };
    band_pass formant;
    low_pass body;
    double phase{ 0.0 };
    const double length{ 0.45 };
    return to_pcm(render(length, [&](double t) {
        const double pitch{ 140.0 - 60.0 * t / length + 8.0 * std::sin(2.0 * pi * 23.0 * t) + 6.0 * random.next() };
        phase += pitch / rate;
        phase -= std::floor(phase);
        const double saw{ 2.0 * phase - 1.0 };
        const double envelope{ std::sin(pi * std::min(t / length, 1.0)) * (t < 0.04 ? t / 0.04 : 1.0) };
        return (formant(saw, 350.0, 1400.0) + 0.5 * body(saw, 500.0)) * envelope;
    }), 0.75);
}

// A crisp, short tick for buttons.
no::pcm_source ui_click() {
    noise random{ 8 };
    return to_pcm(render(0.045, [&](double t) {
        return std::sin(2.0 * pi * 1900.0 * t) * strike(t, 0.0005, 0.008) + 0.4 * random.next() * strike(t, 0.0002, 0.0015);
    }), 0.5);
}

// A few coins dropping onto each other.
no::pcm_source coin_jingle() {
    noise random{ 9 };
    std::vector<double> signal(frames(0.8), 0.0);
    for (int coin{ 0 }; coin < 9; coin++) {
        const double start{ random.uniform(0.0, 0.45) };
        const double base{ random.uniform(3000.0, 4200.0) };
        for (std::size_t i{ frames(start) }; i < signal.size(); i++) {
            const double t{ static_cast<double>(i) / rate - start };
            signal[i] += (std::sin(2.0 * pi * base * t) + 0.6 * std::sin(2.0 * pi * base * 1.47 * t) + 0.3 * std::sin(2.0 * pi * base * 2.09 * t)) *
                         strike(t, 0.0008, 0.06);
        }
    }
    return to_pcm(signal, 0.6);
}

// ---- Ambiences --------------------------------------------------------------------------------

// The last crossfade seconds are blended into the start, so the loop has no seam.
no::pcm_source seamless(std::vector<double> signal, double crossfade, double peak) {
    const std::size_t fade{ frames(crossfade) };
    const std::size_t length{ signal.size() - fade };
    for (std::size_t i{ 0 }; i < fade; i++) {
        const double mix{ static_cast<double>(i) / static_cast<double>(fade) };
        signal[i] = signal[i] * mix + signal[length + i] * (1.0 - mix);
    }
    signal.resize(length);
    return to_pcm(signal, peak);
}

// Wind through the village, and now and then a bird.
no::pcm_source ambience_village() {
    noise random{ 10 };
    low_pass wind;
    std::vector<double> signal{ render(11.0, [&](double t) {
        const double gust{ 0.6 + 0.4 * std::sin(2.0 * pi * 0.13 * t) * std::sin(2.0 * pi * 0.31 * t + 1.0) };
        return wind(random.next(), 300.0 + 250.0 * gust) * gust * 3.0;
    }) };
    noise birds{ 11 };
    for (int call{ 0 }; call < 6; call++) {
        const double start{ birds.uniform(0.5, 9.5) };
        const double pitch{ birds.uniform(2600.0, 3800.0) };
        for (int chirp{ 0 }; chirp < 3; chirp++) {
            const double at{ start + chirp * 0.11 };
            for (std::size_t i{ frames(at) }; i < signal.size() && i < frames(at + 0.07); i++) {
                const double t{ static_cast<double>(i) / rate - at };
                signal[i] += 0.12 * std::sin(2.0 * pi * pitch * (1.0 + 4.0 * t) * t) * std::sin(pi * t / 0.07);
            }
        }
    }
    return seamless(std::move(signal), 1.0, 0.35);
}

// Small waves lapping at the shore and drops falling into the water.
no::pcm_source ambience_lake() {
    noise random{ 12 };
    low_pass water;
    std::vector<double> signal{ render(11.0, [&](double t) {
        const double wave{ 0.5 + 0.5 * std::sin(2.0 * pi * 0.4 * t + 0.6 * std::sin(2.0 * pi * 0.09 * t)) };
        return water(random.next(), 250.0 + 900.0 * wave * wave) * (0.3 + wave) * 2.0;
    }) };
    noise drops{ 13 };
    for (int drop{ 0 }; drop < 14; drop++) {
        const double start{ drops.uniform(0.2, 9.8) };
        const double pitch{ drops.uniform(700.0, 1300.0) };
        for (std::size_t i{ frames(start) }; i < signal.size() && i < frames(start + 0.05); i++) {
            const double t{ static_cast<double>(i) / rate - start };
            signal[i] += 0.15 * std::sin(2.0 * pi * pitch * (1.0 + 8.0 * t) * t) * strike(t, 0.001, 0.012);
        }
    }
    return seamless(std::move(signal), 1.0, 0.35);
}

}

std::vector<synthesised_sound> synthesise_sounds() {
    std::vector<synthesised_sound> sounds;
    sounds.push_back({ "footstep_grass", footstep_grass() });
    sounds.push_back({ "footstep_dirt", footstep_dirt() });
    sounds.push_back({ "water_splash", water_splash() });
    sounds.push_back({ "fishing_reel", fishing_reel() });
    sounds.push_back({ "sword_swing", sword_swing() });
    sounds.push_back({ "sword_hit", sword_hit() });
    sounds.push_back({ "goblin_grunt", goblin_grunt() });
    sounds.push_back({ "ui_click", ui_click() });
    sounds.push_back({ "coin_jingle", coin_jingle() });
    sounds.push_back({ "ambience_village", ambience_village() });
    sounds.push_back({ "ambience_lake", ambience_lake() });
    return sounds;
}
