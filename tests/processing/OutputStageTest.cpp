#include "processing/OutputStage.h"
#include "../KernelIsaTesting.h"
#include "ProcessingHelpers.h"
#include "dsp/CascadeKernels.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace processing_helpers;

namespace
{
// A broad +12 dB boost: a low shelf far above the programme below.
void broadBoost(EqProcessor& p)
{
    setPlain(p, "b1_used", 1);
    setPlain(p, "b1_type", 1);
    setPlain(p, "b1_gain", 12);
    setPlain(p, "b1_q", 0.71f);
    setPlain(p, "b1_freq", 15000);
}

// Programme-like material whose energy sits well below the shelf: a few tones and low noise.
Stereo programme(size_t n, int seed)
{
    auto s = noise(n, 0.02f, seed);
    const double tones[] = {110, 220, 440, 660, 990};
    for (size_t i = 0; i < n; ++i)
        for (double f : tones)
        {
            const auto v = (float)(0.05 * std::sin(2.0 * kPi * f * (double)i / 48000.0 + f));
            s.l[i] += v;
            s.r[i] += v * 0.8f;
        }
    return s;
}
} // namespace

TEST(OutputStage, MixBlendsDryAndWet)
{
    const auto in = noise(24000, 0.3f, 1);
    auto render = [&](float mix)
    {
        EqProcessor p;
        setPlain(p, "b1_used", 1);
        setPlain(p, "b1_gain", 9);
        setPlain(p, "b1_freq", 2000);
        setPlain(p, "mix", mix);
        p.prepareToPlay(48000, 512);
        auto s = in;
        run(p, s);
        return s;
    };
    const auto wet = render(100);
    const auto dry = render(0);
    const auto half = render(50);
    EXPECT_EQ(dry.l, in.l);
    EXPECT_EQ(dry.r, in.r);
    EXPECT_GT(maxAbsDiff(wet.l, in.l), 0.05f);
    for (size_t i = 0; i < in.size(); ++i)
    {
        ASSERT_NEAR(half.l[i], wet.l[i] * 0.5f + in.l[i] * 0.5f, 1e-6f);
        ASSERT_NEAR(half.r[i], wet.r[i] * 0.5f + in.r[i] * 0.5f, 1e-6f);
    }
}

TEST(OutputStage, CompareFadesToDryTimesOutputGainWithin20Ms)
{
    struct Case
    {
        float mix;
        bool gainMatch;
    };
    for (const auto c : {Case{100, false}, Case{50, true}, Case{0, true}, Case{100, true}})
    {
        EqProcessor p;
        broadBoost(p);
        setPlain(p, "mix", c.mix);
        setPlain(p, "gain_match", c.gainMatch ? 1.0f : 0.0f);
        setPlain(p, "output", -6);
        p.prepareToPlay(48000, 480);
        auto warm = programme(48000, 2);
        run(p, warm, 480);

        setPlain(p, "compare", 1);
        const auto in = noise(4800, 0.2f, 3);
        auto s = in;
        run(p, s, 480);
        const float h = std::pow(10.0f, 0.05f * -6.0f);
        for (size_t i = 960; i < in.size(); ++i) // from 20 ms on
        {
            ASSERT_NEAR(s.l[i], in.l[i] * h, 1e-6f) << i;
            ASSERT_NEAR(s.r[i], in.r[i] * h, 1e-6f) << i;
        }
        if (c.mix == 100 && !c.gainMatch)
        {
            EXPECT_GT(std::abs(s.l[100] - in.l[100] * h), 1e-4f)
                << "the fade should still be under way at 2 ms";
        }
    }
}

TEST(OutputStage, GainMatchConvergesOnABoostAndFreezesInSilence)
{
    EqProcessor p;
    broadBoost(p);
    setPlain(p, "gain_match", 1);
    p.prepareToPlay(48000, 512);

    auto material = programme(48000 * 10, 4);
    run(p, material);
    const float settled = p.gainMatchDb.load();
    EXPECT_NEAR(settled, -12.0f, 0.6f);
    EXPECT_GE(settled, -24.0f);

    // the output level is back near the input level
    auto check = programme(48000, 5);
    const auto in = check;
    run(p, check);
    double ein = 0, eout = 0;
    for (size_t i = 0; i < in.size(); ++i)
    {
        ein += (double)in.l[i] * in.l[i];
        eout += (double)check.l[i] * check.l[i];
    }
    EXPECT_NEAR(10.0 * std::log10(eout / ein), 0.0, 0.6);

    const float before = p.gainMatchDb.load();
    Stereo silence(48000 * 3);
    run(p, silence);
    EXPECT_NEAR(p.gainMatchDb.load(), before, 0.05f);
}

