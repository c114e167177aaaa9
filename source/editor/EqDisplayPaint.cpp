// The response display's geometry and drawing.

#include "EqDisplay.h"

#include "PluginProcessor.h"
#include "UiKit.h"
#include "dsp/BandParams.h"
#include "dsp/FilterDesign.h"
#include "ui/SkinPainting.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// Draws the EQ response display and maps between frequency or dB and pixel positions on a plot
// with a log frequency axis and a linear dB axis. update() packs the processor's band parameters,
// dynamic gains, global settings and the display's own selection, hover, drag and size into one
// float key. Only when that key changes does it unpack the key into `shown` and ask for a repaint.
// paint() then works only from `shown`: a cached underlay (frame, screen, grids) and a cached
// layer (curves, nodes, labels) are rebuilt only when their keys change, and are copied through
// image fills. The pointer readout is drawn last from its own cached picture. Every text drawn is
// recorded in layerTexts or liveTexts, which shownTexts() joins.
const char* const kTypeNames[8] = {"BELL",     "LOW SHELF", "LOW CUT",   "HIGH SHELF",
                                   "HIGH CUT", "NOTCH",     "BAND PASS", "TILT"};
// Indexed by a band's placement, clamped to 0..4 in paintCurves; index 0 is never drawn as a
// label, because the placement loop starts at 1.
const char* const kPlaceNames[5] = {"STEREO", "LEFT", "RIGHT", "MID", "SIDE"};

// Sizes the per-placement sums, flags and colours in paintCurves, so it must match the length of
// kPlaceNames.
constexpr int kNumPlaces = 5;

// Takes double coordinates and converts them to a float rectangle; the final true lets JUCE
// shorten text that does not fit.
void drawText(juce::Graphics& g, const juce::String& text, double x, double y, double w, double h,
              juce::Justification just)
{
    g.drawText(text, juce::Rectangle<double>(x, y, w, h).toFloat(), just, true);
}

// Where an image holds anything, in rectangles of the unscaled coordinates it was drawn with at
// the given scale: per band of 32 rows, the runs of columns with any alpha, runs less than 64
// columns apart joined. Copying the image through these leaves out its empty stretches, in
// few enough pieces that each copy's own cost stays small.
juce::RectangleList<int> contentOf(const juce::Image& image, float scale)
{
    juce::RectangleList<int> content;
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    // Band height in device pixels: at scale 2 a band is 64 device rows, which is still 32
    // unscaled rows. The max(1, ...) keeps the step above zero at tiny scales, so the outer loop
    // always advances.
    const int rows = std::max(1, juce::roundToInt(32.0f * scale));
    // Also measured in device columns: 128 at scale 2.
    const int gap = juce::roundToInt(64.0f * scale);
    // One flag per column, cleared for each band and set when any row of the band has alpha in
    // that column.
    std::vector<char> occupied(static_cast<size_t>(data.width));
    // Converts a device coordinate back to unscaled units, rounding outward so the rectangle
    // covers every device pixel of the run. At scale 1.5, a run from device 7 to 10 becomes
    // floor(4.67) = 4 to ceil(6.67) = 7.
    auto unscaled = [scale](int device, bool up)
    {
        const float v = static_cast<float>(device) / scale;
        return static_cast<int>(up ? std::ceil(v) : std::floor(v));
    };
    for (int y0 = 0; y0 < data.height; y0 += rows)
    {
        const int y1 = std::min(data.height, y0 + rows);
        std::fill(occupied.begin(), occupied.end(), 0);
        for (int y = y0; y < y1; ++y)
        {
            const auto* line = data.getLinePointer(y);
            // Reads each pixel as PixelARGB and tests only its alpha; the layer passed in is
            // created as ARGB.
            for (int x = 0; x < data.width; ++x)
                if (reinterpret_cast<const juce::PixelARGB*>(line + x * data.pixelStride)->getAlpha() != 0)
                    occupied[(size_t)x] = 1;
        }
        int x = 0;
        while (x < data.width)
        {
            // Skips empty columns up to the next occupied one; once none is left, the band is
            // done.
            while (x < data.width && occupied[(size_t)x] == 0)
                ++x;
            if (x >= data.width)
                break;
            const int start = x;
            int end = x;
            // The run keeps growing while the distance past its last occupied column stays within
            // gap. With gap 64 and occupied columns 10..20 (end 21), a column at 80 joins the run,
            // since 80 - 21 = 59. A column at 90 does not: the scan stops at 86, where 86 - 21 =
            // 65, and the next run starts at 90.
            while (x < data.width && x - end <= gap)
            {
                if (occupied[(size_t)x] != 0)
                    end = x + 1;
                ++x;
            }
            const int left = unscaled(start, false);
            const int top = unscaled(y0, false);
            // The rectangle spans the run's columns and the whole band's rows, both rounded
            // outward to unscaled units.
            content.add({left, top, unscaled(end, true) - left, unscaled(y1, true) - top});
        }
    }
    return content;
}

// Copies a picture drawn at `scale` whose top-left pixel sits at device pixel `origin`, within
// `area` (unscaled coordinates). Through an image fill rather than drawImage: JUCE clips an image
// to the region a window repaints by way of an edge table, which costs far more than the copy
// when the region is many small rectangles; a filled rectangle stays with the rectangles.
void copyPicture(juce::Graphics& g, const juce::Image& picture, float scale, juce::Point<int> origin,
                 juce::Rectangle<int> area)
{
    // The fill maps image pixel (px, py) to unscaled point ((px + origin.x) / scale, (py +
    // origin.y) / scale), so the picture's first pixel lands on device pixel `origin`. Only `area`
    // is filled with it.
    g.setFillType(juce::FillType(picture, juce::AffineTransform::translation(static_cast<float>(origin.x),
                                                                             static_cast<float>(origin.y))
                                              .scaled(1.0f / scale)));
    g.fillRect(area);
}

// Band response: the level in dB at the display's sample points (one every 2 px).
void bandLevels(const eq::BandParams& band, double designGain, double sampleRate,
                const std::vector<double>& omegas, std::vector<double>& levels)
{
    // design fills at most kMaxSections sections and returns how many it used; only that many are
    // evaluated.
    eq::Section sections[eq::kMaxSections];
    const int count = eq::design(band.type, band.freq, designGain, band.q, band.slope, sampleRate, sections);
    levels.resize(omegas.size());
    for (size_t k = 0; k < omegas.size(); ++k)
    {
        const double power = eq::powerResponse(sections, count, omegas[k]);
        // Power is floored at 1e-12, which is -120 dB, so a response null such as a notch centre
        // never gives log10(0) = -infinity.
        levels[k] = 10.0 * std::log10(std::max(power, 1.0e-12));
    }
}
} // namespace

