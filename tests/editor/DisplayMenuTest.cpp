#include "DisplayTestHelpers.h"

#include <map>

using namespace displaytest;

namespace
{
struct MenuEntry
{
    juce::String text;
    bool ticked = false, enabled = false;
};

// Every item with an id, submenus included.
std::map<int, MenuEntry> itemsOf(const juce::PopupMenu& menu)
{
    std::map<int, MenuEntry> items;
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID != 0)
            items[item.itemID] = {item.text, item.isTicked, item.isEnabled};
    }
    return items;
}

// The top level: section header, submenu names and separators ("-").
juce::StringArray topLevelOf(const juce::PopupMenu& menu)
{
    juce::StringArray entries;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.add(item.isSeparator ? juce::String("-") : item.text);
    }
    return entries;
}

using DisplayMenu = DisplayFixture;
} // namespace

TEST_F(DisplayMenu, LayoutPerShape)
{
    const juce::StringArray withSlope{
        "Band 3", "Shape", "Slope", "Stereo placement", "-", "Dynamic",    "Bypass", "Solo",
        "-",      "Copy",  "Paste", "Duplicate",        "-", "Delete band"};
    juce::StringArray withoutSlope(withSlope);
    withoutSlope.removeString("Slope");

    for (int type = 0; type < 8; ++type)
    {
        addBand(processor, 2, type, 1000.0f, 3.0f);
        const auto menu = display.buildMenu(2);
        const bool slope = type >= 1 && type <= 6;
        EXPECT_EQ(topLevelOf(menu), slope ? withSlope : withoutSlope) << type;

        const auto items = itemsOf(menu);
        for (int i = 0; i < 8; ++i)
        {
            ASSERT_EQ(items.count(100 + i), 1u);
            EXPECT_EQ(items.at(100 + i).text, params::kTypeNames[i]);
            EXPECT_EQ(items.at(100 + i).ticked, i == type) << type << " " << i;
            EXPECT_TRUE(items.at(100 + i).enabled);
            EXPECT_EQ(items.count(200 + i), slope ? 1u : 0u) << type;
        }
        EXPECT_EQ(items.size(), (slope ? 8u : 0u) + 8u + 5u + 4u + 3u) << type;
    }
}

TEST_F(DisplayMenu, TicksAndEnabledStates)
{
    enum
    {
        Bell,
        LowShelf,
        LowCut,
        HighShelf,
        HighCut,
        Notch,
        BandPass,
        Tilt
    };
    const struct
    {
        int type, slope, place;
        bool dyn, on, linearPhase, soloed;
        bool dynamicEnabled;
    } cases[] = {
        {Bell, 1, 0, false, true, false, false, true},      {LowShelf, 5, 3, true, true, false, false, true},
        {HighShelf, 0, 1, false, false, false, true, true}, {Tilt, 1, 4, true, true, false, false, true},
        {LowCut, 7, 2, false, true, false, false, false},   {HighCut, 3, 0, false, true, false, false, false},
        {Notch, 2, 0, false, false, false, false, false},   {BandPass, 4, 3, false, true, false, true, false},
        {Bell, 1, 0, true, true, true, false, false},       {Tilt, 1, 0, false, true, true, false, false},
    };
    for (const auto& c : cases)
    {
        addBand(processor, 5, c.type, 500.0f, 2.0f);
        setBand(processor, 5, "slope", static_cast<float>(c.slope));
        setBand(processor, 5, "place", static_cast<float>(c.place));
        setBand(processor, 5, "dyn", c.dyn ? 1.0f : 0.0f);
        setBand(processor, 5, "on", c.on ? 1.0f : 0.0f);
        setPlain(processor, "phase", c.linearPhase ? 1.0f : 0.0f);
        processor.listenBand.store(c.soloed ? 5 : 1);

        const auto items = itemsOf(display.buildMenu(5));
        const bool hasSlope = c.type >= 1 && c.type <= 6;
        for (int i = 0; i < 8 && hasSlope; ++i)
            EXPECT_EQ(items.at(200 + i).ticked, i == c.slope) << c.type << " slope " << i;
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ(items.at(300 + i).ticked, i == c.place) << c.type << " place " << i;
            EXPECT_EQ(items.at(300 + i).text, params::kPlaceNames[i]);
        }
        EXPECT_EQ(items.at(400).ticked, c.dyn) << c.type;
        EXPECT_EQ(items.at(400).enabled, c.dynamicEnabled) << c.type << " linear " << c.linearPhase;
        EXPECT_EQ(items.at(401).ticked, !c.on) << c.type;
        EXPECT_EQ(items.at(402).ticked, c.soloed) << c.type;
        EXPECT_FALSE(items.at(403).ticked);
        for (const int id : {401, 402, 403})
            EXPECT_TRUE(items.at(id).enabled) << id;
    }
}

