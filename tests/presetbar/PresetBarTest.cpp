#include "presets/PresetBar.h"
#include "../ui/UiTestHelpers.h"
#include "PluginProcessor.h"
#include "UiKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
constexpr int kWidth = 250;
constexpr int kHeight = 38;
constexpr int kLeadClarity = 1; // "Vocals: Lead Clarity"
constexpr int kLastPreset = 16; // "Mix Bus: Air & Weight"

// A bar whose menu is recorded instead of opened, so the tests need no window system.
struct RecordingBar : presets::PresetBar
{
    using presets::PresetBar::PresetBar;

    void showMenu(juce::PopupMenu menu) override
    {
        ++menusShown;
        lastMenu = std::move(menu);
    }

    int menusShown = 0;
    juce::PopupMenu lastMenu;
};

// Counts what reaches the host.
struct HostCounter : juce::AudioProcessorListener
{
    int changes = 0, begins = 0, ends = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
};

void setPlain(EqProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.apvts.getParameter(id);
    ASSERT_NE(param, nullptr) << id;
    param->beginChangeGesture();
    param->setValueNotifyingHost(param->convertTo0to1(plain));
    param->endChangeGesture();
}

void setNormalised(EqProcessor& p, const juce::String& id, float normalised)
{
    auto* param = p.apvts.getParameter(id);
    ASSERT_NE(param, nullptr) << id;
    param->beginChangeGesture();
    param->setValueNotifyingHost(normalised);
    param->endChangeGesture();
}

float plain(EqProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

void press(juce::Component& c, int x)
{
    c.mouseDown(uitest::mouseAt(c, (float)x, (float)kHeight * 0.5f));
}

juce::Image render(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, false);
    return image;
}

// Yellow-green of the accent, as the category line shows it on the dark recess.
bool accentLike(juce::Colour c)
{
    return c.getGreen() > 110 && c.getRed() > 100 && c.getBlue() * 2 < c.getGreen();
}

// Horizontal extent of the accent-coloured pixels between rows y0 and y1 (exclusive):
// {first x, last x}, or {-1, -1} when there are none.
std::pair<int, int> accentSpan(const juce::Image& image, int y0, int y1)
{
    int first = -1, last = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (accentLike(image.getPixelAt(x, y)))
            {
                first = first < 0 ? x : juce::jmin(first, x);
                last = juce::jmax(last, x);
            }
    return {first, last};
}

// Smallest colour distance to the given colour inside an area of the image.
int nearestIn(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int best = 1 << 20;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = juce::jmin(best, uitest::distance(image.getPixelAt(x, y), colour));
    return best;
}

// The category line's row and the name's area of a 250 x 38 bar.
const juce::Rectangle<int> kCategoryRow{31, 4, 189, 12};
const juce::Rectangle<int> kNameArea{31, 17, 189, 20};

struct PresetBarTest : ::testing::Test
{
    PresetBarTest() { bar.setSize(kWidth, kHeight); }

    void tick() { bar.timerCallback(); }

    EqProcessor p;
    RecordingBar bar{p.bank, ui::colours::eqAccent};
};
} // namespace

//==============================================================================
TEST_F(PresetBarTest, StartsItsTimerAndTooltip)
{
    EXPECT_TRUE(bar.isTimerRunning());
    EXPECT_EQ(bar.getTimerInterval(), 166);
    EXPECT_EQ(bar.getTooltip(),
              "Starting points for vocals, bass, guitar, drums and more. Click for the list, "
              "or use the arrows.");
    EXPECT_FALSE(bar.isEdited());
    EXPECT_FALSE(bar.isMenuOpen());
    EXPECT_FALSE(bar.isHovered());
}

TEST_F(PresetBarTest, WithoutPresetShowsPresetsAndNoCategory)
{
    EXPECT_EQ(bar.nameText(), "PRESETS");
    EXPECT_EQ(bar.categoryText(), "");
}

TEST_F(PresetBarTest, ArrowsWithoutPresetGoToLastAndFirst)
{
    press(bar, 10);
    EXPECT_EQ(p.bank.current(), kLastPreset);
    EXPECT_EQ(bar.nameText(), "AIR & WEIGHT");
    EXPECT_EQ(bar.categoryText(), "MIX BUS");

    EqProcessor q;
    RecordingBar other(q.bank, ui::colours::eqAccent);
    other.setSize(kWidth, kHeight);
    press(other, kWidth - 5);
    EXPECT_EQ(q.bank.current(), 0);
    EXPECT_EQ(other.nameText(), "DEFAULT (FLAT)");
    EXPECT_EQ(other.categoryText(), "START");
}

