// The response display's spectrum analyzer: the newest 4096 samples of the processor's
// rings, windowed and transformed, mapped onto the plot's pixel columns and smoothed; and the
// spectra image, the underlay with the spectra and the layer drawn in, whose pixel columns are
// redrawn where the spectra moved (SpectrumRaster).

#include "EqDisplay.h"

#include "PluginProcessor.h"
#include "SpectrumRaster.h"
#include "UiKit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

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
// What one more rectangle to repaint costs the window, in pixels repainted: measured with pink
// noise, the cost stays flat from about 1,000 to 8,000 (10 to 15 rectangles a frame instead
// of 40 at fixed stretches of 32 columns, at 50,000 pixels instead of 37,000).
constexpr long long kRepaintBoxCost = 2000;

// Where a level is drawn, in the plot's unscaled coordinates.
double levelY(float v, double bottom, double height)
{
    const float shown =
        (juce::jlimit(kShownFloorDb, kShownTopDb, v) - kShownFloorDb) / (kShownTopDb - kShownFloorDb);
    return bottom - static_cast<double>(shown) * height;
}

// The spectra's look: a faint white pre fill, the post fill in the accent fading towards the
// bottom of the plot, and a thin accent line along the post spectrum.
spectrum::Style spectrumStyle(float scale)
{
    const auto accent = ui::colours::eqAccent;
    const spectrum::Colour a{static_cast<float>(accent.getRed()), static_cast<float>(accent.getGreen()),
                             static_cast<float>(accent.getBlue())};
    spectrum::Style style;
    style.preAlpha = 0x0d / 255.0f;
    style.post = a;
    style.postAlphaTop = 0x29 / 255.0f;
    style.postAlphaBottom = 0x05 / 255.0f;
    style.line = a;
    style.lineAlpha = 0x59 / 255.0f;
    style.lineWidth = scale;
    return style;
}

spectrum::Pixels pixelsOf(const juce::Image::BitmapData& data)
{
    spectrum::Pixels p;
    p.data = data.data;
    p.width = data.width;
    p.height = data.height;
    p.lineStride = data.lineStride;
    p.pixelStride = data.pixelStride;
    if (data.pixelFormat == juce::Image::ARGB)
    {
        p.r = juce::PixelARGB::indexR;
        p.g = juce::PixelARGB::indexG;
        p.b = juce::PixelARGB::indexB;
        p.a = juce::PixelARGB::indexA;
    }
    else
    {
        p.r = juce::PixelRGB::indexR;
        p.g = juce::PixelRGB::indexG;
        p.b = juce::PixelRGB::indexB;
        p.a = -1;
    }
    return p;
}

// The plot in an image's pixels at the given scale: where the spectra are drawn.
spectrum::Plot pixelPlot(juce::Rectangle<int> plot, float scale)
{
    auto at = [scale](int v) { return juce::roundToInt(static_cast<float>(v) * scale); };
    return {at(plot.getX()), at(plot.getY()), at(plot.getRight()), at(plot.getBottom())};
}

// The device-pixel heights of a spectrum's levels, drawn at the given scale.
void levelHeights(const std::vector<float>& levels, std::vector<float>& heights, double bottom, double height,
                  float scale)
{
    heights.resize(levels.size());
    for (size_t k = 0; k < levels.size(); ++k)
        heights[k] = static_cast<float>(levelY(levels[k], bottom, height) * static_cast<double>(scale));
}

// A spectrum's segment across device pixel column x, from its levels' heights: one level per
// unscaled column from plotX on.
spectrum::Segment segmentAt(const std::vector<float>& heights, int x, float scale, double plotX)
{
    if (scale == 1.0f && plotX == std::floor(plotX))
    {
        // One pixel column per level: the segment runs from this level to the next.
        const auto i = static_cast<size_t>(
            juce::jlimit(0, static_cast<int>(heights.size()) - 2, x - static_cast<int>(plotX)));
        return {heights[i], heights[i + 1]};
    }
    const double last = static_cast<double>(heights.size()) - 1.0;
    auto at = [&](double column)
    {
        const double u = juce::jlimit(0.0, last, column);
        const auto i = static_cast<size_t>(std::min(std::floor(u), std::max(0.0, last - 1.0)));
        const auto t = static_cast<float>(u - static_cast<double>(i));
        const float y0 = heights[i];
        return t == 0.0f ? y0 : y0 + (heights[i + 1] - y0) * t;
    };
    const double left = static_cast<double>(x) / static_cast<double>(scale) - plotX;
    return {at(left), at(left + 1.0 / static_cast<double>(scale))};
}
} // namespace

