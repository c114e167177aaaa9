#include "AllocationCounter.h"
#include "PluginProcessor.h"
#include "dsp/BandEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Keeps the optimiser from eliding an allocation whose result is otherwise unused.
void escape(void* p)
{
    asm volatile("" : : "g"(p) : "memory");
}

constexpr double kPi = 3.141592653589793;

void setPlain(EqProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.apvts.getParameter(id);
    ASSERT_NE(param, nullptr) << id;
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

struct Band
{
    int type;
    float freq, gain, q;
    int slope, place;
};

void setBand(EqProcessor& p, int index, const Band& b)
{
    auto id = [index](const char* s) { return ids::band(index, s); };
    setPlain(p, id("used"), 1);
    setPlain(p, id("type"), (float)b.type);
    setPlain(p, id("freq"), b.freq);
    setPlain(p, id("gain"), b.gain);
    setPlain(p, id("q"), b.q);
    setPlain(p, id("slope"), (float)b.slope);
    setPlain(p, id("place"), (float)b.place);
}

// Runs a block through the processor: stereo in, stereo out.
void run(EqProcessor& p, std::vector<float>& l, std::vector<float>& r, int block = 512)
{
    juce::MidiBuffer midi;
    for (size_t start = 0; start < l.size(); start += (size_t)block)
    {
        const int n = (int)std::min<size_t>((size_t)block, l.size() - start);
        float* chans[] = {l.data() + start, r.data() + start};
        juce::AudioBuffer<float> buf(chans, 2, n);
        p.processBlock(buf, midi);
    }
}

std::vector<float> sine(double freq, double rate, int n, double amp = 0.25)
{
    std::vector<float> v((size_t)n);
    for (int i = 0; i < n; ++i)
        v[(size_t)i] = (float)(amp * std::sin(2.0 * kPi * freq * i / rate));
    return v;
}

// Amplitude of the component at freq over the last `count` samples, by projection.
double amplitudeAt(const std::vector<float>& x, double freq, double rate, int count)
{
    double c = 0, s = 0;
    const size_t start = x.size() - (size_t)count;
    for (size_t i = start; i < x.size(); ++i)
    {
        const double ph = 2.0 * kPi * freq * (double)i / rate;
        c += x[i] * std::cos(ph);
        s += x[i] * std::sin(ph);
    }
    return 2.0 * std::sqrt(c * c + s * s) / count;
}

double designedDb(const Band& b, double freq, double rate)
{
    eq::Section s[eq::kMaxSections];
    const double gain = eq::isGainShape(b.type) ? b.gain : 0.0;
    const int n = eq::design(b.type, b.freq, gain, b.q, b.slope, rate, s);
    return 10.0 * std::log10(eq::powerResponse(s, n, 2.0 * kPi * freq / rate));
}
} // namespace

