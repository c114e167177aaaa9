#include "DisplayTestHelpers.h"

#include <cmath>
#include <vector>

using namespace displaytest;

namespace
{
enum Shape
{
    Bell = 0,
    LowShelf = 1,
    LowCut = 2,
    HighShelf = 3,
    HighCut = 4,
    Tilt = 7
};

struct DisplayMouse : DisplayFixture
{
    DisplayMouse()
    {
        display.onSelect = [this](int band) { selections.push_back(band); };
    }

    void drag(int band, juce::Point<float> by, juce::ModifierKeys mods = {})
    {
        const auto start = display.nodePos(band);
        display.mouseDown(mouse(display, start));
        const auto dragMods = mods.withFlags(juce::ModifierKeys::leftButtonModifier);
        display.mouseDrag(mouse(display, start + by, dragMods));
    }

    void release(juce::Point<float> at) { display.mouseUp(mouse(display, at, juce::ModifierKeys())); }

    void doubleClick(juce::Point<float> at) { display.mouseDoubleClick(mouse(display, at, {}, 2)); }

    void fillAllSlots()
    {
        for (int b = 0; b < ids::kNumBands; ++b)
            addBand(processor, b, Bell, 40.0f * static_cast<float>(b + 1), 0.0f);
    }

    std::vector<int> selections;
    const float pxPerDb = 368.0f / 2.0f / 12.0f; // at range 12
};
} // namespace

TEST_F(DisplayMouse, HitRadiusIs13Pixels)
{
    addBand(processor, 0, Bell, 10.0f, 0.0f); // node at (10, 194), exactly
    ASSERT_EQ(display.nodePos(0), juce::Point<float>(10.0f, 194.0f));

    EXPECT_EQ(display.nodeAt({22.9f, 194.0f}), 0);
    EXPECT_EQ(display.nodeAt({23.0f, 194.0f}), -1);
    EXPECT_EQ(display.nodeAt({10.0f, 194.0f - 12.9f}), 0);
    EXPECT_EQ(display.nodeAt({10.0f, 207.0f}), -1);

    display.selectBand(0); // the selected node reaches 2 px further when nothing else is nearer
    EXPECT_EQ(display.nodeAt({24.9f, 194.0f}), 0);
    EXPECT_EQ(display.nodeAt({25.0f, 194.0f}), -1);

    setBand(processor, 0, "used", 0.0f); // free slots are never hit
    EXPECT_EQ(display.nodeAt({10.0f, 194.0f}), -1);
}

TEST_F(DisplayMouse, TwoNodesOnOneSpot)
{
    addBand(processor, 4, Bell, 1000.0f, 3.0f);
    addBand(processor, 9, Bell, 1000.0f, 3.0f);
    const auto spot = display.nodePos(4);
    ASSERT_EQ(spot, display.nodePos(9));

    EXPECT_EQ(display.nodeAt(spot), 4);
    display.selectBand(9);
    EXPECT_EQ(display.nodeAt(spot), 9);
    display.selectBand(4);
    EXPECT_EQ(display.nodeAt(spot), 4);
}

TEST_F(DisplayMouse, HoverFollowsThePointer)
{
    addBand(processor, 2, Bell, 500.0f, 4.0f);
    const auto node = display.nodePos(2);
    display.mouseMove(mouse(display, node + juce::Point<float>(3.0f, 3.0f), {}));
    EXPECT_EQ(display.getHoverBand(), 2);
    EXPECT_EQ(display.getMousePos(), node + juce::Point<float>(3.0f, 3.0f));
    display.mouseMove(mouse(display, {700.0f, 300.0f}, {}));
    EXPECT_EQ(display.getHoverBand(), -1);
    display.mouseMove(mouse(display, node, {}));
    display.mouseExit(mouse(display, {-5.0f, -5.0f}, {}));
    EXPECT_EQ(display.getHoverBand(), -1);
    EXPECT_EQ(display.getMousePos(), juce::Point<float>(-1.0f, -1.0f));
}

