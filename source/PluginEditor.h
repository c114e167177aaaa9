#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "PluginProcessor.h"
#include "UiKit.h"
#include "editor/BandStrip.h"
#include "editor/EditBar.h"
#include "editor/EqDisplay.h"
#include "presets/EqTextPanel.h"
#include "presets/PresetBar.h"
#include "presets/PresetLibrary.h"
#include "ui/Widgets.h"
#include "ui/WindowHints.h"

// The plug-in window: a fixed 1192 x 720 rack faceplate with the response display, the band
// strip, the preset bar, the global selectors, knobs and meters and the compare and
// gain-match buttons. It holds no audio state: every 33 ms a frame pulls the meters, the
// analyzer and the status captions from the processor's published values.
class EqEditor : public juce::AudioProcessorEditor, public juce::Timer, public juce::FileDragAndDropTarget
{
public:
    static constexpr int kWidth = 1192;
    static constexpr int kHeight = 720;
    static constexpr int kTimerMs = 33;
    // Meters show -60 .. +6 dB and fall by this much per tick.
    static constexpr float kMeterFloorDb = -60.0f;
    static constexpr float kMeterCeilingDb = 6.0f;
    static constexpr float kMeterFallDb = 1.2f;

    explicit EqEditor(EqProcessor& processor);
    // The same with a given preset bar (made for the processor's bank) in place of the
    // default one, for tools and tests that watch its menu.
    EqEditor(EqProcessor& processor, std::unique_ptr<presets::PresetBar> bar);
    ~EqEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo; with a band selected, Delete or Backspace
    // removes it and the arrows nudge it (Shift: finer).
    bool keyPressed(const juce::KeyPress& key) override;
    // Passes the keys on to an open value field or dialog field (see the definition).
    void focusGained(FocusChangeType cause) override;
    // A parametric-EQ text file (.txt) dropped on the response display is imported.
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    // Read-only views of the parts, for tools and tests.
    EqDisplay& getDisplay() noexcept { return display; }
    BandStrip& getStrip() noexcept { return strip; }
    presets::PresetBar& getPresetBar() noexcept { return *presetBar; }
    EditBar& getEditBar() noexcept { return editBar; }
    presets::EqTextPanel& getEqTextPanel() noexcept { return eqText; }
    juce::ToggleButton& getCompareButton() noexcept { return compareButton; }
    juce::ToggleButton& getGainMatchButton() noexcept { return gainMatchButton; }
    ui::Segmented& getPhaseSelector() noexcept { return phaseSelector; }
    ui::Segmented& getAnalyzerSelector() noexcept { return analyzerSelector; }
    ui::Segmented& getCharacterSelector() noexcept { return characterSelector; }
    ui::LevelMeter& getInMeter() noexcept { return inMeter; }
    ui::LevelMeter& getOutMeter() noexcept { return outMeter; }
    ui::Knob& getScaleKnob() noexcept { return scaleKnob; }
    ui::Knob& getMixKnob() noexcept { return mixKnob; }
    ui::Knob& getOutputKnob() noexcept { return outputKnob; }
    juce::Rectangle<int> getDisplaySection() const noexcept { return displaySection; }
    juce::Rectangle<int> getBandSection() const noexcept { return bandSection; }
    juce::Rectangle<int> getCharacterSection() const noexcept { return characterSection; }
    juce::Rectangle<int> getMasterSection() const noexcept { return masterSection; }