// The whole path against the filter design: a sine through the processor comes out with the
// gain that the designed sections' power response predicts.
TEST(EngineAgainstDesign, SteadyStateSineGainMatchesThePowerResponse)
{
    struct Case
    {
        Band band;
        double rate;
    };
    const Case cases[] = {
        {{0, 1000, 6, 1, 1, 0}, 48000},         {{0, 12, -12, 2, 1, 0}, 44100},
        {{0, 19000, 9, 0.7f, 1, 0}, 44100},     {{0, 29000, -8, 1.5f, 1, 0}, 96000},
        {{1, 200, 6, 0.71f, 1, 0}, 48000},      {{1, 80, -9, 1, 5, 0}, 192000},
        {{3, 8000, 4, 0.71f, 3, 0}, 48000},     {{3, 15000, -6, 2, 7, 0}, 44100},
        {{2, 100, 0, 0.7071f, 7, 0}, 48000},    {{2, 10, 0, 0.7071f, 3, 0}, 44100},
        {{2, 500, 0, 2, 2, 0}, 96000},          {{2, 30, 0, 0.71f, 0, 0}, 48000},
        {{4, 5000, 0, 0.7071f, 5, 0}, 48000},   {{4, 20000, 0, 1, 1, 0}, 44100},
        {{4, 25000, 0, 0.7071f, 4, 0}, 192000}, {{5, 3000, 0, 1, 1, 0}, 48000},
        {{5, 700, 0, 4, 6, 0}, 96000},          {{6, 2000, 0, 2, 3, 0}, 48000},
        {{6, 15, 0, 1, 1, 0}, 48000},           {{7, 1000, 6, 1, 1, 0}, 48000},
        {{7, 300, -10, 1, 1, 0}, 192000},       {{0, 2500, 10, 3, 1, 1}, 48000},
        {{1, 300, 5, 1, 3, 2}, 44100},          {{0, 800, -7, 1, 1, 3}, 48000},
        {{3, 6000, 6, 0.71f, 1, 4}, 96000},
    };

    for (const auto& c : cases)
    {
        const auto& b = c.band;
        const double probes[] = {b.freq * 0.5, b.freq, b.freq * 1.7};
        for (double f : probes)
        {
            if (f < 8.0 || f > 0.47 * c.rate)
                continue;
            const double expectedDb = designedDb(b, f, c.rate);
            if (expectedDb < -70.0) // deep in a stop band the float floor of the cascade takes over
                continue;

            EqProcessor p;
            setBand(p, 0, b);
            p.prepareToPlay(c.rate, 512);
            const int n = (int)(c.rate * 2.0);
            // Identical channels: for Mid the whole signal is mid, for Side nothing is side.
            auto l = sine(f, c.rate, n);
            auto r = l;
            const auto in = l;
            run(p, l, r);

            // a whole number of periods, about one second
            const int window = (int)std::lround(std::floor(f) / f * c.rate);
            const double inAmp = amplitudeAt(in, f, c.rate, window);
            const double expectL = b.place == 2 || b.place == 4 ? 0.0 : expectedDb;
            const double expectR = b.place == 1 || b.place == 4 ? 0.0 : expectedDb;
            // Float rounding between sections and of the test signal allow a few thousandths of a dB.
            const double tolerance = 0.005 + std::abs(expectedDb) * 1e-4;
            SCOPED_TRACE(testing::Message() << "type " << b.type << " f0 " << b.freq << " slope " << b.slope
                                            << " place " << b.place << " rate " << c.rate << " probe " << f);
            EXPECT_NEAR(20.0 * std::log10(amplitudeAt(l, f, c.rate, window) / inAmp), expectL, tolerance);
            EXPECT_NEAR(20.0 * std::log10(amplitudeAt(r, f, c.rate, window) / inAmp), expectR, tolerance);
        }
    }
}

TEST(EngineGlide, FrequencySweepCoversTwoThirdsOfTheLogDistanceIn25Ms)
{
    eq::Engine e;
    e.prepare(48000);
    auto& band = e.bands[0];
    band.target.used = true;
    band.target.freq = 100;
    std::vector<float> l(4800, 0.0f), r(4800, 0.0f);
    e.process(l.data(), r.data(), 64);
    EXPECT_DOUBLE_EQ(band.curFreq, 100.0);

    band.target.freq = 10000;
    e.process(l.data(), r.data(), 1200); // 25 ms = 37.5 slices; 37 full + one of 16
    const double covered = std::log(band.curFreq / 100.0) / std::log(100.0);
    EXPECT_NEAR(covered, 1.0 - std::exp(-1.0), 0.02);

    for (int i = 0; i < 10; ++i) // 1 s: well past the 1e-4 log tolerance
        e.process(l.data(), r.data(), 4800);
    EXPECT_DOUBLE_EQ(band.curFreq, 10000.0);
}

TEST(EngineGlide, EveryBlockRestartsSlicing)
{
    // 33 samples are a 32-sample slice and a 1-sample slice: two glide steps.
    eq::Engine e;
    e.prepare(48000);
    auto& band = e.bands[0];
    band.target.used = true;
    band.target.gain = 0;
    std::vector<float> l(64, 0.0f), r(64, 0.0f);
    e.process(l.data(), r.data(), 32);
    band.target.gain = 12;
    e.process(l.data(), r.data(), 33);
    const double k = e.smoothCoeff;
    const double afterTwo = 12.0 * (1.0 - (1.0 - k) * (1.0 - k));
    EXPECT_NEAR(band.curGain, afterTwo, 1e-12);
    e.process(l.data(), r.data(), 32);
    EXPECT_NEAR(band.curGain, 12.0 * (1.0 - std::pow(1.0 - k, 3)), 1e-12);
}