TEST(OutputStage, GainMatchMeterReadsZeroWhileOff)
{
    EqProcessor p;
    broadBoost(p);
    p.prepareToPlay(48000, 512);
    auto s = programme(48000 * 6, 6);
    run(p, s);
    EXPECT_EQ(p.gainMatchDb.load(), 0.0f);

    // the averages ran all along: switching on corrects from the measured history
    setPlain(p, "gain_match", 1);
    auto more = programme(48000 / 2, 7); // 0.5 s: longer than the 0.3 s glide
    run(p, more);
    EXPECT_LT(p.gainMatchDb.load(), -9.0f);
}

TEST(OutputStage, AuditionPlaysTheDrySignalThroughABandPassOnTheBand)
{
    struct Case
    {
        const char* what;
        bool used, on;
        int type;
        bool expectAudition;
    };
    const Case cases[] = {
        {"used bell", true, true, 0, true},
        {"used but off", true, false, 0, true},
        {"low cut (Q 0.7)", true, true, 2, true},
        {"unused band", false, true, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EqProcessor p;
        setPlain(p, "b3_used", c.used ? 1.0f : 0.0f);
        setPlain(p, "b3_on", c.on ? 1.0f : 0.0f);
        setPlain(p, "b3_type", (float)c.type);
        setPlain(p, "b3_freq", 1000);
        setPlain(p, "b3_q", 8);
        setPlain(p, "b3_gain", 0);
        p.listenBand.store(2);
        p.prepareToPlay(48000, 512);

        auto atCentre = sine(1000, 48000, 48000, 0.5);
        auto offCentre = sine(4000, 48000, 48000, 0.5);
        run(p, atCentre);
        run(p, offCentre);
        auto peak = [](const Stereo& s)
        {
            float m = 0;
            for (size_t i = s.size() / 2; i < s.size(); ++i)
                m = std::max(m, std::abs(s.l[i]));
            return m;
        };
        EXPECT_NEAR(peak(atCentre), 0.5f, 0.01f); // band-pass: 0 dB at the band's frequency
        if (c.expectAudition)
        {
            // Q 8 for the bell, Q 0.7 for the cut: two octaves away is well down either way
            EXPECT_LT(peak(offCentre), c.type == 2 ? 0.25f : 0.05f);
        }
        else
        {
            EXPECT_NEAR(peak(offCentre), 0.5f, 0.01f);
        }
    }
}

TEST(OutputStage, CharacterWarmShapesCleanIsTransparent)
{
    auto render = [](int character)
    {
        EqProcessor p;
        setPlain(p, "character", (float)character);
        p.prepareToPlay(48000, 512);
        auto s = sine(1000, 48000, 48000, 1.0);
        run(p, s);
        return s;
    };
    const auto in = sine(1000, 48000, 48000, 1.0);
    const auto clean = render(0);
    EXPECT_EQ(clean.l, in.l);
    EXPECT_EQ(clean.r, in.r);

    const auto warm = render(2);
    float hi = -10, lo = 10;
    for (size_t i = 24000; i < warm.size(); ++i)
    {
        hi = std::max(hi, warm.l[i]);
        lo = std::min(lo, warm.l[i]);
    }
    EXPECT_NEAR(hi, 0.55f, 0.02f);
    EXPECT_NEAR(lo, -0.46f, 0.02f);

    const auto subtle = render(1);
    float subtlePeak = 0;
    for (size_t i = 24000; i < subtle.size(); ++i)
        subtlePeak = std::max(subtlePeak, std::abs(subtle.l[i]));
    EXPECT_GT(subtlePeak, hi);
    EXPECT_LT(subtlePeak, 0.95f);
}

TEST(OutputStage, ExtraHostChannelsAreSilenced)
{
    EqProcessor p;
    p.prepareToPlay(48000, 256);
    juce::AudioBuffer<float> buf(4, 256);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 256; ++i)
            buf.setSample(ch, i, 0.25f);
    juce::MidiBuffer midi;
    p.processBlock(buf, midi);
    EXPECT_EQ(buf.getMagnitude(0, 0, 256), 0.25f);
    EXPECT_EQ(buf.getMagnitude(1, 0, 256), 0.25f);
    EXPECT_EQ(buf.getMagnitude(2, 0, 256), 0.0f);
    EXPECT_EQ(buf.getMagnitude(3, 0, 256), 0.0f);
}

