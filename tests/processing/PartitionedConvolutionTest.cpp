// The partitioned convolution against a direct time-domain convolution in double precision:
// random responses, random host block sequences (single samples, odd sizes, sizes beyond the
// internal block, changing every block), for every partition layout the plug-in could use and
// a few extreme ones; kernel hand-over, pure delays and reset.

#include "processing/PartitionedConvolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
std::vector<float> randomSignal(size_t n, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

// A response of `length` taps scaled so a full-scale input gives an output near full scale,
// with a few runs of zeros so some partitions are empty.
std::vector<float> randomResponse(int length, unsigned seed)
{
    auto h = randomSignal(static_cast<size_t>(length), seed, 1.0f / std::sqrt(static_cast<float>(length)));
    for (int k = length / 3; k < length / 3 + length / 5; ++k)
        h[static_cast<size_t>(k)] = 0.0f;
    return h;
}

std::vector<double> direct(const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y(x.size(), 0.0);
    for (size_t t = 0; t < x.size(); ++t)
    {
        double acc = 0.0;
        for (size_t k = 0; k < h.size() && k <= t; ++k)
            acc += static_cast<double>(h[k]) * static_cast<double>(x[t - k]);
        y[t] = acc;
    }
    return y;
}

// Host block sizes: ones, odd sizes, sizes far beyond the internal block, in a random order
// (or only short ones, so that a state is observed within a few samples of when it arises).
std::vector<int> blockSequence(size_t total, unsigned seed, bool shortOnly = false)
{
    const int sizes[] = {1, 1, 2, 3, 7, 31, 32, 33, 64, 100, 255, 256, 511, 1000, 1024, 3001, 4096, 8192};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> pick(0, shortOnly ? 8 : std::size(sizes) - 1);
    std::vector<int> blocks;
    size_t sum = 0;
    while (sum < total)
    {
        const int b = std::min<int>(sizes[pick(rng)], static_cast<int>(total - sum));
        blocks.push_back(b);
        sum += static_cast<size_t>(b);
    }
    return blocks;
}

struct Run
{
    std::vector<float> a[2], b[2];
};

// Runs the convolver over both input channels in the given blocks; `between` is called before
// every block with the position reached.
template <typename Between>
Run run(conv::Convolver& c, const std::vector<float>* in, const std::vector<int>& blocks, Between between)
{
    Run out;
    for (int ch = 0; ch < 2; ++ch)
    {
        out.a[ch].assign(in[0].size(), 0.0f);
        out.b[ch].assign(in[0].size(), 0.0f);
    }
    size_t at = 0;
    for (int b : blocks)
    {
        between(at);
        const float* src[2] = {in[0].data() + at, in[1].data() + at};
        float* da[2] = {out.a[0].data() + at, out.a[1].data() + at};
        float* db[2] = {out.b[0].data() + at, out.b[1].data() + at};
        c.process(src, da, db, b);
        at += static_cast<size_t>(b);
    }
    return out;
}

double maxError(const std::vector<float>& got, const std::vector<double>& want, size_t from = 0,
                size_t to = SIZE_MAX)
{
    double e = 0.0;
    for (size_t i = from; i < std::min(got.size(), to); ++i)
        e = std::max(e, std::abs(static_cast<double>(got[i]) - want[i]));
    return e;
}

constexpr double kTolerance = 1e-6; // relative to full scale

// Random responses and random input are both white: single-precision transforms of 1024 points
// and more leave errors up to a few 1e-6 of the output's peak there. The plug-in's own
// responses meet 1e-6 of full scale (the linear-phase runtime's tests); this bound still
// catches any misplaced or missing partition by orders of magnitude.
double toleranceFor(const std::vector<double>& want)
{
    double peak = 1.0;
    for (double v : want)
        peak = std::max(peak, std::abs(v));
    return 4.0 * kTolerance * peak;
}

struct LayoutCase
{
    const char* name;
    int length;
    std::vector<int> sizes;
    std::vector<int> starts; // empty: each tier at its own size
};

// The plug-in's layouts at each N (left/right and mid/side lengths; the large tiers start at
// twice their size and spread their work), then extremes: uniform partitions of one size, a
// direct-only response, a tiny internal block, every tier at its own size.
std::vector<LayoutCase> layoutCases()
{
    return {
        {"plugin 8192 mid/side", 8192, {64, 256, 2048}, {64, 256, 4096}},
        {"plugin 8192 left/right", 12288, {64, 256, 2048}, {64, 256, 4096}},
        {"plugin 16384", 16384, {64, 256, 2048, 4096}, {64, 256, 4096, 8192}},
        {"every tier at its size", 8192, {32, 256, 2048}, {}},
        {"uniform 64", 3000, {64}, {}},
        {"uniform 512", 5000, {512}, {}},
        {"direct only", 200, {}, {}},
        {"internal block 4", 1500, {4, 16, 128}, {}},
        {"two tiers, spread", 4000, {16, 128}, {16, 256}},
    };
}
} // namespace

