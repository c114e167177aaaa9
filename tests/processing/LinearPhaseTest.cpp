/*
 * Tests the linear-phase path of EqProcessor: the FIR length chosen for each sample rate, the
 * builder's per-path impulse responses against the biquad designs, the delayed output and impulse
 * response of the whole processor, latency on mode switches, which parameter changes start a
 * rebuild, and that destroying the processor mid-build stops the builder. Magnitudes are checked
 * by direct DFT sums at a few probe frequencies, so the results do not depend on FFT bin
 * placement.
 */
#include "processing/LinearPhase.h"
#include "ProcessingHelpers.h"
#include "dsp/FilterDesign.h"

using namespace processing_helpers;

TEST(LinearPhase, LengthFollowsTheSampleRate)
{
    // The pairs pin the steps: 50000 Hz still gives 8192 while 50001 gives 16384, 100000 gives
    // 16384, and everything from 176400 up to 384000 gives 32768.
    const std::pair<double, int> cases[] = {{44100, 8192},   {48000, 8192},  {50000, 8192},   {50001, 16384},
                                            {88200, 16384},  {96000, 16384}, {100000, 16384}, {176400, 32768},
                                            {192000, 32768}, {384000, 32768}};
    for (const auto& [rate, n] : cases)
    {
        EXPECT_EQ(linear_phase::firLength(rate), n) << rate;
        // The processor must choose the same length as the free function once prepareToPlay has
        // run.
        EqProcessor p;
        p.prepareToPlay(rate, 256);
        EXPECT_EQ(p.getFirLength(), n) << rate;
    }
}

// The builder's responses: symmetric about N/2 and with the designed magnitude.
TEST(LinearPhase, ResponsesAreSymmetricAndMatchTheDesignedMagnitude)
{
    const int n = 8192;
    const double fs = 48000;
    eq::BandParams bands[3];
    bands[0].used = true; // +6 dB bell at 1 kHz, stereo
    bands[0].gain = 6;
    bands[1].used = true; // low shelf on the left only
    bands[1].type = 1;
    bands[1].freq = 200;
    bands[1].gain = -4;
    bands[1].place = 1;
    bands[2].used = true; // high shelf on the side signal
    bands[2].type = 3;
    bands[2].freq = 6000;
    bands[2].gain = 5;
    bands[2].place = 4;

    const auto mags = linear_phase::magnitudes(bands, 3, 1.0, fs, n);
    const auto responses = linear_phase::impulseResponses(mags, n);
    EXPECT_FALSE(responses.midSideIdentity);

    // Gives the band's designed level in dB at f; for example, 1 kHz at 48 kHz is an angular
    // frequency of about 0.1309 rad per sample.
    auto designed = [&](const eq::BandParams& b, double f)
    {
        eq::Section s[eq::kMaxSections];
        const int c = eq::design(b.type, b.freq, b.gain, b.q, b.slope, fs, s);
        return 10.0 * std::log10(eq::powerResponse(s, c, 2.0 * kPi * f / fs));
    };

    struct Path
    {
        const std::vector<float>* response;
        std::vector<const eq::BandParams*> bands;
    };
    // Each path lists the bands expected on it. Mid lists none, so it must come out flat at 0 dB.
    const Path paths[] = {{&responses.left, {&bands[0], &bands[1]}},
                          {&responses.right, {&bands[0]}},
                          {&responses.mid, {}},
                          {&responses.side, {&bands[2]}}};
    for (const auto& path : paths)
    {
        ASSERT_EQ(path.response->size(), static_cast<size_t>(n));
        const float* h = path.response->data();
        float peak = 0;
        for (int i = 0; i < n; ++i)
            peak = std::max(peak, std::abs(h[i]));
        // Only k from 1 to n/2-1 is paired, so h[0] has no mirror sample. The tolerance scales
        // with the peak, so it is relative to the response's size.
        for (int k = 1; k < n / 2; ++k)
            ASSERT_NEAR(h[n / 2 + k], h[n / 2 - k], peak * 1e-6f) << k;

        // The magnitude the response has (evaluated directly, not by FFT) against the design.
        // The Blackman window smooths the response over a few bins (about 20 Hz at 48 kHz), so
        // the probes stay on smooth parts of the curves: a few hundredths of a dB.
        for (double f : {100.0, 500.0, 1000.0, 3000.0, 10000.0, 18000.0})
        {
            double re = 0, im = 0;
            for (int i = 0; i < n; ++i)
            {
                // The phase is measured from n/2, so a response symmetric about the centre gives a
                // purely real sum and im checks the zero phase.
                const double ph = 2.0 * kPi * f * (i - n / 2) / fs;
                re += h[i] * std::cos(ph);
                im -= h[i] * std::sin(ph);
            }
            double expected = 0;
            for (const auto* b : path.bands)
                expected += designed(*b, f);
            EXPECT_NEAR(10.0 * std::log10(re * re + im * im), expected, 0.03) << f;
            EXPECT_NEAR(im, 0.0, 1e-3) << "zero phase about N/2 at " << f;
        }
    }
}