void EqDisplay::resized()
{
    const auto plotColumns = static_cast<int>(plotArea().getWidth());
    preSpectrum.assign(static_cast<size_t>(plotColumns + 2), kClearedDb);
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

    const int mode = static_cast<int>(analyzerRaw->load());
    if (mode <= 1 && !preSpectrum.empty())
    {
        const int writePos = processor.analyzerWrite.load(std::memory_order_acquire);
        const auto f = frame();
        const double sampleRate = processor.sampleRate.load();
        transform(writePos, mode == 0);
        if (mode == 0)
            analyse(preMagnitudes, preSpectrum, f, sampleRate);
        analyse(postMagnitudes, postSpectrum, f, sampleRate);
    }

    spectraDirty.clear();
    if (update())
        return true; // all of it, with the newest spectra
    if (shown.analyzer > 1 || preSpectrum.empty())
        return false;

    // Only where the spectra moved, column by column.
    spectraDirty = spectrumChanges(shownFrame(), shown.analyzer == 0);
    const auto& dirty = spectraDirty;
    for (const auto& area : dirty)
        repaint(area);
    return !dirty.isEmpty();
}

juce::RectangleList<int> EqDisplay::spectrumChanges(const Frame& f, bool withPre)
{
    // A level that moved by less than kStillDb since it was painted is left as it is: a
    // quarter of a dB is under a pixel at the editor's plot height. The others are taken as
    // painted, the pixel columns their segments cross are redrawn into the spectra image (only
    // the rows where a layer's coverage changed), and what changed in each stretch of 8 columns
    // is repainted through the few rectangles that cost the window least.
    juce::RectangleList<int> dirty;
    const size_t n = postSpectrum.size();
    // The rows each column covered partly, kept from its last drawing, are what its redraw
    // starts from: they must belong to this plot.
    const auto plot = pixelPlot(juce::Rectangle<double>(f.x, f.y, f.w, f.h).toNearestInt(), spectraKey.scale);
    if (spectraMode != shown.analyzer || !spectraImage.isValid() || paintedPost.size() != n ||
        paintedPre.size() != n || preSpectrum.size() != n || n < 2 || columnSpansPlot != plot ||
        columnSpans.size() != static_cast<size_t>(std::max(0, plot.x1 - plot.x0)))
    {
        paintedPre = preSpectrum;
        paintedPost = postSpectrum;
        spectraMode = -1;
        dirty.add(getLocalBounds());
        return dirty;
    }

    auto level = [](float v) { return juce::jlimit(kShownFloorDb, kShownTopDb, v); };
    auto moved = [&](size_t k)
    {
        return std::abs(level(postSpectrum[k]) - level(paintedPost[k])) > kStillDb ||
               (withPre && std::abs(level(preSpectrum[k]) - level(paintedPre[k])) > kStillDb);
    };

    // A level belongs to the segments on both sides of it: first every level is checked, then
    // the segments next to a moved one are redrawn.
    movedLevels.resize(n);
    for (size_t k = 0; k < n; ++k)
    {
        movedLevels[k] = moved(k) ? 1 : 0;
        if (movedLevels[k] != 0)
        {
            paintedPost[k] = postSpectrum[k];
            paintedPre[k] = preSpectrum[k];
        }
    }

    levelHeights(paintedPre, preHeights, f.bottom(), f.h, spectraKey.scale);
    levelHeights(paintedPost, postHeights, f.bottom(), f.h, spectraKey.scale);

    constexpr size_t kStretch = 8;
    const size_t segments = n - 1; // segment c runs from level c to level c + 1
    changedStretches.clear();
    for (size_t c0 = 0; c0 < segments; c0 += kStretch)
    {
        const size_t c1 = std::min(segments, c0 + kStretch);
        if (std::find(movedLevels.begin() + static_cast<std::ptrdiff_t>(c0),
                      movedLevels.begin() + static_cast<std::ptrdiff_t>(c1 + 1),
                      1) == movedLevels.begin() + static_cast<std::ptrdiff_t>(c1 + 1))
            continue;
        collectSpectraColumns(f, static_cast<int>(c0), static_cast<int>(c1), &changedStretches);
    }
    for (const auto& box : repaintCover.of(changedStretches, kRepaintBoxCost))
        dirty.add(juce::Rectangle<int>(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0));
    drawSpectraColumns(f, true);
    return dirty;
}

