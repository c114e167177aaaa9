#include "editor/BandStrip.h"
#include "DisplayTestHelpers.h"
#include "MessagePump.h"

using namespace displaytest;

namespace
{
// A strip at the editor's size, wired to a display the way the editor wires them.
struct BandStripTest : ::testing::Test
{
    BandStripTest()
    {
        display.setSize(1000, 400);
        strip.setSize(528, 168);
        display.onSelect = [this](int b) { strip.setBand(b); };
    }

    void show(int b, int type, float freq = 1000.0f, float gain = 3.0f)
    {
        addBand(processor, b, type, freq, gain);
        display.selectBand(b);
    }

    static void click(juce::Button& button)
    {
        button.triggerClick();
        editortest::pumpMessages(20);
    }

    bool enabled(juce::Component* c) const { return c != nullptr && c->isEnabled(); }

    // Whether paint put anything into an area of the strip.
    bool paintsInto(juce::Rectangle<int> area)
    {
        juce::Image image(juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true);
        {
            juce::Graphics g(image);
            strip.paint(g);
        }
        const auto clipped = area.getIntersection(strip.getLocalBounds());
        for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
            for (int x = clipped.getX(); x < clipped.getRight(); ++x)
                if (image.getPixelAt(x, y).getAlpha() > 0x40)
                    return true;
        return false;
    }

    EqProcessor processor;
    EqDisplay display{processor};
    BandStrip strip{processor, display};
};
} // namespace

TEST_F(BandStripTest, EmptyStripShowsTheHintOnly)
{
    EXPECT_EQ(strip.getBand(), -1);
    EXPECT_EQ(strip.getTypeSelector(), nullptr);
    EXPECT_EQ(strip.getFreqKnob(), nullptr);
    EXPECT_EQ(strip.getOnButton(), nullptr);
    EXPECT_FALSE(strip.getSoloButton().isVisible());
    EXPECT_FALSE(strip.getDeleteButton().isVisible());
    EXPECT_EQ(strip.getSoloButton().getButtonText(), "SOLO");
    EXPECT_EQ(strip.getDeleteButton().getButtonText(), "DELETE");
    EXPECT_FALSE(strip.getSoloButton().getClickingTogglesState());
    EXPECT_FALSE(strip.getDeleteButton().getClickingTogglesState());
    EXPECT_TRUE(strip.slopeNote().isEmpty());
    EXPECT_TRUE(strip.linearNoteArea().isEmpty());
    strip.refresh(); // nothing to do
    EXPECT_EQ(strip.getBand(), -1);

    EXPECT_TRUE(paintsInto({0, 60, 528, 20}));   // the hint, centred above the bottom 30 px
    EXPECT_FALSE(paintsInto({0, 140, 528, 28})); // nothing below it
}

TEST_F(BandStripTest, LabelTables)
{
    EXPECT_EQ(BandStrip::shapeLabels(), juce::StringArray({"BELL", "LO SHELF", "LO CUT", "HI SHELF", "HI CUT",
                                                           "NOTCH", "BAND", "TILT"}));
    EXPECT_EQ(BandStrip::slopeLabels(), juce::StringArray({"6", "12", "18", "24", "36", "48", "72", "96"}));
    EXPECT_EQ(BandStrip::placeLabels(), juce::StringArray({"L+R", "L", "R", "MID", "SIDE"}));
}

TEST_F(BandStripTest, LayoutAtTheEditorsSize)
{
    show(0, 2);
    using R = juce::Rectangle<int>;
    EXPECT_EQ(strip.getTypeSelector()->getBounds(), R(0, 0, 528, 28));
    EXPECT_EQ(strip.getPlaceSelector()->getBounds(), R(317, 34, 211, 26));
    EXPECT_EQ(strip.getSlopeSelector()->getBounds(), R(0, 34, 309, 26));
    EXPECT_EQ(strip.getOnButton()->getBounds(), R(424, 68, 104, 26));
    // 100 px for four 26 px buttons: the gaps are (100 - 104) / 3 = -1, and the last button
    // gets the 25 px that are left.
    EXPECT_EQ(strip.getDynamicButton()->getBounds(), R(424, 93, 104, 26));
    EXPECT_EQ(strip.getSoloButton().getBounds(), R(424, 118, 104, 26));
    EXPECT_EQ(strip.getDeleteButton().getBounds(), R(424, 143, 104, 25));
    // The knobs start 8 px lower: the note on dynamics in linear phase has its own row above.
    EXPECT_EQ(strip.getFreqKnob()->getBounds(), R(1, 76, 81, 92));
    EXPECT_EQ(strip.getGainKnob()->getBounds(), R(84, 76, 81, 92));
    EXPECT_EQ(strip.getQKnob()->getBounds(), R(167, 76, 81, 92));
    EXPECT_EQ(strip.getThresholdKnob()->getBounds(), R(250, 76, 81, 92));
    EXPECT_EQ(strip.getRangeKnob()->getBounds(), R(333, 76, 81, 92));
}

