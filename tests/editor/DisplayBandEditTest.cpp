// The display's band clipboard and keys, and the undo steps its edits make.

#include "DisplayTestHelpers.h"

#include "history/EditSession.h"

#include <cmath>

using namespace displaytest;

namespace
{
struct DisplayEdits : DisplayFixture
{
    DisplayEdits()
    {
        session.clock = [this] { return now; };
        display.setSession(&session);
    }
    ~DisplayEdits() override { display.setSession(nullptr); }

    EditSession session{processor.apvts, processor.bank};
    double now = 1000.0;
};

const char* const kCarried[] = {"type", "freq", "gain", "q", "slope", "place", "dyn", "thr", "range"};
} // namespace

TEST_F(DisplayEdits, CopyPasteAndDuplicateCarryTheBandsSettingsAsOneStepEach)
{
    addBand(processor, 0, 3, 4000.0f, -5.0f, 2.0f); // a high shelf
    setBand(processor, 0, "slope", 5.0f);
    setBand(processor, 0, "place", 3.0f);
    setBand(processor, 0, "dyn", 1.0f);
    setBand(processor, 0, "thr", -30.0f);
    setBand(processor, 0, "range", 4.0f);
    setBand(processor, 0, "on", 0.0f);
    addBand(processor, 1, 0, 300.0f, 2.0f);

    display.copyBand(0);
    ASSERT_TRUE(display.canPaste());
    const int steps = session.historySize();
    display.pasteBand(1);
    EXPECT_EQ(session.historySize(), steps + 1);
    EXPECT_EQ(session.undoName(), "Paste onto Band 2");
    for (const char* suffix : kCarried)
        EXPECT_EQ(bandPlain(processor, 1, suffix), bandPlain(processor, 0, suffix)) << suffix;
    EXPECT_EQ(bandPlain(processor, 1, "on"), 1.0f) << "paste keeps the target's on switch";

    // Duplicate goes to the first free slot, switched as the source, and selects it.
    const int slot = display.duplicateBand(0);
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(display.getSelectedBand(), 2);
    EXPECT_EQ(session.undoName(), "Duplicate Band 1");
    EXPECT_EQ(bandPlain(processor, 2, "used"), 1.0f);
    EXPECT_EQ(bandPlain(processor, 2, "on"), 0.0f);
    for (const char* suffix : kCarried)
        EXPECT_EQ(bandPlain(processor, 2, suffix), bandPlain(processor, 0, suffix)) << suffix;

    session.undo();
    EXPECT_EQ(bandPlain(processor, 2, "used"), 0.0f);
    session.undo();
    EXPECT_FLOAT_EQ(bandPlain(processor, 1, "freq"), 300.0f);
    EXPECT_EQ(bandPlain(processor, 1, "type"), 0.0f);

    // With every slot in use there is nowhere to duplicate to: the menu says why.
    for (int b = 0; b < 16; ++b)
        setBand(processor, b, "used", 1.0f);
    EXPECT_EQ(display.duplicateBand(0), -1);
    const auto menu = display.buildMenu(0);
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().itemID == EqDisplay::kMenuDuplicate)
        {
            EXPECT_FALSE(it.getItem().isEnabled);
            EXPECT_TRUE(it.getItem().text.contains("16")) << it.getItem().text;
        }
}

TEST_F(DisplayEdits, ArrowNudgesMoveTheSelectedBandAndABurstIsOneStep)
{
    addBand(processor, 2, 0, 1000.0f, 0.0f);
    EXPECT_FALSE(display.nudgeSelected(1, 0, false)) << "nothing selected";
    display.selectBand(2);

    struct Case
    {
        int semitones, halves;
        bool fine;
        float freqRatio, gainStep;
    };
    const Case cases[] = {
        {1, 0, false, std::pow(2.0f, 1.0f / 12.0f), 0.0f},
        {-1, 0, false, std::pow(2.0f, -1.0f / 12.0f), 0.0f},
        {1, 0, true, std::pow(2.0f, 1.0f / 48.0f), 0.0f},
        {0, 1, false, 1.0f, 0.5f},
        {0, -1, false, 1.0f, -0.5f},
        {0, 1, true, 1.0f, 0.1f},
    };
    const int steps = session.historySize();
    for (const auto& c : cases)
    {
        const float f = bandPlain(processor, 2, "freq");
        const float g = bandPlain(processor, 2, "gain");
        ASSERT_TRUE(display.nudgeSelected(c.semitones, c.halves, c.fine));
        EXPECT_NEAR(bandPlain(processor, 2, "freq"), f * c.freqRatio, 0.01f);
        EXPECT_NEAR(bandPlain(processor, 2, "gain"), g + c.gainStep, 0.006f);
        now += 100.0; // key repeat
    }
    EXPECT_EQ(session.historySize(), steps + 1);
    EXPECT_EQ(session.undoName(), "Nudge Band 3");
    now += 1000.0;
    display.nudgeSelected(0, 1, false);
    EXPECT_EQ(session.historySize(), steps + 2) << "a pause starts a new burst";
    session.undo();
    session.undo();
    EXPECT_FLOAT_EQ(bandPlain(processor, 2, "freq"), 1000.0f);
    EXPECT_FLOAT_EQ(bandPlain(processor, 2, "gain"), 0.0f);

    // A cut has no gain to nudge; Delete removes the band as one step.
    setBand(processor, 2, "type", 2.0f);
    display.nudgeSelected(0, 4, false);
    EXPECT_FLOAT_EQ(bandPlain(processor, 2, "gain"), 0.0f);
    ASSERT_TRUE(display.deleteSelected());
    EXPECT_EQ(bandPlain(processor, 2, "used"), 0.0f);
    EXPECT_EQ(session.undoName(), "Delete Band 3");
    EXPECT_FALSE(display.deleteSelected()) << "nothing selected any more";
    session.undo();
    EXPECT_EQ(bandPlain(processor, 2, "used"), 1.0f);
}

TEST_F(DisplayEdits, MouseEditsAreNamedSteps)
{
    // A band added by double-click, a drag and a wheel burst: three steps.
    display.mouseDoubleClick(mouse(display, {display.freqToX(1000.0), display.dbToY(3.0)}, {}, 2));
    EXPECT_EQ(session.undoName(), "Add Band 1");
    EXPECT_EQ(session.historySize(), 1);

    const auto node = display.nodePos(0);
    display.mouseDown(mouse(display, node));
    display.mouseDrag(mouse(display, node + juce::Point<float>(40.0f, -20.0f)));
    display.mouseUp(mouse(display, node + juce::Point<float>(40.0f, -20.0f)));
    EXPECT_EQ(session.undoName(), "Band 1 Frequency & Gain");

    for (int i = 0; i < 4; ++i)
    {
        display.mouseWheelMove(mouse(display, display.nodePos(0), {}), {0.0f, 0.1f, false, false, false});
        now += 80.0;
    }
    EXPECT_EQ(session.historySize(), 3);
    EXPECT_EQ(session.undoName(), "Band 1 Q");
    session.undo();
    EXPECT_FLOAT_EQ(bandPlain(processor, 0, "q"), 1.0f);
}