TEST_F(PresetBarTest, ArrowsWrapAround)
{
    p.bank.load(kLastPreset);
    press(bar, kWidth - 1);
    EXPECT_EQ(p.bank.current(), 0);
    press(bar, 0);
    EXPECT_EQ(p.bank.current(), kLastPreset);
    press(bar, 0);
    EXPECT_EQ(p.bank.current(), kLastPreset - 1);
    press(bar, kWidth - 1);
    press(bar, kWidth - 1);
    EXPECT_EQ(p.bank.current(), 0);
}

TEST_F(PresetBarTest, ClickZoneBoundaries)
{
    p.bank.load(5);

    press(bar, 29);
    EXPECT_EQ(p.bank.current(), 4);
    EXPECT_EQ(bar.menusShown, 0);

    press(bar, 30);
    EXPECT_EQ(p.bank.current(), 4);
    EXPECT_EQ(bar.menusShown, 1);
    EXPECT_TRUE(bar.isMenuOpen());
    bar.menuClosed(0);

    press(bar, kWidth - 30); // 220
    EXPECT_EQ(p.bank.current(), 4);
    EXPECT_EQ(bar.menusShown, 2);
    bar.menuClosed(0);

    press(bar, kWidth - 29); // 221
    EXPECT_EQ(p.bank.current(), 5);
    EXPECT_EQ(bar.menusShown, 2);
}

TEST_F(PresetBarTest, RightZoneFollowsTheWidth)
{
    bar.setSize(400, kHeight);
    p.bank.load(3);
    press(bar, 370);
    EXPECT_EQ(bar.menusShown, 1);
    bar.menuClosed(0);
    press(bar, 371);
    EXPECT_EQ(p.bank.current(), 4);
    EXPECT_EQ(bar.menusShown, 1);
}

TEST_F(PresetBarTest, ArrowLoadsAreHostNotifiedGestures)
{
    HostCounter counter;
    p.addListener(&counter);
    press(bar, kWidth - 1);
    p.removeListener(&counter);

    // Every controlled parameter is reset and the preset's own values are set on top.
    EXPECT_GE(counter.changes, 180);
    EXPECT_EQ(counter.begins, counter.changes);
    EXPECT_EQ(counter.ends, counter.begins);
}

TEST_F(PresetBarTest, ChangeShowsEditedWithinOneTickAndUndoingItClearsIt)
{
    press(bar, kWidth - 1);
    press(bar, kWidth - 1);
    ASSERT_EQ(p.bank.current(), kLeadClarity);
    ASSERT_FLOAT_EQ(plain(p, "b2_gain"), -2.5f);

    tick();
    EXPECT_FALSE(bar.isEdited());
    EXPECT_EQ(bar.categoryText(), "VOCALS");

    setPlain(p, "b2_gain", -2.49f); // one step of the gain control
    tick();
    EXPECT_TRUE(bar.isEdited());
    EXPECT_EQ(bar.categoryText(), "VOCALS  -  EDITED");
    EXPECT_EQ(bar.nameText(), "LEAD CLARITY");

    setPlain(p, "b2_gain", -2.5f);
    tick();
    EXPECT_FALSE(bar.isEdited());
    EXPECT_EQ(bar.categoryText(), "VOCALS");
}

TEST_F(PresetBarTest, DifferencesWithinToleranceAreNotEdits)
{
    p.bank.load(kLeadClarity);
    auto* q = p.apvts.getParameter("b1_q");
    const float loaded = q->getValue();

    setNormalised(p, "b1_q", loaded + 0.00005f);
    tick();
    EXPECT_FALSE(bar.isEdited());

    setNormalised(p, "b1_q", loaded + 0.0003f);
    tick();
    EXPECT_TRUE(bar.isEdited());
}