TEST(EngineGlide, ScaleMultipliesEveryGain)
{
    for (double scale : {0.0, 0.5, 1.5})
    {
        eq::Engine e;
        e.prepare(48000);
        e.scale = scale;
        for (int b = 0; b < 4; ++b)
        {
            e.bands[b].target.used = true;
            e.bands[b].target.type = b == 3 ? 7 : b; // Bell, Low Shelf, Low Cut, Tilt
            e.bands[b].target.gain = 8;
        }
        std::vector<float> l(48000, 0.0f), r(48000, 0.0f);
        e.process(l.data(), r.data(), 48000);
        EXPECT_DOUBLE_EQ(e.bands[0].curGain, 8 * scale);
        EXPECT_DOUBLE_EQ(e.bands[1].curGain, 8 * scale);
        EXPECT_DOUBLE_EQ(e.bands[2].curGain, 0.0); // cuts carry no gain
        EXPECT_DOUBLE_EQ(e.bands[3].curGain, 8 * scale);
    }
}

TEST(EngineResets, ShapeSlopeAndPlacementChangesZeroStatesGainNever)
{
    auto primed = []
    {
        eq::Engine e;
        e.prepare(48000);
        e.bands[0].target.used = true;
        e.bands[0].target.type = 2;
        e.bands[0].target.slope = 3;
        e.bands[0].target.freq = 500;
        auto l = sine(200, 48000, 512), r = l;
        e.process(l.data(), r.data(), 512);
        return e;
    };
    auto statesZero = [](const eq::BandState& b)
    {
        for (const auto& slot : b.sections)
            for (const auto& s : slot)
                if (s.s1 != 0.0 || s.s2 != 0.0)
                    return false;
        return true;
    };
    float silence[1] = {0.0f}, silenceR[1] = {0.0f};

    struct Change
    {
        const char* what;
        void (*apply)(eq::BandParams&);
        bool resets;
    };
    const Change changes[] = {
        {"type", [](eq::BandParams& t) { t.type = 4; }, true},
        {"slope", [](eq::BandParams& t) { t.slope = 1; }, true},
        {"place", [](eq::BandParams& t) { t.place = 1; }, true},
        {"gain", [](eq::BandParams& t) { t.gain = 6; }, false},
        {"freq", [](eq::BandParams& t) { t.freq = 900; }, false},
        {"q", [](eq::BandParams& t) { t.q = 3; }, false},
    };
    for (const auto& c : changes)
    {
        auto e = primed();
        ASSERT_FALSE(statesZero(e.bands[0]));
        c.apply(e.bands[0].target);
        // a zero input sample on zeroed states leaves them zero; on live states it does not
        e.process(silence, silenceR, 1);
        EXPECT_EQ(statesZero(e.bands[0]), c.resets) << c.what;
    }
}

TEST(EngineResets, UsedButOffPassesAudioAndRestartsWithoutGlide)
{
    eq::Engine e;
    e.prepare(48000);
    auto& band = e.bands[0];
    band.target.used = true;
    band.target.gain = 6;
    auto l = sine(1000, 48000, 960), r = l;
    e.process(l.data(), r.data(), 960);

    band.target.on = false;
    band.target.gain = -12;
    band.target.freq = 4000;
    const auto in = sine(1000, 48000, 960);
    l = in;
    r = in;
    e.process(l.data(), r.data(), 960);
    EXPECT_EQ(l, in);
    EXPECT_EQ(r, in);
    EXPECT_FALSE(band.initialised);

    band.target.on = true;
    e.process(l.data(), r.data(), 32);
    EXPECT_DOUBLE_EQ(band.curGain, -12.0);
    EXPECT_DOUBLE_EQ(band.curFreq, 4000.0);
}

