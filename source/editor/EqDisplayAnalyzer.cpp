// The response display's spectrum analyzer: the newest 4096 samples of the processor's
// rings, windowed and transformed, mapped onto the plot's pixel columns and smoothed.

#include "EqDisplay.h"

#include "PluginProcessor.h"
#include "UiKit.h"

#include <array>
#include <cmath>

namespace
{
constexpr int kFftSize = 4096;
constexpr int kHalf = kFftSize / 2;
constexpr float kFloorDb = -140.0f;
constexpr float kClearedDb = -120.0f;
constexpr float kTiltPerOctave = 4.5f;
constexpr float kFall = 0.18f; // share of the gap a falling level closes per tick
// The analyzer's own level scale: kShownFloorDb at the bottom of the plot, kShownTopDb at the top.
constexpr float kShownFloorDb = -90.0f;
constexpr float kShownTopDb = 6.0f;
// A column that moved less than this since it was painted is left as it is: a quarter of a dB
// is under a pixel at the editor's plot height (96 dB over 344 px).
constexpr float kStillDb = 0.25f;

// Columns first .. last - 1 of a spectrum as a line, or as an area down to the bottom of the plot.
juce::Path spectrumPath(const std::vector<float>& spectrum, size_t first, size_t last,
                        juce::Rectangle<float> plot, bool closed)
{
    juce::Path path;
    last = std::min(last, spectrum.size());
    if (first >= last)
        return path;
    path.preallocateSpace(3 * static_cast<int>(last - first) + 12);
    auto y = [plot](float v)
    {
        return plot.getBottom() -
               juce::jlimit(0.0f, 1.0f, (v - kShownFloorDb) / (kShownTopDb - kShownFloorDb)) *
                   plot.getHeight();
    };
    const float x0 = plot.getX() + static_cast<float>(first);
    if (closed)
    {
        path.startNewSubPath(x0, plot.getBottom());
        path.lineTo(x0, y(spectrum[first]));
    }
    else
    {
        path.startNewSubPath(x0, y(spectrum[first]));
    }
    for (size_t i = first + 1; i < last; ++i)
        path.lineTo(plot.getX() + static_cast<float>(i), y(spectrum[i]));
    if (closed)
    {
        path.lineTo(plot.getX() + static_cast<float>(last - 1), plot.getBottom());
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
    update();
}

bool EqDisplay::tick()
{
    // A freed band cannot stay selected: a preset load or a host may have emptied its slot.
    if (selectedBand >= 0 && bandValue(selectedBand, ids::kUsed) < 0.5f)
        selectBand(-1);
    if (hoverBand >= 0 && bandValue(hoverBand, ids::kUsed) < 0.5f)
        hoverBand = -1;

    const int mode = static_cast<int>(rawValue(ids::analyzer));
    if (mode <= 1 && !preSpectrum.empty())
    {
        const int writePos = processor.analyzerWrite.load(std::memory_order_acquire);
        const auto f = frame();
        const double sampleRate = processor.sampleRate.load();
        if (mode == 0)
            analyse(processor.analyzerPre.data(), writePos, preSpectrum, f, sampleRate);
        analyse(processor.analyzerPost.data(), writePos, postSpectrum, f, sampleRate);
    }

    if (update())
        return true; // all of it, with the newest spectra
    if (shown.analyzer > 1 || preSpectrum.empty())
        return false;

    // One rectangle around the changes: a window clips each drawing operation far more
    // cheaply to one rectangle than to a list of them.
    const auto dirty = spectrumChanges(shownFrame(), shown.analyzer == 0);
    if (!dirty.isEmpty())
        repaint(dirty.getBounds());
    return !dirty.isEmpty();
}

juce::RectangleList<int> EqDisplay::spectrumChanges(const Frame& f, bool withPre)
{
    // The spectra are filled down to the bottom of the plot, so a column whose level moved
    // changes only between its old and its new height. Per stretch of 32 columns in which a
    // level moved by more than kStillDb on screen, the band between the lowest and the
    // highest of the old and new levels (and the neighbours' line segments) is repainted, and
    // those columns count as shown.
    juce::RectangleList<int> dirty;
    const size_t n = postSpectrum.size();
    if (paintedPost.size() != n || paintedPre.size() != n || preSpectrum.size() != n)
    {
        paintedPre = preSpectrum;
        paintedPost = postSpectrum;
        dirty.add(getLocalBounds());
        return dirty;
    }

    auto level = [](float v) { return juce::jlimit(kShownFloorDb, kShownTopDb, v); };
    auto y = [&f](float v)
    { return f.bottom() - static_cast<double>((v - kShownFloorDb) / (kShownTopDb - kShownFloorDb)) * f.h; };
    constexpr size_t kStretch = 32;
    for (size_t c0 = 0; c0 < n; c0 += kStretch)
    {
        const size_t c1 = std::min(n, c0 + kStretch);
        bool moved = false;
        for (size_t k = c0; k < c1 && !moved; ++k)
            moved = std::abs(level(postSpectrum[k]) - level(paintedPost[k])) > kStillDb ||
                    (withPre && std::abs(level(preSpectrum[k]) - level(paintedPre[k])) > kStillDb);
        if (!moved)
            continue;

        double top = f.bottom(), bottom = f.y;
        for (size_t k = c0 > 0 ? c0 - 1 : 0; k < std::min(n, c1 + 1); ++k)
            for (int which = 0; which < (withPre ? 4 : 2); ++which)
            {
                const float v = which == 0   ? postSpectrum[k]
                                : which == 1 ? paintedPost[k]
                                : which == 2 ? preSpectrum[k]
                                             : paintedPre[k];
                const double at = y(level(v));
                top = std::min(top, at);
                bottom = std::max(bottom, at);
            }
        for (size_t k = c0; k < c1; ++k)
        {
            paintedPost[k] = postSpectrum[k];
            paintedPre[k] = preSpectrum[k];
        }
        const auto x0 = static_cast<int>(std::floor(f.x + static_cast<double>(c0))) - 3;
        const auto x1 = static_cast<int>(std::ceil(f.x + static_cast<double>(c1))) + 3;
        const auto y0 = static_cast<int>(std::floor(top)) - 3;
        const auto y1 = static_cast<int>(std::ceil(bottom)) + 3;
        dirty.add(juce::Rectangle<int>(x0, y0, x1 - x0, y1 - y0)
                      .getIntersection(juce::Rectangle<double>(f.x, f.y, f.w, f.h).toNearestIntEdges()));
    }
    return dirty;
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

    // Each column's bin range and tilt depend on the geometry alone: computed once per frame.
    const std::array<double, 4> key{f.x, f.w, f.fmax, sampleRate};
    if (key != columnKey || columnBins.size() != spectrum.size())
    {
        columnKey = key;
        columnBins.resize(spectrum.size());
        const double binsPerHz = kFftSize / sampleRate;
        for (size_t k = 0; k < columnBins.size(); ++k)
        {
            const double column = f.x + static_cast<double>(k);
            const double fLo = f.xToFreq(column - 0.5);
            const double fHi = f.xToFreq(column + 0.5);
            columnBins[k] = {fLo * binsPerHz, fHi * binsPerHz,
                             kTiltPerOctave *
                                 static_cast<float>(std::log2(std::max(0.5 * (fLo + fHi), 1.0) / 1000.0))};
        }
    }

    const float* mags = fftBuffer.data();
    for (size_t k = 0; k < spectrum.size(); ++k)
    {
        const double bLo = columnBins[k].binLo;
        const double bHi = columnBins[k].binHi;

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
        level += columnBins[k].tilt;

        auto& s = spectrum[k];
        s = level > s ? level : s + (level - s) * kFall;
    }
}

void EqDisplay::paintSpectra(juce::Graphics& g, const Frame& f) const
{
    // The spectra as last repainted, not as last analysed: a region painted between a tick
    // and its repaint must match the rest of the screen.
    const int mode = shown.analyzer;
    const auto& post = paintedPost;
    const auto& pre = paintedPre;
    if (mode >= 2 || post.empty() || pre.size() != post.size())
        return;

    const auto plot = juce::Rectangle<double>(f.x, f.y, f.w, f.h).toFloat();
    juce::Graphics::ScopedSaveState saved(g);
    if (!g.reduceClipRegion(plot.toNearestInt()))
        return;

    // Only the columns the painted region reaches, and two more on each side for the lines
    // that run into it: a repaint where the spectra moved builds short paths.
    const auto clip = g.getClipBounds();
    const size_t n = post.size();
    const auto column = [&f](int x) { return static_cast<int>(std::floor(static_cast<double>(x) - f.x)); };
    const auto first = static_cast<size_t>(juce::jlimit(0, static_cast<int>(n), column(clip.getX()) - 2));
    const auto last = static_cast<size_t>(juce::jlimit(0, static_cast<int>(n), column(clip.getRight()) + 3));

    if (mode == 0)
    {
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x0d)));
        g.fillPath(spectrumPath(pre, first, last, plot, true));
    }

    const auto accent = ui::colours::eqAccent;
    g.setGradientFill(juce::ColourGradient(accent.withAlpha(static_cast<juce::uint8>(0x29)), 0.0f,
                                           plot.getY(), accent.withAlpha(static_cast<juce::uint8>(0x05)),
                                           0.0f, plot.getBottom(), false));
    g.fillPath(spectrumPath(post, first, last, plot, true));
    g.setColour(accent.withAlpha(static_cast<juce::uint8>(0x59)));
    g.strokePath(spectrumPath(post, first, last, plot, false), juce::PathStrokeType(1.0f));
}
