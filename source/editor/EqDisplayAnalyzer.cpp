// The response display's spectrum analyzer: the newest 4096 samples of the processor's
// rings, windowed and transformed, mapped onto the plot's pixel columns and smoothed.

#include "EqDisplay.h"

#include "PluginProcessor.h"
#include "UiKit.h"

#include <cmath>

namespace
{
constexpr int kFftSize = 4096;
constexpr int kHalf = kFftSize / 2;
constexpr float kFloorDb = -140.0f;
constexpr float kClearedDb = -120.0f;
constexpr float kTiltPerOctave = 4.5f;
constexpr float kFall = 0.18f; // share of the gap a falling level closes per tick

// The analyzer's own level scale: -90 dB at the bottom of the plot, +6 dB at the top.
juce::Path spectrumPath(const std::vector<float>& spectrum, juce::Rectangle<float> plot, bool closed)
{
    juce::Path path;
    if (spectrum.empty())
        return path;
    path.preallocateSpace(3 * static_cast<int>(spectrum.size()) + 12);
    auto y = [plot](float v)
    { return plot.getBottom() - juce::jlimit(0.0f, 1.0f, (v + 90.0f) / 96.0f) * plot.getHeight(); };
    if (closed)
    {
        path.startNewSubPath(plot.getX(), plot.getBottom());
        path.lineTo(plot.getX(), y(spectrum[0]));
    }
    else
    {
        path.startNewSubPath(plot.getX(), y(spectrum[0]));
    }
    for (size_t i = 1; i < spectrum.size(); ++i)
        path.lineTo(plot.getX() + static_cast<float>(i), y(spectrum[i]));
    if (closed)
    {
        path.lineTo(plot.getX() + static_cast<float>(spectrum.size() - 1), plot.getBottom());
        path.closeSubPath();
    }
    return path;
}
} // namespace

void EqDisplay::resized()
{
    const auto columns = static_cast<int>(plotArea().getWidth());
    preSpectrum.assign(static_cast<size_t>(columns + 2), kClearedDb);
    postSpectrum = preSpectrum;
}

void EqDisplay::tick()
{
    const int mode = static_cast<int>(rawValue(ids::analyzer));
    if (mode > 1 || preSpectrum.empty())
        return;

    const int writePos = processor.analyzerWrite.load(std::memory_order_acquire);
    const auto f = frame();
    const double sampleRate = processor.sampleRate.load();
    if (mode == 0)
        analyse(processor.analyzerPre.data(), writePos, preSpectrum, f, sampleRate);
    analyse(processor.analyzerPost.data(), writePos, postSpectrum, f, sampleRate);
}

void EqDisplay::analyse(const std::atomic<float>* ring, int writePos, std::vector<float>& spectrum,
                        const Frame& f, double sampleRate)
{
    constexpr int mask = EqProcessor::kAnalyzerSize - 1;
    for (int i = 0; i < kFftSize; ++i)
        fftBuffer[(size_t)i] =
            ring[(writePos - kFftSize + i) & mask].load(std::memory_order_relaxed) * window[(size_t)i];
    std::fill(fftBuffer.begin() + kFftSize, fftBuffer.end(), 0.0f);

    fft.performFrequencyOnlyForwardTransform(fftBuffer.data(), true);

    const double binsPerHz = kFftSize / sampleRate;
    const float* mags = fftBuffer.data();
    for (size_t k = 0; k < spectrum.size(); ++k)
    {
        const double column = f.x + static_cast<double>(k);
        const double fLo = f.xToFreq(column - 0.5);
        const double fHi = f.xToFreq(column + 0.5);
        const double bLo = fLo * binsPerHz;
        const double bHi = fHi * binsPerHz;

        double m = 0.0;
        if (bHi - bLo < 1.0)
        {
            const double c = 0.5 * (bLo + bHi);
            const int i = juce::jlimit(0, kHalf - 1, static_cast<int>(std::floor(c)));
            const double t = c - i;
            m = (1.0 - t) * mags[i] + t * mags[i + 1];
        }
        else
        {
            const int lo = juce::jlimit(0, kHalf, static_cast<int>(std::floor(bLo)));
            int hi = std::max(0, static_cast<int>(std::ceil(bHi)));
            if (hi >= lo)
            {
                hi = std::min(hi, kHalf);
                for (int i = lo; i <= hi; ++i)
                    m = std::max(m, static_cast<double>(mags[i]));
            }
        }
        m *= 4.0 / kFftSize;

        float level = m > 0.0 ? std::max(kFloorDb, static_cast<float>(20.0 * std::log10(m))) : kFloorDb;
        level += kTiltPerOctave * static_cast<float>(std::log2(std::max(0.5 * (fLo + fHi), 1.0) / 1000.0));

        auto& s = spectrum[k];
        s = level > s ? level : s + (level - s) * kFall;
    }
}

void EqDisplay::paintSpectra(juce::Graphics& g, const Frame& f) const
{
    const int mode = static_cast<int>(rawValue(ids::analyzer));
    if (mode >= 2 || postSpectrum.empty())
        return;

    const auto plot = juce::Rectangle<double>(f.x, f.y, f.w, f.h).toFloat();
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(plot.toNearestInt());

    if (mode == 0)
    {
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x0d)));
        g.fillPath(spectrumPath(preSpectrum, plot, true));
    }

    const auto accent = ui::colours::eqAccent;
    g.setGradientFill(juce::ColourGradient(accent.withAlpha(static_cast<juce::uint8>(0x29)), 0.0f,
                                           plot.getY(), accent.withAlpha(static_cast<juce::uint8>(0x05)),
                                           0.0f, plot.getBottom(), false));
    g.fillPath(spectrumPath(postSpectrum, plot, true));
    g.setColour(accent.withAlpha(static_cast<juce::uint8>(0x59)));
    g.strokePath(spectrumPath(postSpectrum, plot, false), juce::PathStrokeType(1.0f));
}
