#include "BandEngine.h"

#include "CascadeKernels.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TIRU2_SSE2_ENGINE 1
#else
#define TIRU2_SSE2_ENGINE 0
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define TIRU2_AVX2_ENGINE 1
#else
#define TIRU2_AVX2_ENGINE 0
#endif

namespace eq
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;

void zeroStates(BandState& band) noexcept
{
    for (auto& slot : band.sections)
        for (auto& s : slot)
            s.s1 = s.s2 = 0.0;
    for (auto& d : band.detector)
        d.s1 = d.s2 = 0.0;
}

// One glide step in the log domain (frequency, Q). Returns whether the value moved.
bool glideLog(double& current, double goal, double k) noexcept
{
    // A settled value stays put; this is what the logarithms below would conclude too.
    if (current == goal)
        return false;
    const double lc = std::log(current);
    const double lg = std::log(goal);
    if (std::abs(lc - lg) <= 1e-4)
    {
        current = goal;
        return lc != lg;
    }
    current = std::exp(lc + (lg - lc) * k);
    return true;
}

bool glideLinear(double& current, double goal, double k) noexcept
{
    if (std::abs(current - goal) <= 0.001)
    {
        const bool moved = current != goal;
        current = goal;
        return moved;
    }
    current += (goal - current) * k;
    return true;
}

inline double tick(RunningSection& s, double x) noexcept
{
    const double y = s.c.b0 * x + s.s1;
    s.s1 = s.c.b1 * x - s.c.a1 * y + s.s2;
    s.s2 = s.c.b2 * x - s.c.a2 * y;
    return y;
}

// Runs a cascade over one channel of a slice; the signal passes through float between sections.
void runCascade(RunningSection* sections, int count, float* x, int n) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        auto& s = sections[k];
        for (int i = 0; i < n; ++i)
            x[i] = static_cast<float>(tick(s, static_cast<double>(x[i])));
    }
}

struct Ballistics
{
    double attack, release;
};

inline void follow(double& envelope, double peak, const Ballistics& b) noexcept
{
    const double c = envelope < peak ? b.attack : b.release;
    envelope = c * (envelope - peak) + peak;
}

void detectOne(BandState& band, const float* x, int n, const Ballistics& b) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const double peak = std::abs(static_cast<float>(tick(band.detector[0], static_cast<double>(x[i]))));
        follow(band.envelope, peak, b);
    }
}

void detectTwo(BandState& band, const float* l, const float* r, int n, const Ballistics& b) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float pl = std::abs(static_cast<float>(tick(band.detector[0], static_cast<double>(l[i]))));
        const float pr = std::abs(static_cast<float>(tick(band.detector[1], static_cast<double>(r[i]))));
        follow(band.envelope, static_cast<double>(std::max(pl, pr)), b);
    }
}
#if TIRU2_SSE2_ENGINE
// A dynamic Stereo band over one slice in a single pass: detector, envelope and the band's own
// sections sample by sample, left and right side by side in one register (both channel slots
// carry the same coefficients). Each step does exactly what detectTwo and the two runCascade
// calls do for that sample, in the same order; the detector reads the sample before the
// sections replace it. The three recurrences (detector, envelope, sections) are independent of
// each other within a sample, so their latencies overlap instead of adding up pass after pass.
struct PackedSection
{
    __m128d b0, b1, b2, a1, a2, s1, s2;

    void load(const RunningSection& l, const RunningSection& r) noexcept
    {
        b0 = _mm_set1_pd(l.c.b0);
        b1 = _mm_set1_pd(l.c.b1);
        b2 = _mm_set1_pd(l.c.b2);
        a1 = _mm_set1_pd(l.c.a1);
        a2 = _mm_set1_pd(l.c.a2);
        s1 = _mm_setr_pd(l.s1, r.s1);
        s2 = _mm_setr_pd(l.s2, r.s2);
    }