void EqDisplay::collectSpectraColumns(const Frame& f, int firstColumn, int lastColumn,
                                      std::vector<repaint::Stretch>* changed)
{
    // Device pixel columns of the segments firstColumn .. lastColumn - 1, from the heights of the
    // painted levels. With `changed`, only the rows where a layer's coverage differs from the
    // levels before this tick are to be redrawn, and the stretch's unscaled columns with the
    // rows around them (the pre fill's and the post's, one part where they meet) are added to
    // it; without, the whole image is being drawn anew from the underlay and every column down
    // to the bottom.
    const float scale = spectraKey.scale;
    const auto plot = pixelPlot(juce::Rectangle<double>(f.x, f.y, f.w, f.h).toNearestInt(), scale);
    const bool withPre = spectraMode == 0;
    const auto style = spectrumStyle(scale);
    const auto x0 =
        std::max(plot.x0, static_cast<int>(std::floor((f.x + firstColumn) * static_cast<double>(scale))));
    const auto x1 =
        std::min(plot.x1, static_cast<int>(std::ceil((f.x + lastColumn) * static_cast<double>(scale))));
    auto clampRows = [&plot](spectrum::Rows r) -> spectrum::Rows {
        return {std::max(r.first, plot.y0), std::min(r.last, plot.y1)};
    };
    auto hull = [](spectrum::Rows a, spectrum::Rows b) -> spectrum::Rows
    {
        if (a.empty())
            return b;
        if (b.empty())
            return a;
        return {std::min(a.first, b.first), std::max(a.last, b.last)};
    };
    // Each column's partly covered rows as last drawn, kept from the drawing before (a redraw
    // only follows a whole drawing of the same plot). At a fractional scale the stretches on
    // either side of a column both redraw it; the first one redraws it from its old rows, and
    // the second finds them already updated, which can only redraw fewer of the same rows again.
    if (changed == nullptr)
    {
        columnSpans.assign(static_cast<size_t>(std::max(0, plot.x1 - plot.x0)), {});
        columnSpansPlot = plot;
    }
    spectrum::Rows preBand{plot.y1, plot.y0}, postBand{plot.y1, plot.y0};
    for (int x = x0; x < x1; ++x)
    {
        const auto pre = segmentAt(preHeights, x, scale, f.x);
        const auto post = segmentAt(postHeights, x, scale, f.x);
        const auto now = spectrum::partlyCovered(pre, post, withPre, style);
        auto& kept = columnSpans[static_cast<size_t>(x - plot.x0)];
        const auto was = kept;
        kept = now;
        if (changed == nullptr)
        {
            const int top = now.pre.empty() ? now.post.first : std::min(now.pre.first, now.post.first);
            if (const auto rows = clampRows({top, plot.y1}); !rows.empty())
                redrawn.push_back({x, rows, pre, post});
            continue;
        }
        auto preRows = clampRows(hull(now.pre, was.pre));
        auto postRows = clampRows(hull(now.post, was.post));
        if (!preRows.empty() && !postRows.empty() && preRows.first <= postRows.last &&
            postRows.first <= preRows.last)
        {
            postRows = hull(preRows, postRows); // they meet: one run
            preRows = {};
        }
        for (const auto& rows : {preRows, postRows})
            if (!rows.empty())
                redrawn.push_back({x, rows, pre, post});
        if (!preRows.empty())
            preBand = {std::min(preBand.first, preRows.first), std::max(preBand.last, preRows.last)};
        if (!postRows.empty())
            postBand = {std::min(postBand.first, postRows.first), std::max(postBand.last, postRows.last)};
    }
    if (changed == nullptr)
        return;

    auto unscaled = [scale](int v, bool up)
    {
        const float u = static_cast<float>(v) / scale;
        return static_cast<int>(up ? std::ceil(u) : std::floor(u));
    };
    const int left = unscaled(x0, false), right = unscaled(x1, true);
    auto area = [&](spectrum::Rows rows) -> repaint::Box
    {
        if (rows.empty())
            return {};
        return {left, unscaled(rows.first, false), right, unscaled(rows.last, true)};
    };
    changed->push_back({left, right, area(preBand), area(postBand)});
}