TEST_F(PresetBarTest, KeptParametersNeverMarkEdits)
{
    p.bank.load(kLeadClarity);
    tick();

    setPlain(p, "phase", 1.0f);
    setPlain(p, "analyzer", 2.0f);
    setPlain(p, "compare", 1.0f);
    setPlain(p, "gain_match", 1.0f);
    tick();
    EXPECT_FALSE(bar.isEdited());
    EXPECT_EQ(bar.categoryText(), "VOCALS");

    setPlain(p, "output", 3.0f);
    tick();
    EXPECT_TRUE(bar.isEdited());

    setPlain(p, "output", 0.0f);
    tick();
    EXPECT_FALSE(bar.isEdited());

    setPlain(p, "mix", 60.0f);
    tick();
    EXPECT_TRUE(bar.isEdited());
}

TEST_F(PresetBarTest, OwnLoadsClearEditedAtOnce)
{
    p.bank.load(kLeadClarity);
    setPlain(p, "b3_freq", 900.0f);
    tick();
    ASSERT_TRUE(bar.isEdited());

    press(bar, kWidth - 1);
    EXPECT_FALSE(bar.isEdited());
    EXPECT_EQ(p.bank.current(), kLeadClarity + 1);
    EXPECT_EQ(bar.categoryText(), "VOCALS");
}

TEST_F(PresetBarTest, LoadsFromElsewhereArePickedUpByTheTick)
{
    p.bank.load(kLeadClarity);
    setPlain(p, "b1_freq", 300.0f);
    tick();
    ASSERT_TRUE(bar.isEdited());

    p.setCurrentProgram(3); // a host program change
    tick();
    EXPECT_FALSE(bar.isEdited());
    EXPECT_EQ(bar.nameText(), "WARM & CLOSE");
    EXPECT_EQ(bar.categoryText(), "VOCALS");
}

TEST_F(PresetBarTest, WithoutLoadNothingIsEdited)
{
    setPlain(p, "b1_used", 1.0f);
    setPlain(p, "output", 5.0f);
    tick();
    EXPECT_FALSE(bar.isEdited());
}

TEST(PresetBarRestore, EditedTravelsWithTheStateAndLaterEditsMarkIt)
{
    juce::MemoryBlock clean, edited;
    {
        EqProcessor a;
        a.bank.load(kLeadClarity);
        a.getStateInformation(clean);
        setPlain(a, "b2_gain", 6.0f);
        a.getStateInformation(edited);
    }

    EqProcessor b;
    b.setStateInformation(clean.getData(), (int)clean.getSize());
    RecordingBar bar(b.bank, ui::colours::eqAccent);
    bar.setSize(kWidth, kHeight);
    bar.timerCallback();
    EXPECT_EQ(bar.nameText(), "LEAD CLARITY");
    EXPECT_FALSE(bar.isEdited());
    EXPECT_EQ(bar.categoryText(), "VOCALS");

    setPlain(b, "b2_gain", 6.0f);
    bar.timerCallback();
    EXPECT_TRUE(bar.isEdited());
    EXPECT_EQ(bar.categoryText(), "VOCALS  -  EDITED");

    EqProcessor c;
    c.setStateInformation(edited.getData(), (int)edited.getSize());
    RecordingBar reopened(c.bank, ui::colours::eqAccent);
    reopened.setSize(kWidth, kHeight);
    reopened.timerCallback();
    EXPECT_EQ(reopened.nameText(), "LEAD CLARITY");
    EXPECT_TRUE(reopened.isEdited());

    // Back to the preset's own value: no longer edited.
    setPlain(c, "b2_gain", -2.5f);
    reopened.timerCallback();
    EXPECT_FALSE(reopened.isEdited());
}