// process() reports whether it touched the samples: never while no band runs or has anything
// left to clear (the processor then shares work between dry and wet), always otherwise.
TEST(EngineResets, ProcessReportsWhetherAnyBandActed)
{
    eq::Engine e;
    e.prepare(48000);
    auto& band = e.bands[3];
    const auto in = sine(1000, 48000, 256);
    auto l = in, r = in;
    const struct
    {
        bool used, on, dyn;
        bool acts;
    } steps[] = {
        {false, true, false, false}, // nothing in use
        {true, false, false, false}, // used but off, never started
        {true, true, false, true},   // running
        {true, true, true, true},    // dynamic
        {true, false, true, true},   // switched off: its states are cleared once
        {true, false, true, false},  // and then it is idle again
        {false, true, true, false},
    };
    for (const auto& step : steps)
    {
        band.target.used = step.used;
        band.target.on = step.on;
        band.target.dyn = step.dyn;
        band.target.gain = 6;
        band.target.thr = -60;
        l = in;
        r = in;
        EXPECT_EQ(step.acts, e.process(l.data(), r.data(), 256)) << step.used << step.on << step.dyn;
        if (!step.acts)
        {
            EXPECT_EQ(l, in);
            EXPECT_EQ(r, in);
        }
    }
}

TEST(EnginePlacement, ChannelsStayWhereTheyBelong)
{
    const auto in = sine(700, 48000, 4096);
    auto other = sine(1300, 48000, 4096, 0.2);

    struct Case
    {
        int place;
        float gain;
        bool identicalInput;
        bool leftChanges, rightChanges;
    };
    const Case cases[] = {
        {0, 6, true, true, true},    // stereo band on identical channels: still identical (checked below)
        {1, 6, false, true, false},  // left band: right untouched
        {2, 6, false, false, true},  // right band: left untouched
        {3, 0, false, false, false}, // mid at 0 dB: unchanged within the M/S rounding
        {4, 6, true, false, false},  // side band on identical channels: no side to change
    };
    for (const auto& c : cases)
    {
        eq::Engine e;
        e.prepare(48000);
        e.bands[0].target.used = true;
        e.bands[0].target.gain = c.gain;
        e.bands[0].target.freq = 1000;
        e.bands[0].target.place = c.place;
        auto l = in;
        auto r = c.identicalInput ? in : other;
        const auto r0 = r;
        e.process(l.data(), r.data(), 4096);

        double dl = 0, dr = 0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            dl = std::max(dl, (double)std::abs(l[i] - in[i]));
            dr = std::max(dr, (double)std::abs(r[i] - r0[i]));
        }
        const double rounding = 1e-6;
        EXPECT_EQ(dl > rounding, c.leftChanges) << c.place << " " << dl;
        EXPECT_EQ(dr > rounding, c.rightChanges) << c.place << " " << dr;
        if (c.place == 0)
        {
            EXPECT_EQ(l, r);
        }
    }
}

TEST(EnginePlacement, MonoInputDrivesBothChannelsIdentically)
{
    EqProcessor p;
    setBand(p, 0, {0, 1000, 6, 1, 1, 0});
    setBand(p, 1, {3, 5000, 4, 0.71f, 1, 0});
    setBand(p, 2, {2, 80, 0, 0.71f, 3, 0});
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    ASSERT_TRUE(p.setBusesLayout(layout));
    p.prepareToPlay(48000, 256);

    juce::AudioBuffer<float> buf(2, 256);
    juce::MidiBuffer midi;
    juce::Random rng(3);
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 256; ++i)
            buf.setSample(0, i, rng.nextFloat() - 0.5f);
        buf.clear(1, 0, 256);
        p.processBlock(buf, midi);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(buf.getSample(0, i), buf.getSample(1, i));
    }
}

TEST(EngineDynamic, SettlesOnTheGainLaw)
{
    struct Case
    {
        double levelDb;
        double expectedDb;
    };
    // thr -24, range -6: -12 dBFS is 12 dB over, -6·(1 - e^-2); -30 dBFS is under.
    const Case cases[] = {{-12.0, -6.0 * (1.0 - std::exp(-2.0))}, {-30.0, 0.0}};
    for (const auto& c : cases)
    {
        EqProcessor p;
        setBand(p, 0, {0, 1000, 0, 1, 1, 0});
        setPlain(p, "b1_dyn", 1);
        p.prepareToPlay(48000, 512);
        auto l = sine(1000, 48000, 48000 * 2, std::pow(10.0, c.levelDb / 20.0));
        auto r = l;
        run(p, l, r);
        // The peak envelope ripples a little below the sine's peak between cycles, which
        // reads a few hundredths of a dB less gain reduction than the ideal law.
        EXPECT_NEAR(p.dynGainDb[0].load(), c.expectedDb, 0.1) << c.levelDb;
    }
}

