// The fast band engine against the plain one: every output sample and every state word must
// be bit-identical, on the AVX2 kernels and on the baseline x86-64 kernels alike.

#include "../KernelIsaTesting.h"
#include "dsp/BandEngine.h"
#include "dsp/CascadeKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

using kernel_isa_testing::IsaScope;
using kernel_isa_testing::isasToTest;

const char* isaName(eq::KernelIsa isa)
{
    return isa == eq::KernelIsa::avx2 ? "avx2" : "baseline";
}

// Copies the raw bits so the comparisons tell 0.0f from -0.0f and let a NaN match an identical
// NaN, neither of which a float == would do.
std::uint32_t bitsOf(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Noise with the odd exact zero, negative zero and a quiet stretch, so that signed zeros and
// decaying tails go through the kernels too.
std::vector<float> testSignal(std::mt19937& rng, size_t n, float amp)
{
    std::uniform_real_distribution<float> d(-amp, amp);
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = d(rng);
    // Every 97th sample is forced to a signed zero, alternating: index 0 gets 0.0f, 97 gets -0.0f,
    // 194 gets 0.0f again.
    for (size_t i = 0; i < n; i += 97)
        v[i] = (i / 97) % 2 == 0 ? 0.0f : -0.0f;
    // The quiet stretch starts at the midpoint and lasts n/16 samples, so n = 2400 zeroes 1200 to
    // 1349; for n below 16 it is empty.
    for (size_t i = n / 2; i < n / 2 + n / 16 && i < n; ++i)
        v[i] = 0.0f;
    return v;
}

eq::BandParams randomBand(std::mt19937& rng, bool allowDynamic)
{
    // coin gives four outcomes, so used and on are each true three times in four and dyn, when
    // allowed, one time in four.
    std::uniform_int_distribution<int> type(0, 7), slope(0, 7), place(0, 4), coin(0, 3);
    // Frequency and Q are drawn uniformly in log space, giving 12 Hz to 23 kHz and Q 0.1 to 12
    // with as many draws per octave at the bottom as at the top.
    std::uniform_real_distribution<double> logf(std::log(12.0), std::log(23000.0)), gain(-18.0, 18.0),
        logq(std::log(0.1), std::log(12.0)), thr(-50.0, -10.0), range(-12.0, 12.0);
    eq::BandParams b;
    b.used = coin(rng) != 0;
    b.on = coin(rng) != 0;
    b.type = type(rng);
    b.slope = slope(rng);
    // Mostly Stereo, since those are what the batches are made of.
    b.place = coin(rng) < 2 ? 0 : place(rng);
    b.freq = std::exp(logf(rng));
    b.gain = gain(rng);
    b.q = std::exp(logq(rng));
    b.dyn = allowDynamic && coin(rng) == 0;
    b.thr = thr(rng);
    b.range = range(rng);
    return b;
}

// ASSERT_EQ in a void helper returns only from this helper, so the caller has to check
// HasFatalFailure afterwards; each section's s1, s2, b0 and a2 are compared exactly, in both
// slots.
void expectSameState(const eq::Engine& a, const eq::Engine& b, const std::string& where)
{
    for (int i = 0; i < eq::kNumBands; ++i)
    {
        const eq::BandState& x = a.bands[i];
        const eq::BandState& y = b.bands[i];
        ASSERT_EQ(x.initialised, y.initialised) << where << " band " << i;
        ASSERT_EQ(x.count, y.count) << where << " band " << i;
        ASSERT_EQ(x.curFreq, y.curFreq) << where << " band " << i;
        ASSERT_EQ(x.curGain, y.curGain) << where << " band " << i;
        ASSERT_EQ(x.curQ, y.curQ) << where << " band " << i;
        ASSERT_EQ(x.envelope, y.envelope) << where << " band " << i;
        ASSERT_EQ(x.dynDb, y.dynDb) << where << " band " << i;
        for (int slot = 0; slot < 2; ++slot)
            for (int s = 0; s < eq::kMaxSections; ++s)
            {
                ASSERT_EQ(x.sections[slot][s].s1, y.sections[slot][s].s1)
                    << where << " band " << i << " s " << s;
                ASSERT_EQ(x.sections[slot][s].s2, y.sections[slot][s].s2)
                    << where << " band " << i << " s " << s;
                ASSERT_EQ(x.sections[slot][s].c.b0, y.sections[slot][s].c.b0) << where << " band " << i;
                ASSERT_EQ(x.sections[slot][s].c.a2, y.sections[slot][s].c.a2) << where << " band " << i;
            }
    }
}

// Runs the same blocks through the fast and the plain engine, changing the bands between
// blocks as the configuration asks, and compares every sample bit for bit.
struct Config
{
    const char* name;
    int block;
    bool dynamic; // dynamic bands allowed
    bool glide;   // targets move between blocks
    bool reshape; // type, slope, placement and on/off change now and then
    bool monoIdentical;
    int allStereoBells;        // 0: random bands; otherwise this many Stereo Bells
    bool dynamicBells = false; // those Bells dynamic, driven into their range by the signal
};

void runConfig(const Config& c, eq::KernelIsa isa, unsigned seed)
{
    SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(c.block) + " " + isaName(isa) + " seed " +
                 std::to_string(seed));
    // Fails the run at once if the requested instruction set cannot be selected, rather than
    // silently comparing some other kernel.
    ASSERT_TRUE(eq::selectKernelIsa(isa));

    std::mt19937 rng(seed);
    auto fast = std::make_unique<eq::Engine>();
    auto plain = std::make_unique<eq::Engine>();
    const double rates[] = {44100.0, 48000.0, 96000.0};
    // The seed picks the sample rate, so the four seeds of one configuration cover more than one
    // rate.
    const double rate = rates[seed % 3];
    fast->prepare(rate);
    plain->prepare(rate);

    // At least six blocks and about 2400 samples: block 1 gives 2400 blocks, block 512 gives
    // 2400/512 = 4, raised to 6, so 3072 samples.
    const int blocks = std::max(6, 2400 / c.block);
    const size_t total = static_cast<size_t>(blocks) * static_cast<size_t>(c.block);
    std::vector<float> inL = testSignal(rng, total, 0.8f);
    // A copy of the left channel, so both inputs are bit-identical and the stereo-only check at
    // the end can demand identical outputs.
    std::vector<float> inR = c.monoIdentical ? inL : testSignal(rng, total, 0.8f);

    eq::BandParams bands[eq::kNumBands];
    for (int i = 0; i < eq::kNumBands; ++i)
    {
        if (c.allStereoBells > 0)
        {
            bands[i] = eq::BandParams{};
            bands[i].used = i < c.allStereoBells;
            // Log-spaced centres: i = 0 gives 32 Hz and i = 15 gives 32 × 500 = 16 kHz; bands at
            // or past allStereoBells keep these values but are unused.
            bands[i].freq = 32.0 * std::pow(500.0, i / 15.0);
            bands[i].gain = 3.0;
            bands[i].dyn = c.dynamicBells;
            // Thresholds step up 1 dB per band from -40 dB and ranges alternate between a 6 dB cut
            // and a 4 dB boost, so both directions of dynamic gain are exercised.
            bands[i].thr = -40.0 + i;
            bands[i].range = i % 2 == 0 ? -6.0 : 4.0;
        }
        else
            bands[i] = randomBand(rng, c.dynamic);
    }

    std::uniform_real_distribution<double> jitter(0.5, 2.0), unit(0.0, 1.0);
    // Each engine works in place on its own copy of the input, and inL stays untouched for the
    // check that the signal was changed.
    std::vector<float> fl(inL), fr(inR), pl(inL), pr(inR);
    for (int b = 0; b < blocks; ++b)
    {
        if (b > 0 && c.glide)
            for (auto& band : bands)
            {
                // Frequency moves by a factor between 0.5 and 2 per block, clamped to 10 Hz to 22
                // kHz; Q is clamped to 0.05 to 20.
                band.freq = std::min(22000.0, std::max(10.0, band.freq * jitter(rng)));
                band.q = std::min(20.0, std::max(0.05, band.q * jitter(rng)));
                // Gain flips sign and loses a fifth every block, e.g. 3 → -2.4 → 1.92, so boosts
                // and cuts alternate while shrinking.
                band.gain = -band.gain * 0.8;
            }
        if (b > 0 && c.reshape)
            for (auto& band : bands)
                if (unit(rng) < 0.15)
                {
                    // Only the shape fields are taken from the fresh draw; frequency, gain and Q
                    // keep their gliding values, while the draw still advances rng and so shifts
                    // every later random number for this seed.
                    const eq::BandParams fresh = randomBand(rng, c.dynamic);
                    band.type = fresh.type;
                    band.slope = fresh.slope;
                    band.place = fresh.place;
                    band.on = fresh.on;
                    band.used = fresh.used;
                    band.dyn = fresh.dyn;
                }
        // When gliding, every third block (b = 2, 5, 8, …) runs with the engines' scale at 0.5
        // instead of 1.
        const double scale = c.glide && b % 3 == 2 ? 0.5 : 1.0;
        fast->scale = plain->scale = scale;
        for (int i = 0; i < eq::kNumBands; ++i)
            fast->bands[i].target = plain->bands[i].target = bands[i];

        const size_t off = static_cast<size_t>(b) * static_cast<size_t>(c.block);
        fast->process(fl.data() + off, fr.data() + off, c.block);
        plain->processReference(pl.data() + off, pr.data() + off, c.block);

        for (size_t i = off; i < off + static_cast<size_t>(c.block); ++i)
        {
            // An ASSERT here returns from runConfig straight away, so the report names the first
            // differing sample only.
            ASSERT_EQ(bitsOf(fl[i]), bitsOf(pl[i])) << "left sample " << i << " block " << b;
            ASSERT_EQ(bitsOf(fr[i]), bitsOf(pr[i])) << "right sample " << i << " block " << b;
        }
        expectSameState(*fast, *plain, "after block " + std::to_string(b));
        // Catches fatal failures raised inside expectSameState, which could not stop this loop by
        // themselves.
        if (::testing::Test::HasFatalFailure())
            return;
    }

    // The signal went through something: the comparison above was not between two copies of
    // the input (unless every band happened to be off).
    bool anyRunning = false;
    // Looks at the bands as they stand after the last block, after any reshaping.
    for (const auto& band : bands)
        anyRunning = anyRunning || (band.used && band.on);
    if (anyRunning)
    {
        // Only the left channel is checked against its input.
        EXPECT_NE(0, std::memcmp(fl.data(), inL.data(), total * sizeof(float)));
    }
    if (c.monoIdentical)
    {
        bool stereoOnly = true;
        for (const auto& band : bands)
            stereoOnly = stereoOnly && band.place == 0;
        // Holds only when every band ended on placement 0, since any other placement may treat
        // left and right differently.
        if (stereoOnly)
        {
            EXPECT_EQ(0, std::memcmp(fl.data(), fr.data(), total * sizeof(float)));
        }
    }
}