TEST(OutputStage, MetersAtSilenceAndFullScale)
{
    struct Case
    {
        float sample;
        float outputDb;
        float inDb, outDb;
    };
    const Case cases[] = {
        {0.0f, 0, -100, -100}, {1.0f, 0, 0, 0}, {0.5f, 0, -6.0206f, -6.0206f}, {1.0f, -24, 0, -24}};
    for (const auto& c : cases)
    {
        EqProcessor p;
        setPlain(p, "output", c.outputDb);
        p.prepareToPlay(48000, 256);
        juce::AudioBuffer<float> buf(2, 256);
        buf.clear();
        buf.setSample(0, 100, c.sample);
        buf.setSample(1, 200, -c.sample);
        juce::MidiBuffer midi;
        p.processBlock(buf, midi);
        EXPECT_NEAR(p.inLevelDb.load(), c.inDb, 1e-3f) << c.sample;
        EXPECT_NEAR(p.outLevelDb.load(), c.outDb, 1e-3f) << c.sample;
    }
}

TEST(OutputStage, AnalyzerRingsHoldTheMonoPreAndPostSignals)
{
    EqProcessor p;
    setPlain(p, "mix", 0); // the post tap is before the mix: it still shows the equalised signal
    broadBoost(p);
    p.prepareToPlay(48000, 512);
    auto s = programme(20000, 9);
    const auto in = s;
    run(p, s);
    const int w = p.analyzerWrite.load();
    EXPECT_EQ(w, 20000 & (EqProcessor::kAnalyzerSize - 1));
    const int last = (w - 1) & (EqProcessor::kAnalyzerSize - 1);
    EXPECT_EQ(p.analyzerPre[(size_t)last].load(), (in.l.back() + in.r.back()) * 0.5f);
    double pre = 0, post = 0;
    for (int i = 0; i < 4096; ++i)
    {
        const auto k = (size_t)((w - 1 - i) & (EqProcessor::kAnalyzerSize - 1));
        pre += std::pow(p.analyzerPre[k].load(), 2.0f);
        post += std::pow(p.analyzerPost[k].load(), 2.0f);
    }
    EXPECT_NEAR(10.0 * std::log10(post / pre), 12.0, 0.3);
}

// One bad sample from a host or an upstream plug-in must not silence the track for good.
TEST(Robustness, NonFiniteInputIsTakenAsSilence)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float value : bad)
    {
        for (int phase : {0, 1})
        {
            EqProcessor p;
            setPlain(p, "phase", (float)phase);
            for (int b = 0; b < 4; ++b)
            {
                setPlain(p, ids::band(b, "used"), 1);
                setPlain(p, ids::band(b, "gain"), 6);
                setPlain(p, ids::band(b, "dyn"), 1);
                setPlain(p, ids::band(b, "type"), (float)(b * 2));
            }
            setPlain(p, "gain_match", 1);
            setPlain(p, "character", 2);
            p.prepareToPlay(48000, 256);
            auto s = programme(48000, 12);
            s.l[1000] = value;
            s.r[3000] = value;
            const auto reference = [&]
            {
                auto clean = s;
                clean.l[1000] = 0.0f;
                clean.r[3000] = 0.0f;
                return clean;
            }();
            run(p, s, 256);
            for (size_t i = 0; i < s.size(); ++i)
                ASSERT_TRUE(std::isfinite(s.l[i]) && std::isfinite(s.r[i])) << i << " phase " << phase;
            EXPECT_GT(p.outLevelDb.load(), -60.0f);
            EXPECT_TRUE(std::isfinite(p.gainMatchDb.load()));
            EXPECT_TRUE(std::isfinite(p.inLevelDb.load()));

            if (phase == 0)
            {
                // exactly what the same signal with silence in place of the bad samples gives
                EqProcessor q;
                for (int b = 0; b < 4; ++b)
                {
                    setPlain(q, ids::band(b, "used"), 1);
                    setPlain(q, ids::band(b, "gain"), 6);
                    setPlain(q, ids::band(b, "dyn"), 1);
                    setPlain(q, ids::band(b, "type"), (float)(b * 2));
                }
                setPlain(q, "gain_match", 1);
                setPlain(q, "character", 2);
                q.prepareToPlay(48000, 256);
                auto r = reference;
                run(q, r, 256);
                EXPECT_EQ(s.l, r.l);
                EXPECT_EQ(s.r, r.r);
            }
        }
    }
}