// Each magnitude array has 2049 bins, 4096 / 2 + 1, matching the 4096-point window.
EqDisplay::EqDisplay(EqProcessor& p)
    : processor(p)
    , preMagnitudes(2049)
    , postMagnitudes(2049)
    , window(4096)
{
    analyzerRaw = processor.apvts.getRawParameterValue(ids::analyzer);
    scaleRaw = processor.apvts.getRawParameterValue(ids::scale);
    phaseRaw = processor.apvts.getRawParameterValue(ids::phase);
    // Periodic Hann window: the divisor is N (4096), not N - 1, so the last sample does not return
    // to zero.
    for (size_t i = 0; i < window.size(); ++i)
        window[i] =
            0.5f - 0.5f * std::cos(juce::MathConstants<float>::twoPi * static_cast<float>(i) / 4096.0f);
    // Marked opaque, so JUCE paints nothing behind this component before calling paint.
    setOpaque(true);
    // Fills `shown` and its key before the first paint, so paint never works from an unset
    // snapshot.
    update();
}

EqDisplay::~EqDisplay()
{
    // Ends any drag in progress when the display is destroyed.
    endDrag(); // closed mid-drag: the host must not keep the parameters "touched"
}

//==============================================================================
double EqDisplay::Frame::freqToX(double hz) const noexcept
{
    // 10 Hz sits at the plot's left edge and fmax at its right edge. With fmax 24000, logSpan =
    // ln(2400) ≈ 7.78, so 1 kHz lands at ln(100) / 7.78 ≈ 0.59 of the width.
    return x + w * std::log(hz / 10.0) / logSpan;
}

double EqDisplay::Frame::xToFreq(double px) const noexcept
{
    // Inverse of freqToX; raising fmax / 10 to the fraction of the width gives the same curve as
    // dividing by logSpan.
    return 10.0 * std::pow(fmax / 10.0, (px - x) / w);
}

double EqDisplay::Frame::dbToY(double db) const noexcept
{
    // 0 dB is the vertical centre and ±range lies on the edges. With range 12 and h 200, +6 dB
    // lands 50 px above the centre.
    return centre() - (db / range) * h * 0.5;
}

double EqDisplay::Frame::yToDb(double py) const noexcept
{
    // Inverse of dbToY, so yToDb(dbToY(d)) returns d within rounding.
    return range * (centre() - py) / (h * 0.5);
}

EqDisplay::Frame EqDisplay::makeFrame(juce::Rectangle<float> plot, double sampleRate, double range)
{
    Frame f;
    f.x = plot.getX();
    f.y = plot.getY();
    f.w = plot.getWidth();
    f.h = plot.getHeight();
    // The axis ends at Nyquist, capped at 30 kHz: 22050 Hz at 44.1 kHz, but 30000 Hz at 96 kHz.
    f.fmax = std::min(0.5 * sampleRate, 30000.0);
    f.logSpan = std::log(f.fmax / 10.0);
    f.range = range;
    return f;
}

EqDisplay::Frame EqDisplay::frame() const
{
    // Built from the processor's live sample rate and range, which may have changed since the last
    // update(); painting uses shownFrame() instead.
    return makeFrame(plotArea(), processor.sampleRate.load(), rangeDb());
}

EqDisplay::Frame EqDisplay::shownFrame() const
{
    // Built from the snapshot, so the geometry always matches the state the key describes.
    return makeFrame(plotArea(), shown.sampleRate, shown.range);
}

// Leaves 10 px at the left and top, 40 px at the right for the dB labels (drawn at right + 4, 32
// px wide) and 22 px below for the frequency labels. Sizes are clamped to zero: a 600 × 300
// component gives a plot at (10, 10) of 550 × 268.
juce::Rectangle<float> EqDisplay::plotFor(int width, int height)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    return {10.0f, 10.0f, std::max(0.0f, std::max(0.0f, w - 10.0f) - 40.0f),
            std::max(0.0f, std::max(0.0f, h - 10.0f) - 22.0f)};
}

juce::Rectangle<float> EqDisplay::plotArea() const
{
    return plotFor(getWidth(), getHeight());
}

double EqDisplay::topFrequency() const
{
    // The same cap makeFrame applies, taken from the live sample rate.
    return std::min(0.5 * processor.sampleRate.load(), 30000.0);
}

float EqDisplay::freqToX(double hz) const
{
    return static_cast<float>(frame().freqToX(hz));
}

double EqDisplay::xToFreq(float x) const
{
    return frame().xToFreq(x);
}

float EqDisplay::dbToY(double db) const
{
    return static_cast<float>(frame().dbToY(db));
}

double EqDisplay::yToDb(float y) const
{
    return frame().yToDb(y);
}

float EqDisplay::rangeDb() const
{
    const int stored = processor.getDisplayRange();
    // Any stored value other than 3, 6, 12 or 30 falls back to 12 dB.
    return (stored == 3 || stored == 6 || stored == 12 || stored == 30) ? static_cast<float>(stored) : 12.0f;
}

float EqDisplay::bandValue(int band, int param) const
{
    // Reads the live atomic parameter, not the snapshot in `shown`.
    return processor.bandRaw[band][param]->load();
}

int EqDisplay::curvePointCount() const
{
    // One point every 2 px plus the endpoint. A 550 px plot gives 276 points, the last at exactly
    // the right edge; a 551 px plot also gives 276, ending 1 px short.
    return std::max(1, static_cast<int>(plotArea().getWidth()) / 2) + 1;
}

juce::Point<float> EqDisplay::nodePos(int band) const
{
    return nodePos(band, frame());
}

juce::Point<float> EqDisplay::nodePos(int band, const Frame& f) const
{
    // Uses the live band values and live scale, unlike the snapshot overload below.
    return nodePos(processor.readBand(band), scaleRaw->load(), f);
}

