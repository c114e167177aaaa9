#pragma once

#include "PresetBank.h"
#include "PresetLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class EditSession;

namespace presets
{
// The editor's preset selector: a dark recessed strip with a left and a right arrow
// and, between them, the category and name of the current preset. The arrows step through the
// presets (wrapping around); a click between them opens a menu of all presets by category.
// While the loaded preset has been changed, "  -  EDITED" follows its category.
class PresetBar : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    // Press positions up to this x (in whole pixels) step to the previous preset.
    static constexpr int kLeftZone = 29;
    // Press positions beyond width - kRightZone step to the next preset.
    static constexpr int kRightZone = 30;
    // Period of the edit test.
    static constexpr int kTickMs = 166;
    // Largest difference of a normalised value that still counts as unchanged.
    static constexpr float kEditTolerance = 0.0001f;

    PresetBar(Bank& bank, juce::Colour accent);
    ~PresetBar() override;

    // With a session and a library the bar also offers the user's own presets (after the factory
    // ones, in the menu and on the arrows), saving, overwriting, renaming and deleting them, and
    // the A/B copies; its loads become undoable steps. Without, it offers the factory presets only.
    void setUserPresets(EditSession* session, PresetLibrary* library);

    // Menu item IDs beyond the factory presets (which are index + 1).
    enum MenuIds
    {
        kMenuSave = 900,
        kMenuOverwrite,
        kMenuRename,
        kMenuDelete,
        kMenuCopyAToB,
        kMenuCopyBToA,
        kMenuUser = 2000,    // + the preset's place in the last scan
        kMenuLeftOut = 6000, // + k: a file left out, shown disabled with its reason
    };

    // The user presets as the menu last listed them.
    const LibraryScan& getUserScan() const noexcept { return userScan; }
    // The user preset the bar names, as its place in the last scan; -1 for none.
    int currentUserIndex() const;

    // The dialogs the menu opens, also for tests: each runs asynchronously inside the editor.
    void askToSave();
    void askToRename();
    void askToDelete();
    // The last message a dialog showed (an error or a confirmation), for tests.
    const juce::String& getLastMessage() const noexcept { return lastMessage; }

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    // Dismisses the menu when the bar is no longer on screen, then re-runs the edit test and
    // repaints when the edited flag or the current preset changed.
    void timerCallback() override;

    // Menu item IDs of the EQ text import and export, after the presets.
    static constexpr int kImportTextItem = 1001;
    static constexpr int kExportTextItem = 1002;

    // The preset menu: one section per category, item ID = preset index + 1, the current
    // preset ticked; then "Import EQ text..." and "Export EQ text...".
    juce::PopupMenu buildMenu() const;

    // Handles the menu's result: 0 means dismissed; the EQ text items call their callbacks;
    // any other r > 0 loads preset r - 1.
    void menuClosed(int result);

    // The callback given to the menu. It holds the bar weakly, so a result that arrives after
    // the bar has gone does nothing.
    std::function<void(int)> menuCallback();

    // How the menu is shown: on the bar, at least as wide as the bar, in up to two columns.
    juce::PopupMenu::Options menuOptions();

    // The texts of the two lines as painted: category (empty when none) and name.
    juce::String categoryText() const;
    juce::String nameText() const;

    // Called after the bar loaded a preset (arrows or menu).
    std::function<void()> onLoad;
    // Called when "Import EQ text..." or "Export EQ text..." is chosen.
    std::function<void()> onImportText, onExportText;

    bool isEdited() const { return edited; }
    bool isMenuOpen() const { return menuOpen; }
    bool isHovered() const { return hover; }

protected:
    // Shows the built menu asynchronously with menuOptions() and menuCallback().
    virtual void showMenu(juce::PopupMenu menu);

private:
    void openMenu();
    void loadPreset(int index);
    void loadUserPreset(int index);
    void step(int direction);
    void rescan();
    void addUserSection(juce::PopupMenu& menu) const;
    void addTextSection(juce::PopupMenu& menu) const;
    bool userEdited();
    void showMessage(const juce::String& title, const juce::String& text);
    void showDialog(juce::AlertWindow* window, std::function<void(juce::AlertWindow&, int)> done);
    void saveAs(const juce::String& category, const juce::String& name, bool replace);
    juce::StringArray categories() const;

    EditSession* session = nullptr;
    PresetLibrary* library = nullptr;
    LibraryScan userScan;
    juce::String lastMessage;
    juce::String shownUser;

    Bank& bank;
    juce::Colour accent;
    bool hover = false;
    bool edited = false;
    bool menuOpen = false;
    int shownIndex = -2;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetBar)
};

// Draws the recessed window image as a nine-slice over the area: 28-pixel source borders
// drawn at half scale into 14-pixel borders, the centre stretched, the slices edge to edge.
void paintRecess(juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area);
} // namespace presets