TEST_F(DisplayMouse, ClickSelectsAndEmptyPlotDeselects)
{
    addBand(processor, 6, Bell, 2000.0f, -3.0f);
    display.mouseDown(mouse(display, display.nodePos(6)));
    release(display.nodePos(6));
    EXPECT_EQ(display.getSelectedBand(), 6);
    display.mouseDown(mouse(display, {100.0f, 300.0f}));
    EXPECT_EQ(display.getSelectedBand(), -1);
    display.mouseDown(mouse(display, {100.0f, 300.0f})); // no change, no call
    EXPECT_EQ(selections, (std::vector<int>{6, -1}));
    EXPECT_EQ(display.getDragBand(), -1);
}

TEST_F(DisplayMouse, DragWritesFrequencyAndGainInsideOneGesture)
{
    addBand(processor, 0, Bell, 1000.0f, 0.0f);
    HostLog log(processor);
    const auto start = display.nodePos(0);

    display.mouseDown(mouse(display, start));
    EXPECT_EQ(display.getDragBand(), 0);
    EXPECT_EQ(log.beginsOf("b1_freq"), 1);
    EXPECT_EQ(log.beginsOf("b1_gain"), 1);
    EXPECT_EQ(log.endsOf("b1_freq"), 0);

    for (const auto by : {juce::Point<float>(40.0f, -20.0f), juce::Point<float>(95.0f, -3.0f * pxPerDb)})
    {
        display.mouseDrag(mouse(display, start + by));
        EXPECT_NEAR(bandPlain(processor, 0, "freq"), display.xToFreq(start.x + by.x), 0.01) << by.x;
        EXPECT_NEAR(bandPlain(processor, 0, "gain"), display.yToDb(start.y + by.y), 0.006) << by.y;
    }
    EXPECT_NEAR(bandPlain(processor, 0, "gain"), 3.0f, 0.006f);
    EXPECT_NEAR(bandPlain(processor, 0, "freq"), 1000.0f * std::pow(2400.0f, 95.0f / 950.0f), 0.5f);

    // Back to the start restores the start values.
    display.mouseDrag(mouse(display, start));
    EXPECT_NEAR(bandPlain(processor, 0, "freq"), 1000.0f, 0.01f);
    EXPECT_NEAR(bandPlain(processor, 0, "gain"), 0.0f, 0.006f);

    release(start);
    EXPECT_EQ(log.endsOf("b1_freq"), 1);
    EXPECT_EQ(log.endsOf("b1_gain"), 1);
    EXPECT_EQ(log.beginsOf("b1_freq"), 1);
    EXPECT_EQ(display.getDragBand(), -1);

    // Dragging without a press on a node writes nothing.
    const int changes = log.totalChanges();
    display.mouseDrag(mouse(display, start + juce::Point<float>(50.0f, 50.0f)));
    release(start);
    EXPECT_EQ(log.totalChanges(), changes);
    EXPECT_EQ(log.endsOf("b1_freq"), 1);
}

