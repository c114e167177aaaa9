#pragma once

#include "EqTextExchange.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace presets
{
// Import and export of parametric-EQ text in the editor, and the small message panel that says
// how it went. A file with problems changes nothing: the panel lists them, one line each, and
// offers to apply the filters that have none. The editor places the panel over its display and
// keeps it hidden until there is something to say.
class EqTextPanel : public juce::Component
{
public:
    explicit EqTextPanel(juce::AudioProcessorValueTreeState& state);
    ~EqTextPanel() override;

    // Ask for a file with the platform's file chooser, then import or export it.
    void chooseImport();
    void chooseExport();

    // Imports a file: applied at once when it has no problem, else only shown.
    void importFile(const juce::File& file);
    // Writes the current setting; the file is replaced only once the new text is complete.
    bool exportFile(const juce::File& file);

    // Applies the filters of a refused import that had no problem (the "Apply" button).
    void applyPart();
    // Hides the panel (the "Close" button); a refused import is then dropped.
    void dismiss();

    // A file the display takes when it is dropped on it.
    static bool isEqTextFile(const juce::String& path);

    // What the panel shows, for tests and tools.
    const juce::String& getTitle() const { return title; }
    const juce::StringArray& getLines() const { return lines; }
    bool canApplyPart() const { return applyButton.isVisible(); }

    // Applies a set of plain parameter values as one edit; applyValues unless replaced (an undo
    // history can wrap it into one step).
    std::function<void(const std::vector<Value>&)> applyEdit;

    // The platform's own file dialog where there is one (zenity, kdialog), else the toolkit's.
    // Tests that drive the dialog in a window turn it off.
    bool useNativeChooser = true;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void show(const juce::String& heading, const juce::StringArray& text, bool offerPart);
    void apply(const peq::Setting& setting);

    juce::AudioProcessorValueTreeState& state;
    juce::TextButton applyButton{"Apply the rest"};
    juce::TextButton closeButton{"Close"};
    std::unique_ptr<juce::FileChooser> chooser;
    peq::Import pending;
    juce::String pendingName;
    juce::String title;
    juce::StringArray lines;
    juce::File lastFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqTextPanel)
};
} // namespace presets
