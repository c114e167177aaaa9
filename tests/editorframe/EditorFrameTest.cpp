#include "DisplayTestHelpers.h"
#include "PluginEditor.h"

using namespace displaytest;

namespace
{
struct EditorFrame : ::testing::Test
{
    EqProcessor processor;
    EqEditor editor{processor};

    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            editor.timerCallback();
    }
};

// The largest difference between two colours' channels.
int stepsApart(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
}

juce::Image paintEditor(EqEditor& editor)
{
    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g(image);
    editor.paintEntireComponent(g, true);
    return image;
}
} // namespace

TEST_F(EditorFrame, CreatedByTheProcessorAtTheFixedSize)
{
    std::unique_ptr<juce::AudioProcessorEditor> created(processor.createEditor());
    ASSERT_NE(dynamic_cast<EqEditor*>(created.get()), nullptr);
    EXPECT_EQ(created->getWidth(), 1192);
    EXPECT_EQ(created->getHeight(), 720);
    EXPECT_FALSE(created->isResizable());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_TRUE(editor.isTimerRunning());
    EXPECT_EQ(editor.getTimerInterval(), 33);
}

TEST_F(EditorFrame, LayoutRectangles)
{
    using R = juce::Rectangle<int>;
    EXPECT_EQ(editor.getPresetBar().getBounds(), R(552, 19, 250, 38));
    EXPECT_EQ(editor.getCompareButton().getBounds(), R(818, 23, 140, 30));
    EXPECT_EQ(editor.getGainMatchButton().getBounds(), R(966, 23, 160, 30));
    EXPECT_EQ(editor.getDisplaySection(), R(56, 76, 1080, 384));
    EXPECT_EQ(editor.getDisplay().getBounds(), R(66, 86, 1060, 364));
    EXPECT_EQ(editor.getBandSection(), R(56, 472, 560, 228));
    EXPECT_EQ(editor.getCharacterSection(), R(628, 472, 236, 228));
    EXPECT_EQ(editor.getMasterSection(), R(876, 472, 260, 228));
    EXPECT_EQ(editor.getStrip().getBounds(), R(72, 518, 528, 168));
    EXPECT_EQ(editor.getPhaseSelector().getBounds(), R(646, 536, 200, 28));
    EXPECT_EQ(editor.getAnalyzerSelector().getBounds(), R(646, 588, 200, 28));
    EXPECT_EQ(editor.getCharacterSelector().getBounds(), R(646, 640, 200, 28));
    EXPECT_EQ(editor.getInMeter().getBounds(), R(892, 518, 228, 18));
    EXPECT_EQ(editor.getOutMeter().getBounds(), R(892, 540, 228, 18));
    EXPECT_EQ(editor.getScaleKnob().getBounds(), R(891, 566, 75, 120));
    EXPECT_EQ(editor.getMixKnob().getBounds(), R(968, 566, 75, 120));
    EXPECT_EQ(editor.getOutputKnob().getBounds(), R(1045, 566, 76, 120));
}

TEST_F(EditorFrame, ChildrenAndLookAtOpening)
{
    const juce::Component* expected[] = {&editor.getCompareButton(),     &editor.getGainMatchButton(),
                                         &editor.getDisplay(),           &editor.getStrip(),
                                         &editor.getPhaseSelector(),     &editor.getAnalyzerSelector(),
                                         &editor.getCharacterSelector(), &editor.getInMeter(),
                                         &editor.getOutMeter(),          &editor.getScaleKnob(),
                                         &editor.getMixKnob(),           &editor.getOutputKnob(),
                                         &editor.getPresetBar()};
    for (const auto* child : expected)
    {
        EXPECT_EQ(child->getParentComponent(), &editor);
        EXPECT_TRUE(child->isVisible());
    }
    EXPECT_NE(dynamic_cast<ui::VarloLook*>(&editor.getStrip().getLookAndFeel()), nullptr);

    EXPECT_EQ(editor.getCompareButton().getButtonText(), "COMPARE");
    EXPECT_EQ(editor.getGainMatchButton().getButtonText(), "GAIN MATCH");
    EXPECT_FLOAT_EQ(editor.getInMeter().getLevel(), -60.0f);
    EXPECT_FLOAT_EQ(editor.getOutMeter().getLevel(), -60.0f);
    EXPECT_EQ(editor.getInMeter().getCaption(), "IN");
    EXPECT_EQ(editor.getOutMeter().getCaption(), "OUT");
    EXPECT_EQ(editor.bandSectionTitle(), "BAND");
    EXPECT_EQ(editor.bandSectionSubtitle(), "nothing selected");
    EXPECT_EQ(editor.bandSectionColour(), ui::colours::eqAccent);
    EXPECT_EQ(editor.getCompareButton().findColour(juce::ToggleButton::tickColourId), ui::colours::compare);
    EXPECT_EQ(editor.getGainMatchButton().findColour(juce::ToggleButton::tickColourId), ui::colours::master);
    EXPECT_EQ(ui::skinStore().accentInk, juce::Colour(0xff8a2a18));
    EXPECT_EQ(ui::skinStore().screenTint, juce::Colour(0xffffb446));
}

