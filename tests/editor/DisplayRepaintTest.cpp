// The display as a window shows it: only the regions it invalidates (and those a window
// invalidates by itself, such as the area a closed menu uncovers) are painted, onto what the
// screen held before. After every step of a sequence of changes, with the real repaint regions,
// the screen must equal a full repaint of the same state, pixel for pixel, with the analyzer
// on or off, at pixel scales 1, 1.5 and 2.

#include "DisplayTestHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace displaytest;

namespace
{
// A screen without a window: every repaint that reaches the display is collected and flush()
// paints the collected region onto the image the screen keeps, cleared first, through the
// display's paint, clipped to the region, as JUCE's Linux window does.
struct Screen
{
    Screen(EqDisplay& d, float pixelScale)
        : display(d)
        , scale(pixelScale)
        , recorder(new RepaintRecorder(d))
    {
        display.setVisible(true);
        display.setCachedComponentImage(recorder); // the display owns it
        image = blank();
        recorder->dirty.add(display.getLocalBounds()); // a new window shows all of it
        flush();
    }
    ~Screen() { display.setCachedComponentImage(nullptr); }

    juce::Image blank() const
    {
        return {juce::Image::ARGB, juce::roundToInt(static_cast<float>(display.getWidth()) * scale),
                juce::roundToInt(static_cast<float>(display.getHeight()) * scale), true};
    }

    // Paints what was invalidated since the last flush; returns how many device pixels.
    juce::int64 flush()
    {
        juce::RectangleList<int> region;
        for (const auto& r : recorder->dirty)
            region.add(
                (r.toFloat() * scale).getSmallestIntegerContainer().getIntersection(image.getBounds()));
        recorder->dirty.clear();
        if (region.isEmpty())
            return 0;
        juce::int64 pixels = 0;
        for (const auto& r : region)
        {
            image.clear(r);
            pixels += static_cast<juce::int64>(r.getWidth()) * r.getHeight();
        }
        juce::LowLevelGraphicsSoftwareRenderer context(image, {}, region);
        context.addTransform(juce::AffineTransform::scale(scale));
        juce::Graphics g(context);
        display.paint(g);
        return pixels;
    }

    // All of the display painted afresh, as it stands, the spectra drawn anew.
    juce::Image fullRepaint() const
    {
        auto full = blank();
        juce::LowLevelGraphicsSoftwareRenderer context(full);
        context.addTransform(juce::AffineTransform::scale(scale));
        juce::Graphics g(context);
        display.paintAfresh(g);
        return full;
    }

    EqDisplay& display;
    float scale;
    RepaintRecorder* recorder;
    juce::Image image;
};

// The pixels where two images of the same size differ, and their bounds.
struct Difference
{
    int pixels = 0;
    juce::Rectangle<int> bounds;
};

Difference compare(const juce::Image& a, const juce::Image& b)
{
    Difference d;
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < da.height; ++y)
        for (int x = 0; x < da.width; ++x)
            if (da.getPixelColour(x, y) != db.getPixelColour(x, y))
            {
                ++d.pixels;
                d.bounds =
                    d.bounds.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : d.bounds.getUnion({x, y, 1, 1});
            }
    return d;
}

void save(const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream(image, out);
}

int presetIndex(EqProcessor& p, const juce::String& category, const juce::String& name)
{
    const auto& all = p.bank.getPresets();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].category == category && all[i].name == name)
            return static_cast<int>(i);
    ADD_FAILURE() << "no preset " << category << ": " << name;
    return 0;
}

struct DisplayRepaint : ::testing::TestWithParam<std::tuple<int, float>>
{
    DisplayRepaint() { setPlain(processor, ids::analyzer, static_cast<float>(std::get<0>(GetParam()))); }

    // The editor's display, 1060 x 354 px, sized before the screen is made for it.
    static EqDisplay& sized(EqDisplay& d)
    {
        d.setSize(1060, 354);
        return d;
    }

