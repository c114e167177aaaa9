#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

#include "ui/Widgets.h"

class EqProcessor;
class EqDisplay;

// The row of controls under the response display that edits the band selected there: shape,
// slope and placement selectors, five knobs, the on and dynamic switches and the solo and
// delete buttons, all in the band's colour. Every control is bound to the band's parameters;
// the strip keeps no band values of its own and is rebuilt whenever the selection changes.
// With no band selected it shows a one-line hint (hintText).
class BandStrip : public juce::Component
{
public:
    BandStrip(EqProcessor& processor, EqDisplay& display);
    ~BandStrip() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Shows band b (0..15), rebuilding every bound widget, or nothing for -1.
    void setBand(int b);

    // Re-applies the visibility and enabling rules of the shown band's shape, dynamic switch
    // and phase mode and the solo button's state; empties the strip when the band was freed.
    // Cheap when nothing changed; the editor calls it on every timer tick.
    void refresh();

    int getBand() const noexcept { return band; }

    // The line shown while no band is selected: how to pick or add a band, or, with all 16
    // in use, that one must be deleted first. Empty while a band is shown.
    juce::String hintText() const;

    // The widgets of the shown band; null while the strip is empty.
    ui::Segmented* getTypeSelector() const noexcept { return typeSel.get(); }
    ui::Segmented* getSlopeSelector() const noexcept { return slopeSel.get(); }
    ui::Segmented* getPlaceSelector() const noexcept { return placeSel.get(); }
    ui::Knob* getFreqKnob() const noexcept { return freqKnob.get(); }
    ui::Knob* getGainKnob() const noexcept { return gainKnob.get(); }
    ui::Knob* getQKnob() const noexcept { return qKnob.get(); }
    ui::Knob* getThresholdKnob() const noexcept { return thrKnob.get(); }
    ui::Knob* getRangeKnob() const noexcept { return rangeKnob.get(); }
    juce::ToggleButton* getOnButton() const noexcept { return onButton.get(); }
    juce::ToggleButton* getDynamicButton() const noexcept { return dynButton.get(); }
    juce::ToggleButton& getSoloButton() noexcept { return soloButton; }
    juce::ToggleButton& getDeleteButton() noexcept { return deleteButton; }

    // What paint writes in place of the hidden slope selector ("bell: ..." or "tilt: ..."),
    // empty while the selector is shown or the strip is empty.
    juce::String slopeNote() const;
    // Where paint writes "dynamic: zero latency mode only": over the threshold and range
    // columns, in the gap between the selector rows and the knob captions. Empty when the
    // note is not drawn (zero-latency mode, a shape without gain, or an empty strip).
    juce::Rectangle<int> linearNoteArea() const;

    static const juce::StringArray& shapeLabels();
    static const juce::StringArray& slopeLabels();
    static const juce::StringArray& placeLabels();

private:
    float value(int param) const;
    float phaseValue() const;
    bool allBandsUsed() const;
    void destroyWidgets();
    void soloClicked();
    void deleteClicked();

    EqProcessor& processor;
    EqDisplay& display;
    int band = -1;
    int lastType = -1;
    int lastDyn = -1;
    bool lastLinear = false;
    bool shownFull = false;
    const std::atomic<float>* phaseRaw = nullptr;

    std::unique_ptr<ui::Segmented> typeSel, slopeSel, placeSel;
    std::unique_ptr<ui::Knob> freqKnob, gainKnob, qKnob, thrKnob, rangeKnob;
    std::unique_ptr<juce::ToggleButton> dynButton, onButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> dynAttachment, onAttachment;
    juce::ToggleButton soloButton{"SOLO"};
    juce::ToggleButton deleteButton{"DELETE"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BandStrip)
};