// Fields in order: name, block, dynamic, glide, reshape, monoIdentical, allStereoBells and,
// optionally, dynamicBells.
const Config kConfigs[] = {
    {"static bells", 1, false, false, false, false, 16},
    {"static bells", 31, false, false, false, false, 16},
    {"static bells", 512, false, false, false, false, 16},
    {"one bell", 33, false, false, false, false, 1},
    {"two bells", 64, false, true, false, false, 2},
    {"gliding bells", 32, false, true, false, false, 16},
    {"gliding bells", 33, false, true, false, false, 16},
    {"gliding bells", 512, false, true, false, false, 16},
    {"mono bells", 64, false, true, false, true, 16},
    // Dynamic Bells go through in pairs, the second one sample behind the first: an odd count
    // leaves one alone, blocks end inside slices, and gliding moves every slice's set-up.
    {"dynamic bells", 1, true, false, false, false, 16, true},
    {"dynamic bells", 31, true, true, false, false, 15, true},
    {"dynamic bells", 64, true, false, false, false, 16, true},
    {"dynamic bells", 100, true, true, false, false, 3, true},
    {"dynamic bells", 512, true, true, false, false, 16, true},
    {"random static", 1, false, false, false, false, 0},
    {"random static", 31, false, false, false, false, 0},
    {"random static", 32, false, false, false, false, 0},
    {"random static", 33, false, false, false, false, 0},
    {"random static", 64, false, false, false, false, 0},
    {"random static", 512, false, false, false, false, 0},
    {"random gliding", 31, false, true, false, false, 0},
    {"random gliding", 64, false, true, false, false, 0},
    {"random gliding", 512, false, true, false, false, 0},
    {"random dynamic", 1, true, false, false, false, 0},
    {"random dynamic", 33, true, true, false, false, 0},
    {"random dynamic", 512, true, true, false, false, 0},
    {"reshaping", 32, true, true, true, false, 0},
    {"reshaping", 64, true, true, true, false, 0},
    {"reshaping", 512, true, true, true, false, 0},
    {"mono random", 31, true, true, false, true, 0},
    {"mono random", 512, false, true, true, true, 0},
};