TEST(Robustness, OverflowingSettingsRecoverOnTheNextBlock)
{
    EqProcessor p;
    for (int b = 0; b < 16; ++b)
    {
        setPlain(p, ids::band(b, "used"), 1);
        setPlain(p, ids::band(b, "gain"), 30);
        setPlain(p, ids::band(b, "q"), 0.025f);
    }
    setPlain(p, "output", 24);
    p.prepareToPlay(48000, 256);
    auto loud = sine(1000, 48000, 256 * 8, 1e30); // finite, but +504 dB of boost is past the float range
    run(p, loud, 256);
    for (size_t i = 0; i < loud.size(); ++i)
        ASSERT_TRUE(std::isfinite(loud.l[i])) << i;

    for (int b = 0; b < 16; ++b)
        setPlain(p, ids::band(b, "gain"), 0);
    setPlain(p, "output", 0);
    auto normal = sine(1000, 48000, 48000, 0.5);
    run(p, normal, 256);
    float peak = 0;
    for (size_t i = 24000; i < normal.size(); ++i)
        peak = std::max(peak, std::abs(normal.l[i]));
    EXPECT_NEAR(peak, 0.5f, 0.01f);
}

namespace
{
// The tail after the character stage done the plain way: every smoother advanced once per
// sample, one sample after the other, and the gain-match sums in their eight-accumulator order
// written out as a loop. OutputStage::finish must give exactly the same samples and meters.
struct PlainFinish
{
    juce::SmoothedValue<float> mixSmooth, outSmooth, compareSmooth;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> matchSmooth;
    double dryPower = 0.0, wetPower = 0.0, matchCoeff = 0.0;

    static float outputGain(float db) { return db > -100.0f ? std::pow(10.0f, 0.05f * db) : 0.0f; }

    static double sumOfSquares(const float* const x[2], int n)
    {
        double lanes[8] = {};
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                lanes[i % 8] += static_cast<double>(x[ch][i]) * static_cast<double>(x[ch][i]);
        return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
               ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    }

    void prepare(double rate, const OutputStage::Settings& s)
    {
        mixSmooth.reset(rate, 0.03);
        outSmooth.reset(rate, 0.03);
        compareSmooth.reset(rate, 0.02);
        matchSmooth.reset(rate, 0.3);
        mixSmooth.setCurrentAndTargetValue(s.mixPercent * 0.01f);
        outSmooth.setCurrentAndTargetValue(outputGain(s.outputDb));
        compareSmooth.setCurrentAndTargetValue(s.compare ? 1.0f : 0.0f);
        matchSmooth.setCurrentAndTargetValue(1.0f);
        matchCoeff = std::exp(-1.0 / (2.0 * rate));
    }