    void store(RunningSection& l, RunningSection& r) const noexcept
    {
        l.s1 = _mm_cvtsd_f64(s1);
        r.s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(s1, s1));
        l.s2 = _mm_cvtsd_f64(s2);
        r.s2 = _mm_cvtsd_f64(_mm_unpackhi_pd(s2, s2));
    }

    __m128d tick(__m128d x) noexcept
    {
        const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), s1);
        s1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1, x), _mm_mul_pd(a1, y)), s2);
        s2 = _mm_sub_pd(_mm_mul_pd(b2, x), _mm_mul_pd(a2, y));
        return y;
    }
};

template <int C>
void runDynamicStereo(BandState& band, const Ballistics& b, float* left, float* right, int n) noexcept
{
    constexpr unsigned kSlots = C > 0 ? C : 1;
    PackedSection det, sec[kSlots];
    det.load(band.detector[0], band.detector[1]);
#pragma GCC unroll 8
    for (int k = 0; k < C; ++k)
        sec[k].load(band.sections[0][k], band.sections[1][k]);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    double envelope = band.envelope;

    for (int i = 0; i < n; ++i)
    {
        __m128d x = _mm_setr_pd(static_cast<double>(left[i]), static_cast<double>(right[i]));

        const __m128 d = _mm_and_ps(_mm_cvtpd_ps(det.tick(x)), magnitude);
        const float pl = _mm_cvtss_f32(d);
        const float pr = _mm_cvtss_f32(_mm_shuffle_ps(d, d, 1));
        follow(envelope, static_cast<double>(std::max(pl, pr)), b);

#pragma GCC unroll 8
        for (int k = 0; k < C; ++k)
            x = _mm_cvtps_pd(_mm_cvtpd_ps(sec[k].tick(x)));
        const __m128 out = _mm_cvtpd_ps(x);
        left[i] = _mm_cvtss_f32(out);
        right[i] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, 1));
    }

    band.envelope = envelope;
    det.store(band.detector[0], band.detector[1]);
#pragma GCC unroll 8
    for (int k = 0; k < C; ++k)
        sec[k].store(band.sections[0][k], band.sections[1][k]);
}

void dynamicStereo(BandState& band, const Ballistics& b, float* left, float* right, int n) noexcept
{
    switch (band.count)
    {
        case 0:
            runDynamicStereo<0>(band, b, left, right, n);
            break;
        case 1:
            runDynamicStereo<1>(band, b, left, right, n);
            break;
        case 2:
            runDynamicStereo<2>(band, b, left, right, n);
            break;
        case 3:
            runDynamicStereo<3>(band, b, left, right, n);
            break;
        case 4:
            runDynamicStereo<4>(band, b, left, right, n);
            break;
        case 5:
            runDynamicStereo<5>(band, b, left, right, n);
            break;
        case 6:
            runDynamicStereo<6>(band, b, left, right, n);
            break;
        case 7:
            runDynamicStereo<7>(band, b, left, right, n);
            break;
        default:
            runDynamicStereo<8>(band, b, left, right, n);
            break;
    }
}
#endif
} // namespace

void Engine::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    smoothCoeff = 1.0 - std::exp(-static_cast<double>(kSliceLength) / (0.025 * sampleRate));
    for (auto& band : bands)
        band = BandState{};
    for (auto& c : detectorCache)
        c = DetectorCache{};
}

void Engine::processReference(float* left, float* right, int numSamples) noexcept
{
    for (int start = 0; start < numSamples; start += kSliceLength)
    {
        const int n = std::min(kSliceLength, numSamples - start);
        for (int pass = 0; pass < 2; ++pass)
            for (auto& band : bands)
            {
                const bool midSide = band.target.place >= 3;
                if (midSide == (pass == 1))
                    processBand(band, left + start, right + start, n, true);
            }
    }
}

