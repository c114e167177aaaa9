#include "ResponsePlot.h"

#include "UiKit.h"
#include "dsp/FilterDesign.h"
#include "editor/EqText.h"

#include <cmath>
#include <cstdio>

namespace render
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;

bool isGainShape(int type)
{
    return type == peq::kBell || type == peq::kLowShelf || type == peq::kHighShelf || type == peq::kTilt;
}

// A band's contribution to the left output of a signal the same on both inputs.
bool reachesLeft(const peq::Band& b)
{
    return b.on && (b.place == peq::kStereo || b.place == peq::kLeft || b.place == peq::kMid);
}

double levelDb(std::complex<double> h)
{
    return 20.0 * std::log10(std::max(std::abs(h), 1e-6));
}
} // namespace

std::complex<double> bandResponse(const peq::Band& band, double gainScale, double hz, double rate)
{
    eq::Section sections[eq::kMaxSections];
    const double gain = isGainShape(band.type) ? band.gain * gainScale : 0.0;
    const int count = eq::design(band.type, band.freq, gain, band.q, band.slope, rate, sections);
    const double w = kTwoPi * std::min(hz, 0.4999 * rate) / rate;
    const std::complex<double> z1 = std::polar(1.0, -w);
    std::complex<double> h = 1.0;
    for (int k = 0; k < count; ++k)
    {
        const auto& s = sections[k];
        h *= (s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (1.0 + s.a1 * z1 + s.a2 * z1 * z1);
    }
    return h;
}

std::vector<double> responseFrequencies(double rate, int pointsPerOctave)
{
    std::vector<double> f;
    const double top = std::min(24000.0, 0.5 * rate);
    for (int k = 0;; ++k)
    {
        const double hz = 10.0 * std::pow(2.0, static_cast<double>(k) / pointsPerOctave);
        if (hz > top * (1.0 + 1e-12))
            break;
        f.push_back(hz);
    }
    return f;
}

std::string responseText(const peq::Setting& setting, double rate, int pointsPerOctave, bool compare,
                         const juce::String& title)
{
    const double scale = setting.scale / 100.0;
    const double mix = std::clamp(setting.mix / 100.0, 0.0, 1.0);
    const double output = std::pow(10.0, setting.preamp / 20.0);
    const bool phase = !setting.linearPhase;

    std::string out;
    const auto comment = [&](const juce::String& line) { out += "* " + line.toStdString() + "\n"; };
    comment("Frequency response of " + title + ", written by tiru2-render");
    comment("Sample rate " + juce::String(rate, 0) + " Hz, 1/" + juce::String(pointsPerOctave) +
            " octave from 10 Hz");
    comment("Left output for a signal the same on both inputs: stereo, left and mid bands, mix " +
            juce::String(setting.mix, 1) + "%, output " + juce::String(setting.preamp, 1) + " dB");
    for (const auto& b : setting.bands)
        if (b.on && b.place == peq::kRight)
        {
            comment("Right bands are not in this response");
            break;
        }
    if (compare)
        comment("Compare is on: the dry signal");
    if (setting.character != 0)
        comment("Character is not included (it depends on the level)");
    if (setting.linearPhase)
        comment("Linear phase: the phase is that of a pure delay, taken off (no phase column)");
    comment(phase ? "Freq(Hz) SPL(dB) Phase(degrees)" : "Freq(Hz) SPL(dB)");

    for (const double hz : responseFrequencies(rate, pointsPerOctave))
    {
        std::complex<double> wet = 1.0;
        for (const auto& b : setting.bands)
            if (reachesLeft(b))
                wet *= bandResponse(b, scale, hz, rate);
        std::complex<double> h;
        if (compare)
            h = 1.0;
        else if (phase)
            h = mix * wet + (1.0 - mix);
        else
            h = mix * std::abs(wet) + (1.0 - mix);
        h *= output;
        char line[96];
        if (phase)
            std::snprintf(line, sizeof line, "%.4f %.4f %.4f\n", hz, levelDb(h),
                          std::arg(h) * 180.0 / 3.141592653589793);
        else
            std::snprintf(line, sizeof line, "%.4f %.4f\n", hz, levelDb(h));
        out += line;
    }
    return out;
}

juce::Image plotResponse(const peq::Setting& setting, int width, int height, double rate,
                         const juce::String& title)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    constexpr float titleHeight = 28.0f;

    // The title strip on the editor's dark panel.
    g.fillAll(juce::Colour(0xff1b1a19));
    g.setColour(ui::colours::text);
    g.setFont(ui::uiFont(13.0f, true));
    g.drawText(title, juce::Rectangle<float>(12.0f, 0.0f, W * 0.6f, titleHeight),
               juce::Justification::centredLeft, true);
    g.setColour(ui::colours::dim);
    g.setFont(ui::uiFont(11.0f, false));
    g.drawText("output " + juce::String(setting.preamp, 1) + " dB   " + juce::String(rate / 1000.0, 1) +
                   " kHz",
               juce::Rectangle<float>(W * 0.6f, 0.0f, W * 0.4f - 12.0f, titleHeight),
               juce::Justification::centredRight, true);

    // The display's screen.
    const juce::Rectangle<float> screen(0.0f, titleHeight, W, H - titleHeight);
    const auto top = juce::Colour(0xff0b0807).interpolatedWith(ui::skinStore().screenTint, 0.05f);
    g.setGradientFill(
        juce::ColourGradient(top, 0.0f, screen.getY(), juce::Colour(0xff030303), 0.0f, H, false));
    g.fillRect(screen);

    const juce::Rectangle<float> plot(10.0f, screen.getY() + 10.0f, std::max(0.0f, W - 50.0f),
                                      std::max(0.0f, screen.getHeight() - 32.0f));
    const double fmax = std::min(0.5 * rate, 30000.0);
    const auto freqToX = [&](double f) {
        return plot.getX() + plot.getWidth() * static_cast<float>(std::log(f / 10.0) / std::log(fmax / 10.0));
    };
    const auto xToFreq = [&](float x)
    { return 10.0 * std::pow(fmax / 10.0, (x - plot.getX()) / plot.getWidth()); };

    // Curves, one point every 2 px as on the display.
    const double scale = setting.scale / 100.0;
    const int n = std::max(1, static_cast<int>(plot.getWidth()) / 2) + 1;
    std::vector<float> xs(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        xs[(size_t)k] = plot.getX() + 2.0f * static_cast<float>(k);
    std::vector<std::vector<double>> bandLevels;
    std::vector<const peq::Band*> drawn;
    std::vector<double> sums[5], gainSums[5]; // all bands, and the gain shapes alone
    bool placeUsed[5] = {};
    for (int p = 0; p < 5; ++p)
    {
        sums[p].assign((size_t)n, 0.0);
        gainSums[p].assign((size_t)n, 0.0);
    }
    double peak = 0.0;
    for (const auto& b : setting.bands)
    {
        if (!b.on)
            continue;
        std::vector<double> levels((size_t)n);
        for (int k = 0; k < n; ++k)
        {
            levels[(size_t)k] = levelDb(bandResponse(b, scale, xToFreq(xs[(size_t)k]), rate));
            sums[std::clamp(b.place, 0, 4)][(size_t)k] += levels[(size_t)k];
            if (isGainShape(b.type))
                gainSums[std::clamp(b.place, 0, 4)][(size_t)k] += levels[(size_t)k];
        }
        placeUsed[std::clamp(b.place, 0, 4)] = true;
        bandLevels.push_back(levels);
        drawn.push_back(&b);
    }
    // The level range follows the boosts and cuts of the gain shapes; the depth of a notch or of
    // a cut's stop band runs off the screen, as on the display.
    for (int p = 0; p < 5; ++p)
        for (int k = 0; k < n; ++k)
            if (p == 0 || placeUsed[p])
                peak = std::max(peak,
                                std::abs(gainSums[p][(size_t)k] + (p == 0 ? 0.0 : gainSums[0][(size_t)k])));
    for (const auto& b : setting.bands)
        if (isGainShape(b.type))
            peak = std::max(peak, std::abs(b.gain * scale));
    const float range = peak <= 2.7 ? 3.0f : peak <= 5.5 ? 6.0f : peak <= 11.0 ? 12.0f : 30.0f;
    const float centre = plot.getCentreY();
    const auto dbToY = [&](double db)
    { return centre - static_cast<float>(db / range) * plot.getHeight() / 2.0f; };
    const auto yc = [&](double db)
    { return juce::jlimit(plot.getY() - 40.0f, plot.getBottom() + 40.0f, dbToY(db)); };

    // Grids and labels, as the display draws them.
    g.setFont(ui::uiFont(10.0f, false));
    const double grid[] = {20,  30,  40,  50,   60,   70,   80,   90,   100,  200,  300,  400,  500,   600,
                           700, 800, 900, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 20000};
    for (double f : grid)
    {
        if (f > fmax)
            continue;
        const bool major = f == 20 || f == 50 || f == 100 || f == 200 || f == 500 || f == 1000 || f == 2000 ||
                           f == 5000 || f == 10000 || f == 20000;
        const float x = std::round(freqToX(f));
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(major ? 0x12 : 0x08)));
        g.fillRect(x, plot.getY(), 1.0f, plot.getHeight());
        if (major)
        {
            g.setColour(ui::colours::dim.withAlpha(static_cast<juce::uint8>(0xcc)));
            const auto label = f >= 1000 ? juce::String(static_cast<int>(f / 1000)) + "k"
                                         : juce::String(static_cast<int>(f));
            g.drawText(label, juce::Rectangle<float>(x - 20.0f, plot.getBottom() + 4.0f, 40.0f, 14.0f),
                       juce::Justification::centred, true);
        }
    }
    const float step = range <= 3 ? 1.0f : range <= 6 ? 2.0f : range <= 12 ? 3.0f : 6.0f;
    for (float d = -range; d <= range + 0.01f; d += step)
    {
        const float y = std::round(dbToY(d));
        g.setColour(
            juce::Colours::white.withAlpha(static_cast<juce::uint8>(std::abs(d) < 0.01f ? 0x21 : 0x0b)));
        g.fillRect(plot.getX(), y, plot.getWidth(), 1.0f);
        g.setColour(ui::colours::dim.withAlpha(static_cast<juce::uint8>(0xcc)));
        g.drawText((d > 0 ? "+" : "") + juce::String(static_cast<int>(d)),
                   juce::Rectangle<float>(plot.getRight() + 4.0f, y - 7.0f, 32.0f, 14.0f),
                   juce::Justification::centredLeft, true);
    }

    const auto path = [&](const std::vector<double>& levels, bool closed)
    {
        juce::Path p;
        if (closed)
        {
            p.startNewSubPath(xs[0], dbToY(0));
            p.lineTo(xs[0], yc(levels[0]));
        }
        else
            p.startNewSubPath(xs[0], yc(levels[0]));
        for (int k = 1; k < n; ++k)
            p.lineTo(xs[(size_t)k], yc(levels[(size_t)k]));
        if (closed)
        {
            p.lineTo(xs[(size_t)n - 1], dbToY(0));
            p.closeSubPath();
        }
        return p;
    };

    {
        juce::Graphics::ScopedSaveState clip(g);
        g.reduceClipRegion(plot.toNearestInt());
        for (size_t i = 0; i < drawn.size(); ++i)
        {
            const auto colour = equi::bandColour(drawn[i]->slot);
            g.setColour(colour.withAlpha(static_cast<juce::uint8>(0x21)));
            g.fillPath(path(bandLevels[i], true));
            g.setColour(colour.withAlpha(static_cast<juce::uint8>(0x99)));
            g.strokePath(path(bandLevels[i], false), juce::PathStrokeType(1.0f));
        }
        const juce::Colour placeCols[5] = {ui::colours::text, juce::Colour(0xffff8f8f),
                                           juce::Colour(0xff8fc8ff), juce::Colour(0xffffd166),
                                           juce::Colour(0xffc08cff)};
        const char* placeNames[5] = {"STEREO", "LEFT", "RIGHT", "MID", "SIDE"};
        const juce::PathStrokeType round(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        for (int p = 1; p < 5; ++p)
        {
            if (!placeUsed[p])
                continue;
            std::vector<double> total((size_t)n);
            for (int k = 0; k < n; ++k)
                total[(size_t)k] = sums[0][(size_t)k] + sums[p][(size_t)k];
            g.setColour(placeCols[p].withAlpha(static_cast<juce::uint8>(0xe6)));
            g.strokePath(path(total, false), round);
            g.setFont(ui::uiFont(10.0f, true));
            const float ylabel =
                std::max(plot.getY() + 2.0f, std::min(dbToY(total.back()) - 14.0f, plot.getBottom() - 14.0f));
            g.drawText(placeNames[p], juce::Rectangle<float>(plot.getRight() - 52.0f, ylabel, 48.0f, 12.0f),
                       juce::Justification::centredRight, true);
        }
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x1f)));
        g.strokePath(path(sums[0], false),
                     juce::PathStrokeType(6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour(ui::colours::text);
        g.strokePath(path(sums[0], false),
                     juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Band nodes: where the band sits, filled when on, hollow when off.
    for (const auto& b : setting.bands)
    {
        const auto colour = equi::bandColour(b.slot);
        const double shown = isGainShape(b.type) ? b.gain * scale * (b.type == peq::kTilt ? 0.5 : 1.0) : 0.0;
        const float x = juce::jlimit(plot.getX(), plot.getRight(), freqToX(std::max(b.freq, 10.0)));
        const float y = juce::jlimit(plot.getY() + 6.0f, plot.getBottom() - 6.0f, dbToY(shown));
        const juce::Rectangle<float> r(x - 8.0f, y - 8.0f, 16.0f, 16.0f);
        if (b.on)
        {
            g.setColour(colour);
            g.fillEllipse(r);
        }
        else
        {
            g.setColour(ui::colours::well);
            g.fillEllipse(r);
            g.setColour(colour.withAlpha(static_cast<juce::uint8>(0x99)));
            g.drawEllipse(r.reduced(0.75f), 1.5f);
        }
        g.setColour(b.on ? juce::Colours::black.withAlpha(static_cast<juce::uint8>(0xcc)) : colour);
        g.setFont(ui::uiFont(10.5f, true));
        g.drawText(juce::String(b.slot + 1), r, juce::Justification::centred, false);
    }
    return image;
}
} // namespace render
