#include "OutputStage.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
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
double OutputStage::sumOfSquares(const float* const x[2], int n) noexcept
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

float OutputStage::finish(const Settings& s, const float* const dry[2], float* const wet[2], int n) noexcept
{
    // Mix. Once the smoother has arrived it hands out its target for every further sample, so
    // the rest of the block runs with a constant proportion (the same arithmetic, vectorised).
    mixSmooth.setTargetValue(s.mixPercent * 0.01f);
    int i = 0;
    for (; i < n && mixSmooth.isSmoothing(); ++i)
    {
        const float m = mixSmooth.getNextValue();
        for (int ch = 0; ch < 2; ++ch)
            wet[ch][i] = wet[ch][i] * m + dry[ch][i] * (1.0f - m);
    }
    if (i < n)
    {
        const float m = mixSmooth.getNextValue();
        const float dm = 1.0f - m;
        for (int ch = 0; ch < 2; ++ch)
        {
            float* w = wet[ch];
            const float* d = dry[ch];
            for (int j = i; j < n; ++j)
                w[j] = w[j] * m + d[j] * dm;
        }
    }

    // Gain match, measured after the mix. Quiet passages freeze both averages.
    const double meanDry = sumOfSquares(dry, n) / (2.0 * n);
    const double meanWet = sumOfSquares(wet, n) / (2.0 * n);
    // (A block past the float range would leave the averages infinite for good: skipped.)
    if (meanDry > 1e-7 && std::isfinite(meanDry) && std::isfinite(meanWet))
    {
        const double a = std::pow(matchCoeff, n);
        dryPower = a * (dryPower - meanDry) + meanDry;
        wetPower = a * (wetPower - meanWet) + meanWet;
    }
    float g = 1.0f;
    if (s.gainMatch && dryPower > 1e-7 && wetPower > 1e-9)
        g = juce::jlimit(kMatchMin, kMatchMax, static_cast<float>(std::sqrt(dryPower / wetPower)));
    matchSmooth.setTargetValue(g);

    compareSmooth.setTargetValue(s.compare ? 1.0f : 0.0f);
    outSmooth.setTargetValue(outputGain(s.outputDb));

    // Final mix: per sample while any smoother ramps, then with the three constant factors.
    i = 0;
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

    if (!s.gainMatch)
        return 0.0f;
    const float current = matchSmooth.getCurrentValue();
    return current > 0.0f ? std::max(20.0f * std::log10(current), -100.0f) : -100.0f;
}
