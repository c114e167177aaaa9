#include "OutputStage.h"

#include <cmath>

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

float OutputStage::finish(const Settings& s, const float* const dry[2], float* const wet[2], int n) noexcept
{
    // Mix
    mixSmooth.setTargetValue(s.mixPercent * 0.01f);
    for (int i = 0; i < n; ++i)
    {
        const float m = mixSmooth.getNextValue();
        for (int ch = 0; ch < 2; ++ch)
            wet[ch][i] = wet[ch][i] * m + dry[ch][i] * (1.0f - m);
    }

    // Gain match, measured after the mix. Quiet passages freeze both averages.
    double sd = 0.0, sw = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
        {
            sd += static_cast<double>(dry[ch][i]) * dry[ch][i];
            sw += static_cast<double>(wet[ch][i]) * wet[ch][i];
        }
    const double meanDry = sd / (2.0 * n);
    const double meanWet = sw / (2.0 * n);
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
