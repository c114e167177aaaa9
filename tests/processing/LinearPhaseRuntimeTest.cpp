// The linear-phase runtime: the whole wet path against a direct convolution (left/right, then
// mid/side, as the responses define it) with a latency of exactly N, the dry delay, the pure
// delay before the first responses, hand-over without a click and reset.

#include "processing/LinearPhaseRuntime.h"
#include "processing/LinearPhase.h"

#include "../NoiseTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
using noise_testing::noise;

constexpr double kRate = 48000.0;
constexpr double kPi = 3.141592653589793;

eq::BandParams bell(double freq, double gain, double q, int place = 0)
{
    eq::BandParams b;
    b.used = true;
    b.type = 0;
    b.freq = freq;
    b.gain = gain;
    b.q = q;
    b.place = place;
    return b;
}

// Sixteen stereo bells, +3 dB, Q 1, 32 Hz to 16 kHz.
std::vector<eq::BandParams> stereoBells(double gain = 3.0)
{
    std::vector<eq::BandParams> bands;
    for (int i = 0; i < 16; ++i)
        bands.push_back(bell(32.0 * std::pow(500.0, i / 15.0), gain, 1.0));
    return bands;
}

// Every placement, with a low cut and a high shelf.
std::vector<eq::BandParams> everyPlacement(double gain = 4.0)
{
    std::vector<eq::BandParams> bands{bell(120, gain, 0.8, 0), bell(700, -gain, 2.0, 1),
                                      bell(2000, gain, 1.0, 2), bell(300, gain, 0.7, 3),
                                      bell(5000, -gain, 1.5, 4)};
    eq::BandParams cut;
    cut.used = true;
    cut.type = 2;
    cut.freq = 40;
    cut.slope = 3;
    bands.push_back(cut);
    eq::BandParams shelf;
    shelf.used = true;
    shelf.type = 3;
    shelf.freq = 9000;
    shelf.gain = gain / 2;
    bands.push_back(shelf);
    return bands;
}

struct Responses
{
    int n = 0;
    std::vector<float> l, r, m, s;
    bool msIdentity = true;
};

Responses build(const std::vector<eq::BandParams>& bands, int n)
{
    const auto mags = linear_phase::magnitudes(bands.data(), static_cast<int>(bands.size()), 1.0, kRate, n);
    const auto built = linear_phase::impulseResponses(mags, n);
    Responses out;
    out.n = n;
    out.l = built.left;
    out.r = built.right;
    out.m = built.mid;
    out.s = built.side;
    out.msIdentity = built.midSideIdentity;
    return out;
}

bool publish(LinearPhaseRuntime& rt, const Responses& x, bool immediate)
{
    return rt.publish(x.l.data(), x.r.data(), x.m.data(), x.s.data(), x.n, x.msIdentity, immediate);
}

std::vector<double> convolve(const std::vector<double>& x, const std::vector<float>& h)
{
    std::vector<double> y(x.size(), 0.0);
    for (size_t t = 0; t < x.size(); ++t)
    {
        double acc = 0.0;
        const size_t kMax = std::min(h.size() - 1, t);
        for (size_t k = 0; k <= kMax; ++k)
            acc += static_cast<double>(h[k]) * x[t - k];
        y[t] = acc;
    }
    return y;
}

// The wet path as the responses define it, in double precision: left/right, then mid/side.
void reference(const Responses& x, const std::vector<float>& inL, const std::vector<float>& inR,
               std::vector<double>& outL, std::vector<double>& outR)
{
    const std::vector<double> dl(inL.begin(), inL.end()), dr(inR.begin(), inR.end());
    const auto l = convolve(dl, x.l), r = convolve(dr, x.r);
    std::vector<double> mid(l.size()), side(l.size());
    for (size_t i = 0; i < l.size(); ++i)
    {
        mid[i] = (l[i] + r[i]) * 0.5;
        side[i] = (l[i] - r[i]) * 0.5;
    }
    const auto m = convolve(mid, x.m), s = convolve(side, x.s);
    outL.resize(l.size());
    outR.resize(l.size());
    for (size_t i = 0; i < l.size(); ++i)
    {
        outL[i] = m[i] + s[i];
        outR[i] = m[i] - s[i];
    }
}