    float finish(const OutputStage::Settings& s, const float* const dry[2], float* const wet[2], int n)
    {
        mixSmooth.setTargetValue(s.mixPercent * 0.01f);
        for (int i = 0; i < n; ++i)
        {
            const float m = mixSmooth.getNextValue();
            for (int ch = 0; ch < 2; ++ch)
                wet[ch][i] = wet[ch][i] * m + dry[ch][i] * (1.0f - m);
        }
        const double meanDry = sumOfSquares(dry, n) / (2.0 * n);
        const double meanWet = sumOfSquares(wet, n) / (2.0 * n);
        if (meanDry > 1e-7 && std::isfinite(meanDry) && std::isfinite(meanWet))
        {
            const double a = std::pow(matchCoeff, n);
            dryPower = a * (dryPower - meanDry) + meanDry;
            wetPower = a * (wetPower - meanWet) + meanWet;
        }
        float g = 1.0f;
        if (s.gainMatch && dryPower > 1e-7 && wetPower > 1e-9)
            g = juce::jlimit(0.063095726f, 15.848933f, static_cast<float>(std::sqrt(dryPower / wetPower)));
        matchSmooth.setTargetValue(g);
        compareSmooth.setTargetValue(s.compare ? 1.0f : 0.0f);
        outSmooth.setTargetValue(outputGain(s.outputDb));
        for (int i = 0; i < n; ++i)
        {
            const float gm = matchSmooth.getNextValue();
            const float u = compareSmooth.getNextValue();
            const float h = outSmooth.getNextValue();
            for (int ch = 0; ch < 2; ++ch)
                wet[ch][i] = ((wet[ch][i] * (1.0f - u)) * gm + dry[ch][i] * u) * h;
        }
        if (!s.gainMatch)
            return 0.0f;
        const float current = matchSmooth.getCurrentValue();
        return current > 0.0f ? std::max(20.0f * std::log10(current), -100.0f) : -100.0f;
    }
};

// The scans follow the band kernels' instruction set; both are tested where the CPU has both,
// and the CPU's own choice is restored afterwards.
using kernel_isa_testing::IsaScope;
using kernel_isa_testing::isasToTest;

std::uint32_t floatBits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
} // namespace

TEST(OutputStage, SumOfSquaresFollowsItsEightAccumulatorOrder)
{
    IsaScope scope;
    const auto s = noise(1031, 0.7f, 5);
    for (const eq::KernelIsa isa : isasToTest())
        for (int n : {0, 1, 3, 7, 8, 9, 15, 16, 17, 64, 100, 1031})
        {
            ASSERT_TRUE(eq::selectKernelIsa(isa));
            const float* x[2] = {s.l.data(), s.r.data()};
            const double fast = OutputStage::sumOfSquares(x, n);
            EXPECT_EQ(fast, PlainFinish::sumOfSquares(x, n))
                << n << (isa == eq::KernelIsa::avx2 ? " avx2" : "");
            // And it is the sum of squares (to rounding).
            double plain = 0.0;
            for (int i = 0; i < n; ++i)
                plain += (double)s.l[(size_t)i] * s.l[(size_t)i] + (double)s.r[(size_t)i] * s.r[(size_t)i];
            EXPECT_NEAR(fast, plain, 1e-12 * (1.0 + plain)) << n;
        }
}

