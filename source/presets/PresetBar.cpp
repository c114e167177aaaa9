#include "PresetBar.h"

#include "TiruArt.h"
#include "UiKit.h"
#include "history/EditSession.h"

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

void PresetBar::setUserPresets(EditSession* s, PresetLibrary* lib)
{
    session = s;
    library = lib;
    rescan();
}

void PresetBar::rescan()
{
    userScan = library != nullptr ? library->scan() : LibraryScan{};
}

int PresetBar::currentUserIndex() const
{
    if (session == nullptr || bank.current() >= 0)
        return -1;
    const auto label = session->currentUserPreset();
    if (label.isEmpty())
        return -1;
    for (size_t k = 0; k < userScan.presets.size(); ++k)
        if (userScan.presets[k].label() == label)
            return (int)k;
    return -1;
}

void PresetBar::mouseDown(const juce::MouseEvent& e)
{
    if (bank.size() == 0)
        return;

    const int x = e.x;
    if (x <= kLeftZone)
        step(-1);
    else if (x > getWidth() - kRightZone)
        step(1);
    else
        openMenu();
}

// The arrows walk the factory presets, then the user's, and wrap around.
void PresetBar::step(int direction)
{
    rescan();
    const int factory = bank.size();
    const int n = factory + (int)userScan.presets.size();
    int c = bank.current();
    if (c < 0)
    {
        const int user = currentUserIndex();
        c = user >= 0 ? factory + user : -1;
    }
    const int next = c < 0 ? (direction < 0 ? n - 1 : 0) : (c + n + direction) % n;
    if (next < factory)
        loadPreset(next);
    else
        loadUserPreset(next - factory);
}

void PresetBar::loadPreset(int index)
{
    if (session != nullptr)
        session->loadFactory(index);
    else
        bank.load(index);
    shownUser.clear();
    edited = false;
    repaint();
    if (onLoad)
        onLoad();
}

void PresetBar::loadUserPreset(int index)
{
    if (session == nullptr || index < 0 || index >= (int)userScan.presets.size())
        return;
    const auto result = session->loadUser(userScan.presets[(size_t)index]);
    if (result.failed())
    {
        showMessage("Preset not loaded", result.getErrorMessage());
        return;
    }
    shownUser = session->currentUserPreset();
    edited = false;
    repaint();
    if (onLoad)
        onLoad();
}

juce::StringArray PresetBar::categories() const
{
    juce::StringArray list;
    list.add(PresetLibrary::kDefaultCategory);
    for (const auto& p : bank.getPresets())
        if (p.category != "Start")
            list.addIfNotAlreadyThere(p.category);
    for (const auto& p : userScan.presets)
        list.addIfNotAlreadyThere(p.category);
    return list;
}

void PresetBar::addTextSection(juce::PopupMenu& menu) const
{
    menu.addSeparator();
    menu.addItem(kImportTextItem, juce::CharPointer_UTF8("Import EQ text\xe2\x80\xa6"));
    menu.addItem(kExportTextItem, juce::CharPointer_UTF8("Export EQ text\xe2\x80\xa6"));
}

