// What a user reads on the response display: the read-out, the range badge, the labels and
// the empty-screen hints (as the display reports the texts it drew), and the few marks whose
// look carries meaning (hollow nodes, the dashed dynamic target).

#include "DisplayTestHelpers.h"

#include "UiKit.h"

#include <cstdlib>
#include <optional>

using namespace displaytest;

namespace
{
const juce::String kPlusMinus = juce::String(juce::CharPointer_UTF8("\xc2\xb1"));

struct DisplayText : DisplayFixture
{
    // The first text shown that starts with the prefix.
    std::optional<EqDisplay::ShownText> shown(const juce::String& prefix) const
    {
        for (const auto& t : display.shownTexts())
            if (t.text.startsWith(prefix))
                return t;
        return std::nullopt;
    }

    juce::Rectangle<float> plot() const { return display.plotArea(); }

    // The read-out: the one text drawn in a box next to the pointer.
    std::optional<EqDisplay::ShownText> readout() const
    {
        for (const auto& t : display.shownTexts())
            if (t.text.contains("   "))
                return t;
        return std::nullopt;
    }

    void pointAt(juce::Point<float> at) { display.mouseMove(mouse(display, at)); }

    // Cycles the range with clicks on the badge until it shows the wanted range.
    void showRange(int db)
    {
        for (int i = 0; i < 4 && static_cast<int>(display.rangeDb()) != db; ++i)
        {
            paint();
            display.mouseDown(mouse(display, display.getRangeBadge().getCentre().toFloat()));
        }
        ASSERT_EQ(static_cast<int>(display.rangeDb()), db);
    }
};

int distance(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
           std::abs(a.getBlue() - b.getBlue());
}
} // namespace

TEST_F(DisplayText, ReadOutOverANodeNamesTheBandItsShapeAndItsValues)
{
    const struct
    {
        int band, type;
        float freq, gain, q;
        const char* expected;
    } cases[] = {
        {0, 0, 1200.0f, 3.0f, 1.0f, "1  BELL   1.20 kHz   +3.0 dB   Q 1.00"},
        {4, 1, 120.0f, -4.5f, 0.71f, "5  LOW SHELF   120 Hz   -4.5 dB   Q 0.71"},
        {2, 2, 40.0f, 0.0f, 0.71f, "3  LOW CUT   40.0 Hz   Q 0.71"},
        {9, 3, 8000.0f, 2.0f, 0.71f, "10  HIGH SHELF   8.00 kHz   +2.0 dB   Q 0.71"},
        {15, 4, 15000.0f, 0.0f, 0.71f, "16  HIGH CUT   15.0 kHz   Q 0.71"},
        {1, 5, 60.0f, 0.0f, 8.0f, "2  NOTCH   60.0 Hz   Q 8.00"},
        {7, 6, 2500.0f, 0.0f, 1.5f, "8  BAND PASS   2.50 kHz   Q 1.50"},
        {3, 7, 1200.0f, 4.0f, 1.0f, "4  TILT   1.20 kHz   +4.0 dB   Q 1.00"},
        {6, 0, 300.0f, 0.0f, 2.0f, "7  BELL   300 Hz   0.0 dB   Q 2.00"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected);
        for (int b = 0; b < ids::kNumBands; ++b)
            setBand(processor, b, "used", 0.0f);
        addBand(processor, c.band, c.type, c.freq, c.gain, c.q);
        pointAt(display.nodePos(c.band));
        paint();
        const auto text = readout();
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->text, c.expected);
    }
}

TEST_F(DisplayText, ReadOutOverTheEmptyPlotGivesFrequencyNoteAndLevel)
{
    const struct
    {
        double hz, db;
        const char* expected;
    } cases[] = {
        {1200.0, 6.0, "1.20 kHz   D6 +37c   +6.0 dB"},
        {440.0, -3.0, "440 Hz   A4   -3.0 dB"},
        {55.0, 0.5, "55.0 Hz   A1   +0.5 dB"},
        {12500.0, -10.5, "12.5 kHz   G9 -6c   -10.5 dB"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected);
        pointAt({display.freqToX(c.hz), display.dbToY(c.db)});
        paint();
        const auto text = readout();
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->text, c.expected);
    }
}

