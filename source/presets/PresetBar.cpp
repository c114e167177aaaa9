#include "PresetBar.h"

#include "TiruArt.h"
#include "UiKit.h"

#include <cmath>

namespace presets
{
namespace
{
const juce::Colour kBackground{0xff0b0a09};
constexpr float kRecessBorder = 14.0f; // on screen: half of the image's 28-pixel frame
constexpr int kRecessInset = 28;
constexpr float kArrowWidth = 26.0f;

const char* const kTooltip =
    "Starting points for vocals, bass, guitar, drums and more. Click for the list, or use the arrows.";
const char* const kEditedSuffix = "  -  EDITED";

juce::Path arrow(juce::Rectangle<float> zone, float cy, bool pointsLeft)
{
    const float cx = zone.getCentreX();
    juce::Path p;
    if (pointsLeft)
        p.addTriangle(cx + 2.7f, cy - 4.5f, cx + 2.7f, cy + 4.5f, cx - 3.6f, cy);
    else
        p.addTriangle(cx - 2.7f, cy - 4.5f, cx - 2.7f, cy + 4.5f, cx + 3.6f, cy);
    return p;
}
} // namespace

void paintRecess(juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area)
{
    if (!image.isValid())
        return;

    g.setOpacity(1.0f);

    const int iw = image.getWidth();
    const int ih = image.getHeight();
    const int sx[4] = {0, kRecessInset, iw - kRecessInset, iw};
    const int sy[4] = {0, kRecessInset, ih - kRecessInset, ih};
    const float xs[4] = {area.getX(), area.getX() + kRecessBorder, area.getRight() - kRecessBorder,
                         area.getRight()};
    const float ys[4] = {area.getY(), area.getY() + kRecessBorder, area.getBottom() - kRecessBorder,
                         area.getBottom()};

    for (int row = 0; row < 3; ++row)
    {
        const float dh = ys[row + 1] - ys[row];
        const int sh = sy[row + 1] - sy[row];
        if (dh <= 0.0f || sh <= 0)
            continue;

        for (int col = 0; col < 3; ++col)
        {
            // The outer columns are 14 pixels wide whatever the area; the middle one exists
            // only when the area is wider than the two borders.
            const float dw = xs[col + 1] - xs[col];
            const int sw = sx[col + 1] - sx[col];
            if (dw <= 0.0f || sw <= 0)
                continue;

            const auto piece = image.getClippedImage({sx[col], sy[row], sw, sh});
            g.drawImageTransformed(
                piece,
                juce::AffineTransform::scale(dw / (float)sw, dh / (float)sh).translated(xs[col], ys[row]));
        }
    }
}

PresetBar::PresetBar(Bank& b, juce::Colour accentColour)
    : bank(b)
    , accent(accentColour)
{
    setTooltip(kTooltip);
    startTimer(kTickMs);
}

PresetBar::~PresetBar()
{
    if (menuOpen)
        juce::PopupMenu::dismissAllActiveMenus();
    stopTimer();
}

void PresetBar::mouseEnter(const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void PresetBar::mouseExit(const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void PresetBar::mouseDown(const juce::MouseEvent& e)
{
    const int n = bank.size();
    if (n == 0)
        return;

    const int c = bank.current();
    const int x = e.x;

    if (x <= kLeftZone)
        loadPreset(c < 0 ? n - 1 : (c + n - 1) % n);
    else if (x > getWidth() - kRightZone)
        loadPreset(c < 0 ? 0 : (c + 1) % n);
    else
        openMenu();
}

void PresetBar::loadPreset(int index)
{
    bank.load(index);
    edited = false;
    repaint();
    if (onLoad)
        onLoad();
}

juce::PopupMenu PresetBar::buildMenu() const
{
    juce::PopupMenu menu;
    const int c = bank.current();
    const auto& list = bank.getPresets();

    for (size_t i = 0; i < list.size(); ++i)
    {
        if (i == 0 || list[i].category != list[i - 1].category)
            menu.addSectionHeader(ui::caps(list[i].category));
        menu.addItem((int)i + 1, list[i].name, true, (int)i == c);
    }
    menu.addSeparator();
    menu.addItem(kImportTextItem, juce::CharPointer_UTF8("Import EQ text\xe2\x80\xa6"));
    menu.addItem(kExportTextItem, juce::CharPointer_UTF8("Export EQ text\xe2\x80\xa6"));
    return menu;
}

std::function<void(int)> PresetBar::menuCallback()
{
    return [bar = juce::Component::SafePointer<PresetBar>(this)](int result)
    {
        if (bar != nullptr)
            bar->menuClosed(result);
    };
}

void PresetBar::menuClosed(int result)
{
    menuOpen = false;
    if (result == kImportTextItem || result == kExportTextItem)
    {
        if (auto& callback = result == kImportTextItem ? onImportText : onExportText)
            callback();
    }
    else if (result > 0)
        loadPreset(result - 1);
}

juce::PopupMenu::Options PresetBar::menuOptions()
{
    return juce::PopupMenu::Options()
        .withTargetComponent(this)
        .withMinimumWidth(getWidth())
        .withMaximumNumColumns(2);
}

void PresetBar::showMenu(juce::PopupMenu menu)
{
    // The menu window lives on the desktop: it takes the editor's look only when handed it.
    menu.setLookAndFeel(&getLookAndFeel());
    menu.showMenuAsync(menuOptions(), menuCallback());
}

void PresetBar::openMenu()
{
    auto menu = buildMenu();
    menuOpen = true;
    showMenu(std::move(menu));
}

void PresetBar::timerCallback()
{
    if (menuOpen && !isShowing())
    {
        juce::PopupMenu::dismissAllActiveMenus();
        menuOpen = false;
    }

    bool e = false;
    const auto snapshot = bank.getSnapshot(); // a copy: the bank may load from another thread
    if (bank.current() >= 0 && !snapshot.empty())
    {
        const auto v = bank.values();
        const size_t count = juce::jmin(v.size(), snapshot.size());
        for (size_t k = 0; k < count && !e; ++k)
            e = std::abs(v[k] - snapshot[k]) > kEditTolerance;
    }

    const int i = bank.current();
    if (e != edited || i != shownIndex)
    {
        edited = e;
        shownIndex = i;
        repaint();
    }
}

juce::String PresetBar::categoryText() const
{
    const int i = bank.current();
    if (i < 0 || i >= bank.size())
        return {};
    auto text = ui::caps(bank.getPresets()[(size_t)i].category);
    if (edited)
        text << kEditedSuffix;
    return text;
}

juce::String PresetBar::nameText() const
{
    const int i = bank.current();
    if (i < 0 || i >= bank.size())
        return "PRESETS";
    return ui::caps(bank.getPresets()[(size_t)i].name);
}

void PresetBar::paint(juce::Graphics& g)
{
    const float W = (float)juce::jmax(0, getWidth() - 1);
    const float H = (float)juce::jmax(0, getHeight() - 1);
    const juce::Rectangle<float> r{0.5f, 0.5f, W, H};

    g.setColour(kBackground);
    g.fillRoundedRectangle(r.reduced(2.0f), 6.0f);

    paintRecess(g, juce::ImageCache::getFromMemory(TiruArt::recess2_png, TiruArt::recess2_pngSize), r);

    if (hover)
    {
        g.setColour(accent.withAlpha((juce::uint8)0x80));
        g.drawRoundedRectangle(r.reduced(2.5f), 6.0f, 1.0f);
    }

    auto text = r.reduced(4.0f, 0.0f);
    const auto left = text.removeFromLeft(kArrowWidth);
    const auto right = text.removeFromRight(kArrowWidth);
    const float cy = 0.5f + H * 0.5f;

    g.setColour(ui::colours::dim);
    g.fillPath(arrow(left, cy, true));
    g.fillPath(arrow(right, cy, false));

    const int i = bank.current();
    const bool known = i >= 0 && i < bank.size();
    const auto category = categoryText();
    if (category.isNotEmpty())
    {
        const auto row = text.removeFromTop(0.42f * H).withTrimmedTop(3.0f);
        g.setFont(ui::engraved(9.0f, true, 0.12f));
        g.setColour(accent.withAlpha((juce::uint8)0xd9));
        g.drawText(category, row, juce::Justification::centred, true);
    }

    g.setFont(ui::engraved(13.0f, true, 0.08f));
    g.setColour(known ? ui::colours::text : ui::colours::dim);
    g.drawFittedText(nameText(), text.toNearestInt(), juce::Justification::centred, 1, 0.8f);
}
} // namespace presets