TEST_F(EditorFrame, ControlsFollowTheParameters)
{
    setPlain(processor, ids::phase, 1.0f);
    setPlain(processor, ids::character, 2.0f);
    setPlain(processor, ids::output, -6.0f);
    EXPECT_EQ(editor.getPhaseSelector().getSelected(), 1);
    EXPECT_EQ(editor.getCharacterSelector().getSelected(), 2);
    EXPECT_NEAR(editor.getOutputKnob().slider.getValue(), -6.0, 1.0e-3);
    setPlain(processor, ids::compare, 1.0f);
    EXPECT_TRUE(editor.getCompareButton().getToggleState());
}

TEST_F(EditorFrame, CompareCaptionFollowsTheParameterWithinOneTick)
{
    setPlain(processor, ids::compare, 1.0f);
    tick();
    EXPECT_EQ(editor.getCompareButton().getButtonText(), "HEARING DRY");
    setPlain(processor, ids::compare, 0.0f);
    tick();
    EXPECT_EQ(editor.getCompareButton().getButtonText(), "COMPARE");
}

TEST_F(EditorFrame, GainMatchCaptionShowsTheCorrection)
{
    tick();
    EXPECT_EQ(editor.getGainMatchButton().getButtonText(), "GAIN MATCH");

    setPlain(processor, ids::gainMatch, 1.0f);
    processor.gainMatchDb.store(0.0f);
    tick();
    EXPECT_EQ(editor.getGainMatchButton().getButtonText(), "MATCH +0.0 dB");
    processor.gainMatchDb.store(1.5f);
    tick();
    EXPECT_EQ(editor.getGainMatchButton().getButtonText(), "MATCH +1.5 dB");
    processor.gainMatchDb.store(-2.0f);
    tick();
    EXPECT_EQ(editor.getGainMatchButton().getButtonText(), "MATCH -2.0 dB");

    setPlain(processor, ids::gainMatch, 0.0f);
    tick();
    EXPECT_EQ(editor.getGainMatchButton().getButtonText(), "GAIN MATCH");
}

TEST_F(EditorFrame, MetersRiseAtOnceClampAtPlusSixAndFallByOnePointTwoPerTick)
{
    processor.inLevelDb.store(12.0f);
    processor.outLevelDb.store(-20.0f);
    tick();
    EXPECT_FLOAT_EQ(editor.getInMeter().getLevel(), 6.0f);
    EXPECT_FLOAT_EQ(editor.getOutMeter().getLevel(), -20.0f);

    processor.inLevelDb.store(-100.0f);
    processor.outLevelDb.store(-100.0f);
    tick();
    EXPECT_FLOAT_EQ(editor.getInMeter().getLevel(), 4.8f);
    EXPECT_FLOAT_EQ(editor.getOutMeter().getLevel(), -21.2f);
    tick(4);
    EXPECT_NEAR(editor.getInMeter().getLevel(), 0.0f, 1.0e-4f);

    // From 0 dB down to the floor: 1.2 dB per tick, and once below -60 dB straight back to it.
    int falls = 0;
    for (int i = 0; i < 70; ++i)
    {
        const float before = editor.getInMeter().getLevel();
        tick();
        const float after = editor.getInMeter().getLevel();
        if (before < -60.0f)
            EXPECT_FLOAT_EQ(after, -60.0f) << i;
        else
        {
            EXPECT_NEAR(after, before - 1.2f, 1.0e-4f) << i;
            ++falls;
        }
        EXPECT_GT(after, -61.2f - 1.0e-3f) << i;
    }
    EXPECT_GE(falls, 50);
    EXPECT_LE(editor.getInMeter().getLevel(), -60.0f);

    // A louder level between ticks jumps the meter up again.
    processor.inLevelDb.store(-3.0f);
    tick();
    EXPECT_FLOAT_EQ(editor.getInMeter().getLevel(), -3.0f);
}