// A band only ever reads its own state and the samples the bands before it wrote at the same
// positions. So instead of slice by slice over all bands, the block can be taken band by band
// over a chunk of slices (each band still stepping its glide and design once per slice) with
// identical results. That lets consecutive static Stereo bands run as one long cascade.
bool Engine::process(float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return false;

    // Nothing in use and nothing left to clear: no band would do anything.
    bool idle = true;
    for (const auto& band : bands)
        if ((band.target.used && band.target.on) || band.initialised || band.envelope != 0.0 ||
            band.dynDb != 0.0)
            idle = false;
    if (idle)
        return false;

    for (int start = 0; start < numSamples; start += kChunk)
    {
        const int n = std::min(kChunk, numSamples - start);
        float* l = left + start;
        float* r = right + start;

        // Pass 1: Stereo, Left and Right bands. Runs of static Stereo bands are batched, runs
        // of dynamic Stereo bands go in pairs; a band that is not used only tidies its state and
        // does not break a run.
        int batch[kNumBands];
        int batchSize = 0;
        int dynamicRun[kNumBands];
        int dynamicSize = 0;
        for (int b = 0; b < kNumBands; ++b)
        {
            BandState& band = bands[b];
            const BandParams& t = band.target;
            if (t.place >= 3)
                continue;
            if (!t.used || !t.on)
            {
                processBand(band, l, r, 0);
                continue;
            }
            const bool dynamic = t.dyn && isGainShape(t.type);
            if (t.place == 0 && !dynamic)
            {
                runDynamicStereo(dynamicRun, dynamicSize, l, r, n);
                dynamicSize = 0;
                batch[batchSize++] = b;
                continue;
            }
            runStereoBatch(batch, batchSize, l, r, n);
            batchSize = 0;
            if (t.place == 0)
            {
                dynamicRun[dynamicSize++] = b;
                continue;
            }
            runDynamicStereo(dynamicRun, dynamicSize, l, r, n);
            dynamicSize = 0;
            processBandChunk(band, l, r, n);
        }
        runStereoBatch(batch, batchSize, l, r, n);
        runDynamicStereo(dynamicRun, dynamicSize, l, r, n);

        // Pass 2: Mid and Side bands, each with its own encode and decode per slice.
        for (auto& band : bands)
            if (band.target.place >= 3)
                processBandChunk(band, l, r, n);
    }
    return true;
}

void Engine::processBandChunk(BandState& band, float* left, float* right, int n) noexcept
{
    if (settleStatic(band))
    {
        SliceSetup unchanged;
        unchanged.run = true;
        for (int start = 0; start < n; start += kSliceLength)
            runSlice(band, unchanged, left + start, right + start, std::min(kSliceLength, n - start));
        return;
    }
    for (int start = 0; start < n; start += kSliceLength)
        processBand(band, left + start, right + start, std::min(kSliceLength, n - start));
}

void Engine::runStereoBatch(const int* batch, int batchSize, float* left, float* right, int n) noexcept
{
    if (batchSize == 0)
        return;

    constexpr int stride = kNumBands * kMaxSections;
    const int slices = (n + kSliceLength - 1) / kSliceLength;
    int numSections = 0;
    bool varying = false;
    unsigned redesignedAt[kNumBands]; // bit j: the band's coefficients changed in slice j > 0
    for (int i = 0; i < batchSize; ++i)
    {
        BandState& band = bands[batch[i]];
        redesignedAt[i] = 0;
        if (settleStatic(band))
        {
            // Every slice of the chunk leaves this band exactly as it is: one row of
            // coefficients serves them all.
            for (int s = 0; s < band.count; ++s)
                batchCoef[numSections + s] = band.sections[0][s].c;
        }
        else
            for (int j = 0; j < slices; ++j)
            {
                const SliceSetup setup = prepareSlice(band);
                if (j > 0 && !setup.redesigned)
                    continue;
                if (j > 0)
                    redesignedAt[i] |= 1u << j;
                Section* row = batchCoef + j * stride + numSections;
                for (int s = 0; s < band.count; ++s)
                    row[s] = band.sections[0][s].c;
            }
        varying = varying || redesignedAt[i] != 0;
        for (int s = 0; s < band.count; ++s)
        {
            double* st = batchState + 4 * (numSections + s);
            st[0] = band.sections[0][s].s1;
            st[1] = band.sections[1][s].s1;
            st[2] = band.sections[0][s].s2;
            st[3] = band.sections[1][s].s2;
        }
        numSections += band.count;
    }

    // When some band changed within the chunk, every row is needed: a band keeps the
    // coefficients of the slice before wherever it was not redesigned.
    if (varying)
        for (int i = 0, first = 0; i < batchSize; first += bands[batch[i]].count, ++i)
            for (int j = 1; j < slices; ++j)
                if (((redesignedAt[i] >> j) & 1u) == 0)
                {
                    const Section* from = batchCoef + (j - 1) * stride + first;
                    Section* to = batchCoef + j * stride + first;
                    for (int s = 0; s < bands[batch[i]].count; ++s)
                        to[s] = from[s];
                }

    runStereoCascade(batchCoef, stride, varying ? slices : 1, batchState, numSections, left, right, n);

    for (int i = 0, k = 0; i < batchSize; ++i)
    {
        BandState& band = bands[batch[i]];
        for (int s = 0; s < band.count; ++s, ++k)
        {
            const double* st = batchState + 4 * k;
            band.sections[0][s].s1 = st[0];
            band.sections[1][s].s1 = st[1];
            band.sections[0][s].s2 = st[2];
            band.sections[1][s].s2 = st[3];
        }
    }
}