//==============================================================================
TEST_F(PresetBarTest, MenuHasOneSectionPerCategoryAndNoTickWithoutPreset)
{
    const auto menu = bar.buildMenu();
    juce::StringArray headers, names;
    juce::StringArray sequence;
    int expectedId = 1;

    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
        {
            headers.add(item.text);
            sequence.add("#" + item.text);
            continue;
        }
        if (item.isSeparator || item.itemID > 17)
        {
            sequence.add(item.isSeparator ? "-" : item.text);
            continue;
        }
        EXPECT_EQ(item.itemID, expectedId++);
        EXPECT_TRUE(item.isEnabled);
        EXPECT_FALSE(item.isTicked) << item.text;
        names.add(item.text);
        sequence.add(item.text);
    }

    EXPECT_EQ(headers.joinIntoString("|"), "START|VOCALS|BGV|BASS|GUITAR|DRUMS|KEYS|MIX BUS");
    ASSERT_EQ(names.size(), 17);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(names[i], p.bank.getPresets()[(size_t)i].name);

    // Each header comes right before the first preset of its category.
    EXPECT_EQ(sequence.indexOf("#VOCALS") + 1, sequence.indexOf("Lead Clarity"));
    EXPECT_EQ(sequence.indexOf("#BGV") + 1, sequence.indexOf("BGV Tuck"));
    EXPECT_EQ(sequence.indexOf("#MIX BUS") + 1, sequence.indexOf("Bus Polish"));
    EXPECT_EQ(sequence[0], "#START");

    // After the presets, the EQ text import and export.
    const juce::String ellipsis = juce::CharPointer_UTF8("\xe2\x80\xa6");
    EXPECT_EQ(sequence.joinIntoString("|").fromLastOccurrenceOf("Air & Weight|", false, false),
              "-|Import EQ text" + ellipsis + "|Export EQ text" + ellipsis);
}

// The EQ text items call the editor's callbacks and load nothing; without callbacks they do nothing.
TEST_F(PresetBarTest, EqTextItemsCallTheirCallbacks)
{
    p.bank.load(3);
    bar.menuClosed(presets::PresetBar::kImportTextItem);
    bar.menuClosed(presets::PresetBar::kExportTextItem);
    int imports = 0, exports = 0;
    bar.onImportText = [&] { ++imports; };
    bar.onExportText = [&] { ++exports; };
    bar.menuClosed(presets::PresetBar::kImportTextItem);
    bar.menuClosed(presets::PresetBar::kExportTextItem);
    bar.menuClosed(presets::PresetBar::kExportTextItem);
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(exports, 2);
    EXPECT_EQ(p.bank.current(), 3);
}

TEST_F(PresetBarTest, MenuTicksTheCurrentPreset)
{
    p.bank.load(9);
    int ticked = 0;
    const auto menu = bar.buildMenu(); // the iterator only refers to the menu: keep it alive
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isTicked)
        {
            ++ticked;
            EXPECT_EQ(item.itemID, 10);
            EXPECT_EQ(item.text, "Acoustic Guitar");
        }
    }
    EXPECT_EQ(ticked, 1);
}

TEST_F(PresetBarTest, ShownMenuIsTheBuiltMenu)
{
    p.bank.load(2);
    press(bar, kWidth / 2);
    ASSERT_EQ(bar.menusShown, 1);
    int items = 0, tickedId = 0;
    for (juce::PopupMenu::MenuItemIterator it(bar.lastMenu); it.next();)
        if (!it.getItem().isSectionHeader && !it.getItem().isSeparator && it.getItem().itemID <= 17)
        {
            ++items;
            if (it.getItem().isTicked)
                tickedId = it.getItem().itemID;
        }
    EXPECT_EQ(items, 17);
    EXPECT_EQ(tickedId, 3);
}

TEST_F(PresetBarTest, MenuOptions)
{
    const auto options = bar.menuOptions();
    EXPECT_EQ(options.getTargetComponent(), &bar);
    EXPECT_EQ(options.getMinimumWidth(), kWidth);
    EXPECT_EQ(options.getMaximumNumColumns(), 2);
}

TEST_F(PresetBarTest, MenuResultLoadsAndDismissalChangesNothing)
{
    p.bank.load(kLeadClarity);
    setPlain(p, "b1_gain", 4.0f);
    tick();
    ASSERT_TRUE(bar.isEdited());

    press(bar, kWidth / 2);
    ASSERT_TRUE(bar.isMenuOpen());
    auto callback = bar.menuCallback();

    HostCounter counter;
    p.addListener(&counter);
    callback(0);
    EXPECT_FALSE(bar.isMenuOpen());
    EXPECT_EQ(counter.changes, 0);
    EXPECT_EQ(p.bank.current(), kLeadClarity);
    EXPECT_TRUE(bar.isEdited());
    EXPECT_FLOAT_EQ(plain(p, "b1_gain"), 4.0f);

    press(bar, kWidth / 2);
    callback(6);
    p.removeListener(&counter);
    EXPECT_FALSE(bar.isMenuOpen());
    EXPECT_EQ(p.bank.current(), 5);
    EXPECT_FALSE(bar.isEdited());
    EXPECT_EQ(bar.nameText(), "BGV TUCK");
    EXPECT_GE(counter.changes, 180);
    EXPECT_EQ(counter.begins, counter.changes);
    EXPECT_EQ(counter.ends, counter.changes);
}