// Non-gain shapes sit on the 0 dB line. Gain shapes sit at their gain times the scale percentage,
// and type 7 (TILT in kTypeNames) sits at half of that. For example, tilt +6 dB at 100 % is drawn
// at +3 dB.
juce::Point<float> EqDisplay::nodePos(const eq::BandParams& b, double scalePercent, const Frame& f)
{
    const double x = f.freqToX(b.freq);
    double y = f.dbToY(0.0);
    if (eq::isGainShape(b.type))
    {
        const double k = b.type == 7 ? 0.5 : 1.0;
        y = f.dbToY(b.gain * k * scalePercent / 100.0);
    }
    // x is clamped to the plot, and y stays 6 px inside its top and bottom: +18 dB on a ±12 dB
    // screen is pinned at y + 6.
    return {static_cast<float>(juce::jlimit(f.x, f.right(), x)),
            static_cast<float>(juce::jlimit(f.y + 6.0, f.bottom() - 6.0, y))};
}

//==============================================================================
void EqDisplay::paintScreen(juce::Graphics& g) const
{
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());

    // The two frame layers show only where the screen leaves the component uncovered, in its
    // rounded corners and along its edges, so they are drawn through a ring at the edge alone.
    {
        juce::Graphics::ScopedSaveState saved(g);
        juce::RectangleList<int> ring(getLocalBounds());
        // The ring is the outer 6 px of the component, the width of the screen's corner radius.
        ring.subtract(getLocalBounds().reduced(6));
        // An empty intersection with the current clip returns false, and both layers are skipped.
        if (g.reduceClipRegion(ring))
        {
            g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x99)));
            // The white shape sits 1 px lower than the dark one, so it shows only as a thin light
            // line below the dark frame's bottom edge.
            g.fillRoundedRectangle(-3.0f, -2.0f, W + 6.0f, H + 6.0f, 8.0f);
            g.setColour(juce::Colour(0xff2a2b2e));
            g.fillRoundedRectangle(-3.0f, -3.0f, W + 6.0f, H + 6.0f, 8.0f);
        }
    }
    // The screen's top colour takes 5 % of the skin's tint and fades to near-black at the bottom.
    const auto screenTop = juce::Colour(0xff0b0807).interpolatedWith(ui::skinStore().screenTint, 0.05f);
    g.setGradientFill(juce::ColourGradient(screenTop, 0.0f, 0.0f, juce::Colour(0xff030303), 0.0f, H, false));
    g.fillRoundedRectangle(0.0f, 0.0f, W, H, 6.0f);
    // A shadow over the top 12 px, from 70 % black to transparent.
    g.setGradientFill(juce::ColourGradient(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0xb2)),
                                           0.0f, 0.0f, juce::Colours::transparentBlack, 0.0f, 12.0f, false));
    g.fillRoundedRectangle(0.0f, 0.0f, W, 12.0f, 6.0f);
}

void EqDisplay::buildUnderlay(const Frame& f, float scale)
{
    // Holds everything the underlay's pixels depend on: size, axis top, dB range, tint, pixel
    // scale and whether a backdrop is painted. No band state is in the key, so moving a band never
    // rebuilds it.
    const UnderlayKey key{getWidth(),
                          getHeight(),
                          f.fmax,
                          f.range,
                          ui::skinStore().screenTint.getARGB(),
                          scale,
                          paintBackdrop != nullptr};
    if (key == underlayKey && underlay.isValid())
        return;
    underlayKey = key;
    // Over a backdrop every pixel is opaque and the copy can skip blending.
    underlay = juce::Image(key.backdrop ? juce::Image::RGB : juce::Image::ARGB,
                           std::max(1, juce::roundToInt(static_cast<float>(key.width) * scale)),
                           std::max(1, juce::roundToInt(static_cast<float>(key.height) * scale)), true);
    juce::Graphics ug(underlay);
    // The scale transform lets every drawing routine below work in unscaled component coordinates.
    ug.addTransform(juce::AffineTransform::scale(scale));
    if (paintBackdrop != nullptr)
    {
        // The saved state undoes any clip, transform or colour the backdrop leaves behind before
        // the screen is painted.
        juce::Graphics::ScopedSaveState saved(ug);
        paintBackdrop(ug);
    }
    paintScreen(ug);
    // Grids are skipped when the component is too small to hold a plot.
    if (f.w > 0.0 && f.h > 0.0)
        paintGrids(ug, f);
}

// Draws the text and records its string and area in the given list, which feeds shownTexts().
void EqDisplay::say(juce::Graphics& g, std::vector<ShownText>& list, const juce::String& text,
                    juce::Rectangle<float> area, juce::Justification just) const
{
    g.drawText(text, area, just, true);
    list.push_back({text, area});
}

std::vector<EqDisplay::HintLine> EqDisplay::hintLines(const Frame& f)
{
    return {{"Double-click anywhere to add a band", ui::uiFont(14.0f, false),
             juce::Rectangle<double>(f.x, f.y + 0.18 * f.h, f.w, 20.0).toFloat()},
            {"drag a node to move it  -  scroll on it to change Q  -  right-click for options",
             ui::uiFont(11.5f, false),
             juce::Rectangle<double>(f.x, f.y + 0.18 * f.h + 22.0, f.w, 16.0).toFloat()}};
}

std::vector<EqDisplay::ShownText> EqDisplay::shownTexts() const
{
    // Layer texts first, then the readout text; layerTexts stay as they were at the last layer
    // rebuild while the layer is reused.
    auto all = layerTexts;
    all.insert(all.end(), liveTexts.begin(), liveTexts.end());
    return all;
}

// Writes, for each band, its kNumBandParams values and then its dynamic gain; then scale, phase,
// analyzer, range, listen band and sample rate; then the five display values. readShown reads the
// key at these offsets, so any value added here must be added there in the same place.
void EqDisplay::collectState(std::vector<float>& out) const
{
    out.clear();
    for (int b = 0; b < ids::kNumBands; ++b)
    {
        for (int k = 0; k < ids::kNumBandParams; ++k)
            out.push_back(bandValue(b, k));
        // A relaxed load is enough, since the value is only shown.
        out.push_back(processor.dynGainDb[(size_t)b].load(std::memory_order_relaxed));
    }
    out.push_back(scaleRaw->load());
    out.push_back(phaseRaw->load());
    out.push_back(analyzerRaw->load());
    // The validated range, so an unsupported stored value enters the key as 12.
    out.push_back(rangeDb());
    out.push_back(static_cast<float>(processor.listenBand.load()));
    out.push_back(static_cast<float>(processor.sampleRate.load()));
    // What the display itself adds: the selection, the hovered and dragged node, the size.
    for (const int v : {selectedBand, hoverBand, dragBand, getWidth(), getHeight()})
        out.push_back(static_cast<float>(v));
}

