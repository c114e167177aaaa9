// Drives EqProcessor the way hosts do, from a seed, for a bounded time: re-preparing at rates
// from 8 kHz to 384 kHz and blocks from 1 to 8192 samples, empty blocks and blocks longer than
// announced, mono and stereo layouts, every parameter automated every block, and programs and
// saved states loaded from another thread while the audio runs.
//
// Environment: TIRU2_STRESS_SECONDS (default 40), TIRU2_STRESS_SEED (default 20261216).

#include "../engine/AllocationCounter.h"
#include "PluginProcessor.h"
#include "dsp/FilterDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <tuple>

namespace
{
constexpr double kPi = 3.141592653589793;

int envInt(const char* name, int fallback)
{
    const auto v = juce::SystemStats::getEnvironmentVariable(name, {});
    return v.isEmpty() ? fallback : v.getIntValue();
}

// Largest steady-state gain of one band in dB over a dense grid, at the settings it may take
// in this block: its gain (with scale) plus a positive dynamic range, if dynamic.
double bandPeakDb(const eq::BandParams& b, double scale, double rate)
{
    if (!b.used || !b.on)
        return 0.0;
    const double gain = eq::isGainShape(b.type) ? b.gain * scale : 0.0;
    eq::Section s[eq::kMaxSections];
    const int n = eq::design(b.type, b.freq, gain, b.q, b.slope, rate, s);
    // A coarse log grid over the whole band, and a fine one around the band frequency, where a
    // resonant peak sits.
    const double w0 = std::min(2.0 * kPi * b.freq / rate, kPi * 0.9999);
    double peak = 1.0;
    for (int k = 0; k <= 400; ++k)
    {
        const double coarse = std::min(kPi * std::pow(1e-4, 1.0 - k / 400.0), kPi * 0.9999);
        const double fine = std::min(w0 * std::pow(2.0, (k - 200) / 100.0), kPi * 0.9999);
        peak = std::max({peak, eq::powerResponse(s, n, coarse), eq::powerResponse(s, n, fine)});
    }
    return 10.0 * std::log10(peak);
}

struct Layout
{
    int in, out;
};

struct Snapshot
{
    eq::BandParams bands[16];
    double scale = 1.0;
};

// The largest steady-state gain any band can reach with at most this gain and this Q, whatever
// its shape, slope and frequency (the shapes' peaks only grow with gain and with Q).
double peakBoundDb(double gainDb, double q, double rate)
{
    static std::map<std::tuple<double, double, double>, double> cache;
    const auto key = std::make_tuple(gainDb, q, rate);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    double worst = 0.0;
    for (int type = 0; type < 8; ++type)
        for (int slope = 0; slope < 8; ++slope)
            for (int f = 0; f <= 12; ++f)
            {
                eq::BandParams probe;
                probe.used = true;
                probe.type = type;
                probe.slope = slope;
                probe.gain = gainDb;
                probe.q = q;
                probe.freq = f == 12 ? rate * 0.49 : 10.0 * std::pow(2.0, f * 1.25);
                worst = std::max(worst, bandPeakDb(probe, 1.0, rate));
            }
    return cache[key] = worst;
}

// Q rounded up to a few steps, so the peaks can be cached.
double roundUpQ(double q)
{
    for (double step : {0.5, 1.0, 2.0, 4.0, 8.0, 16.0, 24.0, 32.0})
        if (q <= step)
            return step;
    return 40.0;
}

// What each band has been allowed to do so far in a configuration. Filter states and the
// linear-phase responses carry energy from earlier settings for a long while (a slow high-Q
// resonance, a response built a few blocks ago), and the host's other thread can change a band
// while a block reads it, so the bound uses the largest gain (with scale, plus a positive
// dynamic range) and the largest Q a band has had since the configuration started.
struct BandEnvelope
{
    double gainDb[16];
    double q[16];
    bool active[16];
    bool midSide[16];

    BandEnvelope() { reset(); }

    void reset()
    {
        for (int b = 0; b < 16; ++b)
        {
            gainDb[b] = 0.0;
            q[b] = 0.0;
            active[b] = midSide[b] = false;
        }
    }

    void add(const Snapshot& s)
    {
        for (int b = 0; b < 16; ++b)
        {
            const auto& band = s.bands[b];
            if (!band.used || !band.on)
                continue;
            active[b] = true;
            midSide[b] = midSide[b] || band.place >= 3;
            const double gain =
                std::max(band.gain * s.scale, 0.0) + (band.dyn ? std::max(band.range, 0.0) : 0.0);
            gainDb[b] = std::max(gainDb[b], gain);
            q[b] = std::max(q[b], band.q);
        }
    }