void PresetBar::addUserSection(juce::PopupMenu& menu) const
{
    const int current = currentUserIndex();
    const auto& list = userScan.presets;
    for (size_t k = 0; k < list.size(); ++k)
    {
        if (k == 0 || list[k].category != list[k - 1].category)
            menu.addSectionHeader("YOURS: " + ui::caps(list[k].category));
        menu.addItem(kMenuUser + (int)k, list[k].name, true, (int)k == current);
    }
    if (!userScan.problems.empty())
    {
        menu.addSectionHeader("LEFT OUT");
        for (size_t k = 0; k < userScan.problems.size() && k < 20; ++k)
        {
            const auto& problem = userScan.problems[k];
            menu.addItem(kMenuLeftOut + (int)k, problem.file.getFileName() + ": " + problem.reason, false,
                         false);
        }
    }

    addTextSection(menu);
    menu.addSeparator();
    menu.addItem(kMenuSave, "Save preset...");
    if (current >= 0)
    {
        const auto& name = list[(size_t)current].name;
        menu.addItem(kMenuOverwrite, "Overwrite \"" + name + "\"");
        menu.addItem(kMenuRename, "Rename \"" + name + "\"...");
        menu.addItem(kMenuDelete, "Delete \"" + name + "\"...");
    }
    menu.addSeparator();
    menu.addItem(kMenuCopyAToB, "Copy A to B");
    menu.addItem(kMenuCopyBToA, "Copy B to A");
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
    if (session != nullptr)
        addUserSection(menu);
    else
        addTextSection(menu);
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
        return;
    }
    if (result <= 0)
        return;
    if (result <= bank.size())
        loadPreset(result - 1);
    else if (session == nullptr)
        return;
    else if (result >= kMenuUser && result < kMenuLeftOut)
        loadUserPreset(result - kMenuUser);
    else if (result == kMenuSave)
        askToSave();
    else if (result == kMenuOverwrite && currentUserIndex() >= 0)
    {
        const auto p = userScan.presets[(size_t)currentUserIndex()];
        saveAs(p.category, p.name, true);
    }
    else if (result == kMenuRename)
        askToRename();
    else if (result == kMenuDelete)
        askToDelete();
    else if (result == kMenuCopyAToB || result == kMenuCopyBToA)
        session->copySlot(result == kMenuCopyAToB ? 0 : 1, result == kMenuCopyAToB ? 1 : 0);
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
    rescan();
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
    const auto user = session != nullptr ? session->currentUserPreset() : juce::String();
    if (bank.current() < 0 && user.isNotEmpty())
        e = userEdited();
    else if (bank.current() >= 0 && !snapshot.empty())
    {
        const auto v = bank.values();
        const size_t count = juce::jmin(v.size(), snapshot.size());
        for (size_t k = 0; k < count && !e; ++k)
            e = std::abs(v[k] - snapshot[k]) > kEditTolerance;
    }

    const int i = bank.current();
    if (e != edited || i != shownIndex || user != shownUser)
    {
        edited = e;
        shownIndex = i;
        shownUser = user;
        repaint();
    }
}

bool PresetBar::userEdited()
{
    const auto loaded = session->userPresetValues();
    if (loaded.empty())
        return false;
    const auto v = bank.values();
    const size_t count = juce::jmin(v.size(), loaded.size());
    for (size_t k = 0; k < count; ++k)
        if (std::abs(v[k] - loaded[k]) > kEditTolerance)
            return true;
    return false;
}

//==============================================================================
void PresetBar::showDialog(juce::AlertWindow* window, std::function<void(juce::AlertWindow&, int)> done)
{
    // Inside the editor rather than on the desktop: hosts keep plug-in windows on top of their own,
    // and the keys typed into the dialog stay with the plug-in's window.
    window->setLookAndFeel(&getLookAndFeel());
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
    {
        top->addAndMakeVisible(window);
        window->setCentrePosition(top->getLocalBounds().getCentre());
    }
    window->enterModalState(
        true,
        juce::ModalCallbackFunction::create(
            [bar = juce::Component::SafePointer<PresetBar>(this), window, done = std::move(done)](int result)
            {
                if (bar != nullptr)
                    done(*window, result);
            }),
        true);
}

namespace
{
// A dialog whose text field takes the keys the window receives even when the window system kept
// the keyboard focus from the plug-in's window (see EqEditor::keyPressed).
struct Dialog : juce::AlertWindow
{
    using juce::AlertWindow::AlertWindow;
    bool keyPressed(const juce::KeyPress& key) override
    {
        if (auto* field = getTextEditor("name"); field != nullptr && !field->hasKeyboardFocus(false) &&
                                                 key != juce::KeyPress(juce::KeyPress::returnKey) &&
                                                 key != juce::KeyPress(juce::KeyPress::escapeKey))
            return field->keyPressed(key);
        return juce::AlertWindow::keyPressed(key);
    }
};
} // namespace

void PresetBar::showMessage(const juce::String& title, const juce::String& text)
{
    lastMessage = text;
    auto* w = new Dialog(title, text, juce::MessageBoxIconType::NoIcon);
    w->addButton("OK", 0, juce::KeyPress(juce::KeyPress::returnKey));
    showDialog(w, [](juce::AlertWindow&, int) {});
}