// Requires shown.key to have been written by collectState; fields are found at offsets band ×
// (kNumBandParams + 1) + the ids constant.
void EqDisplay::readShown()
{
    // The key in the order collectState writes it.
    const auto& k = shown.key;
    constexpr size_t perBand = ids::kNumBandParams + 1;
    for (size_t b = 0; b < (size_t)ids::kNumBands; ++b)
    {
        const float* raw = k.data() + b * perBand;
        auto& p = shown.bands[b];
        p.used = raw[ids::kUsed] > 0.5f;
        p.on = raw[ids::kOn] > 0.5f;
        // Integer fields are recovered by truncating the stored float.
        p.type = static_cast<int>(raw[ids::kType]);
        p.slope = static_cast<int>(raw[ids::kSlope]);
        p.place = static_cast<int>(raw[ids::kPlace]);
        p.freq = raw[ids::kFreq];
        p.gain = raw[ids::kGain];
        p.q = raw[ids::kQ];
        p.dyn = raw[ids::kDyn] > 0.5f;
        p.thr = raw[ids::kThr];
        p.range = raw[ids::kRange];
        shown.dynGain[b] = raw[ids::kNumBandParams];
    }
    // The global values follow the last band's block.
    const float* g = k.data() + (size_t)ids::kNumBands * perBand;
    shown.scalePercent = g[0];
    shown.linear = g[1] > 0.5f;
    shown.analyzer = static_cast<int>(g[2]);
    shown.range = g[3];
    shown.listen = static_cast<int>(g[4]);
    shown.sampleRate = g[5];
    shown.selected = static_cast<int>(g[6]);
    shown.hover = static_cast<int>(g[7]);
    // The width and height at offsets 9 and 10 are not unpacked; they sit in the key so that a
    // resize makes it differ.
    shown.drag = static_cast<int>(g[8]);
}

bool EqDisplay::update()
{
    // Every value takes part in the comparison, so a change of hover, selection or size repaints
    // just as a parameter change does.
    collectState(scratchKey);
    if (scratchKey == shown.key)
        return false;
    // The swap reuses both buffers: scratchKey now holds the old key, which the next call
    // overwrites.
    std::swap(shown.key, scratchKey);
    readShown();
    // The pointer is captured with the state, so the readout matches the snapshot being painted.
    shownMouse = mousePos;
    // All of the display is repainted: it shows the newest spectra.
    paintedPre = preSpectrum;
    paintedPost = postSpectrum;
    spectraMode = -1; // drawn anew at the next paint
    repaint();
    return true;
}

juce::Rectangle<int> EqDisplay::badgeArea(const Frame& f)
{
    // A 58 × 20 badge 6 px below the plot's top and 6 px inside its right edge, with coordinates
    // truncated to whole pixels.
    return {static_cast<int>(f.right()) - 64, static_cast<int>(f.y) + 6, 58, 20};
}

void EqDisplay::paintLabels(juce::Graphics& g, const Frame& f) const
{
    // The range badge, and "LINEAR PHASE" while that mode is on.
    const auto badge = badgeArea(f).toFloat();
    g.setColour(ui::colours::panel);
    g.fillRoundedRectangle(badge, 10.0f);
    g.setColour(ui::colours::border);
    g.drawRoundedRectangle(badge, 10.0f, 1.0f);
    g.setColour(ui::colours::dim);
    g.setFont(ui::uiFont(10.5f, true));
    // Recorded in layerTexts, so the badge text is listed with the layer.
    say(g, layerTexts,
        juce::String(juce::CharPointer_UTF8("\xc2\xb1")) + juce::String(static_cast<int>(f.range)) + " dB",
        badge, juce::Justification::centred);

    if (shown.linear)
    {
        g.setColour(ui::colours::eqAccent.withAlpha(static_cast<juce::uint8>(0xcc)));
        g.setFont(ui::uiFont(10.5f, true));
        say(g, layerTexts, "LINEAR PHASE",
            juce::Rectangle<double>(f.x + 8.0, f.y + 8.0, 120.0, 14.0).toFloat(),
            juce::Justification::centredLeft);
    }
}

void EqDisplay::buildLayer(const Frame& f, float scale)
{
    // The layer shows the shown state at the pixel scale it was drawn for.
    scratchKey = shown.key;
    scratchKey.push_back(scale);
    if (scratchKey == layerKey && layer.isValid())
        return;

    std::swap(layerKey, scratchKey);
    // Counts rebuilds, so other code can tell that the layer image has changed.
    ++layerGeneration;
    const int w = std::max(1, juce::roundToInt(static_cast<float>(getWidth()) * scale));
    const int h = std::max(1, juce::roundToInt(static_cast<float>(getHeight()) * scale));
    // The image is reallocated only when its device size changes; otherwise it is cleared and
    // reused.
    if (layer.getWidth() != w || layer.getHeight() != h)
        layer = juce::Image(juce::Image::ARGB, w, h, true);
    else
        layer.clear(layer.getBounds());

    // Cleared only on a rebuild, because every say() below appends; while the layer is reused, the
    // texts recorded for it stay valid.
    layerTexts.clear();
    juce::Graphics lg(layer);
    lg.addTransform(juce::AffineTransform::scale(scale));
    // Drawn in order: curves, then nodes over them, then the badge labels on top.
    const bool anyUsed = paintCurves(lg, f);
    paintNodes(lg, f);
    paintLabels(lg, f);

    // The hint shows only when no band is in use; a band that is in use but switched off still
    // hides it.
    if (!anyUsed)
    {
        const auto lines = hintLines(f);
        lg.setColour(ui::colours::dim);
        for (const auto& line : lines)
        {
            lg.setFont(line.font);
            say(lg, layerTexts, line.text, line.area, juce::Justification::centred);
        }
    }
    // Measured after all drawing, so the pieces cover every pixel the layer holds.
    layerContent = contentOf(layer, scale);
}

void EqDisplay::drawLayer(juce::Graphics& g, float scale) const
{
    // Most of the layer is transparent: only its filled stretches are blended, one by one.
    const auto clip = g.getClipBounds();
    // The layer starts at the component's top-left, hence the zero origin; pieces outside the clip
    // bounds are skipped.
    for (const auto& area : layerContent)
        if (area.intersects(clip))
            copyPicture(g, layer, scale, {}, area);
}