TEST_F(BandStripTest, WidgetsAreBoundToTheShownBandInItsColour)
{
    show(0, 0, 250.0f, -4.0f);
    setBand(processor, 0, "q", 2.0f);
    EXPECT_EQ(equi::bandColour(0), juce::Colour(0xffff7a7a));
    const juce::Colour c(0xffff7a7a);
    for (auto* knob : {strip.getFreqKnob(), strip.getGainKnob(), strip.getQKnob(), strip.getThresholdKnob(),
                       strip.getRangeKnob()})
        EXPECT_EQ(knob->slider.findColour(juce::Slider::rotarySliderFillColourId), c);
    EXPECT_EQ(strip.getOnButton()->findColour(juce::ToggleButton::tickColourId), c);
    EXPECT_EQ(strip.getDynamicButton()->findColour(juce::ToggleButton::tickColourId), c);
    EXPECT_TRUE(strip.getGainKnob()->slider.getProperties()["bipolar"]);
    EXPECT_TRUE(strip.getRangeKnob()->slider.getProperties()["bipolar"]);
    EXPECT_FALSE(strip.getFreqKnob()->slider.getProperties()["bipolar"]);

    EXPECT_NEAR(strip.getFreqKnob()->slider.getValue(), 250.0, 0.5);
    EXPECT_NEAR(strip.getGainKnob()->slider.getValue(), -4.0, 1.0e-3);
    EXPECT_NEAR(strip.getQKnob()->slider.getValue(), 2.0, 1.0e-3);
    EXPECT_TRUE(strip.getOnButton()->getToggleState());
    EXPECT_EQ(strip.getOnButton()->getButtonText(), "ON");
    EXPECT_EQ(strip.getDynamicButton()->getButtonText(), "DYNAMIC");

    // Edits made elsewhere reach the widgets; widget edits reach the parameters.
    setBand(processor, 0, "place", 3.0f);
    EXPECT_EQ(strip.getPlaceSelector()->getSelected(), 3);
    strip.getOnButton()->setToggleState(false, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(bandPlain(processor, 0, "on"), 0.0f);
    strip.getGainKnob()->slider.setValue(5.0, juce::sendNotificationSync);
    EXPECT_NEAR(bandPlain(processor, 0, "gain"), 5.0f, 1.0e-3f);

    // A new selection rebuilds everything for the other band.
    show(6, 1, 4000.0f, 2.0f);
    EXPECT_EQ(strip.getBand(), 6);
    EXPECT_NEAR(strip.getFreqKnob()->slider.getValue(), 4000.0, 1.0);
    EXPECT_EQ(strip.getTypeSelector()->getSelected(), 1);
    EXPECT_EQ(strip.getOnButton()->findColour(juce::ToggleButton::tickColourId), equi::bandColour(6));
    setBand(processor, 0, "gain", -9.0f);
    EXPECT_NEAR(strip.getGainKnob()->slider.getValue(), 2.0, 1.0e-3);
}

TEST_F(BandStripTest, BellHidesTheSlopeAndExplainsWhy)
{
    show(1, 0);
    EXPECT_FALSE(strip.getSlopeSelector()->isVisible());
    EXPECT_EQ(strip.slopeNote(), "bell: shape set by Q");
    EXPECT_TRUE(paintsInto(strip.getSlopeSelector()->getBounds()));
    EXPECT_TRUE(enabled(strip.getGainKnob()));
    EXPECT_TRUE(enabled(strip.getDynamicButton()));
    EXPECT_FALSE(enabled(strip.getThresholdKnob()));
    EXPECT_FALSE(enabled(strip.getRangeKnob()));
    EXPECT_TRUE(enabled(strip.getFreqKnob()));
    EXPECT_TRUE(enabled(strip.getQKnob()));
    EXPECT_TRUE(enabled(strip.getPlaceSelector()));
    EXPECT_TRUE(strip.getSoloButton().isVisible());
    EXPECT_TRUE(strip.getDeleteButton().isVisible());

    setBand(processor, 1, "dyn", 1.0f);
    strip.refresh();
    EXPECT_TRUE(enabled(strip.getThresholdKnob()));
    EXPECT_TRUE(enabled(strip.getRangeKnob()));
}

TEST_F(BandStripTest, TiltAndCutShapes)
{
    show(1, 7);
    EXPECT_FALSE(strip.getSlopeSelector()->isVisible());
    EXPECT_EQ(strip.slopeNote(), "tilt: gentle 6 dB/oct");
    EXPECT_TRUE(enabled(strip.getGainKnob()));

    show(2, 2);
    EXPECT_TRUE(strip.getSlopeSelector()->isVisible());
    EXPECT_TRUE(strip.slopeNote().isEmpty());
    EXPECT_FALSE(paintsInto(strip.getSlopeSelector()->getBounds()));
    EXPECT_FALSE(enabled(strip.getGainKnob()));
    EXPECT_FALSE(enabled(strip.getDynamicButton()));
    EXPECT_FALSE(enabled(strip.getThresholdKnob()));
    EXPECT_TRUE(enabled(strip.getQKnob()));

    const struct
    {
        int type;
        bool slope, gain;
    } rules[] = {{0, false, true}, {1, true, true},  {2, true, false}, {3, true, true},
                 {4, true, false}, {5, true, false}, {6, true, false}, {7, false, true}};
    for (const auto& r : rules)
    {
        setBand(processor, 2, "type", static_cast<float>(r.type));
        strip.refresh();
        EXPECT_EQ(strip.getSlopeSelector()->isVisible(), r.slope) << r.type;
        EXPECT_EQ(enabled(strip.getGainKnob()), r.gain) << r.type;
        EXPECT_EQ(enabled(strip.getDynamicButton()), r.gain) << r.type;
        EXPECT_EQ(strip.getTypeSelector()->getSelected(), r.type) << r.type;
    }
}

TEST_F(BandStripTest, ShapeChangedElsewhereIsFollowedWithinOneRefresh)
{
    show(3, 0);
    setBand(processor, 3, "dyn", 1.0f);
    strip.refresh();
    ASSERT_TRUE(enabled(strip.getThresholdKnob()));

    display.applyMenuResult(3, EqDisplay::kMenuShape + 4); // High Cut from the display's menu
    strip.refresh();
    EXPECT_TRUE(strip.getSlopeSelector()->isVisible());
    EXPECT_FALSE(enabled(strip.getGainKnob()));
    EXPECT_FALSE(enabled(strip.getDynamicButton()));
    EXPECT_FALSE(enabled(strip.getThresholdKnob()));
    EXPECT_FALSE(enabled(strip.getRangeKnob()));
}

TEST_F(BandStripTest, LinearPhaseDisablesDynamicsAndSaysSo)
{
    show(4, 0);
    setBand(processor, 4, "dyn", 1.0f);
    strip.refresh();
    EXPECT_TRUE(strip.linearNoteArea().isEmpty());

    setPlain(processor, ids::phase, 1.0f);
    strip.refresh();
    EXPECT_TRUE(enabled(strip.getGainKnob()));
    EXPECT_FALSE(enabled(strip.getDynamicButton()));
    EXPECT_FALSE(enabled(strip.getThresholdKnob()));
    EXPECT_FALSE(enabled(strip.getRangeKnob()));

    // The note spans the threshold and range columns and lies fully inside the strip, in the
    // gap between the selector rows and the knobs' captions.
    const auto note = strip.linearNoteArea();
    const auto knobs = strip.getThresholdKnob()->getBounds().getUnion(strip.getRangeKnob()->getBounds());
    EXPECT_EQ(note.getX(), knobs.getX());
    EXPECT_EQ(note.getWidth(), knobs.getWidth());
    EXPECT_EQ(note.getHeight(), 12);
    EXPECT_TRUE(strip.getLocalBounds().contains(note));
    EXPECT_GE(note.getY(), strip.getSlopeSelector()->getBottom() - 2);
    EXPECT_LE(note.getBottom(), knobs.getY() + 2);
    EXPECT_TRUE(paintsInto(note.reduced(0, 2)));

    // A cut has no dynamics to explain.
    setBand(processor, 4, "type", 2.0f);
    strip.refresh();
    EXPECT_TRUE(strip.linearNoteArea().isEmpty());
    setBand(processor, 4, "type", 0.0f);

    setPlain(processor, ids::phase, 0.0f);
    strip.refresh();
    EXPECT_TRUE(strip.linearNoteArea().isEmpty());
    EXPECT_FALSE(paintsInto(note.reduced(0, 2)));
    EXPECT_TRUE(enabled(strip.getDynamicButton()));
    EXPECT_TRUE(enabled(strip.getThresholdKnob()));
    setBand(processor, 4, "dyn", 0.0f);
    strip.refresh();
    EXPECT_FALSE(enabled(strip.getThresholdKnob()));
}

TEST_F(BandStripTest, SoloTogglesTheAudition)
{
    show(2, 0);
    click(strip.getSoloButton());
    EXPECT_EQ(processor.listenBand.load(), 2);
    EXPECT_TRUE(strip.getSoloButton().getToggleState());
    EXPECT_EQ(strip.getSoloButton().getButtonText(), "SOLOING");

    click(strip.getSoloButton());
    EXPECT_EQ(processor.listenBand.load(), -1);
    EXPECT_FALSE(strip.getSoloButton().getToggleState());
    EXPECT_EQ(strip.getSoloButton().getButtonText(), "SOLO");

    // An audition started elsewhere shows at the next refresh; another selection ends it.
    processor.listenBand.store(2);
    strip.refresh();
    EXPECT_EQ(strip.getSoloButton().getButtonText(), "SOLOING");
    show(5, 3);
    EXPECT_EQ(processor.listenBand.load(), -1);
    EXPECT_EQ(strip.getSoloButton().getButtonText(), "SOLO");
    EXPECT_FALSE(strip.getSoloButton().getToggleState());
}

TEST_F(BandStripTest, DeleteFreesTheBandAndEmptiesTheStrip)
{
    show(7, 0);
    click(strip.getSoloButton());
    ASSERT_EQ(processor.listenBand.load(), 7);

    click(strip.getDeleteButton());
    EXPECT_FLOAT_EQ(bandPlain(processor, 7, "used"), 0.0f);
    EXPECT_EQ(processor.listenBand.load(), -1);
    EXPECT_EQ(display.getSelectedBand(), -1);
    EXPECT_EQ(strip.getBand(), -1);
    EXPECT_EQ(strip.getTypeSelector(), nullptr);
    EXPECT_FALSE(strip.getSoloButton().isVisible());
    EXPECT_FALSE(strip.getDeleteButton().isVisible());
}

TEST_F(BandStripTest, DeletingFromTheDisplaysMenuEmptiesTheStrip)
{
    show(9, 3);
    display.applyMenuResult(9, EqDisplay::kMenuDelete);
    EXPECT_EQ(strip.getBand(), -1);
    EXPECT_EQ(strip.getRangeKnob(), nullptr);
}

TEST_F(BandStripTest, BandFreedBehindItsBackEmptiesAtTheNextRefresh)
{
    show(11, 0);
    display.onSelect = nullptr; // the strip learns of it through refresh alone
    setBand(processor, 11, "used", 0.0f);
    ASSERT_EQ(strip.getBand(), 11);
    strip.refresh();
    EXPECT_EQ(strip.getBand(), -1);
    EXPECT_EQ(strip.getFreqKnob(), nullptr);
}

TEST_F(BandStripTest, PresetLoadThatFreesTheShownBandEmptiesTheStrip)
{
    // A preset that leaves the last slot free and uses the first.
    int preset = -1;
    for (int i = 0; i < processor.bank.size() && preset < 0; ++i)
    {
        processor.bank.load(i);
        if (bandPlain(processor, 15, "used") < 0.5f && bandPlain(processor, 0, "used") > 0.5f)
            preset = i;
    }
    ASSERT_GE(preset, 0);

    show(15, 0, 12000.0f, 2.0f);
    processor.bank.load(preset);
    ASSERT_FLOAT_EQ(bandPlain(processor, 15, "used"), 0.0f);
    EXPECT_EQ(strip.getBand(), 15); // until the next refresh
    strip.refresh();
    EXPECT_EQ(strip.getBand(), -1);
    EXPECT_FALSE(strip.getSoloButton().isVisible());

    // A band the preset keeps in use stays in the strip, bound to the loaded values.
    strip.setBand(0);
    processor.bank.load(preset);
    strip.refresh();
    EXPECT_EQ(strip.getBand(), 0);
    EXPECT_NEAR(strip.getFreqKnob()->slider.getValue(), bandPlain(processor, 0, "freq"), 0.5);
}