TEST(PartitionedConvolution, LayoutsCoverTheResponseAndAreValid)
{
    for (const auto& lc : layoutCases())
    {
        const auto l = conv::Layout::tiered(lc.length, lc.sizes, lc.starts);
        EXPECT_TRUE(l.valid()) << lc.name;
        EXPECT_GE(l.length(), lc.length) << lc.name;
        EXPECT_LT(l.length() - lc.length, lc.sizes.empty() ? 1 : lc.sizes.back()) << lc.name;
        if (!lc.sizes.empty())
        {
            EXPECT_EQ(l.head, std::min(lc.length, lc.starts.empty() ? lc.sizes[0] : lc.starts[0])) << lc.name;
            EXPECT_EQ(l.granularity(), lc.sizes[0]) << lc.name;
        }
    }

    // Layouts that would need output before their input has arrived, or break the tiling.
    conv::Layout early;
    early.head = 32;
    early.tiers = {{64, 32, 4}}; // partitions of 64 from tap 32
    conv::Layout gap;
    gap.head = 32;
    gap.tiers = {{32, 64, 4}};
    conv::Layout notPowerOfTwo;
    notPowerOfTwo.head = 48;
    notPowerOfTwo.tiers = {{48, 48, 4}};
    for (const auto* bad : {&early, &gap, &notPowerOfTwo})
        EXPECT_FALSE(bad->valid());
}

TEST(PartitionedConvolution, MatchesDirectConvolutionForEveryLayoutAndBlockSequence)
{
    unsigned seed = 1;
    for (const auto& lc : layoutCases())
    {
        const auto layout = conv::Layout::tiered(lc.length, lc.sizes, lc.starts);
        conv::Convolver c;
        c.prepare(layout, 0);
        auto ffts = conv::Kernel::makeFfts(layout);

        for (const bool sharedResponse : {false, true})
        {
            SCOPED_TRACE(std::string(lc.name) + (sharedResponse ? ", one response" : ", two responses"));
            const auto hl = randomResponse(lc.length, ++seed);
            const auto hr = sharedResponse ? hl : randomResponse(lc.length, ++seed);
            conv::Kernel k(layout);
            k.set(hl.data(), hr.data(), lc.length, ffts);
            EXPECT_EQ(k.sharedChannels(), sharedResponse);

            const size_t total = static_cast<size_t>(lc.length) * 2 + 5000;
            const std::vector<float> in[2] = {randomSignal(total, ++seed), randomSignal(total, ++seed)};
            c.reset();
            c.setActive(&k);
            const auto out = run(c, in, blockSequence(total, ++seed), [](size_t) {});

            const auto wantL = direct(in[0], hl), wantR = direct(in[1], hr);
            EXPECT_LT(maxError(out.a[0], wantL), toleranceFor(wantL));
            EXPECT_LT(maxError(out.a[1], wantR), toleranceFor(wantR));
        }
    }
}

TEST(PartitionedConvolution, PureDelayAndShortResponsesAreExact)
{
    const auto layout = conv::Layout::tiered(4096, {32, 256});
    conv::Convolver c;
    c.prepare(layout, 4096);
    auto ffts = conv::Kernel::makeFfts(layout);
    const size_t total = 20000;
    const std::vector<float> in[2] = {randomSignal(total, 5), randomSignal(total, 6)};

    for (const int d : {0, 1, 31, 32, 1000, 4096})
    {
        conv::Kernel k(layout);
        k.setDelay(d);
        c.reset();
        c.setActive(&k);
        const auto out = run(c, in, blockSequence(total, static_cast<unsigned>(d) + 9), [](size_t) {});
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < total; ++i)
                ASSERT_EQ(out.a[ch][i],
                          i >= static_cast<size_t>(d) ? in[ch][i - static_cast<size_t>(d)] : 0.0f)
                    << "delay " << d << " channel " << ch << " sample " << i;
    }

    // A unit impulse deep in the response (only one partition of one tier is non-zero).
    std::vector<float> h(4096, 0.0f);
    h[3000] = 1.0f;
    conv::Kernel k(layout);
    k.set(h.data(), nullptr, 4096, ffts);
    c.reset();
    c.setActive(&k);
    const auto out = run(c, in, blockSequence(total, 77), [](size_t) {});
    EXPECT_LT(maxError(out.a[1], direct(in[1], h)), kTolerance);
}