// Mix, gain match, compare and output gain take shortcuts once their smoothers have arrived,
// and more when told that wet is the dry signal itself; the samples must still be exactly what
// the per-sample arithmetic gives, in every setting and while ramps are under way (several of
// them cross block boundaries and end inside a block).
TEST(OutputStage, FinishMatchesThePerSampleArithmeticBitForBit)
{
    using S = OutputStage::Settings;
    // Each row holds for a number of blocks; switching rows starts ramps.
    const struct
    {
        S settings;
        int blocks;
    } table[] = {
        {{0, 100.0f, false, false, 0.0f}, 6},    {{0, 100.0f, true, false, 0.0f}, 40},
        {{0, 60.0f, true, false, -3.0f}, 5},     {{0, 0.0f, false, false, 6.0f}, 7},
        {{0, 100.0f, false, true, 0.0f}, 9},     {{0, 35.0f, true, true, -120.0f}, 6},
        {{0, 100.0f, false, false, -100.0f}, 3}, {{0, 100.0f, false, false, 0.0f}, 12},
        {{0, 80.0f, true, false, 12.0f}, 20},    {{0, 100.0f, true, false, 0.0f}, 8},
    };
    const int blockSizes[] = {1, 7, 33, 64, 256, 512, 100};

    for (const bool wetIsDry : {false, true})
        for (const double rate : {44100.0, 48000.0})
            for (const int block : blockSizes)
            {
                SCOPED_TRACE("rate " + std::to_string(rate) + " block " + std::to_string(block) +
                             (wetIsDry ? " wet is dry" : ""));
                OutputStage fast;
                PlainFinish plain;
                fast.prepare(rate, table[0].settings);
                plain.prepare(rate, table[0].settings);

                // Wet louder than dry so gain matching has something to correct; signed zeros, a
                // silent stretch and a quiet stretch (below the averaging floor) on the way.
                // Rows last the same time whatever the block size: their lengths count 512 samples.
                const int rowScale = std::max(1, 512 / block);
                const size_t total = 512 * 140;
                auto dry = noise(total, 0.25f, 11);
                auto wet = noise(total, 0.8f, 12);
                for (size_t i = 0; i < total; i += 13)
                {
                    wet.l[i] = -0.0f;
                    dry.r[i] = (i / 13) % 2 == 0 ? 0.0f : -0.0f;
                }
                for (size_t i = total / 3; i < total / 3 + total / 20; ++i)
                    dry.l[i] = dry.r[i] = wet.l[i] = wet.r[i] = 0.0f;
                for (size_t i = total / 2; i < total / 2 + total / 20; ++i)
                {
                    dry.l[i] *= 1e-4f;
                    dry.r[i] *= 1e-4f;
                }
                if (wetIsDry)
                    wet = dry;
                auto fastWet = wet, plainWet = wet;
                int untouchedBlocks = 0;

                size_t row = 0;
                int rowBlocks = 0;
                bool gainMoved = false, compared = false;
                for (size_t start = 0; start < total; start += (size_t)block)
                {
                    if (rowBlocks == table[row].blocks * rowScale)
                    {
                        row = (row + 1) % std::size(table);
                        rowBlocks = 0;
                    }
                    ++rowBlocks;
                    const S& s = table[row].settings;
                    const int n = (int)std::min((size_t)block, total - start);
                    const float* d[2] = {dry.l.data() + start, dry.r.data() + start};
                    float* fw[2] = {fastWet.l.data() + start, fastWet.r.data() + start};
                    float* pw[2] = {plainWet.l.data() + start, plainWet.r.data() + start};
                    const float fm = fast.finish(s, d, fw, n, wetIsDry);
                    const float pm = plain.finish(s, d, pw, n);
                    if (fast.passedDryOn())
                    {
                        ++untouchedBlocks;
                        ASSERT_TRUE(wetIsDry) << "only wet that is dry can be passed on as dry";
                        ASSERT_EQ(0, std::memcmp(fw[0], d[0], (size_t)n * sizeof(float))) << start;
                        ASSERT_EQ(0, std::memcmp(fw[1], d[1], (size_t)n * sizeof(float))) << start;
                    }
                    ASSERT_EQ(floatBits(fm), floatBits(pm)) << "meter at " << start;
                    ASSERT_EQ(floatBits(fast.currentMatchGain()),
                              floatBits(plain.matchSmooth.getCurrentValue()))
                        << "match gain at " << start;
                    for (size_t i = start; i < start + (size_t)n; ++i)
                    {
                        ASSERT_EQ(floatBits(fastWet.l[i]), floatBits(plainWet.l[i])) << "left " << i;
                        ASSERT_EQ(floatBits(fastWet.r[i]), floatBits(plainWet.r[i])) << "right " << i;
                    }
                    gainMoved = gainMoved || std::abs(fm) > 0.5f;
                    compared = compared || s.compare;
                }
                // The table did reach the states it is meant to cover (wet that is dry needs
                // no gain match: its correction stays at 0 dB).
                EXPECT_EQ(!wetIsDry, gainMoved);
                EXPECT_TRUE(compared);
                EXPECT_EQ(wetIsDry, untouchedBlocks > 0);
                EXPECT_NE(0, std::memcmp(fastWet.l.data(), wet.l.data(), total * sizeof(float)));
            }
}

// The block scans give the largest magnitude and find any NaN or infinity, and any subnormal,
// wherever it sits (in the vector body or the scalar tail) and whatever else the block holds.
TEST(OutputStage, BlockScansFindThePeakAndAnyNonFiniteOrSubnormalSample)
{
    IsaScope scope;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    struct Case
    {
        float value; // planted at each position in turn
        bool finite, subnormal;
    };
    const float smallestNormal = std::numeric_limits<float>::min();
    const Case cases[] = {{-0.0f, true, false},          {tiny, true, true},    {-tiny * 3.0f, true, true},
                          {smallestNormal, true, false}, {-0.75f, true, false}, {3.0e38f, true, false},
                          {inf, false, false},           {-inf, false, false},  {nan, false, false},
                          {-nan, false, false},          {0.0f, true, false}};
    for (const eq::KernelIsa isa : isasToTest())
        for (const int n : {0, 1, 7, 8, 9, 15, 16, 17, 23, 31, 32, 33, 64})
            for (const auto& c : cases)
                for (int at = 0; at < n; ++at)
                {
                    ASSERT_TRUE(eq::selectKernelIsa(isa));
                    auto s = noise((size_t)n, 0.5f, 3 + n);
                    s.l[(size_t)at] = c.value;
                    float plainPeak = 0.0f;
                    for (float x : s.l)
                        plainPeak = std::max(plainPeak, std::abs(x));
                    const auto bits = OutputStage::peakBits(s.l.data(), n);
                    ASSERT_EQ(c.finite, bits < OutputStage::kNonFinite)
                        << n << " at " << at << " " << c.value;
                    if (c.finite)
                    {
                        ASSERT_EQ(floatBits(plainPeak), bits) << n << " at " << at;
                    }
                    ASSERT_EQ(c.subnormal, OutputStage::hasSubnormal(s.l.data(), n))
                        << n << " at " << at << " " << c.value;
                }
    EXPECT_EQ(0u, OutputStage::peakBits(nullptr, 0));
    EXPECT_FALSE(OutputStage::hasSubnormal(nullptr, 0));
}