    // Pink noise (Paul Kellet's filter over white noise) into the analyzer rings: one block of
    // 1600 samples (33 ms at 48 kHz), the post ring 6 dB quieter above a few kHz.
    void play()
    {
        constexpr int kRing = EqProcessor::kAnalyzerSize;
        std::uniform_real_distribution<float> white(-1.0f, 1.0f);
        int write = processor.analyzerWrite.load();
        for (int i = 0; i < 1600; ++i)
        {
            const float w = white(rng);
            b0 = 0.99765f * b0 + w * 0.0990460f;
            b1 = 0.96300f * b1 + w * 0.2965164f;
            b2 = 0.57000f * b2 + w * 1.0526913f;
            const float pink = 0.05f * loudness * (b0 + b1 + b2 + w * 0.1848f);
            hp = 0.7f * hp + 0.3f * pink;
            processor.analyzerPre[(size_t)write].store(pink);
            processor.analyzerPost[(size_t)write].store(pink - 0.5f * (pink - hp));
            write = (write + 1) & (kRing - 1);
        }
        processor.analyzerWrite.store(write);
    }

    // One frame as a window runs it: audio plays, the editor ticks, and between the tick and
    // the paint the host or the audio thread may change what the display shows.
    void frame(const std::function<void()>& between = {})
    {
        if (playing)
            play();
        display.tick();
        if (between)
            between();
        const auto region = screen.recorder->dirty.getBounds();
        screen.flush();
        if (std::getenv("TIRU2_REPAINT_TRACE") != nullptr)
        {
            const auto& post = display.getPostSpectrum();
            std::printf("%s: region %s, post %.1f .. %.1f dB\n", step.c_str(), region.toString().toRawUTF8(),
                        static_cast<double>(*std::min_element(post.begin(), post.end())),
                        static_cast<double>(*std::max_element(post.begin(), post.end())));
        }
        const auto full = screen.fullRepaint();
        const auto d = compare(screen.image, full);
        ++frames;
        if (std::getenv("TIRU2_REPAINT_TRACE") != nullptr)
            std::printf("  differing pixels %d\n", d.pixels);
        if (d.pixels != 0 && failures++ < 3)
        {
            const auto tag = juce::String(std::get<0>(GetParam())) + "-" +
                             juce::String(juce::roundToInt(std::get<1>(GetParam()))) + "-" + step;
            save(screen.image, "tiru2-repaint-" + tag + "-screen.png");
            save(full, "tiru2-repaint-" + tag + "-full.png");
        }
        ASSERT_FALSE(full.getBounds().isEmpty());
        EXPECT_EQ(d.pixels, 0) << "step \"" << step << "\", frame " << frames << ": stale pixels in "
                               << d.bounds.toString() << " (device pixels; /tmp/tiru2-repaint-*.png)";
    }

    void frames_(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }

    juce::MouseEvent at(juce::Point<float> p, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        return mouse(display, p, mods, clicks);
    }

    EqProcessor processor;
    EqDisplay display{processor};
    Screen screen{sized(display), std::get<1>(GetParam())};
    std::mt19937 rng{19};
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, hp = 0.0f;
    std::string step = "open";
    int frames = 0, failures = 0;
    bool playing = true;   // whether programme reaches the analyzer between frames
    float loudness = 1.0f; // its gain
};
} // namespace

