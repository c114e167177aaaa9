/*
 * Synthesises a fixed four-bar stereo demo at 120 BPM: pad chords, a bass line, a sixteenth-note
 * arpeggio with echoes, and drums. Each part schedules notes through Mixer::add, which calls a
 * voice lambda once per sample in time order and sums it, panned, into double-precision left and
 * right buffers. Voices that keep state, such as tone phase, filter memory and the shared noise
 * generator, depend on that order. makeDemo runs the four parts, then scales the mix to a -6 dBFS
 * peak and fades both ends into a float buffer.
 */
#include "DemoSignal.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace render
{
namespace
{
// One beat lasts half a second and a bar two, so the four bars span 8 seconds.
constexpr double kPi = juce::MathConstants<double>::pi;
constexpr double kBeat = 0.5; // 120 BPM
constexpr double kBar = 4.0 * kBeat;
constexpr int kBars = 4;

// xorshift64*: the same noise everywhere, unlike the library's seeded generators.
struct Noise
{
    std::uint64_t state = 0x9E3779B97F4A7C15ull;

    // Three shift-xor steps advance the state, and a multiply scrambles the output. The top 53
    // bits of the product are scaled into [0, 2), then shifted into [-1, 1).
    double next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const std::uint64_t r = state * 0x2545F4914F6CDD1Dull;
        return static_cast<double>(r >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }
};

// Audio EQ cookbook biquads, transposed direct form II.
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;

    enum Kind
    {
        lowpass,
        highpass,
        bandpass
    };

    // Each coefficient is divided by a0 so that run needs no division; a1 and a2 are the same for
    // all three kinds. The band-pass peaks at unity gain at freq.
    Biquad(Kind kind, double rate, double freq, double q)
    {
        const double w = 2.0 * kPi * freq / rate;
        const double c = std::cos(w);
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        switch (kind)
        {
            case lowpass:
                b0 = b2 = (1.0 - c) / 2.0 / a0;
                b1 = (1.0 - c) / a0;
                break;
            case highpass:
                b0 = b2 = (1.0 + c) / 2.0 / a0;
                b1 = -(1.0 + c) / a0;
                break;
            case bandpass:
                b0 = alpha / a0;
                b1 = 0.0;
                b2 = -alpha / a0;
                break;
        }
        a1 = -2.0 * c / a0;
        a2 = (1.0 - alpha) / a0;
    }

    // Output first, then the two state values updated from this input and output.
    double run(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// MIDI note 69 is 440 Hz and each semitone is a factor of 2^(1/12), so note 33, the first bass
// root, gives 55 Hz.
double noteHz(int midiNote)
{
    return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
}

class Mixer
{
public:
    Mixer(double sampleRate, juce::int64 length)
        : rate(sampleRate)
        , left(static_cast<size_t>(length))
        , right(static_cast<size_t>(length))
    {
    }

    // Adds voice(t) for t from 0 to duration seconds, starting at start seconds, panned with
    // constant power from -1 (left) to +1 (right).
    template <typename Voice>
    void add(double start, double duration, double pan, Voice&& voice)
    {
        // Pan -1 gives angle 0, meaning left gain 1 and right 0; pan 0 gives both about 0.707, so
        // the summed power stays constant.
        const double angle = (pan + 1.0) * kPi / 4.0;
        const double gl = std::cos(angle), gr = std::sin(angle);
        const auto first = static_cast<juce::int64>(std::llround(start * rate));
        const auto count = static_cast<juce::int64>(std::llround(duration * rate));
        const auto size = static_cast<juce::int64>(left.size());
        // Samples that would fall past the buffer's end are dropped, so late echoes and releases
        // are cut off rather than written out of range.
        for (juce::int64 i = 0; i < count && first + i < size; ++i)
        {
            const double v = voice(static_cast<double>(i) / rate);
            left[static_cast<size_t>(first + i)] += gl * v;
            right[static_cast<size_t>(first + i)] += gr * v;
        }
    }

    const double rate;
    std::vector<double> left, right;
};

// A tone of the given harmonic weights; sin(k x) by the Chebyshev recurrence, harmonics at
// or above 0.45 times the sample rate left out.
class Tone
{
public:
    Tone(double sampleRate, double freq, std::vector<double> harmonicWeights)
        : step(2.0 * kPi * freq / sampleRate)
        , weights(std::move(harmonicWeights))
    {
        // At 44100 Hz, an 880 Hz note allows floor(22.55) = 22 harmonics; at least one is always
        // kept.
        const auto audible = static_cast<size_t>(std::max(1.0, std::floor(0.45 * sampleRate / freq)));
        weights.resize(std::min(weights.size(), audible));
    }

    double next()
    {
        const double s1 = std::sin(phase), c1 = std::cos(phase);
        // Uses sin((k+1)x) = 2 cos(x) sin(kx) - sin((k-1)x), so one sine and one cosine per sample
        // give every harmonic.
        double prev = 0.0, cur = s1, sum = weights[0] * s1;
        for (size_t k = 1; k < weights.size(); ++k)
        {
            const double nextSin = 2.0 * c1 * cur - prev;
            prev = cur;
            cur = nextSin;
            sum += weights[k] * cur;
        }
        phase += step;
        if (phase >= 2.0 * kPi)
            phase -= 2.0 * kPi;
        return sum;
    }

private:
    double phase = 0.0, step;
    std::vector<double> weights;
};

std::vector<double> sawWeights(int count, double tilt)
{
    std::vector<double> w;
    for (int k = 1; k <= count; ++k)
        w.push_back(1.0 / std::pow(k, tilt));
    return w;
}

// Attack, then exponential decay, and a linear release from gate to gate + release.
double envelope(double t, double attack, double decayTau, double gate, double release)
{
    // With a 4 ms attack, t = 2 ms gives 0.5; decay starts at 1 when the attack ends.
    double e = t < attack ? t / attack : std::exp(-(t - attack) / decayTau);
    if (t > gate)
        e *= std::max(0.0, 1.0 - (t - gate) / release);
    return e;
}

// Chords of the four bars (A minor, F, C, G) as MIDI notes, and the bass roots.
const int kChords[kBars][3] = {{57, 60, 64}, {57, 60, 65}, {55, 60, 64}, {55, 59, 62}};
const int kRoots[kBars] = {33, 29, 36, 31};

void addBass(Mixer& mix)
{
    // Eighth notes, 0.25 s apart, each 0.3 s long. The release ends at 0.25 s, so notes do not
    // overlap.
    const int pattern[8] = {0, -1, 0, 12, 0, 7, 12, 10}; // semitones above the root, -1 rests
    for (int bar = 0; bar < kBars; ++bar)
        for (int e = 0; e < 8; ++e)
        {
            if (pattern[e] < 0)
                continue;
            Tone tone(mix.rate, noteHz(kRoots[bar] + pattern[e]), {1.0, 0.35, 0.12, 0.05});
            mix.add(bar * kBar + e * kBeat / 2.0, 0.3, 0.0,
                    [&](double t) { return 0.45 * envelope(t, 0.004, 0.35, 0.22, 0.03) * tone.next(); });
        }
}

void addPad(Mixer& mix)
{
    for (int bar = 0; bar < kBars; ++bar)
        for (int note : kChords[bar])
            for (int side = -1; side <= 1; side += 2)
            {
                // Each chord note is played twice, 4 cents sharp on the right and 4 cents flat on
                // the left, for width.
                const double detune = std::pow(2.0, side * 4.0 / 1200.0); // +-4 cents
                Tone tone(mix.rate, noteHz(note) * detune, sawWeights(10, 1.5));
                // The huge decay constant holds the level near 1 for the whole bar, and the
                // release fades it to zero exactly at the end of the 2.35 s note.
                mix.add(bar * kBar, kBar + 0.35, 0.6 * side,
                        [&](double t) { return 0.06 * envelope(t, 0.25, 1.0e9, kBar, 0.35) * tone.next(); });
            }
}

void addArpeggio(Mixer& mix)
{
    const int order[8] = {0, 1, 2, 3, 2, 1, 0, 1}; // chord tone; 3 is the root an octave up
    for (int bar = 0; bar < kBars; ++bar)
        for (int s = 0; s < 16; ++s)
        {
            const int k = order[s % 8];
            // Chord tones are raised one octave; k = 3 takes the lowest chord tone two octaves up,
            // so bar 0 plays note 81.
            const int note = (k == 3 ? kChords[bar][0] + 12 : kChords[bar][k]) + 12;
            const double start = bar * kBar + s * kBeat / 4.0;
            const double pan = (s % 2 == 0) ? -0.35 : 0.35;
            Tone tone(mix.rate, noteHz(note), sawWeights(8, 1.0));
            mix.add(start, 0.3, pan,
                    [&](double t) { return 0.1 * envelope(t, 0.002, 0.09, 0.25, 0.05) * tone.next(); });
            // A quieter echo three sixteenths later on the other side.
            Tone echo(mix.rate, noteHz(note), sawWeights(8, 1.0));
            // 0.375 s is three sixteenths of 0.125 s each.
            mix.add(start + 0.375, 0.3, -pan,
                    [&](double t) { return 0.04 * envelope(t, 0.002, 0.09, 0.25, 0.05) * echo.next(); });
        }
}

void addKick(Mixer& mix, Noise& noise, double start)
{
    Biquad click(Biquad::lowpass, mix.rate, 4000.0, 0.7);
    double phase = 0.0;
    // The lambda captures the filter and phase by reference; both stay alive because add calls it
    // synchronously.
    mix.add(start, 0.45, 0.0,
            [&](double t)
            {
                // The pitch drops from 158 Hz toward 48 Hz; phase is summed per sample because the
                // frequency keeps changing.
                const double f = 48.0 + 110.0 * std::exp(-t / 0.035);
                phase += 2.0 * kPi * f / mix.rate;
                const double body = std::sin(phase) * std::exp(-t / 0.28);
                return 0.9 * body + 0.3 * click.run(noise.next()) * std::exp(-t / 0.004);
            });
}

void addSnare(Mixer& mix, Noise& noise, double start)
{
    Biquad band(Biquad::bandpass, mix.rate, 2000.0, 0.8);
    Biquad fizz(Biquad::highpass, mix.rate, 5000.0, 0.7);
    mix.add(start, 0.4, 0.05,
            [&](double t)
            {
                // One noise sample feeds both filters, so the band and the fizz share the same
                // excitation.
                const double n = noise.next();
                const double tone =
                    0.35 * std::sin(2.0 * kPi * 190.0 * t) + 0.15 * std::sin(2.0 * kPi * 330.0 * t);
                return 1.1 * band.run(n) * std::exp(-t / 0.12) + 0.25 * fizz.run(n) * std::exp(-t / 0.06) +
                       tone * std::exp(-t / 0.07);
            });
}

void addHat(Mixer& mix, Noise& noise, double start, double level, double decayTau)
{
    // Two high-pass filters in series give a steeper cut below 7 kHz than one.
    Biquad hp1(Biquad::highpass, mix.rate, 7000.0, 0.7);
    Biquad hp2(Biquad::highpass, mix.rate, 7000.0, 0.7);
    // 2.5 time constants leave about 8 % of the level when the hit is cut.
    mix.add(start, decayTau * 2.5, 0.35,
            [&](double t) { return level * hp2.run(hp1.run(noise.next())) * std::exp(-t / decayTau); });
}

void addDrums(Mixer& mix)
{
    // Made anew on each call and shared by every drum hit in call order, so every render draws the
    // same noise.
    Noise noise;
    const double accents[8] = {0.9, 0.45, 0.7, 0.45, 0.9, 0.45, 0.7, 0.5};
    for (int bar = 0; bar < kBars; ++bar)
    {
        const double t0 = bar * kBar;
        addKick(mix, noise, t0);
        addKick(mix, noise, t0 + 2.0 * kBeat);
        // Bars 1 and 3, counted from 0, add a kick on the off-beat after beat 3.
        if (bar % 2 == 1)
            addKick(mix, noise, t0 + 2.5 * kBeat);
        addSnare(mix, noise, t0 + kBeat);
        addSnare(mix, noise, t0 + 3.0 * kBeat);
        for (int e = 0; e < 8; ++e)
        {
            // Only the last eighth of each bar is an open hat with a longer decay.
            const bool open = e == 7;
            addHat(mix, noise, t0 + e * kBeat / 2.0, 0.5 * accents[e], open ? 0.2 : 0.03);
        }
    }
}
} // namespace

juce::AudioBuffer<float> makeDemo(double sampleRate)
{
    const auto length = static_cast<juce::int64>(std::llround(kDemoSeconds * sampleRate));
    Mixer mix(sampleRate, length);
    addPad(mix);
    addBass(mix);
    addArpeggio(mix);
    addDrums(mix);

    double peak = 0.0;
    for (size_t i = 0; i < mix.left.size(); ++i)
        peak = std::max({peak, std::abs(mix.left[i]), std::abs(mix.right[i])});

    // Peak at -6 dBFS, with 5 ms fades so that the ends do not click.
    const double gain = peak > 0.0 ? std::pow(10.0, -6.0 / 20.0) / peak : 0.0;
    const auto fade = static_cast<juce::int64>(0.005 * sampleRate);
    juce::AudioBuffer<float> out(2, static_cast<int>(length));
    for (juce::int64 i = 0; i < length; ++i)
    {
        // edge is the distance to the nearer end, so the gain ramps up from 0 at the first sample
        // and back down to 0 at the last; at 48 kHz each ramp is 240 samples.
        const juce::int64 edge = std::min(i, length - 1 - i);
        const double g = edge < fade ? gain * static_cast<double>(edge) / static_cast<double>(fade) : gain;
        out.setSample(0, static_cast<int>(i), static_cast<float>(mix.left[static_cast<size_t>(i)] * g));
        out.setSample(1, static_cast<int>(i), static_cast<float>(mix.right[static_cast<size_t>(i)] * g));
    }
    return out;
}
} // namespace render