void EqDisplay::paintAfresh(juce::Graphics& g)
{
    // createCopy, because a juce::Image assignment shares pixel data and paint redraws the spectra
    // picture in place.
    const auto kept = spectraImage.createCopy();
    const auto keptSpans = columnSpans;
    const auto keptPlot = columnSpansPlot;
    const int keptMode = spectraMode;
    spectraMode = -1; // drawn anew on the way
    // A full paint with spectraMode -1, so the spectra are drawn anew.
    paint(g);
    // Restores the spectra cache, so the next normal paint continues from the state it had before
    // this call.
    spectraImage = kept;
    columnSpans = keptSpans;
    columnSpansPlot = keptPlot;
    spectraMode = keptMode;
}

void EqDisplay::paint(juce::Graphics& g)
{
    liveTexts.clear();
    const auto f = shownFrame();
    // The device pixel scale, never below 1; 1.5 on a 150 % display.
    const float scale = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // Stored for readoutBox, which keeps the readout off the badge.
    rangeBadge = badgeArea(f);
    const bool plotted = f.w > 0.0 && f.h > 0.0;
    buildUnderlay(f, scale); // frame, screen and grids
    if (plotted)
        buildLayer(f, scale); // curves, nodes, their labels, the range badge and the linear-phase label
    else
        layerTexts.clear(); // too small to hold a plot

    // While the analyzer is on, one picture holds all of it, with the spectra between the
    // underlay and the layer.
    const auto& picture = drawSpectraImage(f);
    // JUCE clips an image copy to the repainted region through an edge table of the image's
    // area less the region, at a cost of the region's rectangles times the area's height: the
    // many small rectangles a tick repaints where the spectra moved are each copied as a piece
    // of their own (inside the region, so at no clipping cost), and whatever else the region
    // holds in the pieces that remain of its bounds.
    const auto clip = g.getClipBounds();
    // Starts as the whole clip bounds; each dirty spectra piece copied below is removed from it.
    juce::RectangleList<int> rest(clip);
    for (const auto& area : spectraDirty)
        if (const auto inside = area.getIntersection(clip); !inside.isEmpty())
        {
            ui::drawPiece(g, picture, scale, inside);
            rest.subtract(inside);
        }
    for (const auto& area : rest)
        if (g.clipRegionIntersects(area))
            ui::drawPiece(g, picture, scale, area);
    // With no plot, only the frame and screen are shown.
    if (!plotted)
        return;
    // When the picture is the underlay itself, the analyzer is off and the layer is copied on top;
    // otherwise the picture already contains it.
    if (&picture == &underlay)
        drawLayer(g, scale);

    paintReadout(g, f); // last: nothing covers it
}

void EqDisplay::paintGrids(juce::Graphics& g, const Frame& f) const
{
    struct GridLine
    {
        double hz;
        bool major;
    };
    // Lines from 20 Hz to 20 kHz in 1-2-…-9 steps per decade; the 1, 2 and 5 of each decade are
    // major and labelled.
    static const GridLine gridLines[] = {
        {20, true},    {30, false},   {40, false},   {50, true},   {60, false},   {70, false},
        {80, false},   {90, false},   {100, true},   {200, true},  {300, false},  {400, false},
        {500, true},   {600, false},  {700, false},  {800, false}, {900, false},  {1000, true},
        {2000, true},  {3000, false}, {4000, false}, {5000, true}, {6000, false}, {7000, false},
        {8000, false}, {9000, false}, {10000, true}, {20000, true}};
    const auto labelColour = ui::colours::dim.withAlpha(static_cast<juce::uint8>(0xcc));
    g.setFont(ui::uiFont(10.0f, false));

    for (const auto& line : gridLines)
    {
        const double hz = line.hz;
        const bool major = line.major;
        // Lines above the axis top are skipped: at 44.1 kHz (fmax 22050) the 20 kHz line still
        // shows.
        if (hz > f.fmax)
            continue;
        const double x = f.freqToX(hz);
        // Only when the plot has height; the labels below are still drawn.
        if (f.bottom() > f.y)
        {
            g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(major ? 0x12 : 0x08)));
            // x is rounded, so each line covers exactly one device column at scale 1.
            g.fillRect(juce::Rectangle<double>(std::round(x), f.y, 1.0, f.h).toFloat());
        }
        if (major)
        {
            const int whole = static_cast<int>(hz);
            // Whole kilohertz get a "k": 20000 becomes "20k", while 500 stays "500".
            const auto label = whole >= 1000 ? juce::String(whole / 1000) + "k" : juce::String(whole);
            g.setColour(labelColour);
            drawText(g, label, x - 20.0, f.bottom() + 4.0, 40.0, 14.0, juce::Justification::centred);
        }
    }

    // Step by range: ±3 gives 1 dB lines (7 of them), ±6 gives 2 dB, ±12 gives 3 dB (9 lines) and
    // ±30 gives 6 dB (11 lines).
    const double step = f.range <= 3.0 ? 1.0 : f.range <= 6.0 ? 2.0 : f.range <= 12.0 ? 3.0 : 6.0;
    // The 0.01 margin keeps the top line despite floating-point drift in the summed steps.
    for (double d = -f.range; d <= f.range + 0.01; d += step)
    {
        const double y = f.dbToY(d);
        if (f.right() > f.x)
        {
            g.setColour(
                juce::Colours::white.withAlpha(static_cast<juce::uint8>(std::abs(d) < 0.01 ? 0x21 : 0x0b)));
            g.fillRect(juce::Rectangle<double>(f.x, std::round(y), f.w, 1.0).toFloat());
        }
        g.setColour(labelColour);
        // Labels read "+6", "0", "-6"; the value is truncated to an integer.
        drawText(g, (d > 0.0 ? "+" : "") + juce::String(static_cast<int>(d)), f.right() + 4.0, y - 7.0, 32.0,
                 14.0, juce::Justification::centredLeft);
    }
}