TEST(PresetBarLifetime, LateMenuResultForDestroyedBarIsIgnored)
{
    EqProcessor p;
    auto bar = std::make_unique<RecordingBar>(p.bank, ui::colours::eqAccent);
    bar->setSize(kWidth, kHeight);
    press(*bar, kWidth / 2);
    ASSERT_TRUE(bar->isMenuOpen());
    auto callback = bar->menuCallback();

    bar.reset(); // the editor closes with the menu open

    HostCounter counter;
    p.addListener(&counter);
    callback(4);
    p.removeListener(&counter);
    EXPECT_EQ(counter.changes, 0);
    EXPECT_EQ(p.bank.current(), -1);
}

TEST(PresetBarLifetime, MenuIsDismissedWhenTheBarIsNotOnScreen)
{
    EqProcessor p;
    RecordingBar bar(p.bank, ui::colours::eqAccent);
    bar.setSize(kWidth, kHeight);
    press(bar, kWidth / 2);
    ASSERT_TRUE(bar.isMenuOpen());
    ASSERT_FALSE(bar.isShowing());

    bar.timerCallback();
    EXPECT_FALSE(bar.isMenuOpen());

    // The dismissed menu's own result arrives later and changes nothing else.
    bar.menuCallback()(0);
    EXPECT_FALSE(bar.isMenuOpen());
    EXPECT_EQ(p.bank.current(), -1);
}

TEST_F(PresetBarTest, HoverFollowsTheMouse)
{
    bar.mouseEnter(uitest::mouseAt(bar, 100, 10));
    EXPECT_TRUE(bar.isHovered());
    bar.mouseExit(uitest::mouseAt(bar, 300, 10));
    EXPECT_FALSE(bar.isHovered());
}

//==============================================================================
TEST_F(PresetBarTest, PaintsArrowsAndDimPresetsWithoutCategory)
{
    const auto image = render(bar);
    const juce::Colour dim{0xffa69a87}, cream{0xffeee2c9};

    // Arrow centres: left zone centre 17.5, right zone centre 232.5, vertical centre 19.
    EXPECT_LT(uitest::nearest(image, {18.0f, 19.0f}, dim, 0), 12);
    EXPECT_LT(uitest::nearest(image, {231.0f, 19.0f}, dim, 0), 12);
    // Pointing outwards: the tip side is narrow, the base side is wide.
    EXPECT_GT(uitest::distance(image.getPixelAt(14, 16), dim), 60);
    EXPECT_LT(uitest::distance(image.getPixelAt(19, 16), dim), 40);
    EXPECT_GT(uitest::distance(image.getPixelAt(235, 16), dim), 60);
    EXPECT_LT(uitest::distance(image.getPixelAt(230, 16), dim), 40);

    EXPECT_LT(nearestIn(image, kNameArea, dim), 40);
    EXPECT_GT(nearestIn(image, kNameArea, cream), 60);
    EXPECT_EQ(accentSpan(image, 0, kHeight).first, -1);
}

TEST_F(PresetBarTest, PaintsCreamNameAndAccentCategoryAndEditedSuffix)
{
    p.bank.load(kLeadClarity);
    tick();
    const auto plainImage = render(bar);
    EXPECT_LT(nearestIn(plainImage, kNameArea, ui::colours::text), 40);
    const auto plainSpan = accentSpan(plainImage, kCategoryRow.getY(), kCategoryRow.getBottom());
    ASSERT_GE(plainSpan.first, 0);
    // Centred in the text area between the arrows.
    EXPECT_NEAR((plainSpan.first + plainSpan.second) * 0.5, 125.0, 3.0);
    // Nothing accent-coloured in the name's part.
    EXPECT_EQ(accentSpan(plainImage, kNameArea.getY() + 2, kHeight).first, -1);

    setPlain(p, "b2_gain", -2.0f);
    tick();
    const auto editedImage = render(bar);
    const auto editedSpan = accentSpan(editedImage, kCategoryRow.getY(), kCategoryRow.getBottom());
    ASSERT_GE(editedSpan.first, 0);
    EXPECT_GT(editedSpan.second - editedSpan.first, plainSpan.second - plainSpan.first + 40);
    EXPECT_GT(editedSpan.first, 30);
    EXPECT_LT(editedSpan.second, 220);
}