// The analyzer taps hold the mono sums sample by sample, across the end of the ring, and the
// shared sum for wet that is dry is the same one.
// Both rings, or the post ring alone (no pre ring given: it is left as it was).
TEST(OutputStage, TapMonoWritesBothRingsAcrossTheirEnd)
{
    constexpr int size = 256, mask = size - 1;
    for (const bool withPre : {true, false})
        for (const bool wetIsDry : {false, true})
            for (const int n : {1, 63, 64, 65, 200, 300})
                for (const int start : {0, 17, 200, 255})
                {
                    SCOPED_TRACE(testing::Message() << "pre " << withPre << ", wet is dry " << wetIsDry
                                                    << ", n " << n << ", start " << start);
                    std::vector<std::atomic<float>> pre(size), post(size);
                    for (int i = 0; i < size; ++i)
                    {
                        pre[(size_t)i].store(-9.0f);
                        post[(size_t)i].store(-9.0f);
                    }
                    const auto dry = noise((size_t)n, 0.5f, 21);
                    const auto wet = wetIsDry ? dry : noise((size_t)n, 0.5f, 22);
                    const float* d[2] = {dry.l.data(), dry.r.data()};
                    const float* w[2] = {wet.l.data(), wet.r.data()};
                    const int end = OutputStage::tapMono(withPre ? pre.data() : nullptr, post.data(), mask,
                                                         start, d, w, n, wetIsDry);
                    ASSERT_EQ((start + n) & mask, end);
                    // The last min(n, size) samples are in the ring; with fewer, the rest is untouched.
                    for (int k = 0; k < std::min(n, size); ++k)
                    {
                        const int i = n - 1 - k;
                        const auto at = (size_t)((start + i) & mask);
                        ASSERT_EQ(withPre ? floatBits((dry.l[(size_t)i] + dry.r[(size_t)i]) * 0.5f)
                                          : floatBits(-9.0f),
                                  floatBits(pre[at].load()))
                            << i;
                        ASSERT_EQ(floatBits((wet.l[(size_t)i] + wet.r[(size_t)i]) * 0.5f),
                                  floatBits(post[at].load()))
                            << i;
                    }
                    for (int k = n; k < size; ++k)
                    {
                        ASSERT_EQ(-9.0f, pre[(size_t)((start + k) & mask)].load());
                        ASSERT_EQ(-9.0f, post[(size_t)((start + k) & mask)].load());
                    }
                }
}