// A new kernel runs beside the old one: the old output stays exact, the new one is exact from
// the moment it reports ready (which may come no later than the longest tier's reach after it
// began), and after promotion it carries on as the active one.
TEST(PartitionedConvolution, IncomingKernelIsExactOnceReady)
{
    struct Case
    {
        const char* name;
        int oldDelay; // -1: a response
        int newZeros; // leading zeros of the new response
    };
    const Case cases[] = {
        {"response to response", -1, 0},
        {"delay to response", 3000, 0},
        {"response to late response (tiers stop)", -1, 4000},
        {"late response to response (tiers restart)", -2, 0},
    };
    const int length = 12288;
    const auto layout = conv::Layout::tiered(length, {64, 256, 2048}, {64, 256, 4096});
    auto ffts = conv::Kernel::makeFfts(layout);
    const size_t total = 60000;
    const std::vector<float> in[2] = {randomSignal(total, 11), randomSignal(total, 12)};

    for (const auto& cs : cases)
    {
        SCOPED_TRACE(cs.name);
        conv::Convolver c;
        c.prepare(layout, 4096);
        auto lateResponse = [&](unsigned seed)
        {
            auto h = randomResponse(length, seed);
            std::fill(h.begin(), h.begin() + 4000, 0.0f);
            return h;
        };
        const auto oldH = cs.oldDelay == -2 ? lateResponse(21) : randomResponse(length, 21);
        auto newH = randomResponse(length, 22);
        std::fill(newH.begin(), newH.begin() + cs.newZeros, 0.0f);

        conv::Kernel oldK(layout), newK(layout);
        if (cs.oldDelay >= 0)
            oldK.setDelay(cs.oldDelay);
        else
            oldK.set(oldH.data(), nullptr, length, ffts);
        newK.set(newH.data(), nullptr, length, ffts);

        c.setActive(&oldK);
        const size_t switchAt = 20011, promoteAt = 45000;
        size_t readyAt = SIZE_MAX;
        const auto out = run(c, in, blockSequence(total, 31, true),
                             [&](size_t at)
                             {
                                 if (at >= switchAt && c.incoming() == nullptr && at < promoteAt)
                                     c.beginIncoming(&newK);
                                 if (c.incoming() != nullptr && readyAt == SIZE_MAX && c.incomingReady())
                                     readyAt = at;
                                 if (at >= promoteAt && c.incoming() != nullptr)
                                     c.promote();
                             });
        ASSERT_NE(readyAt, SIZE_MAX);
        EXPECT_LE(readyAt, switchAt + 8192 + 12288 + 2048 + 256);

        std::vector<double> oldWant;
        if (cs.oldDelay >= 0)
            for (size_t i = 0; i < total; ++i)
                oldWant.push_back(i >= static_cast<size_t>(cs.oldDelay)
                                      ? in[0][i - static_cast<size_t>(cs.oldDelay)]
                                      : 0.0);
        else
            oldWant = direct(in[0], oldH);
        const auto newWant = direct(in[0], newH);
        EXPECT_LT(maxError(out.a[0], oldWant, 0, promoteAt - 8192), toleranceFor(oldWant));
        EXPECT_LT(maxError(out.b[0], newWant, readyAt, promoteAt - 8192), toleranceFor(newWant));
        EXPECT_LT(maxError(out.a[0], newWant, promoteAt + 8192), toleranceFor(newWant));
    }
}

TEST(PartitionedConvolution, ResetForgetsAllHistory)
{
    const auto layout = conv::Layout::tiered(8192, {32, 256, 2048});
    auto ffts = conv::Kernel::makeFfts(layout);
    const auto h = randomResponse(8192, 3);
    conv::Kernel k(layout);
    k.set(h.data(), nullptr, 8192, ffts);
    conv::Convolver c;
    c.prepare(layout, 0);
    c.setActive(&k);

    const size_t total = 30000;
    const std::vector<float> noise[2] = {randomSignal(total, 1), randomSignal(total, 2)};
    run(c, noise, blockSequence(total, 4), [](size_t) {});

    c.reset();
    EXPECT_EQ(c.position(), 0);
    std::vector<float> impulse(total, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> in[2] = {impulse, impulse};
    const auto out = run(c, in, blockSequence(total, 8), [](size_t) {});
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT(maxError(out.a[ch], direct(impulse, h)), kTolerance) << ch; // the response itself
}
