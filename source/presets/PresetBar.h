#pragma once

#include "PresetBank.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace presets
{
// The editor's factory-preset selector: a dark recessed strip with a left and a right arrow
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
