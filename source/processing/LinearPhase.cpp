#include "LinearPhase.h"

#include "dsp/FilterDesign.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace linear_phase
{
int firLength(double sampleRate) noexcept
{
    if (sampleRate <= 50000.0)
        return 8192;
    if (sampleRate <= 100000.0)
        return 16384;
    return 32768;
}

Magnitudes magnitudes(const eq::BandParams* bands, int numBands, double scale, double sampleRate, int n)
{
    const int bins = n / 2 + 1;
    Magnitudes mags;
    for (auto& m : mags)
        m.assign(static_cast<size_t>(bins), 1.0);

    constexpr double kPi = 3.141592653589793;
    constexpr double kMaxOmega = 3.141278494324434; // 0.9999 pi: keeps the last bin off Nyquist

    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = bands[b];
        if (!band.used || !band.on)
            continue;
        eq::Section sections[eq::kMaxSections];
        const double gain = eq::isGainShape(band.type) ? band.gain * scale : 0.0;
        const int count = eq::design(band.type, band.freq, gain, band.q, band.slope, sampleRate, sections);
        if (count < 1)
            continue;

        std::vector<double>* targets[2] = {nullptr, nullptr};
        switch (band.place)
        {
            case 0:
                targets[0] = &mags[0];
                targets[1] = &mags[1];
                break;
            case 1:
                targets[0] = &mags[0];
                break;
            case 2:
                targets[0] = &mags[1];
                break;
            case 3:
                targets[0] = &mags[2];
                break;
            case 4:
                targets[0] = &mags[3];
                break;
            default:
                continue;
        }

        for (int k = 0; k < bins; ++k)
        {
            const double w = std::min(kPi * k / (n / 2), kMaxOmega);
            const double h = std::sqrt(eq::powerResponse(sections, count, w));
            for (auto* t : targets)
                if (t != nullptr)
                    (*t)[static_cast<size_t>(k)] *= h;
        }
    }
    return mags;
}

bool midSideIsIdentity(const Magnitudes& mags) noexcept
{
    for (size_t path = 2; path < 4; ++path)
        for (double v : mags[path])
            if (v != 1.0)
                return false;
    return true;
}

void impulseResponses(const Magnitudes& mags, int n, juce::AudioBuffer<float>& lr,
                      juce::AudioBuffer<float>& ms)
{
    const int order = juce::roundToInt(std::log2(static_cast<double>(n)));
    juce::dsp::FFT fft(order);
    lr.setSize(2, n);
    ms.setSize(2, n);

    std::vector<float> work(static_cast<size_t>(2 * n));
    juce::AudioBuffer<float>* dest[4] = {&lr, &lr, &ms, &ms};
    constexpr double kTwoPi = 6.283185307179586;

    for (int path = 0; path < 4; ++path)
    {
        std::fill(work.begin(), work.end(), 0.0f);
        const auto& m = mags[static_cast<size_t>(path)];
        // Zero-phase spectrum delayed by N/2 samples: every odd bin changes sign.
        for (int k = 0; k <= n / 2; ++k)
        {
            const float v = static_cast<float>(m[static_cast<size_t>(k)]);
            work[static_cast<size_t>(2 * k)] = (k & 1) != 0 ? -v : v;
        }
        fft.performRealOnlyInverseTransform(work.data());

        float* out = dest[path]->getWritePointer(path & 1);
        for (int i = 0; i < n; ++i)
        {
            const double x = kTwoPi * i / n;
            const double window = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x);
            out[i] = static_cast<float>(work[static_cast<size_t>(i)] * window);
        }
    }
}
} // namespace linear_phase