TEST_F(DisplayText, ReadOutSitsAboveRightAndFlipsAtTheEdges)
{
    // The plot spans (10, 10) to (960, 378).
    const struct
    {
        juce::Point<float> at;
        bool left, below;
    } cases[] = {
        {{500.0f, 200.0f}, false, false}, {{940.0f, 200.0f}, true, false}, {{500.0f, 20.0f}, false, true},
        {{940.0f, 20.0f}, true, true},    {{15.0f, 370.0f}, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.at.toString());
        pointAt(c.at);
        paint();
        const auto text = readout();
        ASSERT_TRUE(text.has_value());
        const auto box = text->area;
        if (c.left)
            EXPECT_FLOAT_EQ(box.getRight(), c.at.x - 14.0f);
        else
            EXPECT_FLOAT_EQ(box.getX(), c.at.x + 14.0f);
        if (c.below)
            EXPECT_FLOAT_EQ(box.getY(), c.at.y + 14.0f);
        else
            EXPECT_FLOAT_EQ(box.getBottom(), c.at.y - 10.0f);
        EXPECT_TRUE(plot().contains(box)) << box.toString();
    }
}

TEST_F(DisplayText, ReadOutCoversNeitherTheBadgeNorAnotherNode)
{
    // A band added by a double-click at 3.2 kHz / +9 dB on a flat screen: its tag would sit
    // under the range badge.
    display.mouseDoubleClick(mouse(display, {display.freqToX(3200.0), display.dbToY(9.0)}));
    ASSERT_EQ(display.getSelectedBand(), 0);
    pointAt(display.nodePos(0));
    paint();
    auto text = readout();
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->text.startsWith("1  BELL   3.20 kHz")) << text->text;
    EXPECT_FALSE(text->area.intersects(display.getRangeBadge().toFloat())) << text->area.toString();

    // A second node where the tag of the first would go.
    const auto p = display.nodePos(0);
    addBand(processor, 1, 0, static_cast<float>(display.xToFreq(p.x - 260.0f)), 0.0f);
    addBand(processor, 2, 0, static_cast<float>(display.xToFreq(p.x - 200.0f)), 0.0f);
    setBand(processor, 0, "freq", static_cast<float>(display.xToFreq(p.x - 300.0f)));
    const auto first = display.nodePos(0);
    ASSERT_LT(std::abs(display.nodePos(1).x - first.x - 40.0f), 1.0f);
    pointAt(first);
    paint();
    text = readout();
    ASSERT_TRUE(text.has_value());
    for (const int other : {1, 2})
        EXPECT_FALSE(
            text->area.intersects(juce::Rectangle<float>(19.0f, 19.0f).withCentre(display.nodePos(other))))
            << other << ": " << text->area.toString();
    EXPECT_TRUE(plot().contains(text->area));
}

TEST_F(DisplayText, BadgeNamesTheRangeEachClickSelects)
{
    const struct
    {
        int range;
        const char* text;
    } cases[] = {{30, "30 dB"}, {3, "3 dB"}, {6, "6 dB"}, {12, "12 dB"}};
    paint();
    ASSERT_TRUE(shown(kPlusMinus + "12 dB").has_value());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        display.mouseDown(mouse(display, display.getRangeBadge().getCentre().toFloat()));
        EXPECT_EQ(static_cast<int>(display.rangeDb()), c.range);
        paint();
        const auto badge = shown(kPlusMinus);
        ASSERT_TRUE(badge.has_value());
        EXPECT_EQ(badge->text, kPlusMinus + c.text);
        EXPECT_EQ(badge->area, display.getRangeBadge().toFloat());
    }
}

TEST_F(DisplayText, LinearPhaseIsNamedOnScreenOnlyInLinearPhase)
{
    for (const float phase : {0.0f, 1.0f, 0.0f})
    {
        setPlain(processor, ids::phase, phase);
        paint();
        EXPECT_EQ(shown("LINEAR PHASE").has_value(), phase > 0.5f) << phase;
    }
}