// Consecutive dynamic Stereo bands: with AVX2, two at a time where both are single sections
// (Bells); otherwise one after the other.
void Engine::runDynamicStereo(const int* run, int runSize, float* left, float* right, int n) noexcept
{
    int i = 0;
#if TIRU2_AVX2_ENGINE
    if (activeKernelIsa() == KernelIsa::avx2)
        for (; i + 1 < runSize; i += 2)
            runDynamicPair(bands[run[i]], bands[run[i + 1]], left, right, n);
#endif
    for (; i < runSize; ++i)
        processBandChunk(bands[run[i]], left, right, n);
}

#if TIRU2_AVX2_ENGINE
// Compiled for AVX2 and only called when the CPU has it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// Two dynamic Stereo Bells over a chunk in one pass, the second one sample behind the first and
// both in one register each for detector and section: [first left, right, second left, right].
// In each step the first band takes a new sample while the second takes the sample the first
// one finished in the step before. Each band still does exactly what its own slice-by-slice run
// does, in the same order: its slice set-up (glide, gain law, redesign) comes when it reaches
// the slice, after its previous slice, and it hears the first band's output as float, sample
// by sample, as it would in the buffer.
void Engine::runDynamicPair(BandState& a, BandState& b, float* left, float* right, int n) noexcept
{
    SliceSetup sa = prepareSlice(a);
    SliceSetup sb = prepareSlice(b);
    if (a.count != 1 || b.count != 1)
    {
        // Not both single sections: one band after the other, as processBandChunk would.
        for (BandState* band : {&a, &b})
            for (int start = 0; start < n; start += kSliceLength)
            {
                const int len = std::min(kSliceLength, n - start);
                if (start == 0)
                    runSlice(*band, band == &a ? sa : sb, left, right, len);
                else
                    processBand(*band, left + start, right + start, len);
            }
        return;
    }

    struct Quad
    {
        __m256d b0, b1, b2, a1, a2, s1, s2;

        // The coefficients of one band's half (upper: the second band), the other half kept. A
        // variable select: an immediate blend mask would have to be a compile-time constant.
        void half(const Section& c, bool upper) noexcept
        {
            const long long hi = upper ? -1 : 0, lo = upper ? 0 : -1;
            const __m256d m = _mm256_castsi256_pd(_mm256_set_epi64x(hi, hi, lo, lo));
            b0 = _mm256_blendv_pd(b0, _mm256_set1_pd(c.b0), m);
            b1 = _mm256_blendv_pd(b1, _mm256_set1_pd(c.b1), m);
            b2 = _mm256_blendv_pd(b2, _mm256_set1_pd(c.b2), m);
            a1 = _mm256_blendv_pd(a1, _mm256_set1_pd(c.a1), m);
            a2 = _mm256_blendv_pd(a2, _mm256_set1_pd(c.a2), m);
        }

        void states(const RunningSection& al, const RunningSection& ar, const RunningSection& bl,
                    const RunningSection& br) noexcept
        {
            s1 = _mm256_setr_pd(al.s1, ar.s1, bl.s1, br.s1);
            s2 = _mm256_setr_pd(al.s2, ar.s2, bl.s2, br.s2);
        }

        void store(RunningSection& al, RunningSection& ar, RunningSection& bl,
                   RunningSection& br) const noexcept
        {
            alignas(32) double v1[4], v2[4];
            _mm256_store_pd(v1, s1);
            _mm256_store_pd(v2, s2);
            al.s1 = v1[0];
            ar.s1 = v1[1];
            bl.s1 = v1[2];
            br.s1 = v1[3];
            al.s2 = v2[0];
            ar.s2 = v2[1];
            bl.s2 = v2[2];
            br.s2 = v2[3];
        }

        __m256d tick(__m256d x) noexcept
        {
            const __m256d y = _mm256_add_pd(_mm256_mul_pd(b0, x), s1);
            s1 = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(b1, x), _mm256_mul_pd(a1, y)), s2);
            s2 = _mm256_sub_pd(_mm256_mul_pd(b2, x), _mm256_mul_pd(a2, y));
            return y;
        }
    };

    Quad det{}, sec{};
    det.half(a.detector[0].c, false);
    det.half(b.detector[0].c, true);
    det.states(a.detector[0], a.detector[1], b.detector[0], b.detector[1]);
    sec.half(a.sections[0][0].c, false);
    sec.half(b.sections[0][0].c, true);
    sec.states(a.sections[0][0], a.sections[1][0], b.sections[0][0], b.sections[1][0]);
    __m128d envelope = _mm_setr_pd(a.envelope, b.envelope);
    __m128d attack = _mm_setr_pd(sa.attack, sb.attack);
    __m128d release = _mm_setr_pd(sa.release, sb.release);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));

    // One step on the first band's and the second band's inputs; returns both outputs as
    // floats [first left, right, second left, right]. A half that is not busy (the second band
    // before its first sample, the first one after its last) keeps its states and envelope.
    auto step = [&](__m128d first, __m128d second, bool firstBusy, bool secondBusy)
    {
        const __m256d x = _mm256_insertf128_pd(_mm256_castpd128_pd256(first), second, 1);
        const Quad detBefore = det, secBefore = sec;
        const __m128d envelopeBefore = envelope;

        const __m128 d = _mm_and_ps(_mm256_cvtpd_ps(det.tick(x)), magnitude);
        // Per band the larger of left and right as std::max (left, right) picks it: right when
        // left < right, else left; maxps(r, l) gives r when r > l, else l.
        const __m128 swapped = _mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 3, 0, 1));
        const __m128 larger = _mm_max_ps(swapped, d);
        const __m128d peak = _mm_cvtps_pd(_mm_shuffle_ps(larger, larger, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128d c = _mm_blendv_pd(release, attack, _mm_cmplt_pd(envelope, peak));
        envelope = _mm_add_pd(_mm_mul_pd(c, _mm_sub_pd(envelope, peak)), peak);

        const __m128 out = _mm256_cvtpd_ps(sec.tick(x));
        if (!(firstBusy && secondBusy))
        {
            const long long f = firstBusy ? -1 : 0, g = secondBusy ? -1 : 0;
            const __m256d keep = _mm256_castsi256_pd(_mm256_setr_epi64x(f, f, g, g));
            det.s1 = _mm256_blendv_pd(detBefore.s1, det.s1, keep);
            det.s2 = _mm256_blendv_pd(detBefore.s2, det.s2, keep);
            sec.s1 = _mm256_blendv_pd(secBefore.s1, sec.s1, keep);
            sec.s2 = _mm256_blendv_pd(secBefore.s2, sec.s2, keep);
            envelope = _mm_blendv_pd(envelopeBefore, envelope, _mm_castsi128_pd(_mm_set_epi64x(g, f)));
        }
        return out;
    };
    auto input = [&](int i)
    { return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i))); };
    auto writeSecond = [&](int i, __m128 out)
    {
        const __m128 hi = _mm_movehl_ps(out, out);
        _mm_store_ss(left + i, hi);
        _mm_store_ss(right + i, _mm_shuffle_ps(hi, hi, 1));
    };

    // The first sample: the first band alone. carry is its output, the second band's next input.
    __m128d carry = _mm_cvtps_pd(step(input(0), _mm_setzero_pd(), true, false));
    for (int i = 1; i < n; ++i)
    {
        const bool newSlice = i % kSliceLength == 0;
        if (newSlice)
        {
            // The first band enters the slice: its set-up, from its envelope so far.
            a.envelope = _mm_cvtsd_f64(envelope);
            sa = prepareSlice(a);
            det.half(a.detector[0].c, false);
            sec.half(a.sections[0][0].c, false);
            envelope = _mm_move_sd(envelope, _mm_set_sd(a.envelope));
            attack = _mm_move_sd(attack, _mm_set_sd(sa.attack));
            release = _mm_move_sd(release, _mm_set_sd(sa.release));
        }
        const __m128 out = step(input(i), carry, true, true);
        writeSecond(i - 1, out);
        carry = _mm_cvtps_pd(out);
        if (newSlice)
        {
            // The second band has just finished the slice before: now it enters this one.
            b.envelope = _mm_cvtsd_f64(_mm_unpackhi_pd(envelope, envelope));
            sb = prepareSlice(b);
            det.half(b.detector[0].c, true);
            sec.half(b.sections[0][0].c, true);
            envelope = _mm_unpacklo_pd(envelope, _mm_set_sd(b.envelope));
            attack = _mm_unpacklo_pd(attack, _mm_set_sd(sb.attack));
            release = _mm_unpacklo_pd(release, _mm_set_sd(sb.release));
        }
    }
    // The last sample: the second band alone.
    writeSecond(n - 1, step(_mm_setzero_pd(), carry, false, true));

    alignas(16) double e[2];
    _mm_store_pd(e, envelope);
    a.envelope = e[0];
    b.envelope = e[1];
    det.store(a.detector[0], a.detector[1], b.detector[0], b.detector[1]);
    sec.store(a.sections[0][0], a.sections[1][0], b.sections[0][0], b.sections[1][0]);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