TEST_F(DisplayMenu, ResultsAreApplied)
{
    const struct
    {
        int result;
        const char* suffix;
        float before, after;
    } cases[] = {
        {103, "type", 0.0f, 3.0f},  {107, "type", 3.0f, 7.0f},  {100, "type", 7.0f, 0.0f},
        {205, "slope", 1.0f, 5.0f}, {200, "slope", 5.0f, 0.0f}, {304, "place", 0.0f, 4.0f},
        {301, "place", 4.0f, 1.0f}, {400, "dyn", 0.0f, 1.0f},   {400, "dyn", 1.0f, 0.0f},
        {401, "on", 1.0f, 0.0f},    {401, "on", 0.0f, 1.0f},
    };
    addBand(processor, 2, 0, 1000.0f, 3.0f);
    for (const auto& c : cases)
    {
        ASSERT_EQ(bandPlain(processor, 2, c.suffix), c.before) << c.result;
        HostLog log(processor);
        display.applyMenuResult(2, c.result);
        EXPECT_EQ(bandPlain(processor, 2, c.suffix), c.after) << c.result;
        EXPECT_EQ(log.beginsOf(ids::band(2, c.suffix)), 1) << c.result;
        EXPECT_EQ(log.endsOf(ids::band(2, c.suffix)), 1) << c.result;
        EXPECT_EQ(log.totalChanges(), 1) << c.result;
    }

    // Dismissed menus and unknown ids do nothing.
    for (const int result : {0, 99, 404, 500, -3})
    {
        HostLog log(processor);
        processor.listenBand.store(-1);
        display.applyMenuResult(2, result);
        EXPECT_EQ(log.totalChanges(), 0) << result;
        EXPECT_EQ(processor.listenBand.load(), -1) << result;
        EXPECT_EQ(bandPlain(processor, 2, "used"), 1.0f) << result;
    }
}

TEST_F(DisplayMenu, SoloToggles)
{
    addBand(processor, 1, 0, 300.0f, 3.0f);
    addBand(processor, 4, 0, 3000.0f, 3.0f);
    processor.listenBand.store(4);
    display.applyMenuResult(1, 402);
    EXPECT_EQ(processor.listenBand.load(), 1);
    display.applyMenuResult(1, 402);
    EXPECT_EQ(processor.listenBand.load(), -1);
}

TEST_F(DisplayMenu, DeleteItemFreesTheSlot)
{
    addBand(processor, 7, 0, 3000.0f, 6.0f);
    setBand(processor, 7, "dyn", 1.0f);
    display.selectBand(7);
    processor.listenBand.store(7);
    display.applyMenuResult(7, 403);
    EXPECT_EQ(bandPlain(processor, 7, "used"), 0.0f);
    EXPECT_EQ(bandPlain(processor, 7, "dyn"), 0.0f);
    EXPECT_EQ(bandPlain(processor, 7, "gain"), 0.0f);
    EXPECT_EQ(processor.listenBand.load(), -1);
    EXPECT_EQ(display.getSelectedBand(), -1);
}