TEST_F(DisplayText, EmptyScreenTellsHowToStartUntilABandExists)
{
    const char* lines[] = {"Double-click anywhere to add a band", "drag a node to move it"};
    paint();
    for (const auto* line : lines)
        EXPECT_TRUE(shown(line).has_value()) << line;

    addBand(processor, 6, 0, 800.0f, 2.0f);
    paint();
    for (const auto* line : lines)
        EXPECT_FALSE(shown(line).has_value()) << line;

    setBand(processor, 6, "on", 0.0f); // a switched-off band is still a band
    paint();
    for (const auto* line : lines)
        EXPECT_FALSE(shown(line).has_value()) << line;
}

TEST_F(DisplayText, PlacementLabelsStayOnScreenApartAndClearOfTheBadge)
{
    const char* names[] = {"", "LEFT", "RIGHT", "MID", "SIDE"};
    const struct
    {
        int range;
        std::vector<int> places;
        float gain;
    } cases[] = {
        {3, {1, 4}, 6.0f},  {3, {1, 2, 3, 4}, 6.0f}, {3, {1, 4}, -6.0f},
        {12, {2, 3}, 0.0f}, {30, {1, 4}, 20.0f},     {6, {1, 2, 3, 4}, -8.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("range " + std::to_string(c.range) + ", gain " + std::to_string(c.gain));
        for (int b = 0; b < ids::kNumBands; ++b)
            setBand(processor, b, "used", 0.0f);
        for (size_t i = 0; i < c.places.size(); ++i)
        {
            const int b = static_cast<int>(i);
            addBand(processor, b, 3, 2000.0f, c.gain, 0.71f); // high shelves: the curves end high or low
            setBand(processor, b, "place", static_cast<float>(c.places[i]));
        }
        showRange(c.range);
        paint();

        std::vector<juce::Rectangle<float>> areas;
        for (const int place : c.places)
        {
            const auto label = shown(names[place]);
            ASSERT_TRUE(label.has_value()) << names[place];
            EXPECT_EQ(label->text, names[place]);
            EXPECT_TRUE(plot().contains(label->area)) << names[place] << " " << label->area.toString();
            EXPECT_FALSE(label->area.intersects(display.getRangeBadge().toFloat()))
                << names[place] << " " << label->area.toString();
            areas.push_back(label->area);
        }
        for (size_t i = 0; i < areas.size(); ++i)
            for (size_t j = i + 1; j < areas.size(); ++j)
                EXPECT_FALSE(areas[i].intersects(areas[j]))
                    << areas[i].toString() << " " << areas[j].toString();
    }
}

TEST_F(DisplayText, SoloLabelStaysOnScreenNextToItsNode)
{
    const struct
    {
        float gain;
        bool below;
    } cases[] = {{12.0f, true}, {0.0f, false}, {-12.0f, false}};
    showRange(3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.gain);
        addBand(processor, 5, 0, 1000.0f, c.gain);
        processor.listenBand.store(5);
        paint();
        const auto solo = shown("SOLO");
        ASSERT_TRUE(solo.has_value());
        EXPECT_TRUE(plot().contains(solo->area)) << solo->area.toString();
        const auto node = display.nodePos(5);
        EXPECT_EQ(solo->area.getCentreY() > node.y, c.below)
            << solo->area.toString() << " " << node.toString();
        EXPECT_NEAR(solo->area.getCentreX(), node.x, 1.0f);
    }
    processor.listenBand.store(-1);
    paint();
    EXPECT_FALSE(shown("SOLO").has_value());
}

TEST_F(DisplayText, SwitchedOffBandsHaveHollowNodes)
{
    const auto colour = equi::bandColour(0);
    for (const bool on : {true, false, true})
    {
        SCOPED_TRACE(on ? "on" : "off");
        addBand(processor, 0, 0, 1000.0f, 3.0f);
        setBand(processor, 0, "on", on ? 1.0f : 0.0f);
        const auto image = paint();
        const auto p = display.nodePos(0);
        // Inside the node, left of its number: filled with the band colour, or the dark well.
        const auto inside = image.getPixelAt(juce::roundToInt(p.x - 5.0f), juce::roundToInt(p.y));
        if (on)
            EXPECT_LE(distance(inside, colour), 12) << inside.toString();
        else
            EXPECT_LE(distance(inside, ui::colours::well), 30) << inside.toString();
        // Its rim carries the band colour either way.
        const auto rim = image.getPixelAt(juce::roundToInt(p.x - 7.0f), juce::roundToInt(p.y));
        EXPECT_GT(rim.getRed(), 80) << rim.toString();
        EXPECT_GT(rim.getRed(), rim.getBlue() + 30) << rim.toString();
    }
}