TEST_F(PresetBarTest, HoverDrawsTheAccentOutline)
{
    const auto before = render(bar);
    bar.mouseEnter(uitest::mouseAt(bar, 100, 10));
    const auto after = render(bar);

    // The outline runs along x = 3 and y = 3 (a 1-pixel line on the reduced rectangle).
    const auto accent = ui::colours::eqAccent;
    EXPECT_LT(uitest::distance(after.getPixelAt(3, 19), accent),
              uitest::distance(before.getPixelAt(3, 19), accent));
    EXPECT_LT(uitest::distance(after.getPixelAt(125, 3), accent),
              uitest::distance(before.getPixelAt(125, 3), accent));
    EXPECT_EQ(after.getPixelAt(125, 25), before.getPixelAt(125, 25));
}

TEST_F(PresetBarTest, PaintsAtAnySize)
{
    for (const auto size : {juce::Point<int>{0, 0}, {1, 1}, {20, 10}, {60, 38}, {600, 60}})
    {
        bar.setSize(size.x, size.y);
        p.bank.load(kLeadClarity);
        juce::Image image(juce::Image::ARGB, juce::jmax(1, size.x), juce::jmax(1, size.y), true);
        juce::Graphics g(image);
        bar.paint(g);
        if (size.x >= 20)
        {
            EXPECT_GT(image.getPixelAt(size.x / 2, size.y / 2).getAlpha(), 0) << size.x << " x " << size.y;
        }
    }
}

//==============================================================================
namespace
{
// A 320 x 320 picture with one opaque colour per nine-slice piece (28-pixel frame).
const juce::Colour kPieceColours[3][3] = {
    {juce::Colour(0xffff0000), juce::Colour(0xff00ff00), juce::Colour(0xff0000ff)},
    {juce::Colour(0xffffff00), juce::Colour(0xff00ffff), juce::Colour(0xffff00ff)},
    {juce::Colour(0xff800000), juce::Colour(0xff008000), juce::Colour(0xff000080)}};

juce::Image pieceImage(juce::uint8 alpha = 0xff)
{
    juce::Image image(juce::Image::ARGB, 320, 320, true);
    juce::Graphics g(image);
    const int stops[4] = {0, 28, 292, 320};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
        {
            g.setColour(kPieceColours[row][col].withAlpha(alpha));
            g.fillRect(stops[col], stops[row], stops[col + 1] - stops[col], stops[row + 1] - stops[row]);
        }
    return image;
}

juce::Image recessInto(int w, int h, const juce::Image& source)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    presets::paintRecess(g, source, {0.5f, 0.5f, (float)w - 1.0f, (float)h - 1.0f});
    return image;
}

bool imageContains(const juce::Image& image, juce::Colour colour)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (uitest::distance(image.getPixelAt(x, y), colour) < 30 &&
                image.getPixelAt(x, y).getAlpha() > 0x80)
                return true;
    return false;
}
} // namespace

TEST(PresetBarRecess, PiecesLandInFourteenPixelBorders)
{
    const auto image = recessInto(kWidth, kHeight, pieceImage());
    // Columns 0.5-14.5, 14.5-235.5, 235.5-249.5; rows 0.5-14.5, 14.5-23.5, 23.5-37.5.
    const int xs[3] = {7, 125, 242};
    const int ys[3] = {7, 19, 31};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            EXPECT_LT(uitest::distance(image.getPixelAt(xs[col], ys[row]), kPieceColours[row][col]), 6)
                << row << "," << col;

    EXPECT_LT(uitest::distance(image.getPixelAt(13, 7), kPieceColours[0][0]), 6);
    EXPECT_LT(uitest::distance(image.getPixelAt(15, 7), kPieceColours[0][1]), 6);
    EXPECT_LT(uitest::distance(image.getPixelAt(234, 7), kPieceColours[0][1]), 6);
    EXPECT_LT(uitest::distance(image.getPixelAt(236, 7), kPieceColours[0][2]), 6);
    EXPECT_LT(uitest::distance(image.getPixelAt(125, 13), kPieceColours[0][1]), 6);
    EXPECT_LT(uitest::distance(image.getPixelAt(125, 15), kPieceColours[1][1]), 6);
    EXPECT_LT(uitest::distance(image.getPixelAt(125, 22), kPieceColours[1][1]), 6);
    EXPECT_LT(uitest::distance(image.getPixelAt(125, 24), kPieceColours[2][1]), 6);
}

