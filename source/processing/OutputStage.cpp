#include "OutputStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/CascadeKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define TIRU2_AVX2_SCANS 1
#else
#define TIRU2_AVX2_SCANS 0
#endif

namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr float kMatchMin = 0.063095726f; // -24 dB
constexpr float kMatchMax = 15.848933f;   // +24 dB
} // namespace

float OutputStage::outputGain(float db) noexcept
{
    return db > -100.0f ? std::pow(10.0f, 0.05f * db) : 0.0f;
}

void OutputStage::prepare(double sampleRate, const Settings& current) noexcept
{
    fs = sampleRate;
    mixSmooth.reset(sampleRate, 0.03);
    outSmooth.reset(sampleRate, 0.03);
    compareSmooth.reset(sampleRate, 0.02);
    matchSmooth.reset(sampleRate, 0.3);
    mixSmooth.setCurrentAndTargetValue(current.mixPercent * 0.01f);
    outSmooth.setCurrentAndTargetValue(outputGain(current.outputDb));
    compareSmooth.setCurrentAndTargetValue(current.compare ? 1.0f : 0.0f);
    matchSmooth.setCurrentAndTargetValue(1.0f);
    dryPower = wetPower = 0.0;
    matchCoeff = std::exp(-1.0 / (2.0 * sampleRate));
    decayLength = 0;
    gainDb = 0.0f;
    gainFactor = 1.0f;
    for (auto& s : listen)
        s.s1 = s.s2 = 0.0;
    for (auto& c : charState)
        c = 0.0;
}

void OutputStage::audition(int type, double freq, double q, const float* const dry[2], float* const wet[2],
                           int n) noexcept
{
    double bq = (type == 2 || type == 4 || type == 7) ? 0.7 : q;
    bq = std::min(std::max(bq, 0.3), 12.0);
    const double f = std::min(0.49 * fs, std::max(5.0, freq));
    const auto section = eq::matched(eq::Proto{0.0, 1.0 / bq, 0.0, 1.0, 1.0 / bq, 1.0}, f * kTwoPi / fs);

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& s = listen[ch];
        s.c = section;
        for (int i = 0; i < n; ++i)
        {
            const double x = dry[ch][i];
            const double y = s.c.b0 * x + s.s1;
            s.s1 = s.c.b1 * x - s.c.a1 * y + s.s2;
            s.s2 = s.c.b2 * x - s.c.a2 * y;
            wet[ch][i] = static_cast<float>(y);
        }
    }
}

void OutputStage::character(int mode, float* const wet[2], int n) noexcept
{
    if (mode < 1)
        return;
    const float d = mode == 1 ? 1.15f : 1.9f;
    const float k = mode == 1 ? 0.035f : 0.09f;
    const float invD = 1.0f / d;
    const double c = 1.0 - 50.26548245743669 / fs; // DC blocker around 8 Hz

    for (int ch = 0; ch < 2; ++ch)
    {
        double w1 = charState[ch * 2];
        double y1 = charState[ch * 2 + 1];
        float* x = wet[ch];
        for (int i = 0; i < n; ++i)
        {
            const float w = std::tanh(d * x[i]) * invD + (k * x[i]) * x[i];
            const double y = c * y1 + (static_cast<double>(w) - w1);
            w1 = w;
            y1 = y;
            x[i] = static_cast<float>(y);
        }
        charState[ch * 2] = w1;
        charState[ch * 2 + 1] = y1;
    }
}