TEST_F(DisplayMouse, DragMaths)
{
    const struct
    {
        const char* what;
        int type;
        float startGain, scale;
        juce::Point<float> by;
        bool shift;
        float gain;        // expected gain afterwards
        float octaveShift; // expected frequency move in screen terms: pixels actually applied
    } cases[] = {
        {"bell", Bell, 0.0f, 100.0f, {0.0f, -pxPerDb * 4.0f}, false, 4.0f, 0.0f},
        {"tilt: 2 dB per screen dB", Tilt, 0.0f, 100.0f, {0.0f, -pxPerDb}, false, 2.0f, 0.0f},
        {"tilt from +6", Tilt, 6.0f, 100.0f, {0.0f, pxPerDb * 2.0f}, false, 2.0f, 0.0f},
        {"shift: 0.15 of the way", Bell, 0.0f, 100.0f, {100.0f, -pxPerDb * 10.0f}, true, 1.5f, 15.0f},
        {"scale 50 %", LowShelf, 2.0f, 50.0f, {0.0f, -pxPerDb}, false, 4.0f, 0.0f},
        {"scale 0 % acts as 5 %", HighShelf, 0.0f, 0.0f, {0.0f, -pxPerDb}, false, 20.0f, 0.0f},
        {"gain clamps at 30", Bell, 0.0f, 100.0f, {0.0f, -pxPerDb * 40.0f}, false, 30.0f, 0.0f},
        {"low cut keeps its gain", LowCut, 5.0f, 100.0f, {60.0f, -pxPerDb * 3.0f}, false, 5.0f, 60.0f},
        {"high cut keeps its gain", HighCut, -4.0f, 100.0f, {-30.0f, pxPerDb * 3.0f}, false, -4.0f, -30.0f},
    };
    for (const auto& c : cases)
    {
        setPlain(processor, "scale", c.scale);
        addBand(processor, 0, c.type, 1000.0f, c.startGain);
        HostLog log(processor);
        const auto start = display.nodePos(0);
        const float startX = display.freqToX(1000.0);
        drag(0, c.by, c.shift ? juce::ModifierKeys(juce::ModifierKeys::shiftModifier) : juce::ModifierKeys());

        EXPECT_NEAR(bandPlain(processor, 0, "gain"), c.gain, 0.006f) << c.what;
        EXPECT_NEAR(bandPlain(processor, 0, "freq"), display.xToFreq(startX + c.octaveShift), 0.01f)
            << c.what;
        if (!eq::isGainShape(c.type))
        {
            EXPECT_EQ(log.changesOf("b1_gain"), 0) << c.what;
            EXPECT_EQ(display.nodePos(0).y, display.dbToY(0.0)) << c.what;
        }
        if (c.scale == 0.0f)
        {
            EXPECT_EQ(display.nodePos(0).y, start.y) << c.what; // the node stays on the 0 dB line
        }
        release(start + c.by);
        EXPECT_EQ(log.beginsOf("b1_gain"), 1) << c.what; // opened for every shape
        EXPECT_EQ(log.endsOf("b1_gain"), 1) << c.what;
        EXPECT_EQ(log.beginsOf("b1_freq"), 1) << c.what;
        EXPECT_EQ(log.endsOf("b1_freq"), 1) << c.what;
    }
}

TEST_F(DisplayMouse, ShiftAppliesToTheWholeDisplacement)
{
    addBand(processor, 0, Bell, 1000.0f, 0.0f);
    const auto start = display.nodePos(0);
    display.mouseDown(mouse(display, start));
    const auto by = juce::Point<float>(0.0f, -pxPerDb * 6.0f);
    display.mouseDrag(mouse(display, start + by));
    EXPECT_NEAR(bandPlain(processor, 0, "gain"), 6.0f, 0.006f);
    display.mouseDrag(mouse(display, start + by, shiftDrag()));
    EXPECT_NEAR(bandPlain(processor, 0, "gain"), 0.9f, 0.006f);
    release(start + by);
}