// Returns whether any band is in use, switched on or not; the result decides whether the hint is
// shown.
bool EqDisplay::paintCurves(juce::Graphics& g, const Frame& f) const
{
    const double sampleRate = shown.sampleRate;
    const double s = shown.scalePercent * 0.01;
    const bool zeroLatency = !shown.linear;

    const int n = curvePointCount();
    std::vector<double> xs(static_cast<size_t>(n)), omegas(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
    {
        xs[(size_t)k] = f.x + 2.0 * k;
        // Capped just below Nyquist, so no point is evaluated at exactly omega = pi even when fmax
        // equals Nyquist.
        const double hz = std::min(f.xToFreq(xs[(size_t)k]), 0.4999 * sampleRate);
        omegas[(size_t)k] = juce::MathConstants<double>::twoPi * hz / sampleRate;
    }

    const double zeroY = f.dbToY(0.0);
    // Levels are kept within 40 px beyond the plot, so a -120 dB null still gives a short, finite
    // path; the clip hides the overshoot.
    auto yc = [&f](double v)
    { return static_cast<float>(juce::jlimit(f.y - 40.0, f.bottom() + 40.0, f.dbToY(v))); };
    // A closed path runs from the 0 dB line up the curve and back down to it, so filling it shades
    // the area between curve and 0 dB; an open path is just the curve.
    auto bandPath = [&](const std::vector<double>& levels, bool closed)
    {
        juce::Path path;
        path.preallocateSpace(3 * n + 12);
        const auto x0 = static_cast<float>(xs[0]);
        if (closed)
        {
            path.startNewSubPath(x0, static_cast<float>(zeroY));
            path.lineTo(x0, yc(levels[0]));
        }
        else
        {
            path.startNewSubPath(x0, yc(levels[0]));
        }
        for (int k = 1; k < n; ++k)
            path.lineTo(static_cast<float>(xs[(size_t)k]), yc(levels[(size_t)k]));
        if (closed)
        {
            path.lineTo(static_cast<float>(xs[(size_t)n - 1]), static_cast<float>(zeroY));
            path.closeSubPath();
        }
        return path;
    };

    juce::Graphics::ScopedSaveState saved(g);
    // Clips to the plot, so fills and overshooting strokes stay out of the label margins.
    g.reduceClipRegion(juce::Rectangle<double>(f.x, f.y, f.w, f.h).toFloat().toNearestInt());

    // Per-placement sums of dB levels; adding dB matches multiplying the magnitudes of filters in
    // series.
    std::array<std::vector<double>, kNumPlaces> sums;
    for (auto& sum : sums)
        sum.assign(static_cast<size_t>(n), 0.0);
    std::array<bool, kNumPlaces> placeUsed{};
    bool anyUsed = false;
    std::vector<double> levels, target;

    for (int b = 0; b < ids::kNumBands; ++b)
    {
        const auto& band = shown.bands[(size_t)b];
        if (!band.used)
            continue;
        anyUsed = true;
        // A band that is switched off still counts as in use but is neither drawn nor summed.
        if (!band.on)
            continue;

        const bool gainShape = eq::isGainShape(band.type);
        // Gain shapes are designed at their gain times the scale plus the current dynamic gain;
        // other shapes receive only the dynamic gain.
        const double shownGain = gainShape ? band.gain * s : 0.0;
        bandLevels(band, shownGain + shown.dynGain[(size_t)b], sampleRate, omegas, levels);

        const auto colour = equi::bandColour(b);
        const bool selected = b == shown.selected;
        const bool hovered = b == shown.hover;
        // Fill strength: strongest for the selected band, weaker when hovered, faint otherwise.
        g.setColour(colour.withAlpha(static_cast<juce::uint8>(selected ? 0x33 : hovered ? 0x21 : 0x0d)));
        g.fillPath(bandPath(levels, true));
        if (selected || hovered)
        {
            g.setColour(colour.withAlpha(static_cast<juce::uint8>(0x99)));
            g.strokePath(bandPath(levels, false), juce::PathStrokeType(1.0f));
        }

        // For the selected dynamic gain shape in zero-latency mode, a dashed curve shows the
        // response at gain + range, the level its dynamics can reach.
        if (selected && band.dyn && gainShape && zeroLatency)
        {
            bandLevels(band, band.gain * s + band.range, sampleRate, omegas, target);
            juce::Path path;
            bool previous = false;
            for (int k = 0; k < n; ++k)
            {
                // Only points where the target differs from the current level by more than 0.05 dB
                // are joined; each gap starts a new subpath, so equal stretches are left blank.
                const bool include = std::abs(target[(size_t)k] - levels[(size_t)k]) > 0.05;
                const auto px = static_cast<float>(xs[(size_t)k]);
                if (include && previous)
                    path.lineTo(px, yc(target[(size_t)k]));
                else if (include)
                    path.startNewSubPath(px, yc(target[(size_t)k]));
                previous = include;
            }
            const float dashes[] = {4.0f, 4.0f};
            juce::Path dashed;
            // A dash pattern of 4 px on and 4 px off, stroked 1.2 px wide and then filled.
            juce::PathStrokeType(1.2f).createDashedStroke(dashed, path, dashes, 2, juce::AffineTransform(),
                                                          1.0f);
            g.setColour(colour.withAlpha(static_cast<juce::uint8>(0xbf)));
            g.fillPath(dashed);
        }

        // Out-of-range placements are clamped into 0..4, so they index the sums safely.
        const int place = juce::jlimit(0, kNumPlaces - 1, band.place);
        auto& sum = sums[(size_t)place];
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] += levels[k];
        placeUsed[(size_t)place] = true;
    }

    static const juce::Colour placeCols[kNumPlaces] = {ui::colours::text, juce::Colour(0xffff8f8f),
                                                       juce::Colour(0xff8fc8ff), juce::Colour(0xffffd166),
                                                       juce::Colour(0xffc08cff)};
    const juce::PathStrokeType roundStroke16(1.6f, juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded);
    // Each placement's curve is labelled at the right edge, at the curve's end; the labels keep
    // 13 px apart, below the range badge and above the frequency labels.
    struct PlaceLabel
    {
        int place;
        double y;
    };
    std::vector<PlaceLabel> labels;
    std::vector<double> total(static_cast<size_t>(n));
    // Placement 0 (STEREO) applies to every channel, so each other placement's curve is the stereo
    // sum plus its own. A stereo +3 dB and a left +2 dB at one point draw the LEFT curve at +5 dB.
    for (int p = 1; p < kNumPlaces; ++p)
    {
        if (!placeUsed[(size_t)p])
            continue;
        for (size_t k = 0; k < total.size(); ++k)
            total[k] = sums[0][k] + sums[(size_t)p][k];
        g.setColour(placeCols[p].withAlpha(static_cast<juce::uint8>(0xe6)));
        g.strokePath(bandPath(total, false), roundStroke16);
        // Each label starts 14 px above the curve's rightmost point.
        labels.push_back({p, f.dbToY(total.back()) - 14.0});
    }
    if (!labels.empty())
    {
        constexpr double spacing = 13.0;
        const double top = f.y + 28.0; // under the range badge
        const double bottom = std::max(top, f.bottom() - 14.0);
        // Labels are sorted top to bottom; stable, so equal heights keep placement order.
        std::stable_sort(labels.begin(), labels.end(),
                         [](const PlaceLabel& a, const PlaceLabel& b) { return a.y < b.y; });
        // Forward pass: each label moves down to at least `top` and at least 13 px below the one
        // before it.
        for (size_t i = 0; i < labels.size(); ++i)
            labels[i].y = std::max(labels[i].y, i == 0 ? top : labels[i - 1].y + spacing);
        // Backward pass: each label moves up to at most `bottom` and 13 px above the next one, but
        // never above `top`. When the labels need more room than the space holds, they can still
        // overlap near the top.
        for (size_t i = labels.size(); i-- > 0;)
            labels[i].y = std::max(
                top, std::min(labels[i].y, i + 1 == labels.size() ? bottom : labels[i + 1].y - spacing));

        g.setFont(ui::uiFont(10.0f, true));
        for (const auto& label : labels)
        {
            g.setColour(placeCols[label.place].withAlpha(static_cast<juce::uint8>(0xe6)));
            say(g, layerTexts, kPlaceNames[label.place],
                juce::Rectangle<double>(f.right() - 52.0, label.y, 48.0, 12.0).toFloat(),
                juce::Justification::centredRight);
        }
    }

    // The main curve shows only the stereo sum: a wide faint halo under a 2 px line. With no
    // stereo band on, it lies flat at 0 dB.
    const auto overall = bandPath(sums[0], false);
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x1f)));
    g.strokePath(overall,
                 juce::PathStrokeType(6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(ui::colours::text);
    g.strokePath(overall,
                 juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    return anyUsed;
}

void EqDisplay::paintNodes(juce::Graphics& g, const Frame& f) const
{
    const double s = shown.scalePercent * 0.01;
    const bool zeroLatency = !shown.linear;
    const int listen = shown.listen;

    for (int b = 0; b < ids::kNumBands; ++b)
    {
        const auto& band = shown.bands[(size_t)b];
        if (!band.used)
            continue;
        const auto p = nodePos(band, shown.scalePercent, f);
        const auto c = equi::bandColour(b);
        const bool selected = b == shown.selected;

        // For a dynamic gain shape: a translucent bar from the node to the target gain, a dot at
        // the gain the dynamics currently apply, and a tick across the target level.
        if (band.dyn && eq::isGainShape(band.type) && band.on && zeroLatency)
        {
            const auto y1 =
                static_cast<float>(juce::jlimit(f.y, f.bottom(), f.dbToY(band.gain * s + band.range)));
            const auto y2 = static_cast<float>(
                juce::jlimit(f.y, f.bottom(), f.dbToY(band.gain * s + shown.dynGain[(size_t)b])));
            g.setColour(c.withAlpha(static_cast<juce::uint8>(0x59)));
            g.drawLine(p.x, p.y, p.x, y1, 3.0f);
            g.setColour(c);
            g.fillEllipse(p.x - 3.0f, y2 - 3.0f, 6.0f, 6.0f);
            g.fillRect(juce::Rectangle<float>(p.x - 6.0f, static_cast<float>(std::round(y1)), 12.0f, 1.0f));
        }

        // The selected node grows from 16 to 19 px; its 31 px halo adds 6 px around it.
        const float d = selected ? 19.0f : 16.0f;
        const juce::Rectangle<float> r(p.x - d * 0.5f, p.y - d * 0.5f, d, d);
        if (selected)
        {
            g.setColour(c.withAlpha(static_cast<juce::uint8>(0x40)));
            g.fillEllipse(r.getX() - 6.0f, r.getY() - 6.0f, 31.0f, 31.0f);
        }
        // A switched-off node is drawn hollow, as a well-coloured disc with a ring in the band
        // colour.
        if (band.on)
        {
            g.setColour(c);
            g.fillEllipse(r);
        }
        else
        {
            g.setColour(ui::colours::well);
            g.fillEllipse(r);
            g.setColour(c.withAlpha(static_cast<juce::uint8>(0x99)));
            g.drawEllipse(r.reduced(0.75f), 1.5f);
        }
        if (b == shown.hover && !selected)
        {
            g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0xcc)));
            g.drawEllipse(r.expanded(2.0f), 1.0f);
        }
        // The number is dark on a lit node and in the band colour on a hollow one.
        g.setColour(band.on ? juce::Colours::black.withAlpha(static_cast<juce::uint8>(0xcc)) : c);
        g.setFont(ui::uiFont(10.5f, true));
        g.drawText(juce::String(b + 1), r, juce::Justification::centred, true);

        // Only the band whose index equals the snapshot's listen value gets the SOLO label.
        if (b == listen)
        {
            g.setColour(ui::colours::compare);
            g.setFont(ui::uiFont(9.5f, true));
            // Above the node, or below it when the node sits near the top of the screen.
            auto area = juce::Rectangle<float>(40.0f, 12.0f).withCentre({p.x, p.y - 18.0f});
            // The label flips below the node when its top would sit less than 1 px inside the
            // plot.
            if (area.getY() < static_cast<float>(f.y) + 1.0f)
                area = area.withCentre({p.x, p.y + 18.0f});
            // Kept horizontally inside the plot, so a node at either edge still shows the whole
            // label.
            area.setX(
                juce::jlimit(static_cast<float>(f.x), static_cast<float>(f.right()) - 40.0f, area.getX()));
            say(g, layerTexts, "SOLO", area, juce::Justification::centred);
        }
    }
}