// A running band whose gliding values sit on their targets, that is not dynamic and has
// nothing pending: prepareSlice would leave it as it is in every slice (its only writes store
// the values already there). Does those writes and returns true; otherwise changes nothing.
bool Engine::settleStatic(BandState& band) noexcept
{
    const BandParams& t = band.target;
    if (!t.used || !t.on || !band.initialised || band.forceRedesign || t.type != band.last.type ||
        t.slope != band.last.slope || t.place != band.last.place)
        return false;
    const bool gainShape = isGainShape(t.type);
    if (t.dyn && gainShape)
        return false;
    const double gainGoal = gainShape ? t.gain * scale : 0.0;
    if (band.curFreq != t.freq || band.curQ != t.q || band.curGain != gainGoal ||
        !(std::abs(band.dynDb) <= 0.001))
        return false;
    band.last = t;
    band.curGain = gainGoal; // the glide's own assignment (it may turn +0 into -0)
    band.envelope = 0.0;
    band.dynDb = 0.0;
    return true;
}

void Engine::processBand(BandState& band, float* left, float* right, int n, bool plain) noexcept
{
    const SliceSetup setup = prepareSlice(band);
    if (setup.run)
        runSlice(band, setup, left, right, n, plain);
}

Engine::SliceSetup Engine::prepareSlice(BandState& band) noexcept
{
    const BandParams& t = band.target;
    SliceSetup setup;

    if (!t.used || !t.on)
    {
        if (band.initialised)
        {
            band.initialised = false;
            zeroStates(band);
        }
        band.envelope = 0.0;
        band.dynDb = 0.0;
        return setup;
    }
    setup.run = true;

    if (!band.initialised || t.type != band.last.type || t.slope != band.last.slope ||
        t.place != band.last.place)
    {
        zeroStates(band);
        if (!band.initialised)
        {
            band.curFreq = t.freq;
            band.curGain = t.gain * scale;
            band.curQ = t.q;
        }
        band.initialised = true;
        band.forceRedesign = true;
    }

    band.last = t;

    const double k = smoothCoeff;
    const bool gainShape = isGainShape(t.type);
    bool moved = glideLog(band.curFreq, t.freq, k);
    moved = glideLinear(band.curGain, gainShape ? t.gain * scale : 0.0, k) || moved;
    moved = glideLog(band.curQ, t.q, k) || moved;

    // Dynamic gain from the envelope the previous slice left, and the detector for this slice.
    setup.dynamic = t.dyn && gainShape;
    double newDyn = 0.0;
    if (setup.dynamic)
    {
        const double over = 20.0 * std::log10(band.envelope + 1e-9) - t.thr;
        newDyn = over > 0.0 ? t.range * (1.0 - std::exp(-over / 6.0)) : 0.0;

        DetectorCache& cache = detectorCache[&band - bands];
        if (!cache.valid || cache.freq != band.curFreq || cache.q != band.curQ || cache.rate != sampleRate)
        {
            const double qd = std::max(std::min(band.curQ, 4.0), 0.5);
            const double fd = std::min(0.45 * sampleRate, band.curFreq);
            cache.det = matched(Proto{0.0, 1.0 / qd, 0.0, 1.0, 1.0 / qd, 1.0}, fd * kTwoPi / sampleRate);
            cache.attack = std::exp(-1.0 / (std::max(2.0 / band.curFreq, 0.001) * sampleRate));
            cache.release = std::exp(-1.0 / (0.12 * sampleRate));
            cache.freq = band.curFreq;
            cache.q = band.curQ;
            cache.rate = sampleRate;
            cache.valid = true;
        }
        band.detector[0].c = cache.det;
        band.detector[1].c = cache.det;
        setup.attack = cache.attack;
        setup.release = cache.release;
    }
    else
    {
        band.envelope = 0.0;
    }

    if (moved || std::abs(newDyn - band.dynDb) > 0.001 || band.forceRedesign)
    {
        Section scratch[kMaxSections];
        band.count = design(band.last.type, band.curFreq, band.curGain + newDyn, band.curQ, band.last.slope,
                            sampleRate, scratch);
        for (int s = 0; s < band.count; ++s)
        {
            band.sections[0][s].c = scratch[s];
            band.sections[1][s].c = scratch[s];
        }
        band.forceRedesign = false;
        setup.redesigned = true;
    }
    band.dynDb = newDyn;
    return setup;
}