TEST_F(EditorFrame, BandSectionNamesTheSelectedBand)
{
    addBand(processor, 4, 3, 5000.0f, 3.0f);
    setBand(processor, 4, "place", 3.0f);
    editor.getDisplay().selectBand(4);
    EXPECT_EQ(editor.getStrip().getBand(), 4);
    EXPECT_EQ(editor.bandSectionTitle(), "BAND 5");
    EXPECT_EQ(editor.bandSectionSubtitle(), "High Shelf  -  Mid");
    EXPECT_EQ(editor.bandSectionColour(), equi::bandColour(4));

    setBand(processor, 4, "place", 0.0f);
    EXPECT_EQ(editor.bandSectionSubtitle(), "High Shelf");

    editor.getDisplay().selectBand(-1);
    EXPECT_EQ(editor.getStrip().getBand(), -1);
    EXPECT_EQ(editor.bandSectionTitle(), "BAND");
}

TEST_F(EditorFrame, BandSectionRepaintsOnShapeAndPlacementChangesOnly)
{
    addBand(processor, 2, 0, 1000.0f, 2.0f);
    tick();
    const int atStart = editor.getBandSectionRepaints();

    editor.getDisplay().selectBand(2); // through the selection callback, at once
    EXPECT_EQ(editor.getBandSectionRepaints(), atStart + 1);
    tick(); // the timer takes note of the new band
    const int selected = editor.getBandSectionRepaints();
    tick(3);
    EXPECT_EQ(editor.getBandSectionRepaints(), selected);

    setBand(processor, 2, "freq", 3000.0f);
    setBand(processor, 2, "gain", -5.0f);
    setBand(processor, 2, "q", 4.0f);
    tick(2);
    EXPECT_EQ(editor.getBandSectionRepaints(), selected);

    setBand(processor, 2, "type", 7.0f);
    tick(2);
    EXPECT_EQ(editor.getBandSectionRepaints(), selected + 1);
    EXPECT_EQ(editor.bandSectionSubtitle(), "Tilt");

    setBand(processor, 2, "place", 4.0f);
    tick(2);
    EXPECT_EQ(editor.getBandSectionRepaints(), selected + 2);
    EXPECT_EQ(editor.bandSectionSubtitle(), "Tilt  -  Side");
}

TEST_F(EditorFrame, PaintsThePlateTheSectionsAndTheChildren)
{
    addBand(processor, 0, 0, 1000.0f, 6.0f);
    editor.getDisplay().selectBand(0);
    tick();
    const auto image = paintEditor(editor);

    // Opaque everywhere: plate under everything.
    for (const auto& p : {juce::Point<int>(1, 1), juce::Point<int>(600, 300), juce::Point<int>(1190, 718),
                          juce::Point<int>(40, 600)})
        EXPECT_EQ(image.getPixelAt(p.x, p.y).getAlpha(), 255) << p.toString();

    // The plate is light brass; the display's screen is dark.
    EXPECT_GT(image.getPixelAt(30, 400).getBrightness(), 0.45f);
    EXPECT_LT(image.getPixelAt(300, 200).getBrightness(), 0.3f);

    // Lettering: the product mark darkens part of the header's left corner.
    float darkest = 1.0f;
    for (int y = 14; y < 42; ++y)
        for (int x = 66; x < 140; ++x)
            darkest = juce::jmin(darkest, image.getPixelAt(x, y).getBrightness());
    EXPECT_LT(darkest, 0.3f);
}