TEST_F(DisplayText, SelectedDynamicBandShowsItsTargetDashed)
{
    // A low shelf at 2 kHz with no gain of its own that may dip by 6 dB: below 300 Hz its
    // target is a flat line at -6 dB, drawn dashed (4 px on, 4 px off) while it is selected.
    addBand(processor, 0, 1, 2000.0f, 0.0f, 0.71f);
    setBand(processor, 0, "dyn", 1.0f);
    setBand(processor, 0, "range", -6.0f);
    const int y = juce::roundToInt(display.dbToY(-6.0));
    const int x0 = juce::roundToInt(display.freqToX(30.0));
    const int x1 = juce::roundToInt(display.freqToX(300.0));

    // Lit columns on the target's rows, and how often lit and dark alternate.
    auto scan = [&](const juce::Image& image)
    {
        int lit = 0, changes = 0;
        bool previous = false;
        for (int x = x0; x <= x1; ++x)
        {
            bool on = false;
            for (int dy = -1; dy <= 1; ++dy)
                on = on || image.getPixelAt(x, y + dy).getRed() > 90;
            lit += on ? 1 : 0;
            changes += (x > x0 && on != previous) ? 1 : 0;
            previous = on;
        }
        return std::make_pair(lit, changes);
    };

    const int columns = x1 - x0 + 1;
    ASSERT_GT(columns, 60);
    const auto unselected = scan(paint());
    EXPECT_EQ(unselected.first, 0);

    display.selectBand(0);
    const auto selected = scan(paint());
    EXPECT_GT(selected.first, columns * 3 / 10);
    EXPECT_LT(selected.first, columns * 7 / 10);
    EXPECT_GE(selected.second, columns / 8 - 2); // a change every 4 px

    setPlain(processor, ids::phase, 1.0f); // no dynamics in linear phase: no target
    EXPECT_EQ(scan(paint()).first, 0);
}

TEST_F(DisplayText, MovingThePointerRepaintsTheReadOutOnlyUntilANodeLightsUp)
{
    addBand(processor, 2, 0, 2000.0f, 4.0f);
    display.setVisible(true);
    auto* recorder = new RepaintRecorder(display);
    display.setCachedComponentImage(recorder); // the display owns it

    pointAt({300.0f, 250.0f});
    paint();
    const auto before = readout();
    ASSERT_TRUE(before.has_value());
    recorder->dirty.clear();

    pointAt({320.0f, 240.0f});
    const auto dirty = recorder->dirty.getBounds();
    paint();
    const auto after = readout();
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(dirty.toFloat().contains(before->area)) << dirty.toString() << " " << before->area.toString();
    EXPECT_TRUE(dirty.toFloat().contains(after->area)) << dirty.toString() << " " << after->area.toString();
    EXPECT_LT(dirty.getWidth() * dirty.getHeight(), display.getWidth() * display.getHeight() / 20);

    // Onto a node: the node and its curve light up, so all of the display is repainted.
    recorder->dirty.clear();
    pointAt(display.nodePos(2));
    EXPECT_EQ(recorder->dirty.getBounds(), display.getLocalBounds());
    paint();

    // Off the node again, and out of the display: the box it leaves is repainted.
    pointAt({300.0f, 250.0f});
    paint();
    const auto last = readout();
    ASSERT_TRUE(last.has_value());
    recorder->dirty.clear();
    display.mouseExit(mouse(display, {-5.0f, -5.0f}));
    EXPECT_TRUE(recorder->dirty.getBounds().toFloat().contains(last->area));
    paint();
    EXPECT_FALSE(readout().has_value());
    display.setCachedComponentImage(nullptr);
}
