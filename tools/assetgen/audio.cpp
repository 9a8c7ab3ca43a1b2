// The game's sounds: two effects and a looping chiptune, synthesised from
// band-limited pulse, triangle and noise voices.
#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>

#include "assetgen.h"

namespace assetgen {

namespace {

// Sound is built as doubles and reduced to 16-bit samples only at the end. MakeMusic adds notes
// and drums into two wrapping stereo buffers, keeping the lead apart so that it alone is echoed,
// then mixes them, removes DC and scales the peak. The two effects instead fill a mono buffer
// sample by sample and leave the scaling to Finish. Gains are therefore only relative levels, and
// nothing clips while voices pile up. The writers take the finished interleaved samples and report
// failure as false.
constexpr int kRate = 44100;
constexpr double kTau = 2 * std::numbers::pi;

double MidiHz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Smooths the jumps of a naive pulse so its harmonics stop folding back.
double PolyBlep(double t, double dt) {
    // Here t is the phase in 0..1 and dt the phase step per sample. Only the sample on either side
    // of the wrap is corrected: -1 at t = 0, rising to 0 at t = dt, and approaching +1 just before
    // the wrap. Both sides of a jump between -1 and 1 are thus pulled towards 0.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

// Pulse wave of the given duty with its mean removed, so notes add no DC.
double Pulse(double phase, double dt, double duty) {
    double v = phase < duty ? 1.0 : -1.0;
    v += PolyBlep(phase, dt);
    // The falling edge lies at phase == duty. Adding 1 - duty moves it onto the wrap PolyBlep
    // knows, and the minus sign fits a downward jump.
    v -= PolyBlep(std::fmod(phase + 1 - duty, 1.0), dt);
    // The mean of the raw pulse is duty - (1 - duty). At duty 0.25 that is -0.5, so the levels
    // become 1.5 and -0.5.
    return v - (2 * duty - 1);
}

// Runs from 1 at phase 0 down to -1 at 0.5 and back. It has no jumps, so it needs no PolyBlep.
double Triangle(double phase) {
    return 4 * std::fabs(phase - 0.5) - 1;
}

// 15-bit noise register as old sound chips had; the same seed gives the same hit.
struct Lfsr {
    // Must not be zero: the feedback of an all-zero register is zero, and the noise would stick at
    // one value.
    uint16_t state = 0x4A3Bu;
    double Next() {
        uint16_t bit = uint16_t((state ^ (state >> 1)) & 1u);
        // The xor of the two lowest bits enters at bit 14. The first call turns 0x4A3B into
        // 0x251D, whose low bit is set, and returns 1.
        state = uint16_t((state >> 1) | (bit << 14));
        return (state & 1u) ? 1.0 : -1.0;
    }
};

// A stereo buffer whose writes wrap around, so a tail that runs past the end
// sounds at the start: the loop then joins without a cut.
struct Loop {
    // Length in frames; Add divides by it, so it must not be zero.
    size_t n;
    std::vector<double> l, r;
    explicit Loop(size_t frames) : n(frames), l(frames), r(frames) {}
    void Add(size_t i, double v, double pan) {
        // Maps pan -1..1 to an angle of 0..pi/2. Centre gives 0.707 on both sides, and since the
        // squares of cosine and sine sum to 1, a voice keeps its power wherever it is placed.
        double a = (pan + 1) * std::numbers::pi / 4;
        l[i % n] += v * std::cos(a);
        r[i % n] += v * std::sin(a);
    }
};

enum class Wave { kPulse25, kPulse50, kPulse12, kTriangle };

struct Voice {
    Wave wave;
    double gain, pan;
    // Decay is a time constant, not a duration, and sustain is relative to the peak of 1 that the
    // attack reaches.
    double attack, decay, sustain, release;  // seconds, seconds, level, seconds
    bool vibrato;
};

// Adds one note to the buffer. The release runs on after the gate, so notes overlap: a lead note
// of two steps is held for 0.188 s and sounds for 0.228 s, while the next one starts at 0.2 s.
void RenderNote(Loop& out, size_t start, double gateSec, int note, const Voice& v) {
    const double hz = MidiHz(note);
    const size_t total = size_t((gateSec + v.release) * kRate);
    double phase = 0;
    for (size_t i = 0; i < total; ++i) {
        double t = double(i) / kRate;
        double env;
        // A straight climb to 1, then an exponential approach to sustain: after one decay time 37%
        // of the distance is left. With sustain 0 the note simply dies away, as the arpeggio does.
        if (t < v.attack)
            env = t / v.attack;
        else
            env = v.sustain + (1 - v.sustain) * std::exp(-(t - v.attack) / v.decay);
        // Multiplying lets the release start from whatever level the envelope has reached, so
        // closing the gate causes no jump.
        if (t > gateSec) env *= std::max(0.0, 1 - (t - gateSec) / v.release);
        double f = hz;
        // The sine starts from zero at 0.15 s, so the pitch drifts in without a step. A one-step
        // lead note lasts only 0.128 s and stays straight.
        if (v.vibrato && t > 0.15) f *= 1 + 0.005 * std::sin(kTau * 5.5 * (t - 0.15));
        double dt = f / kRate;
        double s;
        switch (v.wave) {
            case Wave::kPulse25:
                s = Pulse(phase, dt, 0.25);
                break;
            case Wave::kPulse50:
                s = Pulse(phase, dt, 0.5);
                break;
            case Wave::kPulse12:
                s = Pulse(phase, dt, 0.125);
                break;
            default:
                s = Triangle(phase);
                break;
        }
        out.Add(start + i, s * env * v.gain, v.pan);
        phase += dt;
        // Keeps the phase in 0..1, as Pulse and Triangle expect. One subtraction is enough because
        // dt stays below 1.
        if (phase >= 1) phase -= 1;
    }
}

enum class Drum { kKick, kSnare, kHat, kOpenHat };

void RenderDrum(Loop& out, size_t start, Drum d) {
    // A fresh register for each hit makes repeated hits of one drum identical.
    Lfsr noise;
    double phase = 0, prev = 0;
    double len = d == Drum::kKick ? 0.28 : d == Drum::kSnare ? 0.22 : d == Drum::kHat ? 0.06 : 0.16;
    size_t total = size_t(len * kRate);
    for (size_t i = 0; i < total; ++i) {
        double t = double(i) / kRate;
        double fade = std::min(1.0, (len - t) / 0.01);  // reach zero before the end
        double s = 0;
        switch (d) {
            case Drum::kKick: {
                // The pitch drops from 168 Hz towards 48 Hz and is at about 92 Hz after 30 ms.
                // Summing it into phase keeps the sine continuous during the sweep.
                double f = 48 + 120 * std::exp(-t / 0.03);
                phase += f / kRate;
                s = std::sin(kTau * phase) * std::exp(-t / 0.11) * 0.62;
                break;
            }
            case Drum::kSnare: {
                double n = noise.Next();
                phase += 185.0 / kRate;
                s = n * std::exp(-t / 0.06) * 0.26 +
                    std::sin(kTau * phase) * std::exp(-t / 0.04) * 0.22;
                break;
            }
            default: {
                double n = noise.Next();
                double hp = n - prev;  // first difference keeps only the hiss
                prev = n;
                s = hp * std::exp(-t / (d == Drum::kHat ? 0.018 : 0.06)) * 0.055;
                break;
            }
        }
        // A rise over 1 ms avoids a click at the start.
        double a = std::min(1.0, t / 0.001);
        out.Add(start + i, s * a * fade, d == Drum::kKick || d == Drum::kSnare ? 0.0 : 0.25);
    }
}

// Turns a note name into a MIDI number: E5 is 4 + 12 * 6 = 76. Octaves start at C, which is why A
// and B have the largest offsets. The letter indexes the table directly, so it must be A to G;
// only a single sharp is understood, and the octave must follow it.
int ParseNote(const std::string& s) {
    static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    int n = base[s[0] - 'A'];
    size_t i = 1;
    if (s[i] == '#') {
        ++n;
        ++i;
    }
    return n + 12 * (std::stoi(s.substr(i)) + 1);
}

// Melody, one string per bar of sixteen sixteenths: NOTE:LENGTH, R for a rest.
constexpr const char* kMelody[20] = {
    "E5:2 G5:2 C6:3 B5:1 A5:2 G5:2 E5:4", "A5:2 C6:2 E6:4 D6:2 C6:2 A5:4",
    "F5:2 A5:2 C6:2 A5:2 G5:2 F5:2 A5:4", "G5:3 A5:1 B5:2 D6:2 B5:4 R:2 D5:2",
    "E5:2 G5:2 C6:3 B5:1 C6:2 E6:2 G6:4", "E6:2 D6:2 C6:2 A5:2 C6:4 E6:4",
    "F6:2 E6:2 D6:2 C6:2 A5:4 C6:4",      "D6:4 B5:2 G5:2 D6:6 R:2",
    "C6:2 A5:2 F5:2 A5:2 C6:2 F6:2 E6:4", "D6:2 B5:2 G5:2 B5:2 D6:2 G6:2 F6:4",
    "E6:2 D6:2 B5:2 G5:2 B5:4 E6:4",      "C6:2 B5:2 A5:2 E5:2 A5:8",
    "A5:2 C6:2 F6:4 E6:2 D6:2 C6:4",      "B5:2 D6:2 G6:4 F6:2 E6:2 D6:4",
    "E6:3 D6:1 C6:2 G5:2 E5:2 G5:2 C6:4", "C6:8 R:4 G5:2 A5:2",
    "C6:4 B5:2 A5:2 E5:4 A5:4",           "A5:4 G5:2 F5:2 C5:4 F5:4",
    "F5:2 A5:2 D6:4 C6:2 A5:2 F5:4",      "G5:2 B5:2 D6:2 F6:2 E6:2 D6:2 B5:2 G5:2",
};
// Chord of each bar: bass root (MIDI) and whether it is minor.
constexpr int kRoot[20] = {36, 33, 41, 43, 36, 33, 41, 43, 41, 43,
                           40, 33, 41, 43, 36, 36, 33, 41, 38, 43};
// Only the arpeggio reads this, since the bass plays just roots, fifths and octaves. The first
// four entries therefore have no audible effect.
constexpr bool kMinor[20] = {false, true, false, false, false, true,  false, false, false, false,
                             true,  true, false, false, false, false, true,  false, true,  false};

// Clamping first keeps the rounded value inside int16_t. Full scale is symmetric, from -32767 to
// 32767.
int16_t ToPcm(double v) {
    return int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
}

// Scales so that the loudest sample lands on peakTarget: 0.6 gives 19660. The input must contain a
// nonzero sample, because the peak is the divisor.
Pcm Finish(std::vector<double> mono, double peakTarget) {
    double peak = 0;
    for (double v : mono) peak = std::max(peak, std::fabs(v));
    Pcm pcm;
    pcm.rate = kRate;
    pcm.channels = 1;
    for (double v : mono) pcm.samples.push_back(ToPcm(v * peakTarget / peak));
    return pcm;
}

}  // namespace

// 150 beats a minute, 20 bars of 4/4: 32 seconds. The last bar sits on the
// dominant and its melody climbs back down to where the first bar starts.
Pcm MakeMusic() {
    // A beat lasts 0.4 s, so a sixteenth lasts 0.1 s.
    const double step = 60.0 / 150.0 / 4.0;
    // Adding 0.5 rounds to nearest; a product a hair under 4410 would otherwise lose a frame on
    // every step.
    const size_t stepFrames = size_t(step * kRate + 0.5);  // 4410
    Loop lead(20 * 16 * stepFrames), rest(20 * 16 * stepFrames);

    const Voice leadA{Wave::kPulse25, 0.20, -0.15, 0.004, 0.09, 0.65, 0.04, true};
    const Voice leadB{Wave::kPulse50, 0.17, -0.15, 0.004, 0.09, 0.6, 0.04, true};
    const Voice bass{Wave::kTriangle, 0.42, 0.0, 0.003, 0.2, 0.8, 0.02, false};
    const Voice arp{Wave::kPulse12, 0.065, 0.4, 0.002, 0.05, 0.0, 0.02, false};

    for (int bar = 0; bar < 20; ++bar) {
        size_t barStart = size_t(bar) * 16 * stepFrames;
        // lead
        std::string text = kMelody[bar];
        int pos = 0;
        // Takes one token per turn. After the last one, end is the text's size, so i passes it and
        // the loop stops.
        for (size_t i = 0; i < text.size();) {
            size_t end = text.find(' ', i);
            if (end == std::string::npos) end = text.size();
            std::string tok = text.substr(i, end - i);
            size_t colon = tok.find(':');
            int len = std::stoi(tok.substr(colon + 1));
            // A rest only advances pos. A note's gate closes 12 ms early, so that its release has
            // begun when the next note starts.
            if (tok[0] != 'R')
                RenderNote(lead, barStart + size_t(pos) * stepFrames, len * step - 0.012,
                           ParseNote(tok.substr(0, colon)), bar >= 8 && bar < 16 ? leadB : leadA);
            pos += len;
            i = end + 1;
        }
        // Only a warning: each bar starts from its own barStart, so a wrong length does not shift
        // the bars after it.
        if (pos != 16)
            std::fprintf(stderr, "assetgen: bar %d of the melody has %d steps\n", bar, pos);
        // bass
        static constexpr int kBass[8][3] = {{0, 3, 0}, {3, 1, 0},  {4, 2, 12},  {6, 2, 0},
                                            {8, 3, 7}, {11, 1, 7}, {12, 2, 12}, {14, 2, 7}};
        // Each entry holds start step, length in steps and semitones above the root. In the first
        // bar {4, 2, 12} plays note 48 from step 4 for 0.18 s.
        for (const auto& b : kBass)
            RenderNote(rest, barStart + size_t(b[0]) * stepFrames, b[1] * step - 0.02,
                       kRoot[bar] + b[2], bass);
        // arpeggio from the fifth bar on
        if (bar >= 4) {
            int third = kMinor[bar] ? 3 : 4;
            int tones[4] = {0, third, 7, 12};
            static constexpr int kOrder[16] = {0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 1, 0, 1, 2, 1};
            // Folds the root into 60..71: 33 gives 69 and 41 gives 65. The added 12 keeps the
            // remainder from going negative for roots below 36.
            int root = 60 + (kRoot[bar] - 36 + 12) % 12;
            for (int s = 0; s < 16; ++s)
                RenderNote(rest, barStart + size_t(s) * stepFrames, step * 0.8,
                           root + tones[kOrder[s]], arp);
        }
        // drums
        for (int s = 0; s < 16; ++s) {
            size_t at = barStart + size_t(s) * stepFrames;
            if (s == 0 || s == 8 || s == 10) RenderDrum(rest, at, Drum::kKick);
            // Fills put a snare on each of the last two steps of bar 7 and the last four of bar
            // 19, counted from 0. They are tested before the hats and so replace them.
            bool fill = (bar == 19 && s >= 12) || (bar == 7 && s >= 14);
            if (s == 4 || s == 12 || fill)
                RenderDrum(rest, at, Drum::kSnare);
            else if (s == 14)
                RenderDrum(rest, at, Drum::kOpenHat);
            else if (s % 2 == 0)
                RenderDrum(rest, at, Drum::kHat);
        }
    }

    // Lead echo three sixteenths later on the other side, read around the loop.
    const size_t n = lead.n, delay = 3 * stepFrames;
    std::vector<double> l(n), r(n);
    for (size_t i = 0; i < n; ++i) {
        // Adding n before subtracting keeps the unsigned index from wrapping below zero. Frame 0
        // reads frame n - 13230, so the end of the tune echoes into its start.
        size_t j = (i + n - delay) % n;
        // The channels are crossed, and only the dry lead is read, so there is a single repeat.
        l[i] = lead.l[i] + rest.l[i] + 0.18 * lead.r[j];
        r[i] = lead.r[i] + rest.r[i] + 0.30 * lead.l[j];
    }
    // Remove any DC, then set the peak to -3 dBFS.
    double ml = 0, mr = 0, peak = 0;
    for (size_t i = 0; i < n; ++i) {
        ml += l[i];
        mr += r[i];
    }
    ml /= double(n);
    mr /= double(n);
    for (size_t i = 0; i < n; ++i)
        peak = std::max({peak, std::fabs(l[i] - ml), std::fabs(r[i] - mr)});
    // One gain for both channels preserves the stereo balance. The peak was measured with the
    // means already removed, so the scaled samples stay within 0.708.
    const double gain = 0.708 / peak;
    Pcm pcm;
    pcm.rate = kRate;
    pcm.channels = 2;
    pcm.samples.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        pcm.samples.push_back(ToPcm((l[i] - ml) * gain));
        pcm.samples.push_back(ToPcm((r[i] - mr) * gain));
    }
    return pcm;
}

// A bright two-note chime, a fourth up.
Pcm MakeGetSound() {
    const double len = 0.26;
    std::vector<double> out(size_t(len * kRate));
    double p1 = 0, p2 = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double hz = t < 0.065 ? MidiHz(83) : MidiHz(88);
        // The first note holds 0.8; the second starts at 1 and decays. The phases run on across
        // the change, so the pitch moves without resetting the waves.
        double env = t < 0.065 ? 0.8 : std::exp(-(t - 0.065) / 0.07);
        env *= std::min(1.0, t / 0.002) * std::min(1.0, (len - t) / 0.02);
        double dt = hz / kRate;
        double s = Pulse(p1, dt, 0.5) * 0.7 + Pulse(p2, 2 * dt, 0.25) * 0.25;
        p1 = std::fmod(p1 + dt, 1.0);
        p2 = std::fmod(p2 + 2 * dt, 1.0);
        out[i] = s * env;
    }
    return Finish(out, 0.6);
}