TEST(EngineDynamic, DynamicLowCutActsStatically)
{
    auto render = [](bool dyn)
    {
        EqProcessor p;
        setBand(p, 0, {2, 300, 0, 0.71f, 3, 0});
        setPlain(p, "b1_dyn", dyn ? 1.0f : 0.0f);
        setPlain(p, "b1_thr", -60);
        p.prepareToPlay(48000, 512);
        auto l = sine(400, 48000, 24000, 0.8), r = l;
        run(p, l, r);
        EXPECT_EQ(p.dynGainDb[0].load(), 0.0f);
        return l;
    };
    EXPECT_EQ(render(true), render(false));
}

TEST(EngineDynamic, SwitchingOffReturnsToTheStaticGainInTheNextSlice)
{
    eq::Engine e;
    e.prepare(48000);
    auto& band = e.bands[0];
    band.target.used = true;
    band.target.gain = 3;
    band.target.dyn = true;
    band.target.thr = -40;
    band.target.range = -4;
    auto l = sine(1000, 48000, 48000, 0.5), r = l;
    e.process(l.data(), r.data(), 48000);
    ASSERT_LT(band.dynDb, -3.9);

    band.target.dyn = false;
    e.process(l.data(), r.data(), 32);
    EXPECT_EQ(band.dynDb, 0.0);
    EXPECT_EQ(band.envelope, 0.0);
    // the sections were redesigned at the static gain
    eq::Section s[eq::kMaxSections];
    eq::design(0, 1000, 3, 1, 1, 48000, s);
    EXPECT_EQ(band.sections[0][0].c.b0, s[0].b0);
    EXPECT_EQ(band.sections[0][0].c.a1, s[0].a1);
}

TEST(EngineRealtime, TheCounterSeesHeapAllocations)
{
    if (!alloc_count::available())
        GTEST_SKIP() << "a sanitizer runtime owns malloc in this build";
    const long before = alloc_count::count();
    {
        alloc_count::Scope counting;
        juce::HeapBlock<float> block(64);
        auto owned = std::make_unique<int>(3);
        escape(block.get());
        escape(owned.get());
    }
    EXPECT_EQ(alloc_count::count() - before, 2);
}

TEST(EngineRealtime, NoAllocationInSteadyStateEvenWhileEveryBandGlides)
{
    if (!alloc_count::available())
        GTEST_SKIP() << "a sanitizer runtime owns malloc in this build";
    EqProcessor p;
    for (int b = 0; b < 16; ++b)
    {
        setBand(p, b, {b % 8, 100.0f + 500.0f * (float)b, 3, 1, b % 8, b % 5});
        setPlain(p, ids::band(b, "dyn"), b % 2 == 0 ? 1.0f : 0.0f);
    }
    p.prepareToPlay(48000, 512);

    juce::AudioBuffer<float> buf(2, 512);
    juce::MidiBuffer midi;
    juce::Random rng(5);
    auto fill = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buf.setSample(ch, i, rng.nextFloat() - 0.5f);
    };
    fill();
    p.processBlock(buf, midi); // first block of this configuration

    const long before = alloc_count::count();
    for (int block = 0; block < 200; ++block)
    {
        // automation between blocks, as a host does it; then the block itself is counted
        for (int b = 0; b < 16; ++b)
        {
            setPlain(p, ids::band(b, "freq"), 50.0f + 40.0f * (float)((block * 7 + b * 13) % 300));
            setPlain(p, ids::band(b, "gain"), (float)((block + b) % 25) - 12.0f);
            setPlain(p, ids::band(b, "q"), 0.3f + 0.1f * (float)((block + b) % 30));
        }
        fill();
        alloc_count::Scope counting;
        p.processBlock(buf, midi);
    }
    EXPECT_EQ(alloc_count::count() - before, 0);
}