    // The band section's title, subtitle and colour as painted (the painter upper-cases them).
    juce::String bandSectionTitle() const;
    juce::String bandSectionSubtitle() const;
    juce::Colour bandSectionColour() const;
    // How often the band section has been invalidated since construction.
    int getBandSectionRepaints() const noexcept { return bandSectionRepaints; }
    // The area of its window the last tick repainted because a menu or dialog over it had
    // closed or moved (empty: none), in the window's coordinates.
    juce::Rectangle<int> getLastUncovered() const noexcept { return lastUncovered; }

private:
    static juce::StringArray phaseLabels();
    static juce::StringArray analyzerLabels();
    static juce::StringArray characterLabels();
    juce::RangedAudioParameter& global(const char* id) const;
    float raw(const char* id) const;
    void repaintBandSection();
    void updateMeter(ui::LevelMeter& meter, float levelDb);
    void updateCaptions();
    void keepWindowSizeFixed();
    // Repaints, in the editor's window, what a closed or moved window of this process (a menu,
    // a dialog) had covered. Returns the area repainted, in the window's coordinates.
    juce::Rectangle<int> repaintUncovered();
    // In the Standalone: writes the "mute audio input" choice to its settings when it changes.
    void rememberInputMute();
    // The brushed plate with its sheen, edges, rack ears and lettering: everything of the
    // faceplate that never changes. drawPlate copies it from an image made once per scale.
    void paintPlate(juce::Graphics& g) const;
    void drawPlate(juce::Graphics& g);

    EqProcessor& eqProcessor;

    ui::VarloLook look;
    // JUCE's tooltip window runs two timers for as long as it exists, about 18 wake-ups of the
    // message thread a second, ten of them asking the window system where the pointer is: it
    // exists while the pointer is over the editor, and for kTooltipLingerFrames after it left.
    std::unique_ptr<juce::TooltipWindow> tooltips;
    int framesWithoutPointer = 0;
    static constexpr int kTooltipLingerFrames = 30;
    static constexpr int kTooltipDelayMs = 600;
    void keepTooltipsNearPointer();
    // The preset bar's edit test runs on every kFramesPerPresetCheck-th frame rather than on a
    // timer of its own (a wake-up of the message thread each).
    int framesToPresetCheck = 0;
    static constexpr int kFramesPerPresetCheck = 5;
    juce::ToggleButton compareButton{"COMPARE"};
    juce::ToggleButton gainMatchButton{"GAIN MATCH"};
    juce::AudioProcessorValueTreeState::ButtonAttachment compareAttachment;
    juce::AudioProcessorValueTreeState::ButtonAttachment gainMatchAttachment;
    EqDisplay display;
    BandStrip strip;
    ui::Segmented phaseSelector;
    ui::Segmented analyzerSelector;
    ui::Segmented characterSelector;
    ui::LevelMeter inMeter;
    ui::LevelMeter outMeter;
    ui::Knob scaleKnob;
    ui::Knob mixKnob;
    ui::Knob outputKnob;
    EditBar editBar;
    presets::PresetLibrary library{presets::PresetLibrary::defaultRoot()};
    juce::Rectangle<int> displaySection, bandSection, characterSection, masterSection;
    int shownBand = -2;
    int shownBandSignature = -1;
    bool captionsShown = false, shownCompare = false, shownMatch = false;
    float shownMatchDb = 0.0f;
    int bandSectionRepaints = 0;
    int shownPreset = -1;

    // Frames follow the refresh of the window the editor is on: a frame then runs in the same
    // wake-up of the message thread as the window's own repaint, which goes out at once, instead
    // of a wake-up of its own (on Linux each costs a message through the event loop, and the
    // window already wakes at its display's rate). The timer runs the frames until the first
    // refresh arrives, and for an editor that is not on screen.
    void refreshed();
    static void assumeRefreshRateWhereUnknown();
    static constexpr double kAssumedRefreshHz = 60.0;
    juce::VBlankAttachment refreshSync;
    double lastRefreshMs = 0.0, refreshIntervalMs = 0.0, nextFrameMs = 0.0;
    // Whether the host keeps the window hidden, as last asked, and the frames until it is asked
    // again.
    bool windowHidden = false;
    int framesToViewCheck = 0;
    static constexpr int kFramesPerViewCheck = 15;
    juce::Image plate;
    ui::FixedWindowSize fixedSize;
    // The other windows of this process on screen at the last tick, and where.
    struct Covering
    {
        juce::Component::SafePointer<juce::Component> window;
        juce::Rectangle<int> screenArea;
    };
    std::vector<Covering> covering;
    juce::Rectangle<int> lastUncovered;
    std::unique_ptr<juce::Value::Listener> muteMemory;
    float plateScale = 0.0f;
    std::unique_ptr<presets::PresetBar> presetBar;
    presets::EqTextPanel eqText{eqProcessor.apvts};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqEditor)
};