void PresetBar::askToSave()
{
    rescan();
    auto* w = new Dialog("Save preset", "Name the preset and choose its category.",
                         juce::MessageBoxIconType::NoIcon);
    const int current = currentUserIndex();
    w->addTextEditor("name", current >= 0 ? userScan.presets[(size_t)current].name : juce::String(), "Name");
    w->addComboBox("category", categories(), "Category");
    if (auto* box = w->getComboBoxComponent("category"))
        box->setText(current >= 0 ? userScan.presets[(size_t)current].category
                                  : juce::String(PresetLibrary::kDefaultCategory),
                     juce::dontSendNotification);
    w->addButton("Save", 1, juce::KeyPress(juce::KeyPress::returnKey));
    w->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    showDialog(w,
               [this](juce::AlertWindow& window, int result)
               {
                   if (result == 1)
                       saveAs(window.getComboBoxComponent("category")->getText(),
                              window.getTextEditorContents("name"), false);
               });
    if (auto* editor = w->getTextEditor("name"))
        editor->grabKeyboardFocus();
}

void PresetBar::saveAs(const juce::String& category, const juce::String& name, bool replace)
{
    if (library == nullptr || session == nullptr)
        return;
    juce::File file;
    if (auto r = library->fileFor(category, name, file); r.failed())
    {
        showMessage("Preset not saved", r.getErrorMessage());
        return;
    }
    if (!replace && file.exists())
    {
        auto* w = new Dialog("Replace preset?",
                             "A preset named \"" + name.trim() + "\" already exists in " + category.trim() +
                                 ". Replace it?",
                             juce::MessageBoxIconType::NoIcon);
        w->addButton("Replace", 1, juce::KeyPress(juce::KeyPress::returnKey));
        w->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
        showDialog(w,
                   [this, category, name](juce::AlertWindow&, int result)
                   {
                       if (result == 1)
                           saveAs(category, name, true);
                   });
        return;
    }
    auto state = presetState(bank.getState());
    if (auto r = library->save(category, name, *state, true); r.failed())
    {
        showMessage("Preset not saved", r.getErrorMessage());
        return;
    }
    session->userPresetSaved(category.trim() + ": " + name.trim());
    rescan();
    edited = false;
    repaint();
}

void PresetBar::askToRename()
{
    const int current = currentUserIndex();
    if (current < 0 || library == nullptr)
        return;
    const auto preset = userScan.presets[(size_t)current];
    auto* w = new Dialog("Rename preset", "New name and category of " + preset.label() + ".",
                         juce::MessageBoxIconType::NoIcon);
    w->addTextEditor("name", preset.name, "Name");
    w->addComboBox("category", categories(), "Category");
    if (auto* box = w->getComboBoxComponent("category"))
        box->setText(preset.category, juce::dontSendNotification);
    w->addButton("Rename", 1, juce::KeyPress(juce::KeyPress::returnKey));
    w->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    showDialog(w,
               [this, preset](juce::AlertWindow& window, int result)
               {
                   if (result != 1)
                       return;
                   const auto category = window.getComboBoxComponent("category")->getText().trim();
                   const auto name = window.getTextEditorContents("name").trim();
                   if (auto r = library->rename(preset, category, name); r.failed())
                   {
                       showMessage("Preset not renamed", r.getErrorMessage());
                       return;
                   }
                   session->userPresetMoved(preset.label(), category + ": " + name);
                   rescan();
                   repaint();
               });
}

void PresetBar::askToDelete()
{
    const int current = currentUserIndex();
    if (current < 0 || library == nullptr)
        return;
    const auto preset = userScan.presets[(size_t)current];
    auto* w = new Dialog("Delete preset?", "Delete the preset " + preset.label() + "? This cannot be undone.",
                         juce::MessageBoxIconType::NoIcon);
    w->addButton("Delete", 1);
    w->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    showDialog(w,
               [this, preset](juce::AlertWindow&, int result)
               {
                   if (result != 1)
                       return;
                   if (auto r = library->remove(preset); r.failed())
                   {
                       showMessage("Preset not deleted", r.getErrorMessage());
                       return;
                   }
                   session->userPresetMoved(preset.label(), {});
                   rescan();
                   repaint();
               });
}

juce::String PresetBar::categoryText() const
{
    const int i = bank.current();
    if (i < 0 && shownUser.isNotEmpty())
    {
        auto text = ui::caps(shownUser.upToFirstOccurrenceOf(": ", false, false));
        if (edited)
            text << kEditedSuffix;
        return text;
    }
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
    if (i < 0 && shownUser.isNotEmpty())
        return ui::caps(shownUser.fromFirstOccurrenceOf(": ", false, false));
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
    const bool known = (i >= 0 && i < bank.size()) || (i < 0 && shownUser.isNotEmpty());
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