// Sum of the squares of both channels in double. The order of the additions is fixed: sample
// i of a channel goes to accumulator i % 8 (the left channel first, then the right one with
// the index starting again at 0), and the eight accumulators are combined pairwise. So the
// result does not depend on the instruction set, and eight independent chains run side by
// side where a single running sum would wait for every addition in turn.
namespace
{
double sumOfSquaresBaseline(const float* const x[2], int n) noexcept
{
#if defined(__SSE2__)
    __m128d acc[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    alignas(16) double lanes[8];
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* p = x[ch];
        int i = 0;
        for (; i + 8 <= n; i += 8)
        {
            const __m128 a = _mm_loadu_ps(p + i);
            const __m128 b = _mm_loadu_ps(p + i + 4);
            const __m128d a0 = _mm_cvtps_pd(a), a1 = _mm_cvtps_pd(_mm_movehl_ps(a, a));
            const __m128d b0 = _mm_cvtps_pd(b), b1 = _mm_cvtps_pd(_mm_movehl_ps(b, b));
            acc[0] = _mm_add_pd(acc[0], _mm_mul_pd(a0, a0));
            acc[1] = _mm_add_pd(acc[1], _mm_mul_pd(a1, a1));
            acc[2] = _mm_add_pd(acc[2], _mm_mul_pd(b0, b0));
            acc[3] = _mm_add_pd(acc[3], _mm_mul_pd(b1, b1));
        }
        for (int k = 0; k < 4; ++k)
            _mm_store_pd(lanes + 2 * k, acc[k]);
        for (; i < n; ++i)
            lanes[i & 7] += static_cast<double>(p[i]) * p[i];
        for (int k = 0; k < 4; ++k)
            acc[k] = _mm_load_pd(lanes + 2 * k);
    }
#else
    double lanes[8] = {};
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            lanes[i & 7] += static_cast<double>(x[ch][i]) * x[ch][i];
#endif
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

std::uint32_t peakBitsBaseline(const float* x, int n) noexcept
{
    std::uint32_t peak = 0;
    int i = 0;
#if defined(__SSE2__)
    // Two running maxima of the magnitudes' bits as signed integers (they are below 2^31).
    const __m128i magnitude = _mm_set1_epi32(0x7fffffff);
    __m128i m0 = _mm_setzero_si128(), m1 = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8)
    {
        const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)), magnitude);
        const __m128i b =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i + 4)), magnitude);
        const __m128i ga = _mm_cmpgt_epi32(a, m0);
        const __m128i gb = _mm_cmpgt_epi32(b, m1);
        m0 = _mm_or_si128(_mm_and_si128(ga, a), _mm_andnot_si128(ga, m0));
        m1 = _mm_or_si128(_mm_and_si128(gb, b), _mm_andnot_si128(gb, m1));
    }
    alignas(16) std::uint32_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), m0);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4), m1);
    for (const auto lane : lanes)
        peak = std::max(peak, lane);
#endif
    for (; i < n; ++i)
    {
        std::uint32_t u;
        std::memcpy(&u, x + i, sizeof u);
        peak = std::max(peak, u & 0x7fffffffu);
    }
    return peak;
}

bool hasSubnormalBaseline(const float* x, int n) noexcept
{
    // A subnormal has a zero exponent and a mantissa that is not.
    std::uint32_t found = 0;
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t u;
        std::memcpy(&u, x + i, sizeof u);
        found |= static_cast<std::uint32_t>((u & 0x7f800000u) == 0 && (u & 0x007fffffu) != 0);
    }
    return found != 0;
}

#if TIRU2_AVX2_SCANS
// The same two scans four doubles (eight integers) at a time, for processors with AVX2 (chosen
// with the band kernels' instruction set). The sum keeps its accumulator order: lanes 0-3 and
// 4-7 of every eight samples are the baseline's eight accumulators, so the result is the same.
__attribute__((target("avx2"))) double sumOfSquaresAvx2(const float* const x[2], int n) noexcept
{
    __m256d acc0 = _mm256_setzero_pd(), acc1 = _mm256_setzero_pd();
    alignas(32) double lanes[8];
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* p = x[ch];
        int i = 0;
        for (; i + 8 <= n; i += 8)
        {
            const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(p + i));
            const __m256d b = _mm256_cvtps_pd(_mm_loadu_ps(p + i + 4));
            acc0 = _mm256_add_pd(acc0, _mm256_mul_pd(a, a));
            acc1 = _mm256_add_pd(acc1, _mm256_mul_pd(b, b));
        }
        _mm256_store_pd(lanes, acc0);
        _mm256_store_pd(lanes + 4, acc1);
        for (; i < n; ++i)
            lanes[i & 7] += static_cast<double>(p[i]) * p[i];
        acc0 = _mm256_load_pd(lanes);
        acc1 = _mm256_load_pd(lanes + 4);
    }
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

__attribute__((target("avx2"))) std::uint32_t peakBitsAvx2(const float* x, int n) noexcept
{
    const __m256i magnitude = _mm256_set1_epi32(0x7fffffff);
    __m256i m0 = _mm256_setzero_si256(), m1 = _mm256_setzero_si256();
    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i + 8));
        m0 = _mm256_max_epi32(m0, _mm256_and_si256(a, magnitude));
        m1 = _mm256_max_epi32(m1, _mm256_and_si256(b, magnitude));
    }
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_max_epi32(m0, m1));
    std::uint32_t peak = 0;
    for (const auto lane : lanes)
        peak = std::max(peak, lane);
    for (; i < n; ++i)
    {
        std::uint32_t u;
        std::memcpy(&u, x + i, sizeof u);
        peak = std::max(peak, u & 0x7fffffffu);
    }
    return peak;
}