    // The bands' share of the bound: each band's peak, its L1 allowance (2.3 dB) and the
    // mid/side factor (+6 dB).
    double db(double rate) const
    {
        double total = 0.0;
        for (int b = 0; b < 16; ++b)
            if (active[b])
                total += peakBoundDb(3.0 * std::ceil(gainDb[b] / 3.0), roundUpQ(q[b]), rate) + 2.3 +
                         (midSide[b] ? 6.0 : 0.0);
        return total;
    }
};

} // namespace

TEST(HostStress, RandomHostBehaviourStaysFiniteBoundedAndAllocationFree)
{
    const int seconds = envInt("TIRU2_STRESS_SECONDS", 40);
    const int seed = envInt("TIRU2_STRESS_SEED", 20261216);
    juce::Random rng(seed);

    const double rates[] = {8000, 11025, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 384000};
    const int blocks[] = {1, 2, 7, 16, 32, 33, 64, 100, 128, 256, 441, 512, 1024, 2048, 4096, 8192};
    const Layout layouts[] = {{1, 1}, {2, 2}, {1, 2}};

    EqProcessor p;
    auto& params = p.getParameters();
    ASSERT_EQ(params.size(), 184);

    std::atomic<bool> stop{false};
    std::atomic<long> controlActions{0};
    // The host's other thread: programs and saved states while audio runs.
    std::thread control(
        [&]
        {
            juce::Random crng(seed + 1);
            while (!stop.load())
            {
                switch (crng.nextInt(3))
                {
                    case 0:
                        p.setCurrentProgram(crng.nextInt(19) - 1);
                        break;
                    case 1:
                    {
                        juce::MemoryBlock state;
                        p.getStateInformation(state);
                        p.setStateInformation(state.getData(), (int)state.getSize());
                        break;
                    }
                    default:
                    {
                        juce::MemoryBlock junk((size_t)crng.nextInt(64));
                        crng.fillBitsRandomly(junk.getData(), junk.getSize());
                        p.setStateInformation(junk.getData(), (int)junk.getSize());
                        break;
                    }
                }
                controlActions.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
        });

    long totalBlocks = 0, parameterChanges = 0, configurations = 0, countedBlocks = 0;
    long nonFinite = 0, overBound = 0, wrongLatency = 0, allocations = 0;
    double loudestDb = -1e9;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);

    while (std::chrono::steady_clock::now() < deadline)
    {
        ++configurations;
        const double rate = rates[rng.nextInt((int)std::size(rates))];
        const int announced = blocks[rng.nextInt((int)std::size(blocks))];
        const auto layout = layouts[rng.nextInt((int)std::size(layouts))];
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add(juce::AudioChannelSet::canonicalChannelSet(layout.in));
        buses.outputBuses.add(juce::AudioChannelSet::canonicalChannelSet(layout.out));
        ASSERT_TRUE(p.setBusesLayout(buses));
        p.prepareToPlay(rate, announced);

        const int channels = std::max(layout.in, layout.out);
        juce::AudioBuffer<float> buf(channels, announced * 2 + 1);
        juce::MidiBuffer midi;
        int largestSeen = 0;
        double inputPeak = 0.0;
        BandEnvelope allowed;
        // Samples per configuration: enough to settle glides, bounded for the slow corners.
        // and at most 300 blocks, so that the seconds go to many configurations.
        const long budget = (long)std::min(rate * 0.4, 200000.0);
        long done = 0, blocksHere = 0;

        while (done < budget && blocksHere++ < 300 && std::chrono::steady_clock::now() < deadline)
        {
            // Automation of every parameter, as a host delivers it before the block.
            const bool moveAll = rng.nextInt(4) == 0;
            for (auto* param : params)
            {
                if (moveAll || rng.nextInt(8) == 0)
                {
                    param->setValueNotifyingHost(rng.nextFloat());
                    ++parameterChanges;
                }
            }

            int n = announced;
            const int shape = rng.nextInt(20);
            if (shape == 0)
                n = 0;
            else if (shape == 1)
                n = announced * 2 + 1; // longer than announced
            else if (shape < 5)
                n = 1 + rng.nextInt(announced);
            buf.setSize(channels, std::max(n, 1), false, false, true);

            const float amp = rng.nextInt(10) == 0 ? 0.0f : rng.nextFloat();
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    buf.setSample(ch, i, ch < layout.in ? amp * (rng.nextFloat() * 2.0f - 1.0f) : 0.0f);
            inputPeak = std::max(inputPeak, (double)amp);

            Snapshot now;
            now.scale = p.apvts.getRawParameterValue("scale")->load() * 0.01;
            for (int b = 0; b < 16; ++b)
                now.bands[b] = p.readBand(b);
            allowed.add(now);

            juce::AudioBuffer<float> view(buf.getArrayOfWritePointers(), channels, n);
            const bool count = n > 0 && n <= largestSeen;
            const long before = alloc_count::count();
            {
                alloc_count::Scope scope(count);
                p.processBlock(view, midi);
            }
            if (count)
            {
                allocations += alloc_count::count() - before;
                ++countedBlocks;
            }
            largestSeen = std::max(largestSeen, n);
            ++totalBlocks;
            done += std::max(n, 1);

            // The latency is reported by whichever thread changes the mode, right after the
            // change: another thread may just have changed it. A latency that is not the one of
            // the mode must come right within 50 ms while the mode holds still.
            const auto latencyFits = [&p]
            {
                const bool linear = p.apvts.getRawParameterValue("phase")->load() > 0.5f;
                const int latency = p.getLatencySamples();
                const bool stillLinear = p.apvts.getRawParameterValue("phase")->load() > 0.5f;
                return linear == stillLinear && latency == (linear ? p.getFirLength() : 0);
            };
            const bool linear = p.apvts.getRawParameterValue("phase")->load() > 0.5f; // for the log
            if (n > 0 && !latencyFits())
            {
                bool settled = false;
                for (int attempt = 0; attempt < 50 && !settled; ++attempt)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    settled = latencyFits();
                }
                if (!settled)
                    ++wrongLatency;
            }

            float outPeak = 0.0f;
            for (int ch = 0; ch < layout.out; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const float v = view.getSample(ch, i);
                    if (!std::isfinite(v))
                        ++nonFinite;
                    else
                        outPeak = std::max(outPeak, std::abs(v));
                }

            // Why this bound holds: a stable filter's output peak is at most its impulse
            // response's L1 norm times the input peak, and for these sections that norm stays
            // within 2.3 dB (4/pi for a resonant pair) of the largest steady-state gain; glides
            // move between this block's and the previous block's settings, which bound the
            // peak gain between them, so the larger of the two is used; a mid/side band can put
            // up to twice its gain on one channel (+6 dB); then the output gain (up to +24 dB),
            // gain matching (up to +24 dB) and a 12 dB margin for time-varying transients.
            // The band sum is only worked out when the output is loud enough to need it.
            constexpr double globalsDb = 24.0 + 24.0 + 12.0;
            if (inputPeak > 0.0 && outPeak > 0.0f)
            {
                const double gainDb = 20.0 * std::log10(outPeak / inputPeak);
                double headroom = gainDb - globalsDb;
                if (headroom > 0.0)
                {
                    Snapshot after;
                    after.scale = p.apvts.getRawParameterValue("scale")->load() * 0.01;
                    for (int b = 0; b < 16; ++b)
                        after.bands[b] = p.readBand(b);
                    allowed.add(after);
                    headroom = gainDb - globalsDb - allowed.db(rate);
                }
                loudestDb = std::max(loudestDb, gainDb);
                if (headroom > 0.0 && overBound < 6 && std::getenv("TIRU2_STRESS_VERBOSE") != nullptr)
                    std::printf("over: cfg %ld rate %g announced %d n %d layout %d>%d linear %d gain %.1f dB "
                                "headroom %.1f "
                                "inPeak %g outPeak %g\n",
                                configurations, rate, announced, n, layout.in, layout.out, (int)linear,
                                gainDb, headroom, inputPeak, (double)outPeak);
                if (headroom > 0.0)
                    ++overBound;
            }
            else if (inputPeak == 0.0 && outPeak > 0.0f)
            {
                if (overBound < 5)
                    std::printf("out of nothing: rate %g announced %d n %d layout %d>%d linear %d peak %g "
                                "block %ld\n",
                                rate, announced, n, layout.in, layout.out, (int)linear, (double)outPeak,
                                done);
                ++overBound; // sound out of nothing
            }
        }
    }

    stop.store(true);
    control.join();

    std::printf(
        "stress: seed %d, %d s: %ld configurations, %ld blocks (%ld counted for allocations), "
        "%ld parameter changes, %ld program/state actions; loudest block %.1f dB over the input peak, "
        "%ld over its bound\n",
        seed, seconds, configurations, totalBlocks, countedBlocks, parameterChanges, controlActions.load(),
        loudestDb, overBound);
    // It did real work, however slow the build (sanitizer builds run it many times slower).
    EXPECT_GT(totalBlocks, 100);
    EXPECT_EQ(nonFinite, 0);
    EXPECT_EQ(overBound, 0);
    EXPECT_EQ(wrongLatency, 0);
    if (alloc_count::available())
    {
        EXPECT_GT(countedBlocks, totalBlocks / 2);
        EXPECT_EQ(allocations, 0);
    }
}