TEST(LinearPhase, EveryBandOffGivesTheInputDelayedByNAtEveryMix)
{
    for (float mix : {100.0f, 50.0f, 0.0f})
    {
        EqProcessor p;
        // Phase 1 selects the linear-phase mode. At 48 kHz it reports 8192 samples of latency
        // whatever the mix.
        setPlain(p, "phase", 1);
        setPlain(p, "mix", mix);
        p.prepareToPlay(48000, 512);
        EXPECT_EQ(p.getLatencySamples(), 8192);
        expectLinearPhaseReady(p);

        const auto in = noise(8192 * 3, 0.5f, 11);
        auto s = in;
        run(p, s);
        float d = 0;
        // The first 8192 output samples are the delay, so the comparison starts there against
        // input shifted by N.
        for (size_t i = 8192; i < in.size(); ++i)
        {
            d = std::max(d, std::abs(s.l[i] - in.l[i - 8192]));
            d = std::max(d, std::abs(s.r[i] - in.r[i - 8192]));
        }
        EXPECT_LT(d, 1e-5f) << mix; // two FFT convolutions in float
    }
}

TEST(LinearPhase, ProcessorImpulseMatchesTheZeroLatencyMagnitude)
{
    EqProcessor p;
    setPlain(p, "phase", 1);
    setPlain(p, "b1_used", 1);
    setPlain(p, "b1_gain", -8);
    setPlain(p, "b1_freq", 2500);
    setPlain(p, "b1_q", 0.8f);
    setPlain(p, "b2_used", 1);
    setPlain(p, "b2_type", 2);
    setPlain(p, "b2_freq", 60);
    setPlain(p, "b2_q", 0.71f);
    setPlain(p, "b2_slope", 3);
    p.prepareToPlay(48000, 256);
    expectLinearPhaseReady(p);

    Stereo s(8192 * 3);
    // A unit impulse in both channels makes the left output the processor's impulse response.
    s.l[0] = s.r[0] = 1.0f;
    run(p, s, 256);

    // symmetric about N, the reported latency
    for (int k = 1; k < 8192; ++k)
        ASSERT_NEAR(s.l[8192 + (size_t)k], s.l[8192 - (size_t)k], 1e-6f) << k;

    eq::Section a[eq::kMaxSections], b[eq::kMaxSections];
    const int na = eq::design(0, 2500, -8, 0.8, 1, 48000, a);
    const int nb = eq::design(2, 60, 0, 0.71, 3, 48000, b);
    for (double f : {300.0, 1000.0, 2500.0, 6000.0, 15000.0})
    {
        double re = 0, im = 0;
        for (size_t i = 0; i < s.size(); ++i)
        {
            // The DFT here starts at sample 0, so the N-sample delay only adds a linear phase and
            // leaves the compared magnitude unchanged.
            re += s.l[i] * std::cos(2.0 * kPi * f * (double)i / 48000);
            im -= s.l[i] * std::sin(2.0 * kPi * f * (double)i / 48000);
        }
        const double w = 2.0 * kPi * f / 48000;
        // Band 1 is a bell (type 0) and band 2 a type-2 section with slope 3. Their power
        // responses multiply.
        const double expected = 10.0 * std::log10(eq::powerResponse(a, na, w) * eq::powerResponse(b, nb, w));
        EXPECT_NEAR(10.0 * std::log10(re * re + im * im), expected, 0.03) << f;
    }
}