std::vector<int> blocks(size_t total, unsigned seed)
{
    const int sizes[] = {1, 5, 32, 64, 127, 480, 512, 1024, 2049, 4096, 8192};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> pick(0, std::size(sizes) - 1);
    std::vector<int> out;
    for (size_t sum = 0; sum < total;)
    {
        const int b = std::min<int>(sizes[pick(rng)], static_cast<int>(total - sum));
        out.push_back(b);
        sum += static_cast<size_t>(b);
    }
    return out;
}

struct Output
{
    std::vector<float> wetL, wetR, dryL, dryR;
};

// Processes the input in the given blocks; `before` runs before each block with its start.
template <typename Before>
Output run(LinearPhaseRuntime& rt, const std::vector<float>& inL, const std::vector<float>& inR,
           const std::vector<int>& sizes, Before before)
{
    Output o{inL, inR, inL, inR};
    size_t at = 0;
    for (int b : sizes)
    {
        before(at);
        rt.process(o.wetL.data() + at, o.wetR.data() + at, o.dryL.data() + at, o.dryR.data() + at, b);
        at += static_cast<size_t>(b);
    }
    return o;
}

// The largest error from `from` on, relative to full scale, or to the signal's own peak where
// the equaliser's gain takes it beyond full scale (a float carries 24 bits of the value
// whatever its size, so a bound cannot be tighter than that).
double maxError(const std::vector<float>& got, const std::vector<double>& want, size_t from = 0)
{
    double e = 0.0, peak = 1.0;
    for (size_t i = from; i < got.size(); ++i)
    {
        e = std::max(e, std::abs(static_cast<double>(got[i]) - want[i]));
        peak = std::max(peak, std::abs(want[i]));
    }
    return e / peak;
}

// Full-scale white noise through one float convolution stays within 1e-6 of full scale; with
// a mid/side stage the second convolution works on the first one's rounded output, which
// doubles the bound.
double tolerance(const Responses& x)
{
    return x.msIdentity ? 1e-6 : 2e-6;
}

void expectDelayedBy(const std::vector<float>& got, const std::vector<float>& in, size_t d, const char* what)
{
    for (size_t i = 0; i < got.size(); ++i)
    {
        const float want = i >= d ? in[i - d] : 0.0f;
        ASSERT_EQ(got[i], want) << what << " sample " << i;
    }
}
} // namespace