TEST(PresetBarRecess, PiecesMeetWithoutOverlap)
{
    // Half-transparent pieces: where two pieces overlapped, their alpha would add up.
    const auto image = recessInto(kWidth, kHeight, pieceImage(0x80));
    const int inside = image.getPixelAt(125, 19).getAlpha();
    ASSERT_GT(inside, 0x70);
    for (const auto seam : {juce::Point<int>{14, 7}, {235, 7}, {125, 14}, {125, 23}, {14, 19}, {235, 31}})
        EXPECT_LE(image.getPixelAt(seam.x, seam.y).getAlpha(), inside + 2) << seam.toString();
}

TEST(PresetBarRecess, NarrowAreaDrawsOnlyTheOuterColumns)
{
    // 19 wide: the middle column has no room, the right column is drawn over the left one.
    const auto image = recessInto(20, kHeight, pieceImage());
    EXPECT_LT(uitest::distance(image.getPixelAt(3, 7), kPieceColours[0][0]), 6);
    EXPECT_LT(uitest::distance(image.getPixelAt(16, 7), kPieceColours[0][2]), 6);
    EXPECT_LT(uitest::distance(image.getPixelAt(3, 31), kPieceColours[2][0]), 6);
    EXPECT_FALSE(imageContains(image, kPieceColours[0][1]));
    EXPECT_FALSE(imageContains(image, kPieceColours[1][1]));
    EXPECT_FALSE(imageContains(image, kPieceColours[2][1]));
}

TEST(PresetBarRecess, ShortAreaDrawsNoMiddleRow)
{
    const auto image = recessInto(kWidth, 20, pieceImage());
    EXPECT_LT(uitest::distance(image.getPixelAt(125, 3), kPieceColours[0][1]), 6);
    EXPECT_LT(uitest::distance(image.getPixelAt(125, 17), kPieceColours[2][1]), 6);
    EXPECT_FALSE(imageContains(image, kPieceColours[1][0]));
    EXPECT_FALSE(imageContains(image, kPieceColours[1][1]));
    EXPECT_FALSE(imageContains(image, kPieceColours[1][2]));
}

//==============================================================================
// Set TIRU2_PRESETBAR_PNG to a file path to get a picture of the bar in its states, at
// twice the size, for looking at: no preset, a preset with the mouse over it, and edited.
TEST(PresetBarPicture, WritesPngWhenAsked)
{
    const char* path = std::getenv("TIRU2_PRESETBAR_PNG");
    if (path == nullptr || *path == 0)
        GTEST_SKIP() << "set TIRU2_PRESETBAR_PNG to write the picture";

    constexpr int scale = 2, gap = 12;
    juce::Image sheet(juce::Image::ARGB, (kWidth + 2 * gap) * scale, (3 * kHeight + 4 * gap) * scale, true);
    juce::Graphics g(sheet);
    g.fillAll(juce::Colour(0xffb8a888)); // a light plate behind the bars

    EqProcessor p;
    RecordingBar bar(p.bank, ui::colours::eqAccent);
    bar.setSize(kWidth, kHeight);

    auto draw = [&](int slot)
    {
        juce::Graphics::ScopedSaveState save(g);
        g.addTransform(juce::AffineTransform::translation((float)gap, (float)(gap + slot * (kHeight + gap)))
                           .scaled((float)scale));
        bar.paintEntireComponent(g, false);
    };

    draw(0);
    p.bank.load(kLeadClarity);
    bar.timerCallback();
    bar.mouseEnter(uitest::mouseAt(bar, 100, 10));
    draw(1);
    bar.mouseExit(uitest::mouseAt(bar, 300, 10));
    setPlain(p, "b2_gain", -1.0f);
    bar.timerCallback();
    ASSERT_TRUE(bar.isEdited());
    draw(2);

    const juce::File file(juce::File::getCurrentWorkingDirectory().getChildFile(path));
    file.deleteFile();
    {
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(sheet, out));
    }
    EXPECT_GT(file.getSize(), 1000);
}
