#pragma once

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace processing_helpers
{
constexpr double kPi = 3.141592653589793;

inline void setPlain(EqProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.apvts.getParameter(id);
    ASSERT_NE(param, nullptr) << id;
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

// A stereo signal as two channel vectors.
struct Stereo
{
    std::vector<float> l, r;
    explicit Stereo(size_t n = 0)
        : l(n, 0.0f)
        , r(n, 0.0f)
    {
    }
    size_t size() const { return l.size(); }
};

inline Stereo sine(double freq, double rate, size_t n, double amp)
{
    Stereo s(n);
    for (size_t i = 0; i < n; ++i)
        s.l[i] = s.r[i] = (float)(amp * std::sin(2.0 * kPi * freq * (double)i / rate));
    return s;
}

inline Stereo noise(size_t n, float amp, int seed)
{
    juce::Random rng(seed);
    Stereo s(n);
    for (size_t i = 0; i < n; ++i)
    {
        s.l[i] = amp * (rng.nextFloat() * 2.0f - 1.0f);
        s.r[i] = amp * (rng.nextFloat() * 2.0f - 1.0f);
    }
    return s;
}

// Processes the signal in place, in host blocks.
inline void run(EqProcessor& p, Stereo& s, int block = 512)
{
    juce::MidiBuffer midi;
    for (size_t start = 0; start < s.size(); start += (size_t)block)
    {
        const int n = (int)std::min<size_t>((size_t)block, s.size() - start);
        float* chans[] = {s.l.data() + start, s.r.data() + start};
        juce::AudioBuffer<float> buf(chans, 2, n);
        p.processBlock(buf, midi);
    }
}

// Starting in linear-phase mode, prepareToPlay builds the responses and puts them to use at
// once: the first block is already processed with them.
inline void expectLinearPhaseReady(EqProcessor& p)
{
    EXPECT_GE(p.getLinearPhaseBuilds(), 1);
    EXPECT_EQ(p.getLatencySamples(), p.getFirLength());
}

inline float maxAbsDiff(const std::vector<float>& a, const std::vector<float>& b, size_t from = 0)
{
    float d = 0.0f;
    for (size_t i = from; i < a.size(); ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}
} // namespace processing_helpers