// The analyzer choice decides which rings are fed: "Pre + Post" both, "Post" the post ring
// alone, "Off" none (the write position stands still). A ring taken up again starts from
// silence: nothing from before the pause is left in it.
TEST(OutputStage, AnalyzerFeedsOnlyTheRingsItShows)
{
    constexpr int kBlock = 256;
    constexpr auto kSize = (size_t)EqProcessor::kAnalyzerSize;
    EqProcessor p;
    p.prepareToPlay(48000, kBlock);
    auto nonZero = [](const auto& ring)
    {
        size_t count = 0;
        for (const auto& x : ring)
            count += x.load() != 0.0f;
        return count;
    };

    struct Step
    {
        int mode; // 0 Pre + Post, 1 Post, 2 Off
        int samples;
        size_t preNonZero, postNonZero; // afterwards
        int write;                      // analyzerWrite afterwards
    };
    // Noise at 0.5 is never exactly zero, so a ring's non-zero count is what was fed since it
    // was last cleared (up to its size).
    const Step steps[] = {
        {0, 20000, kSize, kSize, 20000 % (int)kSize},           // both rings full
        {2, 4096, kSize, kSize, 20000 % (int)kSize},            // off: nothing moves
        {1, 1024, kSize, 1024, (20000 + 1024) % (int)kSize},    // post again, from silence; pre kept
        {0, 512, 512, 1024 + 512, (20000 + 1536) % (int)kSize}, // pre again, from silence
    };
    int seed = 30;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(testing::Message() << "mode " << step.mode);
        setPlain(p, "analyzer", (float)step.mode);
        auto s = noise((size_t)step.samples, 0.5f, ++seed);
        run(p, s, kBlock);
        EXPECT_EQ(step.write, p.analyzerWrite.load());
        EXPECT_EQ(step.preNonZero, nonZero(p.analyzerPre));
        EXPECT_EQ(step.postNonZero, nonZero(p.analyzerPost));
    }
}

// With every band off and the output stage at rest the processor hands the input back: each
// sample as it was, zeros with their sign, subnormals flushed (the block runs without them);
// the meters and the analyzer see the input. Also through a mono input.
TEST(OutputStage, EveryBandOffGivesTheInputBack)
{
    const float tiny = std::numeric_limits<float>::denorm_min() * 77.0f;
    for (const int inputs : {2, 1})
        for (const int block : {64, 500})
        {
            EqProcessor p;
            p.prepareToPlay(48000, block);
            auto s = noise((size_t)block, 0.3f, 31);
            s.l[3] = -0.0f;
            s.r[3] = 0.0f;
            s.l[5] = tiny;
            s.r[6] = -tiny;
            s.l[(size_t)block - 1] = -0.625f; // the peak
            juce::AudioBuffer<float> buf(2, block);
            for (int i = 0; i < block; ++i)
            {
                buf.setSample(0, i, s.l[(size_t)i]);
                buf.setSample(1, i, inputs == 2 ? s.r[(size_t)i] : s.l[(size_t)i]);
            }
            const auto in = buf;
            juce::MidiBuffer midi;
            p.processBlock(buf, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                {
                    const float x = in.getSample(ch, i);
                    const float expected = std::fpclassify(x) == FP_SUBNORMAL ? std::copysign(0.0f, x) : x;
                    ASSERT_EQ(floatBits(expected), floatBits(buf.getSample(ch, i))) << ch << " " << i;
                }
            EXPECT_FLOAT_EQ(p.inLevelDb.load(), 20.0f * std::log10(0.625f));
            EXPECT_FLOAT_EQ(p.outLevelDb.load(), 20.0f * std::log10(0.625f));
            const int last = (block - 1) & (EqProcessor::kAnalyzerSize - 1);
            const float mono = (in.getSample(0, block - 1) + in.getSample(1, block - 1)) * 0.5f;
            EXPECT_EQ(mono, p.analyzerPre[(size_t)last].load());
            EXPECT_EQ(mono, p.analyzerPost[(size_t)last].load());
        }
}

// The output meter reads the host's output whatever reached it: processed, fading into a host
// bypass, bypassed, and fading back.
TEST(OutputStage, OutputMeterFollowsAHostBypass)
{
    EqProcessor p;
    broadBoost(p);
    p.prepareToPlay(48000, 256);
    juce::MidiBuffer midi;
    auto s = programme(256 * 40, 4);
    for (int b = 0; b < 40; ++b)
    {
        juce::AudioBuffer<float> buf(2, 256);
        for (int i = 0; i < 256; ++i)
        {
            buf.setSample(0, i, s.l[(size_t)(b * 256 + i)]);
            buf.setSample(1, i, s.r[(size_t)(b * 256 + i)]);
        }
        const bool bypassed = b >= 10 && b < 25;
        if (bypassed)
            p.processBlockBypassed(buf, midi);
        else
            p.processBlock(buf, midi);
        const float peak = std::max(buf.getMagnitude(0, 0, 256), buf.getMagnitude(1, 0, 256));
        ASSERT_FLOAT_EQ(20.0f * std::log10(peak), p.outLevelDb.load()) << "block " << b;
    }
}