// A falling whine over a crunching noise crash.
Pcm MakeDeadSound() {
    const double len = 1.0;
    std::vector<double> out(size_t(len * kRate));
    double phase = 0, phase2 = 0, held = 0;
    Lfsr noise;
    size_t holdLeft = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double hz = 900 * std::exp(-t * 3.2);
        double dt = hz / kRate;
        // The second pulse runs 1% sharp, so the two drift against each other.
        double tone = Pulse(phase, dt, 0.5) * 0.5 + Pulse(phase2, dt * 1.01, 0.25) * 0.3;
        phase = std::fmod(phase + dt, 1.0);
        phase2 = std::fmod(phase2 + dt * 1.01, 1.0);
        // noise held for longer and longer: the crash gets coarser as it fades
        if (holdLeft == 0) {
            held = noise.Next();
            // The hold grows from 1 sample at the start to 21 at half a second and 40 at the end.
            holdLeft = 1 + size_t(t * 40);
        }
        --holdLeft;
        double env = std::min(1.0, t / 0.003) * std::min(1.0, (len - t) / 0.05);
        out[i] = (tone * std::exp(-t / 0.55) + held * 0.55 * std::exp(-t / 0.22)) * env;
    }
    // The held noise has a mean of its own; take it out.
    double mean = 0;
    for (double v : out) mean += v;
    mean /= double(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        // The mean is shaped by the same edge ramps as the signal. Subtracting it flat would leave
        // an offset at both ends, heard as a click.
        out[i] -= mean * std::min(1.0, t / 0.003) * std::min(1.0, (len - t) / 0.05);
    }
    return Finish(out, 0.8);
}