void Engine::runSlice(BandState& band, const SliceSetup& setup, float* left, float* right, int n,
                      bool plain) noexcept
{
    const bool dynamic = setup.dynamic;
    const Ballistics ballistics{setup.attack, setup.release};
    switch (band.last.place)
    {
        case 0:
#if TIRU2_SSE2_ENGINE
            if (dynamic && !plain)
            {
                dynamicStereo(band, ballistics, left, right, n);
                break;
            }
#endif
            if (dynamic)
                detectTwo(band, left, right, n, ballistics);
            runCascade(band.sections[0], band.count, left, n);
            runCascade(band.sections[1], band.count, right, n);
            break;
        case 1:
            if (dynamic)
                detectOne(band, left, n, ballistics);
            runCascade(band.sections[0], band.count, left, n);
            break;
        case 2:
            if (dynamic)
                detectOne(band, right, n, ballistics);
            runCascade(band.sections[0], band.count, right, n);
            break;
        case 3:
        case 4:
        {
            float mid[kSliceLength], side[kSliceLength];
            for (int i = 0; i < n; ++i)
            {
                mid[i] = (left[i] + right[i]) * 0.5f;
                side[i] = (left[i] - right[i]) * 0.5f;
            }
            float* x = band.last.place == 3 ? mid : side;
            if (dynamic)
                detectOne(band, x, n, ballistics);
            runCascade(band.sections[0], band.count, x, n);
            for (int i = 0; i < n; ++i)
            {
                left[i] = mid[i] + side[i];
                right[i] = mid[i] - side[i];
            }
            break;
        }
        default:
            break;
    }
}

} // namespace eq