TEST(LinearPhaseRuntime, WetPathMatchesDirectConvolutionAtLatencyN)
{
    struct Case
    {
        const char* name;
        std::vector<eq::BandParams> bands;
        int n;
        bool midSideStage;
    };
    const Case cases[] = {
        {"stereo bells, N 2048", stereoBells(), 2048, false},
        {"every placement, N 2048", everyPlacement(), 2048, true},
        {"stereo bells, N 8192", stereoBells(), 8192, false},
        {"every placement, N 8192", everyPlacement(), 8192, true},
        {"no band", {}, 2048, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto resp = build(c.bands, c.n);
        LinearPhaseRuntime rt;
        rt.prepare(c.n, kRate);
        EXPECT_EQ(rt.firLength(), c.n);
        ASSERT_TRUE(publish(rt, resp, true));

        const size_t total = static_cast<size_t>(c.n) * 4;
        const auto inL = noise(total, 1), inR = noise(total, 2);
        const auto out = run(rt, inL, inR, blocks(total, static_cast<unsigned>(c.n)), [](size_t) {});
        EXPECT_EQ(rt.midSideStageRunning(), c.midSideStage);
        EXPECT_FALSE(rt.handOverInProgress());

        std::vector<double> wantL, wantR;
        reference(resp, inL, inR, wantL, wantR);
        // Full-scale noise in, so these are relative to full scale.
        EXPECT_LT(maxError(out.wetL, wantL), tolerance(resp));
        EXPECT_LT(maxError(out.wetR, wantR), tolerance(resp));
        expectDelayedBy(out.dryL, inL, static_cast<size_t>(c.n), "dry left");
        expectDelayedBy(out.dryR, inR, static_cast<size_t>(c.n), "dry right");

        // The latency is N: the response's peak (at N/2 in each stage) lands N samples late.
        std::vector<float> impulse(total, 0.0f);
        impulse[0] = 1.0f;
        rt.reset();
        const auto pulse = run(rt, impulse, impulse, blocks(total, 3), [](size_t) {});
        const auto peak = std::max_element(pulse.wetL.begin(), pulse.wetL.end(),
                                           [](float a, float b) { return std::abs(a) < std::abs(b); });
        EXPECT_EQ(peak - pulse.wetL.begin(), c.n);
    }
}

// Before any responses, and after entering the mode afresh, the wet path is the input delayed
// by exactly N: never undelayed, never replaying older audio.
TEST(LinearPhaseRuntime, PureDelayUntilTheFirstResponsesAndNothingOldAfterStartFresh)
{
    const int n = 2048;
    LinearPhaseRuntime rt;
    rt.prepare(n, kRate);
    const size_t total = 5 * n;
    const auto inL = noise(total, 7), inR = noise(total, 8);
    const auto first = run(rt, inL, inR, blocks(total, 9), [](size_t) {});
    expectDelayedBy(first.wetL, inL, n, "wet left");
    expectDelayedBy(first.wetR, inR, n, "wet right");

    // Responses in use, then leave and re-enter the mode: silence in gives silence out.
    ASSERT_TRUE(publish(rt, build(everyPlacement(), n), true));
    run(rt, inL, inR, blocks(total, 10), [](size_t) {});
    ASSERT_TRUE(rt.midSideStageRunning());
    rt.startFresh();
    EXPECT_FALSE(rt.midSideStageRunning());
    const std::vector<float> silence(total, 0.0f);
    const auto after = run(rt, silence, silence, blocks(total, 11), [](size_t) {});
    for (const auto* v : {&after.wetL, &after.wetR, &after.dryL, &after.dryR})
        for (float x : *v)
            ASSERT_EQ(x, 0.0f);
}

// New responses cross-fade in without a jump, whether the mid/side stage comes, stays or goes,
// and once the hand-over is over the output is exactly the new responses' again.
TEST(LinearPhaseRuntime, HandOverIsSmoothAndEndsOnTheNewResponses)
{
    const int n = 2048;
    struct Case
    {
        const char* name;
        std::vector<eq::BandParams> from, to;
        bool fromIdentity;
    };
    const Case cases[] = {
        {"left/right to left/right", stereoBells(3.0), stereoBells(-6.0), false},
        {"left/right to mid/side", stereoBells(3.0), everyPlacement(6.0), false},
        {"mid/side to mid/side", everyPlacement(6.0), everyPlacement(-6.0), false},
        {"mid/side to left/right", everyPlacement(6.0), stereoBells(-6.0), false},
        {"pure delay to left/right", {}, stereoBells(6.0), true},
        {"pure delay to mid/side", {}, everyPlacement(6.0), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto a = build(c.from, n), b = build(c.to, n);
        LinearPhaseRuntime rt;
        rt.prepare(n, kRate);
        if (!c.fromIdentity)
        {
            ASSERT_TRUE(publish(rt, a, true));
        }

        // Two sines, different on each side, so mid and side both carry signal.
        const size_t total = 16 * static_cast<size_t>(n) + 2 * static_cast<size_t>(kRate * 0.05);
        std::vector<float> inL(total), inR(total);
        for (size_t i = 0; i < total; ++i)
        {
            inL[i] = static_cast<float>(0.5 * std::sin(2 * kPi * 997.0 * static_cast<double>(i) / kRate));
            inR[i] =
                static_cast<float>(0.4 * std::sin(2 * kPi * 251.0 * static_cast<double>(i) / kRate + 1.0));
        }
        const size_t publishAt = 3 * static_cast<size_t>(n);
        size_t doneAt = 0;
        bool published = false;
        const auto out = run(rt, inL, inR, std::vector<int>(total / 64, 64),
                             [&](size_t at)
                             {
                                 if (!published && at >= publishAt)
                                     published = publish(rt, b, false);
                                 if (published && doneAt == 0 && !rt.handOverInProgress() && at > publishAt)
                                     doneAt = at;
                             });
        ASSERT_TRUE(published);
        ASSERT_NE(doneAt, 0u) << "the hand-over never ended";

        // A click is a jump larger than either steady output makes.
        std::vector<double> oldL, oldR, newL, newR;
        if (c.fromIdentity)
        {
            oldL.assign(total, 0.0);
            oldR.assign(total, 0.0);
            for (size_t i = static_cast<size_t>(n); i < total; ++i)
            {
                oldL[i] = inL[i - static_cast<size_t>(n)];
                oldR[i] = inR[i - static_cast<size_t>(n)];
            }
        }
        else
            reference(a, inL, inR, oldL, oldR);
        reference(b, inL, inR, newL, newR);
        auto maxStep = [&](const auto& v)
        {
            double m = 0.0;
            for (size_t i = 3 * static_cast<size_t>(n); i + 1 < v.size(); ++i)
                m = std::max(m, std::abs(static_cast<double>(v[i + 1]) - static_cast<double>(v[i])));
            return m;
        };
        EXPECT_LE(maxStep(out.wetL), 1.02 * std::max(maxStep(oldL), maxStep(newL)));
        EXPECT_LE(maxStep(out.wetR), 1.02 * std::max(maxStep(oldR), maxStep(newR)));

        // Old responses until the hand-over begins, the new ones exactly after it.
        for (size_t i = 2 * static_cast<size_t>(n); i < publishAt; ++i)
            ASSERT_NEAR(out.wetL[i], oldL[i], 2e-6) << i;
        const size_t settled = doneAt + 2 * static_cast<size_t>(n);
        ASSERT_LT(settled, total);
        EXPECT_LT(maxError(out.wetL, newL, settled), tolerance(b));
        EXPECT_LT(maxError(out.wetR, newR, settled), tolerance(b));
        // The hand-over waits for exact output, then fades over 50 ms.
        EXPECT_LE(doneAt - publishAt, 3 * static_cast<size_t>(n) + static_cast<size_t>(kRate * 0.05) + 1024);
    }
}

TEST(LinearPhaseRuntime, ResetClearsAllHistoryEvenDuringAHandOver)
{
    const int n = 2048;
    const auto a = build(stereoBells(), n), b = build(everyPlacement(), n);
    for (const bool midHandOver : {false, true})
    {
        SCOPED_TRACE(midHandOver ? "during a hand-over" : "steady");
        LinearPhaseRuntime rt;
        rt.prepare(n, kRate);
        ASSERT_TRUE(publish(rt, a, true));
        const size_t total = 4 * static_cast<size_t>(n);
        const auto inL = noise(total, 1), inR = noise(total, 2);
        run(rt, inL, inR, blocks(total, 5), [](size_t) {});
        if (midHandOver)
        {
            ASSERT_TRUE(publish(rt, b, false));
            run(rt, inL, inR, {256}, [](size_t) {});
            ASSERT_TRUE(rt.handOverInProgress());
        }
        rt.reset();
        EXPECT_FALSE(rt.handOverInProgress());
        const std::vector<float> silence(total, 0.0f);
        const auto out = run(rt, silence, silence, blocks(total, 6), [](size_t) {});
        for (const auto* v : {&out.wetL, &out.wetR, &out.dryL, &out.dryR})
            for (float x : *v)
                ASSERT_EQ(x, 0.0f);

        // And the responses are still in use: new input comes out right at once.
        const auto again = run(rt, inL, inR, blocks(total, 7), [](size_t) {});
        std::vector<double> wantL, wantR;
        reference(midHandOver ? b : a, inL, inR, wantL, wantR);
        EXPECT_LT(maxError(again.wetL, wantL), tolerance(midHandOver ? b : a));
    }
}

// An immediate set is used from the very next block without a fade, even when a normal set
// is published after it before the audio thread looked; a normal set waiting when the mode is
// entered afresh is dropped.
TEST(LinearPhaseRuntime, ImmediateSetsAreTakenAtOnce)
{
    const int n = 2048;
    const auto a = build(stereoBells(), n), b = build(everyPlacement(), n);
    const size_t total = 4 * static_cast<size_t>(n);
    const auto inL = noise(total, 3), inR = noise(total, 4);
    {
        LinearPhaseRuntime rt;
        rt.prepare(n, kRate);
        ASSERT_TRUE(publish(rt, a, true));
        ASSERT_TRUE(publish(rt, b, false)); // newer settings, still taken at once
        const auto out = run(rt, inL, inR, blocks(total, 8), [](size_t) {});
        EXPECT_FALSE(rt.handOverInProgress());
        EXPECT_EQ(rt.setsTaken(), 1);
        std::vector<double> wantL, wantR;
        reference(b, inL, inR, wantL, wantR);
        EXPECT_LT(maxError(out.wetL, wantL), tolerance(b));
        EXPECT_LT(maxError(out.wetR, wantR), tolerance(b));
    }
    {
        LinearPhaseRuntime rt;
        rt.prepare(n, kRate);
        ASSERT_TRUE(publish(rt, a, false));
        rt.startFresh();
        const auto out = run(rt, inL, inR, blocks(total, 9), [](size_t) {});
        EXPECT_EQ(rt.setsTaken(), 0);
        expectDelayedBy(out.wetL, inL, n, "wet left");
    }
    // Many publications without the audio thread taking any: the slots never run out.
    {
        LinearPhaseRuntime rt;
        rt.prepare(n, kRate);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(publish(rt, i % 2 == 0 ? a : b, i == 3)) << i;
        run(rt, inL, inR, {512}, [](size_t) {});
        EXPECT_EQ(rt.setsTaken(), 1);
        for (int i = 0; i < 10; ++i)
        {
            ASSERT_TRUE(publish(rt, i % 2 == 0 ? a : b, false)) << i;
            run(rt, inL, inR, {64}, [](size_t) {});
        }
    }
    // A set for another length is refused.
    LinearPhaseRuntime rt;
    rt.prepare(n, kRate);
    const auto other = build(stereoBells(), 1024);
    EXPECT_FALSE(publish(rt, other, false));
}

// Sets published from another thread while the audio thread runs (both kinds, as fast as
// they come): every block is processed, sets are taken, and once the other thread is done
// the last set published is the one in use, exactly.
TEST(LinearPhaseRuntime, PublishingFromAnotherThreadWhileProcessing)
{
    const int n = 2048;
    const Responses sets[] = {build(stereoBells(3.0), n), build(everyPlacement(4.0), n),
                              build(stereoBells(-5.0), n), build(everyPlacement(-2.0), n)};
    LinearPhaseRuntime rt;
    rt.prepare(n, kRate);

    std::atomic<bool> stop{false};
    std::atomic<int> published{0};
    std::thread publisher(
        [&]
        {
            for (int i = 0; !stop.load(); ++i)
            {
                if (publish(rt, sets[i % 4], i % 5 == 4))
                    published.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    const auto in = noise(4096, 12);
    std::vector<float> wl(4096), wr(4096), dl(4096), dr(4096);
    const int sizes[] = {64, 1, 333, 4096, 128};
    for (int i = 0; i < 3000 || published.load() < 30; ++i)
    {
        const int b = sizes[i % 5];
        std::copy(in.begin(), in.begin() + b, wl.begin());
        std::copy(in.begin(), in.begin() + b, wr.begin());
        rt.process(wl.data(), wr.data(), dl.data(), dr.data(), b);
    }
    stop.store(true);
    publisher.join();
    EXPECT_GT(rt.setsTaken(), 5);

    // The last word: a set published now is the one heard once it is taken (a hand-over still
    // running finishes first) and its own hand-over is over.
    const int takenBefore = rt.setsTaken();
    ASSERT_TRUE(publish(rt, sets[1], false));
    const size_t total = 12 * static_cast<size_t>(n) + static_cast<size_t>(kRate * 0.05);
    const auto inL = noise(total, 13), inR = noise(total, 14);
    size_t doneAt = 0;
    const auto out = run(rt, inL, inR, std::vector<int>(total / 32, 32),
                         [&](size_t at)
                         {
                             if (doneAt == 0 && rt.setsTaken() > takenBefore && !rt.handOverInProgress())
                                 doneAt = at;
                         });
    ASSERT_NE(doneAt, 0u);
    std::vector<double> wantL, wantR;
    reference(sets[1], inL, inR, wantL, wantR);
    EXPECT_LT(maxError(out.wetL, wantL, doneAt + 2 * static_cast<size_t>(n)), tolerance(sets[1]));
    EXPECT_LT(maxError(out.wetR, wantR, doneAt + 2 * static_cast<size_t>(n)), tolerance(sets[1]));
}