TEST_F(EditorFrame, RepaintingAnyRegionPaintsWhatAFullRepaintPaints)
{
    // Parts of the faceplate skip what a small repaint cannot reach (section outlines and
    // titles, meter captions): whatever the region, its pixels must come out as in a full paint.
    // (JUCE's own anti-aliased strokes can differ by one step in the column at a clip's right
    // edge, whoever paints them: a step is allowed, a missing stroke or letter is not.)
    addBand(processor, 2, 0, 700.0f, 4.0f);
    tick();
    const auto& in = editor.getInMeter();
    const auto meters = in.getBounds().getUnion(editor.getOutMeter().getBounds());
    // The master section holds the meters 16 px in from its left edge, 46 px below its top.
    const juce::Point<int> section{in.getX() - 16, in.getY() - 46};
    const juce::Rectangle<int> regions[] = {
        in.barArea() + in.getPosition(),          // a level change
        editor.getOutMeter().getBounds(),         // caption and bar
        meters.expanded(30, 0),                   // across the section's outline
        {section.x + 14, section.y + 14, 60, 18}, // its title
        {section.x, in.getY(), 3, 3},             // a piece of its outline alone
        {section.x - 2, section.y - 2, 10, 10},   // its rounded corner
        {0, 0, 200, 120},                         // plate, mark and the display's corner
        {400, 440, 300, 90},                      // display's lower edge, band section
    };
    for (const int scale : {1, 2}) // and on a display of twice the pixels
    {
        auto paint = [&](juce::Image& image, const juce::Rectangle<int>* region)
        {
            juce::Graphics g(image);
            g.addTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
            if (region != nullptr)
                g.reduceClipRegion(*region);
            editor.paintEntireComponent(g, true);
        };
        juce::Image full(juce::Image::ARGB, editor.getWidth() * scale, editor.getHeight() * scale, true);
        paint(full, nullptr);
        for (const auto& region : regions)
        {
            SCOPED_TRACE(region.toString() + " at scale " + juce::String(scale));
            const auto pixels = region * scale;
            auto window = full.createCopy();
            {
                juce::Graphics clear(window);
                clear.setColour(juce::Colours::magenta);
                clear.fillRect(pixels);
            }
            paint(window, &region);
            int differing = 0;
            for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
                for (int x = pixels.getX(); x < pixels.getRight(); ++x)
                    differing += stepsApart(window.getPixelAt(x, y), full.getPixelAt(x, y)) > 1 ? 1 : 0;
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST_F(EditorFrame, StillEditorRepaintsNothingAndAChangeRepaintsOnlyItsPart)
{
    editor.setVisible(true); // repaints reach the window only from a visible component
    auto* recorder = new RepaintRecorder(editor);
    editor.setCachedComponentImage(recorder); // the editor owns it
    addBand(processor, 3, 0, 900.0f, 3.0f);

    // Ticks as a window runs them: after each, what was invalidated is painted. Returns how
    // many ticks invalidated anything and, in last, the last area invalidated.
    juce::Image window(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Rectangle<int> last;
    auto run = [&](int ticks)
    {
        int painted = 0;
        for (int i = 0; i < ticks; ++i)
        {
            tick();
            if (recorder->dirty.isEmpty())
                continue;
            ++painted;
            last = recorder->dirty.getBounds();
            juce::Graphics g(window);
            g.reduceClipRegion(recorder->dirty);
            recorder->dirty.clear();
            editor.paintEntireComponent(g, true);
        }
        return painted;
    };

    for (const float analyzer : {2.0f, 0.0f, 1.0f}) // off, pre + post, post: no audio runs
    {
        SCOPED_TRACE(analyzer);
        setPlain(processor, ids::analyzer, analyzer);
        EXPECT_EQ(run(1), 1); // the mode changed
        EXPECT_EQ(run(60), 0) << last.toString();
    }

    // A band edit repaints the display, a louder input the input meter, and nothing else.
    setBand(processor, 3, "gain", -2.0f);
    EXPECT_EQ(run(1), 1);
    EXPECT_EQ(last, editor.getDisplay().getBounds());
    EXPECT_EQ(run(10), 0);
    processor.inLevelDb.store(-3.0f);
    EXPECT_EQ(run(1), 1);
    const auto& meter = editor.getInMeter();
    EXPECT_EQ(last, meter.barArea() + meter.getPosition()); // the bar, not its caption
    processor.inLevelDb.store(-100.0f);
    EXPECT_GT(run(60), 10); // falls back to the floor, repainting as segments go dark
    EXPECT_EQ(run(30), 0);

    // What the window shows after all these partial repaints is what a full repaint paints.
    processor.outLevelDb.store(0.0f);
    EXPECT_EQ(run(1), 1);
    const auto full = paintEditor(editor);
    int differing = 0;
    for (int y = 0; y < full.getHeight(); ++y)
        for (int x = 0; x < full.getWidth(); ++x)
            differing += window.getPixelAt(x, y) != full.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
    editor.setCachedComponentImage(nullptr);
}

TEST_F(EditorFrame, PresetLoadsEndTheSelectionAndTheWheelLeavesHiddenBandsAlone)
{
    // Band 1 selected, then "Start: Default (flat)" and ">" to "Vocals: Lead Clarity", which
    // uses band 1 again: nothing is selected and the wheel over an empty part of the display
    // edits nothing, whichever way the presets were loaded.
    auto& bar = editor.getPresetBar();
    auto& display = editor.getDisplay();
    const auto right = juce::Point<float>(static_cast<float>(bar.getWidth()) - 10.0f, 19.0f);
    const struct
    {
        const char* name;
        std::function<void(int)> load; // loads preset i the way named
    } ways[] = {
        {"preset menu", [&](int i) { bar.menuClosed(i + 1); }},
        {"arrows",
         [&](int i) { bar.mouseDown(mouse(bar, i == 0 ? juce::Point<float>(10.0f, 19.0f) : right)); }},
        {"host program change", [&](int i) { processor.setCurrentProgram(i); }},
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.name);
        processor.setCurrentProgram(1);
        tick();
        display.selectBand(0);
        ASSERT_EQ(editor.getStrip().getBand(), 0);
        const float q = bandPlain(processor, 0, "q");

        way.load(0); // from preset 1, the left arrow goes to preset 0
        tick();
        EXPECT_EQ(processor.bank.current(), 0);
        EXPECT_EQ(display.getSelectedBand(), -1);
        way.load(1);
        tick();
        EXPECT_EQ(processor.bank.current(), 1);
        EXPECT_EQ(display.getSelectedBand(), -1);
        EXPECT_EQ(editor.getStrip().getBand(), -1);
        EXPECT_FLOAT_EQ(bandPlain(processor, 0, "used"), 1.0f);

        const juce::Point<float> empty{display.freqToX(20000.0), display.dbToY(-10.0)};
        ASSERT_EQ(display.nodeAt(empty), -1);
        juce::MouseWheelDetails wheel{};
        wheel.deltaY = 0.5f;
        for (int notch = 0; notch < 3; ++notch)
            display.mouseWheelMove(mouse(display, empty), wheel);
        EXPECT_FLOAT_EQ(bandPlain(processor, 0, "q"), q);
        bar.timerCallback();
        EXPECT_FALSE(bar.isEdited());
    }

    // Loading the selected band's preset again replaces the band too.
    display.selectBand(0);
    bar.menuClosed(2);
    EXPECT_EQ(display.getSelectedBand(), -1);
}

TEST_F(EditorFrame, WithAllSixteenBandsInUseTheStripSaysSo)
{
    auto& display = editor.getDisplay();
    auto& strip = editor.getStrip();
    tick();
    EXPECT_TRUE(strip.hintText().contains("double-click the display to add a band")) << strip.hintText();

    for (int b = 0; b < ids::kNumBands; ++b)
        addBand(processor, b, 0, 40.0f * static_cast<float>(b + 1), 0.0f);
    tick();
    EXPECT_TRUE(strip.hintText().startsWith("All 16 bands are in use")) << strip.hintText();

    // A 17th double-click adds nothing and selects nothing.
    display.mouseDoubleClick(mouse(display, {display.freqToX(15000.0), display.dbToY(-9.0)}));
    EXPECT_EQ(display.getSelectedBand(), -1);
    EXPECT_TRUE(strip.hintText().startsWith("All 16 bands are in use"));

    display.deleteBand(7);
    tick();
    EXPECT_TRUE(strip.hintText().contains("double-click the display to add a band")) << strip.hintText();
    display.selectBand(3);
    EXPECT_TRUE(strip.hintText().isEmpty());
}