TEST_P(DisplayRepaint, EveryFrameEqualsAFullRepaint)
{
    const int leadClarity = presetIndex(processor, "Vocals", "Lead Clarity");
    const int padMakeRoom = presetIndex(processor, "Keys", "Pad Make Room");
    const auto plot = display.plotArea();
    const auto centre = plot.getCentre();
    // Where the preset menu, dropped from the preset bar, covers the display's top right.
    const juce::Rectangle<int> menuArea(plot.toNearestInt().getRight() - 300, 0, 260, 200);

    // The editor opens on silence, with the spectra on the floor of the plot; then programme
    // starts, and every spectrum leaps up from the floor in one frame.
    step = "open on silence";
    playing = false;
    frames_(3);
    step = "programme starts";
    playing = true;
    frames_(3);

    // The editor opens under the mouse on an empty display: the hint and the read-out show.
    step = "open under the mouse";
    display.mouseMove(at(centre + juce::Point<float>(40.0f, -60.0f)));
    frames_(6);

    // A preset is loaded from the menu: the menu closes over the display, its choice loads,
    // and the window repaints the area it uncovered before the editor's next tick.
    step = "Lead Clarity from the menu";
    processor.bank.load(leadClarity);
    display.repaint(menuArea);
    screen.flush();
    frames_(3);

    // A host loads presets on its own thread: the parameters change between a tick and the
    // paint of the regions the tick invalidated, and the pointer moves meanwhile.
    step = "default from the host";
    processor.bank.load(0);
    frames_(2);
    step = "Lead Clarity from the host, after the tick";
    frame([&] { processor.bank.load(leadClarity); });
    frames_(2);
    step = "Pad Make Room from the host, after the tick, pointer moving";
    frame(
        [&]
        {
            processor.bank.load(padMakeRoom);
            display.mouseMove(at(centre + juce::Point<float>(-120.0f, 30.0f)));
        });
    frames_(2);
    step = "Lead Clarity from the host, one parameter at a time";
    processor.bank.load(leadClarity);
    std::vector<float> loaded;
    for (auto* parameter : processor.getParameters())
        loaded.push_back(parameter->getValue());
    processor.bank.load(padMakeRoom);
    frames_(1);
    {
        const auto& all = processor.getParameters();
        int written = 0;
        for (int i = 0; i < all.size() && written < 40; ++i)
        {
            auto* parameter = all[i];
            const float value = loaded[(size_t)i];
            if (parameter->getValue() == value)
                continue;
            ++written;
            frame([&] { parameter->setValueNotifyingHost(value); });
        }
    }
    frames_(2);

    // The display's own edits.
    step = "select a node";
    const auto node = display.nodePos(1);
    display.mouseMove(at(node));
    display.mouseDown(at(node));
    display.mouseUp(at(node));
    frames_(2);
    step = "drag a node";
    display.mouseDown(at(node));
    for (int i = 1; i <= 6; ++i)
    {
        display.mouseDrag(at(node + juce::Point<float>(7.0f * i, -5.0f * i)));
        frame();
    }
    display.mouseUp(at(node + juce::Point<float>(42.0f, -30.0f)));
    frames_(2);
    step = "add a band by double-click";
    const auto empty =
        juce::Point<float>(plot.getX() + 0.8f * plot.getWidth(), plot.getY() + 0.7f * plot.getHeight());
    display.mouseMove(at(empty));
    display.mouseDoubleClick(at(empty, {}, 2));
    frames_(2);
    step = "change the range";
    const auto badge = display.getRangeBadge().getCentre().toFloat();
    display.mouseMove(at(badge));
    display.mouseDown(at(badge));
    display.mouseUp(at(badge));
    frames_(2);
    step = "host automation after the tick";
    for (int i = 0; i < 4; ++i)
        frame([&] { setBand(processor, 0, "gain", -6.0f + 3.0f * static_cast<float>(i)); });
    step = "remove bands until the hint shows again";
    for (int b = 0; b < ids::kNumBands; ++b)
        if (bandPlain(processor, b, "used") > 0.5f)
        {
            display.deleteBand(b);
            frame();
        }
    frames_(2);
    step = "pointer leaves";
    display.mouseExit(at({-5.0f, -5.0f}));
    frames_(2);
    step = "Lead Clarity from the host, after the tick, no pointer";
    frame([&] { processor.bank.load(leadClarity); });
    frames_(3);

    // The programme stops: the spectra fall back onto the floor and lie there; then a burst
    // far louder than the plot's top, and back to the usual level.
    step = "programme stops";
    playing = false;
    frames_(32);
    step = "a loud burst";
    playing = true;
    loudness = 60.0f;
    frames_(2);
    step = "back to the usual level";
    loudness = 1.0f;
    frames_(4);

    // The analyzer's view switched while programme plays, and back.
    const auto mode = static_cast<float>(std::get<0>(GetParam()));
    step = "another analyzer view";
    setPlain(processor, ids::analyzer, mode == 0.0f ? 1.0f : 0.0f);
    frames_(3);
    step = "the first view again";
    setPlain(processor, ids::analyzer, mode);
    frames_(3);

    EXPECT_GT(frames, 60);
}

namespace
{
std::string caseName(const ::testing::TestParamInfo<std::tuple<int, float>>& param)
{
    const char* const analyzerModes[] = {"PrePost", "Post", "Off"};
    const float scale = std::get<1>(param.param);
    const int tenths = static_cast<int>(std::lround(scale * 10.0f));
    return std::string(analyzerModes[std::get<0>(param.param)]) + "_x" + std::to_string(tenths / 10) +
           (tenths % 10 != 0 ? "_" + std::to_string(tenths % 10) : "");
}
} // namespace

INSTANTIATE_TEST_SUITE_P(AnalyzerAndScale, DisplayRepaint,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Values(1.0f, 1.5f, 2.0f)),
                         caseName);