TEST_F(DisplayMouse, DoubleClickCreatesABandByZone)
{
    const struct
    {
        const char* what;
        double hz, db;
        int type, slope;
        float gain, q;
    } cases[] = {
        {"25 Hz: low cut", 25.0, 5.0, LowCut, 3, 0.0f, 0.707f},
        {"29.9 Hz: low cut", 29.9, 0.0, LowCut, 3, 0.0f, 0.707f},
        {"31 Hz: bell", 31.0, 0.0, Bell, 1, 0.0f, 1.0f},
        {"15.9 kHz: bell", 15900.0, 2.0, Bell, 1, 2.0f, 1.0f},
        {"18 kHz: high cut", 18000.0, -5.0, HighCut, 3, 0.0f, 0.707f},
        {"1 kHz near 0 dB: flat bell", 1000.0, 0.3, Bell, 1, 0.0f, 1.0f},
        {"1 kHz at +6 dB", 1000.0, 6.0, Bell, 1, 6.0f, 1.0f},
        {"200 Hz at -9 dB", 200.0, -9.0, Bell, 1, -9.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        EqProcessor p;
        EqDisplay d(p);
        d.setSize(1000, 400);
        int told = -2;
        d.onSelect = [&told](int band) { told = band; };
        setBand(p, 0, "used", 1.0f); // slot 0 taken: the first free one is slot 1
        setBand(p, 1, "place", 3.0f);
        setBand(p, 1, "dyn", 1.0f);
        setBand(p, 1, "on", 0.0f);
        HostLog log(p);

        d.mouseDoubleClick(mouse(d, {d.freqToX(c.hz), d.dbToY(c.db)}, {}, 2));

        EXPECT_EQ(d.getSelectedBand(), 1) << c.what;
        EXPECT_EQ(told, 1) << c.what;
        EXPECT_EQ(bandPlain(p, 1, "used"), 1.0f) << c.what;
        EXPECT_EQ(bandPlain(p, 1, "on"), 1.0f) << c.what;
        EXPECT_EQ(bandPlain(p, 1, "type"), static_cast<float>(c.type)) << c.what;
        EXPECT_EQ(bandPlain(p, 1, "slope"), static_cast<float>(c.slope)) << c.what;
        EXPECT_EQ(bandPlain(p, 1, "place"), 0.0f) << c.what;
        EXPECT_EQ(bandPlain(p, 1, "dyn"), 0.0f) << c.what;
        EXPECT_NEAR(bandPlain(p, 1, "gain"), c.gain, 0.006f) << c.what;
        EXPECT_NEAR(bandPlain(p, 1, "q"), c.q, 1.0e-4f) << c.what;
        EXPECT_NEAR(bandPlain(p, 1, "freq"), c.hz, c.hz * 1.0e-5) << c.what;
        for (const auto* suffix : {"type", "freq", "gain", "q", "slope", "place", "dyn", "on", "used"})
        {
            EXPECT_EQ(log.beginsOf(ids::band(1, suffix)), 1) << c.what << " " << suffix;
            EXPECT_EQ(log.endsOf(ids::band(1, suffix)), 1) << c.what << " " << suffix;
        }
    }
}

TEST_F(DisplayMouse, DoubleClickWithEverySlotUsedOrOutsideThePlotCreatesNothing)
{
    const auto outside = {juce::Point<float>(980.0f, 194.0f), juce::Point<float>(500.0f, 390.0f),
                          juce::Point<float>(5.0f, 194.0f), juce::Point<float>(960.0f, 194.0f)};
    for (const auto at : outside)
    {
        HostLog log(processor);
        doubleClick(at);
        EXPECT_EQ(log.totalChanges(), 0) << at.toString();
    }

    fillAllSlots();
    HostLog log(processor);
    doubleClick({display.freqToX(3000.0), 100.0f});
    EXPECT_EQ(log.totalChanges(), 0);
    EXPECT_EQ(display.getSelectedBand(), -1);
}

TEST_F(DisplayMouse, DoubleClickOnANodeSwitchesItOffAndOn)
{
    addBand(processor, 3, Bell, 700.0f, 5.0f);
    const auto node = display.nodePos(3);
    HostLog log(processor);
    doubleClick(node);
    EXPECT_EQ(bandPlain(processor, 3, "on"), 0.0f);
    doubleClick(node + juce::Point<float>(4.0f, 0.0f));
    EXPECT_EQ(bandPlain(processor, 3, "on"), 1.0f);
    EXPECT_EQ(log.beginsOf("b4_on"), 2);
    EXPECT_EQ(log.endsOf("b4_on"), 2);
    EXPECT_EQ(log.changesOf("b1_used"), 0); // no band created
    EXPECT_EQ(bandPlain(processor, 0, "used"), 0.0f);
}

TEST_F(DisplayMouse, WheelChangesQ)
{
    addBand(processor, 2, Bell, 1000.0f, 3.0f, 2.0f);
    addBand(processor, 5, Bell, 100.0f, 3.0f, 1.0f);
    const auto node = display.nodePos(2);
    const juce::Point<float> empty{800.0f, 300.0f};
    const struct
    {
        juce::Point<float> at;
        int selected;
        float dy;
        bool reversed;
        int band;
        float q; // expected Q of that band afterwards
    } cases[] = {
        {node, -1, 0.5f, false, 2, 2.0f * std::exp(0.6f)},
        {node, 5, -0.5f, true, 2, 2.0f * std::exp(0.6f)}, // the node under the pointer wins
        {empty, 5, -0.25f, false, 5, std::exp(-0.3f)},
        {empty, 5, 10.0f, false, 5, 40.0f},
        {empty, 5, -10.0f, false, 5, 0.025f},
    };
    for (const auto& c : cases)
    {
        display.selectBand(c.selected);
        juce::MouseWheelDetails wheel{0.0f, c.dy, c.reversed, false, false};
        HostLog log(processor);
        display.mouseWheelMove(mouse(display, c.at, {}), wheel);
        EXPECT_NEAR(bandPlain(processor, c.band, "q"), c.q, c.q * 1.0e-4f) << c.band << " " << c.dy;
        EXPECT_EQ(log.beginsOf(ids::band(c.band, "q")), 1);
        EXPECT_EQ(log.endsOf(ids::band(c.band, "q")), 1);
        setBand(processor, 2, "q", 2.0f);
        setBand(processor, 5, "q", 1.0f);
    }

    display.selectBand(-1);
    HostLog log(processor);
    display.mouseWheelMove(mouse(display, empty, {}),
                           juce::MouseWheelDetails{0.0f, 1.0f, false, false, false});
    EXPECT_EQ(log.totalChanges(), 0);
}

TEST_F(DisplayMouse, SoloEndsWhenTheSelectionMovesToAnotherBand)
{
    addBand(processor, 1, Bell, 300.0f, 3.0f);
    addBand(processor, 4, Bell, 3000.0f, 3.0f);

    display.mouseDown(mouse(display, display.nodePos(1)));
    release(display.nodePos(1));
    processor.listenBand.store(1);
    display.mouseDown(mouse(display, display.nodePos(1))); // the soloed band itself: kept
    release(display.nodePos(1));
    EXPECT_EQ(processor.listenBand.load(), 1);

    display.mouseDown(mouse(display, display.nodePos(4)));
    release(display.nodePos(4));
    EXPECT_EQ(processor.listenBand.load(), -1);

    processor.listenBand.store(4);
    display.mouseDown(mouse(display, {600.0f, 330.0f})); // empty plot: deselects and un-solos
    EXPECT_EQ(display.getSelectedBand(), -1);
    EXPECT_EQ(processor.listenBand.load(), -1);
}

TEST_F(DisplayMouse, DeleteBand)
{
    addBand(processor, 2, LowShelf, 150.0f, 4.0f, 0.8f);
    setBand(processor, 2, "dyn", 1.0f);
    setBand(processor, 2, "on", 0.0f);
    setBand(processor, 2, "thr", -33.0f);
    setBand(processor, 2, "range", 5.0f);
    setBand(processor, 2, "place", 2.0f);
    display.selectBand(2);
    processor.listenBand.store(2);
    selections.clear();
    HostLog log(processor);

    display.deleteBand(2);
    EXPECT_EQ(bandPlain(processor, 2, "used"), 0.0f);
    EXPECT_EQ(bandPlain(processor, 2, "dyn"), 0.0f);
    EXPECT_EQ(bandPlain(processor, 2, "gain"), 0.0f);
    EXPECT_EQ(bandPlain(processor, 2, "on"), 1.0f);
    EXPECT_EQ(bandPlain(processor, 2, "type"), static_cast<float>(LowShelf));
    EXPECT_NEAR(bandPlain(processor, 2, "freq"), 150.0f, 0.01f);
    EXPECT_EQ(bandPlain(processor, 2, "place"), 2.0f);
    EXPECT_EQ(processor.listenBand.load(), -1);
    EXPECT_EQ(display.getSelectedBand(), -1);
    EXPECT_EQ(selections, std::vector<int>{-1});
    for (const auto* suffix : {"used", "dyn", "gain", "on"})
        EXPECT_EQ(log.endsOf(ids::band(2, suffix)), 1) << suffix;

    // The slot's next creation starts from the double-click values but keeps threshold and range.
    addBand(processor, 0, Bell, 50.0f, 0.0f);
    addBand(processor, 1, Bell, 60.0f, 0.0f);
    doubleClick({display.freqToX(2000.0), display.dbToY(-4.0)});
    EXPECT_EQ(display.getSelectedBand(), 2);
    EXPECT_EQ(bandPlain(processor, 2, "type"), static_cast<float>(Bell));
    EXPECT_NEAR(bandPlain(processor, 2, "gain"), -4.0f, 0.006f);
    EXPECT_EQ(bandPlain(processor, 2, "place"), 0.0f);
    EXPECT_NEAR(bandPlain(processor, 2, "thr"), -33.0f, 1.0e-4f);
    EXPECT_NEAR(bandPlain(processor, 2, "range"), 5.0f, 1.0e-4f);

    HostLog quiet(processor); // a negative index does nothing
    display.deleteBand(-1);
    EXPECT_EQ(quiet.totalChanges(), 0);
}

TEST_F(DisplayMouse, RangeBadgeCycles)
{
    paint(); // places the badge
    const auto badge = display.getRangeBadge();
    EXPECT_EQ(badge, juce::Rectangle<int>(896, 16, 58, 20));
    const auto centre = badge.getCentre().toFloat();

    const struct
    {
        juce::var stored;
        float shownBefore;
        int next;
    } cases[] = {{juce::var(), 12.0f, 30},
                 {12, 12.0f, 30},
                 {30, 30.0f, 3},
                 {3, 3.0f, 6},
                 {6, 6.0f, 12},
                 {7, 12.0f, 3}};
    for (const auto& c : cases)
    {
        if (!c.stored.isVoid()) // the first case: a fresh instance has no stored range
            processor.setDisplayRange(c.stored);
        EXPECT_FLOAT_EQ(display.rangeDb(), c.shownBefore) << c.stored.toString();
        display.mouseDown(mouse(display, centre));
        EXPECT_EQ(processor.getDisplayRange(), c.next) << c.stored.toString();
    }

    // The badge's edges: left and top inside, right and bottom outside.
    processor.setDisplayRange(12);
    display.mouseDown(mouse(display, badge.getTopLeft().toFloat()));
    EXPECT_EQ(processor.getDisplayRange(), 30);
    display.mouseDown(mouse(display, {static_cast<float>(badge.getRight()), centre.y}));
    EXPECT_EQ(processor.getDisplayRange(), 30);

    // A double-click on the badge neither cycles nor creates a band.
    HostLog log(processor);
    doubleClick(centre);
    EXPECT_EQ(processor.getDisplayRange(), 30);
    EXPECT_EQ(log.totalChanges(), 0);
}

TEST_F(DisplayMouse, PopupClickSelectsButNeverDrags)
{
    addBand(processor, 0, Bell, 1000.0f, 2.0f);
    HostLog log(processor);
    display.mouseDown(mouse(display, {300.0f, 300.0f}, rightButton())); // no node: nothing at all
    EXPECT_EQ(display.getSelectedBand(), -1);
    EXPECT_EQ(display.getDragBand(), -1);
    EXPECT_TRUE(selections.empty());
    EXPECT_EQ(log.beginsOf("b1_freq"), 0);
}