// Magnitude bits minus one, as unsigned, are below 0x7fffff exactly for the subnormals (a zero
// wraps around to the largest value).
__attribute__((target("avx2"))) bool hasSubnormalAvx2(const float* x, int n) noexcept
{
    const __m256i magnitude = _mm256_set1_epi32(0x7fffffff);
    const __m256i one = _mm256_set1_epi32(1);
    __m256i low = _mm256_set1_epi32(-1);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256i u =
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i)), magnitude);
        low = _mm256_min_epu32(low, _mm256_sub_epi32(u, one));
    }
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), low);
    for (const auto lane : lanes)
        if (lane < 0x7fffffu)
            return true;
    return hasSubnormalBaseline(x + i, n - i);
}

bool useAvx2() noexcept
{
    return eq::activeKernelIsa() == eq::KernelIsa::avx2;
}
#endif
} // namespace

double OutputStage::sumOfSquares(const float* const x[2], int n) noexcept
{
#if TIRU2_AVX2_SCANS
    if (useAvx2())
        return sumOfSquaresAvx2(x, n);
#endif
    return sumOfSquaresBaseline(x, n);
}

bool OutputStage::hasSubnormal(const float* x, int n) noexcept
{
#if TIRU2_AVX2_SCANS
    if (useAvx2())
        return hasSubnormalAvx2(x, n);
#endif
    return hasSubnormalBaseline(x, n);
}

std::uint32_t OutputStage::peakBits(const float* x, int n) noexcept
{
#if TIRU2_AVX2_SCANS
    if (useAvx2())
        return peakBitsAvx2(x, n);
#endif
    return peakBitsBaseline(x, n);
}

float OutputStage::fromBits(std::uint32_t bits) noexcept
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

int OutputStage::tapMono(std::atomic<float>* pre, std::atomic<float>* post, int mask, int p,
                         const float* const dry[2], const float* const wet[2], int n, bool wetIsDry) noexcept
{
    // The sums run vectorised into a small buffer; only the stores into the rings go one by one.
    constexpr int kChunk = 64;
    float a[kChunk], b[kChunk];
    const bool sumDry = pre != nullptr || wetIsDry;
    for (int start = 0; start < n; start += kChunk)
    {
        const int len = std::min(kChunk, n - start);
        if (sumDry)
        {
            const float *d0 = dry[0] + start, *d1 = dry[1] + start;
            for (int i = 0; i < len; ++i)
                a[i] = (d0[i] + d1[i]) * 0.5f;
        }
        if (!wetIsDry)
        {
            const float *w0 = wet[0] + start, *w1 = wet[1] + start;
            for (int i = 0; i < len; ++i)
                b[i] = (w0[i] + w1[i]) * 0.5f;
        }
        const float* postSamples = wetIsDry ? a : b;
        for (int i = 0; i < len;)
        {
            const int run = std::min(len - i, mask + 1 - p);
            std::atomic<float>* toPost = post + p;
            if (pre != nullptr)
            {
                std::atomic<float>* to = pre + p;
                for (int k = 0; k < run; ++k)
                {
                    to[k].store(a[i + k], std::memory_order_relaxed);
                    toPost[k].store(postSamples[i + k], std::memory_order_relaxed);
                }
            }
            else
            {
                for (int k = 0; k < run; ++k)
                    toPost[k].store(postSamples[i + k], std::memory_order_relaxed);
            }
            i += run;
            p = (p + run) & mask;
        }
    }
    return p;
}