void EqDisplay::drawSpectraColumns(const Frame& f, bool withLayer)
{
    const float scale = spectraKey.scale;
    const auto plot = pixelPlot(juce::Rectangle<double>(f.x, f.y, f.w, f.h).toNearestInt(), scale);
    // The underlay's plot and the layer above the spectra (when it was drawn for this image),
    // copied column by column once per drawing of them.
    if (!(underlayColumnsKey == underlayKey) || underlayColumnsPlot != plot)
    {
        const juce::Image::BitmapData from(underlay, juce::Image::BitmapData::readOnly);
        underlayColumns.copy(pixelsOf(from), plot);
        underlayColumnsKey = underlayKey;
        underlayColumnsPlot = plot;
    }
    const juce::Image::BitmapData to(spectraImage, juce::Image::BitmapData::readWrite);
    withLayer = withLayer && spectraLayer == layerGeneration && layer.isValid() &&
                layer.getBounds() == spectraImage.getBounds();
    if (withLayer && (layerPixelsGeneration != layerGeneration || layerPixelsPlot != plot))
    {
        const juce::Image::BitmapData above(layer, juce::Image::BitmapData::readOnly);
        layerPixels.set(pixelsOf(above), plot);
        layerPixelsGeneration = layerGeneration;
        layerPixelsPlot = plot;
    }
    spectrum::drawColumns(underlayColumns.pixels, pixelsOf(to), withLayer ? &layerPixels : nullptr, plot,
                          redrawn.data(), static_cast<int>(redrawn.size()), spectraMode == 0,
                          spectrumStyle(scale), rowScratch);
    redrawn.clear();
}