juce::String EqDisplay::readoutText(const Frame& f) const
{
    // A dragged band takes precedence over a hovered one; with neither, the readout describes the
    // pointer position.
    const int b = shown.drag >= 0 ? shown.drag : shown.hover;
    juce::String text;
    if (b >= 0)
    {
        const auto& band = shown.bands[(size_t)b];
        // The type is clamped to 0..7, so kTypeNames is never read out of range.
        text << (b + 1) << "  " << kTypeNames[juce::jlimit(0, 7, band.type)] << "   "
             << equi::freqText(band.freq);
        if (eq::isGainShape(band.type))
            text << "   " << (band.gain > 0.04 ? "+" : "")
                 << juce::String(band.gain * shown.scalePercent * 0.01, 1) << " dB";
        text << "   Q " << juce::String(band.q, 2);
    }
    else
    {
        const double hz = f.xToFreq(shownMouse.x);
        const double v = f.yToDb(shownMouse.y);
        // The pointer's frequency, musical note and dB at its height, from the shown frame.
        text << equi::freqText(hz) << "   " << equi::noteText(hz) << "   " << (v > 0.0 ? "+" : "")
             << juce::String(v, 1) << " dB";
    }
    return text;
}

juce::Rectangle<float> EqDisplay::readoutBox(const Frame& f, float width) const
{
    // Above and to the right of the pointer, flipped to the left at the right edge and below
    // it at the top; of these, the first that stays on screen and covers neither the range
    // badge nor another band's node.
    const auto p = shownMouse;
    // Tried in order: above-right, above-left, below-right, below-left. Each box is 14 px to the
    // side of the pointer, and either ends 10 px above it or starts 14 px below it.
    const juce::Rectangle<float> boxes[] = {{p.x + 14.0f, p.y - 30.0f, width, 20.0f},
                                            {p.x - 14.0f - width, p.y - 30.0f, width, 20.0f},
                                            {p.x + 14.0f, p.y + 14.0f, width, 20.0f},
                                            {p.x - 14.0f - width, p.y + 14.0f, width, 20.0f}};
    const auto plot = juce::Rectangle<double>(f.x, f.y, f.w, f.h).toFloat();
    // The node being read out is not counted as an obstacle.
    const int reading = shown.drag >= 0 ? shown.drag : shown.hover;
    // The empty screen's hint, where its letters are.
    bool anyUsed = false;
    for (const auto& band : shown.bands)
        anyUsed = anyUsed || band.used;
    std::vector<juce::Rectangle<float>> hints;
    if (!anyUsed)
        for (const auto& line : hintLines(f))
            hints.push_back(line.area.withSizeKeepingCentre(
                std::min(line.area.getWidth(), ui::textWidth(line.font, line.text) + 8.0f),
                line.area.getHeight()));
    auto covers = [&](juce::Rectangle<float> box)
    {
        if (box.intersects(rangeBadge.toFloat()))
            return true;
        for (const auto& hint : hints)
            if (box.intersects(hint))
                return true;
        for (int b = 0; b < ids::kNumBands; ++b)
            if (b != reading && shown.bands[(size_t)b].used &&
                box.intersects(juce::Rectangle<float>(19.0f, 19.0f)
                                   .withCentre(nodePos(shown.bands[(size_t)b], shown.scalePercent, f))))
                return true;
        return false;
    };
    for (const auto& box : boxes)
        if (plot.contains(box) && !covers(box))
            return box;
    // Over the hint's lines: further above or below the pointer, clear of both.
    const bool overHint =
        std::any_of(std::begin(boxes), std::end(boxes),
                    [&](const juce::Rectangle<float>& box) {
                        return std::any_of(hints.begin(), hints.end(),
                                           [&box](const auto& h) { return box.intersects(h); });
                    });
    for (const float dy : {-24.0f, 24.0f, -48.0f, 48.0f})
        if (overHint)
            for (const auto& box : boxes)
                if (const auto moved =
                        box.translated(0.0f, box.getY() < p.y ? std::min(dy, 0.0f) : std::max(dy, 0.0f));
                    plot.contains(moved) && !covers(moved))
                    return moved;
    // If nothing is clear, the first candidate inside the plot is taken, even if it covers
    // something.
    for (const auto& box : boxes)
        if (plot.contains(box))
            return box;
    // As a last resort, the first candidate is flipped left past the right edge and below past the
    // top edge; it may still leave the plot.
    auto box = boxes[0];
    if (box.getRight() > plot.getRight())
        box.setX(boxes[1].getX());
    if (box.getY() < plot.getY())
        box.setY(boxes[2].getY());
    return box;
}