float OutputStage::finish(const Settings& s, const float* const dry[2], float* const wet[2], int n,
                          bool wetIsDry) noexcept
{
    // Mix. Once the smoother has arrived it hands out its target for every further sample, so
    // the rest of the block runs with a constant proportion (the same arithmetic, vectorised).
    // At rest at full wet that is w * 1 + d * 0, which differs from w at most in the sign of a
    // zero (or a subnormal flushed) and so leaves every square alone: it is done once, after
    // the sums, and stands for the final pass too when that one is at unity.
    mixSmooth.setTargetValue(s.mixPercent * 0.01f);
    const bool mixAtFull = !mixSmooth.isSmoothing() && mixSmooth.getCurrentValue() == 1.0f;
    int i = 0;
    if (!mixAtFull)
    {
        for (; i < n && mixSmooth.isSmoothing(); ++i)
        {
            const float m = mixSmooth.getNextValue();
            for (int ch = 0; ch < 2; ++ch)
                wet[ch][i] = wet[ch][i] * m + dry[ch][i] * (1.0f - m);
        }
        if (i < n)
            mixConstant(dry, wet, i, n);
        wetIsDry = false;
    }

    // Gain match, measured after the mix. Quiet passages freeze both averages.
    const double meanDry = sumOfSquares(dry, n) / (2.0 * n);
    const double meanWet = wetIsDry ? meanDry : sumOfSquares(wet, n) / (2.0 * n);
    // (A block past the float range would leave the averages infinite for good: skipped.)
    if (meanDry > 1e-7 && std::isfinite(meanDry) && std::isfinite(meanWet))
    {
        // Hosts mostly keep their block length, and the output gain sits still: both powers
        // are taken again only when their argument changes.
        if (n != decayLength)
        {
            decay = std::pow(matchCoeff, n);
            decayLength = n;
        }
        const double a = decay;
        dryPower = a * (dryPower - meanDry) + meanDry;
        wetPower = a * (wetPower - meanWet) + meanWet;
    }
    float g = 1.0f;
    if (s.gainMatch && dryPower > 1e-7 && wetPower > 1e-9)
        g = std::clamp(static_cast<float>(std::sqrt(dryPower / wetPower)), kMatchMin, kMatchMax);
    matchSmooth.setTargetValue(g);

    compareSmooth.setTargetValue(s.compare ? 1.0f : 0.0f);
    if (!(s.outputDb == gainDb))
    {
        gainDb = s.outputDb;
        gainFactor = outputGain(gainDb);
    }
    outSmooth.setTargetValue(gainFactor);

    // Every factor at rest at unity: ((w * 1) * 1 + d * 0) * 1 is w + d * 0 again.
    const bool finalAtUnity = !matchSmooth.isSmoothing() && matchSmooth.getCurrentValue() == 1.0f &&
                              !compareSmooth.isSmoothing() && compareSmooth.getCurrentValue() == 0.0f &&
                              !outSmooth.isSmoothing() && outSmooth.getCurrentValue() == 1.0f;
    // With wet still dry, w * 1 + d * 0 is w itself unless w is subnormal (which the audio
    // thread's flush-to-zero mode turns into a zero): only then is there anything to do.
    if (mixAtFull && !(wetIsDry && !hasSubnormal(dry[0], n) && !hasSubnormal(dry[1], n)))
        mixConstant(dry, wet, 0, n);
    if (!(mixAtFull && finalAtUnity))
        finalMix(dry, wet, n);
    dryPassedOn = wetIsDry && mixAtFull && finalAtUnity;

    if (!s.gainMatch)
        return 0.0f;
    const float current = matchSmooth.getCurrentValue();
    return current > 0.0f ? std::max(20.0f * std::log10(current), -100.0f) : -100.0f;
}

// The mix at a constant proportion from sample `from` on (the smoother's target).
void OutputStage::mixConstant(const float* const dry[2], float* const wet[2], int from, int n) noexcept
{
    const float m = mixSmooth.getNextValue();
    const float dm = 1.0f - m;
    for (int ch = 0; ch < 2; ++ch)
    {
        float* w = wet[ch];
        const float* d = dry[ch];
        for (int j = from; j < n; ++j)
            w[j] = w[j] * m + d[j] * dm;
    }
}

// Final mix: per sample while any smoother ramps, then with the three constant factors.
void OutputStage::finalMix(const float* const dry[2], float* const wet[2], int n) noexcept
{
    int i = 0;
    for (; i < n && (matchSmooth.isSmoothing() || compareSmooth.isSmoothing() || outSmooth.isSmoothing());
         ++i)
    {
        const float gm = matchSmooth.getNextValue();
        const float u = compareSmooth.getNextValue();
        const float h = outSmooth.getNextValue();
        for (int ch = 0; ch < 2; ++ch)
            wet[ch][i] = ((wet[ch][i] * (1.0f - u)) * gm + dry[ch][i] * u) * h;
    }
    if (i < n)
    {
        const float gm = matchSmooth.getNextValue();
        const float u = compareSmooth.getNextValue();
        const float h = outSmooth.getNextValue();
        const float du = 1.0f - u;
        for (int ch = 0; ch < 2; ++ch)
        {
            float* w = wet[ch];
            const float* d = dry[ch];
            for (int j = i; j < n; ++j)
                w[j] = ((w[j] * du) * gm + d[j] * u) * h;
        }
    }
}