bool WriteWav(const std::string& path, const Pcm& pcm) {
    std::vector<uint8_t> b;
    // Appends the low byte first, as WAV requires: put(16, 4) gives 10 00 00 00 in hex.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto tag = [&](const char* s) { b.insert(b.end(), s, s + 4); };
    const uint32_t dataBytes = uint32_t(pcm.samples.size() * 2);
    tag("RIFF");
    // The RIFF size leaves out its own field and the tag before it: 44 header bytes less 8, plus
    // the data.
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);  // PCM
    put(uint32_t(pcm.channels), 2);
    put(uint32_t(pcm.rate), 4);
    put(uint32_t(pcm.rate * pcm.channels * 2), 4);
    put(uint32_t(pcm.channels * 2), 2);
    put(16, 2);
    tag("data");
    put(dataBytes, 4);
    for (int16_t s : pcm.samples) put(uint16_t(s), 2);
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    return f && std::fwrite(b.data(), 1, b.size(), f.get()) == b.size();
}

// Constant bit rate with the encoder's info frame in front: it records the
// encoder delay and padding, so a gapless decoder returns exactly the loop.
bool WriteMp3(const std::string& path, const Pcm& pcm, int kbps) {
    std::unique_ptr<lame_global_flags, int (*)(lame_global_flags*)> gf(lame_init(), lame_close);
    if (!gf) return false;
    lame_set_in_samplerate(gf.get(), pcm.rate);
    lame_set_out_samplerate(gf.get(), pcm.rate);
    lame_set_num_channels(gf.get(), pcm.channels);
    lame_set_mode(gf.get(), pcm.channels == 2 ? JOINT_STEREO : MONO);
    lame_set_VBR(gf.get(), vbr_off);
    lame_set_brate(gf.get(), kbps);
    lame_set_quality(gf.get(), 2);
    lame_set_bWriteVbrTag(gf.get(), 1);
    // Applies the settings above, so it has to follow them and precede any encoding.
    if (lame_init_params(gf.get()) < 0) return false;

    // Samples are interleaved, while LAME counts per channel.
    const int frames = int(pcm.samples.size()) / pcm.channels;
    // LAME's worst case is 1.25 bytes per sample plus 7200; the rest is room for the flush.
    std::vector<unsigned char> out(size_t(1.25 * frames + 7200 + 65536));
    int n;
    if (pcm.channels == 2) {
        n = lame_encode_buffer_interleaved(gf.get(), const_cast<short*>(pcm.samples.data()), frames,
                                           out.data(), int(out.size()));
    } else {
        n = lame_encode_buffer(gf.get(), pcm.samples.data(), pcm.samples.data(), frames, out.data(),
                               int(out.size()));
    }
    if (n < 0) return false;
    // Appends the frames still held inside the encoder after the n bytes already written.
    int m = lame_encode_flush(gf.get(), out.data() + n, int(out.size()) - n);
    if (m < 0) return false;
    out.resize(size_t(n + m));
    unsigned char tagFrame[8192];
    // The info frame is complete only after the flush. It overwrites the placeholder LAME put at
    // the front of the stream, so the length does not change.
    size_t tagSize = lame_get_lametag_frame(gf.get(), tagFrame, sizeof tagFrame);
    if (tagSize == 0 || tagSize > out.size()) return false;
    std::copy(tagFrame, tagFrame + tagSize, out.begin());
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    return f && std::fwrite(out.data(), 1, out.size(), f.get()) == out.size();
}

}  // namespace assetgen
