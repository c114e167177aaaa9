#include "EqTextPanel.h"

#include "UiKit.h"

namespace presets
{
namespace
{
// The most problem lines the panel lists; the reader has already capped and counted the rest.
constexpr int kShownLines = 9;
} // namespace

EqTextPanel::EqTextPanel(juce::AudioProcessorValueTreeState& s)
    : state(s)
    , lastFolder(juce::File::getSpecialLocation(juce::File::userDocumentsDirectory))
{
    applyEdit = [this](const std::vector<Value>& values) { applyValues(state, values); };
    addChildComponent(applyButton);
    addAndMakeVisible(closeButton);
    applyButton.onClick = [this] { applyPart(); };
    closeButton.onClick = [this] { dismiss(); };
    setInterceptsMouseClicks(true, true);
    setVisible(false);
}

EqTextPanel::~EqTextPanel() = default;

bool EqTextPanel::isEqTextFile(const juce::String& path)
{
    return path.endsWithIgnoreCase(".txt");
}

void EqTextPanel::chooseImport()
{
    chooser = std::make_unique<juce::FileChooser>("Import EQ text", lastFolder, "*.txt", useNativeChooser);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [safe = juce::Component::SafePointer<EqTextPanel>(this)](const juce::FileChooser& fc)
                         {
                             if (safe != nullptr && fc.getResult() != juce::File())
                                 safe->importFile(fc.getResult());
                         });
}

void EqTextPanel::chooseExport()
{
    chooser = std::make_unique<juce::FileChooser>("Export EQ text", lastFolder.getChildFile("TIRU2 EQ.txt"),
                                                  "*.txt", useNativeChooser);
    chooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                             juce::FileBrowserComponent::warnAboutOverwriting,
                         [safe = juce::Component::SafePointer<EqTextPanel>(this)](const juce::FileChooser& fc)
                         {
                             if (safe != nullptr && fc.getResult() != juce::File())
                                 safe->exportFile(fc.getResult());
                         });
}

void EqTextPanel::importFile(const juce::File& file)
{
    lastFolder = file.getParentDirectory();
    auto result = presets::importFile(file);
    const auto name = file.getFileName();
    if (result.problems.empty())
    {
        apply(result.setting);
        juce::StringArray text;
        text.add(juce::String(result.setting.bands.size()) + " bands, preamp " +
                 juce::String(result.setting.preamp, 1) + " dB as the output gain.");
        for (const auto& note : result.notes)
            text.add(juce::String(note));
        pending = {};
        // A clean import needs no answer; the panel only speaks when there is a note.
        if (result.notes.empty())
            setVisible(false);
        else
            show("Imported " + name, text, false);
        return;
    }

    juce::StringArray text;
    for (const auto& p : result.problems)
        text.add(juce::String(p.text()));
    const bool partial = result.partial;
    pending = std::move(result);
    pendingName = name;
    show(name + " was not imported", text, partial);
}

bool EqTextPanel::exportFile(const juce::File& file)
{
    lastFolder = file.getParentDirectory();
    const auto text = peq::write(currentSetting(state));
    // replaceWithText writes a temporary file beside the target and renames it over the target.
    if (!file.replaceWithText(juce::String(text), false, false, "\n"))
    {
        show("Export failed", {"Could not write " + file.getFullPathName()}, false);
        return false;
    }
    setVisible(false);
    return true;
}

void EqTextPanel::applyPart()
{
    if (!pending.partial)
        return;
    apply(pending.setting);
    const auto bands = pending.setting.bands.size();
    pending = {};
    show("Applied part of " + pendingName,
         {juce::String(bands) + " bands applied; the lines with problems were left out."}, false);
}

void EqTextPanel::dismiss()
{
    pending = {};
    setVisible(false);
}

void EqTextPanel::apply(const peq::Setting& setting)
{
    if (applyEdit)
        applyEdit(valuesFor(setting));
}

void EqTextPanel::show(const juce::String& heading, const juce::StringArray& text, bool offerPart)
{
    title = heading;
    lines = text;
    if (lines.size() > kShownLines)
    {
        const int more = lines.size() - (kShownLines - 1);
        lines.removeRange(kShownLines - 1, lines.size());
        lines.add("... and " + juce::String(more) + " more");
    }
    applyButton.setVisible(offerPart);
    resized();
    setVisible(true);
    toFront(false);
    repaint();
}

void EqTextPanel::paint(juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced(0.5f);
    g.setColour(juce::Colour(0xee101317));
    g.fillRoundedRectangle(r, 8.0f);
    g.setColour(ui::colours::border);
    g.drawRoundedRectangle(r, 8.0f, 1.0f);

    auto area = getLocalBounds().reduced(14, 10);
    g.setColour(ui::colours::eqAccent);
    g.setFont(ui::uiFont(12.0f, true));
    g.drawText(title, area.removeFromTop(20), juce::Justification::centredLeft, true);
    area.removeFromTop(4);
    g.setColour(ui::colours::text);
    g.setFont(ui::uiFont(11.0f, false));
    for (const auto& line : lines)
        g.drawText(line, area.removeFromTop(16), juce::Justification::centredLeft, true);
}

void EqTextPanel::resized()
{
    auto buttons = getLocalBounds().reduced(14, 10).removeFromBottom(26);
    closeButton.setBounds(buttons.removeFromRight(90));
    buttons.removeFromRight(8);
    applyButton.setBounds(buttons.removeFromRight(130));
}
} // namespace presets