TEST(FastEngine, MatchesPlainEngineBitForBit)
{
    IsaScope scope;
    for (const eq::KernelIsa isa : isasToTest())
        for (const Config& c : kConfigs)
            for (unsigned seed = 1; seed <= 4; ++seed)
            {
                // Mixing in the block size gives configurations that share a name different
                // streams; seed 1 with block 31 gives 7950, and 7950 % 3 = 0 picks 44.1 kHz.
                runConfig(c, isa, seed * 7919u + static_cast<unsigned>(c.block));
                // Stops at the first fatal failure instead of piling up the same mismatch over
                // every later configuration and seed.
                if (HasFatalFailure())
                    return;
            }
}

// The kernel on its own, against the section-after-section loop: cascade lengths from one
// section to the longest, odd and even (the AVX2 kernel pads odd groups), every size of the
// last group of sections on both instruction sets, runs shorter than a group or than the
// cascade, and coefficients that change on every slice.
TEST(CascadeKernel, MatchesSectionAfterSectionLoop)
{
    IsaScope scope;
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> pole(0.05, 0.98), angle(0.001, 3.0), zero(-1.5, 1.5);
    auto randomSection = [&]
    {
        // A stable pole pair and an arbitrary numerator, so every coefficient matters.
        const double r = pole(rng), th = angle(rng);
        // Poles at radius r below 1 and angle th give a1 = -2r·cos th and a2 = r²; braced-list
        // arguments are evaluated left to right, so the draw order, and with it the test, is
        // fixed.
        return eq::Section{zero(rng), zero(rng), zero(rng), -2.0 * r * std::cos(th), r * r};
    };

    // Each coefficient row holds kMaxCascade sections, whatever the cascade length under test.
    constexpr int stride = eq::kMaxCascade;
    for (const eq::KernelIsa isa : isasToTest())
    {
        ASSERT_TRUE(eq::selectKernelIsa(isa));
        for (int sections : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 64, 127, 128})
            for (int n : {1, 5, 31, 32, 33, 100, 256})
                for (const bool varying : {false, true})
                {
                    SCOPED_TRACE(std::string(isaName(isa)) + " sections " + std::to_string(sections) + " n " +
                                 std::to_string(n) + (varying ? " varying" : " fixed"));
                    // One coefficient row per 32-sample slice when varying, e.g. n = 33 gives 2
                    // rows and n = 256 gives 8; fixed runs use row 0 throughout.
                    const int rows = varying ? (n + 31) / 32 : 1;
                    std::vector<eq::Section> coef(static_cast<size_t>(rows * stride));
                    for (auto& s : coef)
                        s = randomSection();
                    // Four doubles per section: s1 left, s1 right, s2 left, s2 right, matching the
                    // 4k+ch and 4k+2+ch indexing below.
                    std::vector<double> state(static_cast<size_t>(4 * sections));
                    std::uniform_real_distribution<double> st(-0.5, 0.5);
                    for (auto& v : state)
                        v = st(rng);
                    std::vector<float> l = testSignal(rng, static_cast<size_t>(n), 1.0f);
                    std::vector<float> r = testSignal(rng, static_cast<size_t>(n), 1.0f);

                    std::vector<float> el(l), er(r);
                    std::vector<double> estate(state);
                    // For each 32-sample slice, each section runs over both channels before the
                    // next section, and every output is rounded back to float between sections;
                    // the kernel has to reproduce that rounding exactly.
                    for (int start = 0, j = 0; start < n; start += 32, ++j)
                        for (int k = 0; k < sections; ++k)
                            for (int ch = 0; ch < 2; ++ch)
                            {
                                float* x = (ch == 0 ? el.data() : er.data()) + start;
                                eq::SectionState ss{estate[size_t(4 * k + ch)],
                                                    estate[size_t(4 * k + 2 + ch)]};
                                const eq::Section& c = coef[size_t((varying ? j : 0) * stride + k)];
                                // The last slice may be short: n = 100 gives slices of 32, 32, 32
                                // and 4.
                                for (int i = 0; i < std::min(32, n - start); ++i)
                                    x[i] = static_cast<float>(eq::process(c, ss, static_cast<double>(x[i])));
                                estate[size_t(4 * k + ch)] = ss.s1;
                                estate[size_t(4 * k + 2 + ch)] = ss.s2;
                            }

                    eq::runStereoCascade(coef.data(), stride, rows, state.data(), sections, l.data(),
                                         r.data(), n);
                    for (size_t i = 0; i < size_t(n); ++i)
                    {
                        ASSERT_EQ(bitsOf(l[i]), bitsOf(el[i])) << "left " << i;
                        ASSERT_EQ(bitsOf(r[i]), bitsOf(er[i])) << "right " << i;
                    }
                    for (size_t i = 0; i < state.size(); ++i)
                        ASSERT_EQ(state[i], estate[i]) << "state word " << i;
                }
    }
}

TEST(CascadeKernel, DispatchFollowsTheCpu)
{
    IsaScope scope;
    EXPECT_TRUE(eq::kernelIsaSupported(eq::KernelIsa::baseline));
    EXPECT_TRUE(eq::selectKernelIsa(eq::KernelIsa::baseline));
    EXPECT_EQ(eq::activeKernelIsa(), eq::KernelIsa::baseline);
#if defined(__x86_64__)
    // The GCC/Clang builtin reads the running CPU, giving an answer that does not depend on the
    // dispatch code under test.
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    EXPECT_EQ(eq::kernelIsaSupported(eq::KernelIsa::avx2), avx2);
    // Selecting AVX2 on a CPU without it must return false and leave the baseline chosen above
    // active.
    EXPECT_EQ(eq::selectKernelIsa(eq::KernelIsa::avx2), avx2);
    EXPECT_EQ(eq::activeKernelIsa(), avx2 ? eq::KernelIsa::avx2 : eq::KernelIsa::baseline);
#endif
}

} // namespace