float EqDisplay::readoutWidth(const Frame& f) const
{
    // The text's width in the readout font, rounded up, plus 8 px of padding on each side.
    return std::ceil(ui::textWidth(ui::uiFont(11.0f, true), readoutText(f))) + 16.0f;
}

void EqDisplay::paintReadout(juce::Graphics& g, const Frame& f)
{
    shownReadout = {};
    // No readout, and an empty recorded box, while the pointer is outside the plot.
    if (!f.contains(shownMouse))
        return;

    const int b = shown.drag >= 0 ? shown.drag : shown.hover;
    const auto outline = b >= 0 ? equi::bandColour(b) : ui::colours::border;
    const auto text = readoutText(f);
    const auto font = ui::uiFont(11.0f, true);
    const auto box = readoutBox(f, readoutWidth(f));
    shownReadout = box;

    // Recorded on every paint; liveTexts is cleared at the start of paint.
    liveTexts.push_back({text, box});

    // Drawn into a picture of its own and copied: a copy matches pixel for pixel whatever
    // region the window paints, where a shape drawn through a list of rectangles can come out
    // a level different at their seams.
    const float scale = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // One unscaled pixel larger than the box on every side, so its 1 px outline fits inside the
    // copied area.
    const auto area = box.expanded(1.0f).getSmallestIntegerContainer();
    const juce::Point<int> origin{juce::roundToInt(static_cast<float>(area.getX()) * scale),
                                  juce::roundToInt(static_cast<float>(area.getY()) * scale)};
    // The picture is redrawn only when its text, box, outline colour or scale changes.
    ReadoutKey key{text, box, outline.getARGB(), scale};
    if (!(key == readoutKey) || !readoutImage.isValid())
    {
        readoutKey = key;
        // A pixel wider and taller than the area: at a fractional scale the area's edge can
        // reach one pixel past it, and that pixel stays clear.
        readoutImage = juce::Image(
            juce::Image::ARGB, static_cast<int>(std::ceil(static_cast<float>(area.getWidth()) * scale)) + 1,
            static_cast<int>(std::ceil(static_cast<float>(area.getHeight()) * scale)) + 1, true);
        juce::Graphics rg(readoutImage);
        // The translation is added first and the scale second, so an unscaled point p lands at p ×
        // scale − origin in the image, and the box is drawn relative to the area's first device
        // pixel.
        rg.addTransform(
            juce::AffineTransform::translation(static_cast<float>(-origin.x), static_cast<float>(-origin.y)));
        rg.addTransform(juce::AffineTransform::scale(scale));
        rg.setColour(juce::Colour(0xee101317));
        rg.fillRoundedRectangle(box, 6.0f);
        rg.setColour(outline);
        rg.drawRoundedRectangle(box, 6.0f, 1.0f);
        rg.setColour(ui::colours::text);
        rg.setFont(font);
        rg.drawText(text, box, juce::Justification::centred, true);
    }
    // Copied through the same image fill as the layer, so it lands on device pixel `origin`.
    copyPicture(g, readoutImage, scale, origin, area);
}