TEST(LinearPhase, LatencyFollowsTheModeAtOnce)
{
    EqProcessor p;
    p.prepareToPlay(96000, 128);
    // The default mode reports no latency.
    EXPECT_EQ(p.getLatencySamples(), 0);
    Stereo block(128);
    setPlain(p, "phase", 1);
    EXPECT_EQ(p.getLatencySamples(), 16384); // before any block: a host may plan with it now
    run(p, block, 128);
    EXPECT_EQ(p.getLatencySamples(), 16384);
    setPlain(p, "phase", 0);
    EXPECT_EQ(p.getLatencySamples(), 0);
    run(p, block, 128);
    EXPECT_EQ(p.getLatencySamples(), 0);
}

TEST(LinearPhase, OnlyStaticBandChangesAndScaleTriggerRebuilds)
{
    EqProcessor p;
    setPlain(p, "phase", 1);
    setPlain(p, "b1_used", 1);
    setPlain(p, "b1_gain", 4);
    p.prepareToPlay(48000, 512);
    expectLinearPhaseReady(p);

    auto buildsAfter = [&](const char* id, float value)
    {
        const int before = p.getLinearPhaseBuilds();
        setPlain(p, id, value);
        std::this_thread::sleep_for(std::chrono::milliseconds(150)); // several 40 ms polls
        // Waiting until no build is running makes the count include a build that was still in
        // progress.
        while (p.isLinearPhaseBuilding())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return p.getLinearPhaseBuilds() - before;
    };
    // Threshold, range, dyn and analyzer leave the FIR alone. Scale, frequency and placement each
    // give exactly one rebuild.
    EXPECT_EQ(buildsAfter("b1_thr", -40), 0);
    EXPECT_EQ(buildsAfter("b1_range", 6), 0);
    EXPECT_EQ(buildsAfter("b1_dyn", 1), 0);
    EXPECT_EQ(buildsAfter("analyzer", 2), 0);
    EXPECT_EQ(buildsAfter("scale", 50), 1);
    EXPECT_EQ(buildsAfter("b1_freq", 3000), 1);
    EXPECT_EQ(buildsAfter("b4_place", 3), 1); // an unused band's settings still count
}

TEST(LinearPhase, DestroyingWhileBuildingStopsTheBuilderFirst)
{
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        auto p = std::make_unique<EqProcessor>();
        // Sixteen used bands at slope 7 at 192 kHz make the build long enough to still be running
        // when the processor is destroyed.
        for (int b = 0; b < 16; ++b)
        {
            setPlain(*p, ids::band(b, "used"), 1);
            setPlain(*p, ids::band(b, "slope"), 7);
        }
        p->prepareToPlay(192000, 512); // N = 32768: the longest build
        // switching modes while playing leaves the build to the builder thread
        setPlain(*p, "phase", 1);
        Stereo block(512);
        run(*p, block);
        // Polls for up to 2000 times 100 µs, about 0.2 s, until the builder thread has started.
        for (int i = 0; i < 2000 && !p->isLinearPhaseBuilding(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        ASSERT_TRUE(p->isLinearPhaseBuilding());
        EXPECT_GE(EqProcessor::liveLinearPhaseBuilders(), 1);
        // Destroying the processor must leave no builder alive. The check runs five times to catch
        // a build at different stages.
        p.reset();
        EXPECT_EQ(EqProcessor::liveLinearPhaseBuilders(), 0);
    }
}