const juce::Image& EqDisplay::drawSpectraImage(const Frame& f)
{
    if (shown.analyzer > 1 || f.w <= 0.0 || f.h <= 0.0 || paintedPost.size() < 2 ||
        paintedPre.size() != paintedPost.size())
        return underlay;
    if (spectraMode == shown.analyzer && spectraKey == underlayKey && spectraLayer == layerGeneration &&
        spectraImage.isValid())
        return spectraImage;

    // Drawn anew: the underlay's pixels, then every column of the spectra down to the bottom.
    if (spectraImage.getFormat() != underlay.getFormat() || spectraImage.getBounds() != underlay.getBounds())
        spectraImage = juce::Image(underlay.getFormat(), underlay.getWidth(), underlay.getHeight(), false);
    {
        const juce::Image::BitmapData from(underlay, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to(spectraImage, juce::Image::BitmapData::writeOnly);
        const auto bytes = static_cast<size_t>(from.width * from.pixelStride);
        for (int y = 0; y < from.height; ++y)
            std::memcpy(to.getLinePointer(y), from.getLinePointer(y), bytes);
    }
    spectraKey = underlayKey;
    spectraMode = shown.analyzer;
    spectraLayer = layerGeneration;
    levelHeights(paintedPre, preHeights, f.bottom(), f.h, spectraKey.scale);
    levelHeights(paintedPost, postHeights, f.bottom(), f.h, spectraKey.scale);
    collectSpectraColumns(f, 0, static_cast<int>(paintedPost.size()) - 1, nullptr);
    drawSpectraColumns(f, false);
    // Then the layer over all of it, as the columns a tick redraws blend it over themselves.
    if (layer.isValid() && layer.getBounds() == spectraImage.getBounds())
    {
        const juce::Image::BitmapData above(layer, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to(spectraImage, juce::Image::BitmapData::readWrite);
        const auto overlay = pixelsOf(above);
        const auto target = pixelsOf(to);
        juce::RectangleList<int> device; // without overlaps: no pixel is blended twice
        for (const auto& area : layerContent)
            device.add((area.toFloat() * spectraKey.scale).getSmallestIntegerContainer());
        for (const auto& area : device)
            spectrum::blendOverlay(overlay, target, area.getX(), area.getY(), area.getRight(),
                                   area.getBottom());
    }
    return spectraImage;
}

void EqDisplay::transform(int writePos, bool withPre)
{
    // The newest kFftSize samples of a ring, windowed, through FFTW's real transform (a fraction
    // of the time of JUCE's own complex one), to the magnitude of every bin.
    constexpr int mask = EqProcessor::kAnalyzerSize - 1;
    auto magnitudes = [&](const std::atomic<float>* ring, std::vector<float>& out)
    {
        float* time = spectrumFft.time();
        for (int i = 0; i < kFftSize; ++i)
            time[i] =
                ring[(writePos - kFftSize + i) & mask].load(std::memory_order_relaxed) * window[(size_t)i];
        spectrumFft.forward();
        const float* re = spectrumFft.re();
        const float* im = spectrumFft.im();
        for (int k = 0; k <= kHalf; ++k)
            out[(size_t)k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
    };
    magnitudes(processor.analyzerPost.data(), postMagnitudes);
    if (withPre)
        magnitudes(processor.analyzerPre.data(), preMagnitudes);
}

void EqDisplay::analyse(const std::vector<float>& magnitudes, std::vector<float>& spectrum, const Frame& f,
                        double sampleRate)
{
    // Each column's bin range and tilt depend on the geometry alone: computed once per frame.
    const std::array<double, 4> key{f.x, f.w, f.fmax, sampleRate};
    if (key != columnKey || columnBins.size() != spectrum.size())
    {
        columnKey = key;
        columnBins.resize(spectrum.size());
        const double binsPerHz = kFftSize / sampleRate;
        for (size_t k = 0; k < columnBins.size(); ++k)
        {
            const double x = f.x + static_cast<double>(k);
            const double fLo = f.xToFreq(x - 0.5);
            const double fHi = f.xToFreq(x + 0.5);
            const double bLo = fLo * binsPerHz, bHi = fHi * binsPerHz;
            auto& column = columnBins[k];
            column.tilt =
                kTiltPerOctave * static_cast<float>(std::log2(std::max(0.5 * (fLo + fHi), 1.0) / 1000.0));
            column.between = bHi - bLo < 1.0;
            if (column.between)
            {
                const double c = 0.5 * (bLo + bHi);
                column.lo = juce::jlimit(0, kHalf - 1, static_cast<int>(std::floor(c)));
                column.t = c - column.lo;
            }
            else
            {
                column.lo = juce::jlimit(0, kHalf, static_cast<int>(std::floor(bLo)));
                column.hi = std::min(std::max(0, static_cast<int>(std::ceil(bHi))), kHalf);
                if (column.hi < column.lo)
                    column.hi = column.lo - 1;
            }
        }
    }

    const float* mags = magnitudes.data();
    for (size_t k = 0; k < spectrum.size(); ++k)
    {
        const auto& column = columnBins[k];
        double m = 0.0;
        if (column.between)
        {
            const auto i = static_cast<size_t>(column.lo);
            m = (1.0 - column.t) * mags[i] + column.t * mags[i + 1];
        }
        else
        {
            float largest = 0.0f;
            for (int i = column.lo; i <= column.hi; ++i)
                largest = std::max(largest, mags[i]);
            m = largest;
        }
        m *= 4.0 / kFftSize;

        // Through the single precision base-2 logarithm, the quickest the C library has; it is
        // exact far beyond a pixel. 20 log10(m) = 20 log10(2) log2(m).
        constexpr float kDbPerOctave = 6.0205999f;
        float level =
            m > 0.0 ? std::max(kFloorDb, kDbPerOctave * std::log2(static_cast<float>(m))) : kFloorDb;
        level += column.tilt;

        auto& s = spectrum[k];
        s = level > s ? level : s + (level - s) * kFall;
    }
}
