#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ui
{
// A labelled rotary control bound to one parameter. The caption is engraved above the knob,
// the editable value text sits below it. A knob removed while it is being dragged ends the
// drag's gesture, so the host does not keep the parameter "touched".
class Knob : public juce::Component
{
public:
    Knob(juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
         const juce::String& label, juce::Colour colour, bool bipolar);
    ~Knob() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::Slider slider;

    bool isDragging() const noexcept { return dragging; }

private:
    juce::String label;
    juce::RangedAudioParameter* parameter = nullptr;
    bool dragging = false;
    // Declared after the slider so it is destroyed first. Absent when the ID names no parameter.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Knob)
};

// A row of push-button segments choosing one item of a choice parameter. The selection
// follows the parameter; a click asks the parameter to change and waits for it to report back.
class Segmented : public juce::Component, public juce::SettableTooltipClient
{
public:
    Segmented(juce::RangedAudioParameter& parameter, const juce::StringArray& labels, juce::Colour colour);
    ~Segmented() override;

    // Called with the new index after the parameter moved the selection.
    std::function<void(int)> onChange;

    int getSelected() const noexcept { return selected; }
    int getHover() const noexcept { return hover; }
    // The segment under a horizontal position, clamped to the first and last segment.
    int segmentAt(int x) const noexcept;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

private:
    void parameterChanged(float value);

    juce::StringArray labels;
    juce::Colour colour;
    int selected = 0;
    int hover = -1;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Segmented)
};

// A horizontal LED-segment meter from -60 to +6 dB with a short caption on its left.
// It keeps the last level it was given; the owner repaints it when litSegments() changed.
class LevelMeter : public juce::Component
{
public:
    LevelMeter() = default;

    void setCaption(const juce::String& text) { caption = text; }
    const juce::String& getCaption() const noexcept { return caption; }
    void setLevel(float decibels) noexcept { levelDb = decibels; }
    float getLevel() const noexcept { return levelDb; }
    // How many segments the current level lights at the current width: all a repaint shows.
    int litSegments() const noexcept;
    // The bar with its dark surround: all that a change of level repaints.
    juce::Rectangle<int> barArea() const noexcept;

    // Segment layout for a bar of the given width: at least 8 segments of about 6 px.
    static int segmentCount(float barWidth) noexcept;
    // The level a segment stands for; it lights once the level reaches this value.
    static float segmentLevel(int index, int count) noexcept;
    // Red from -0.5 dB, amber from -6 dB, green below.
    static juce::Colour segmentColour(float level) noexcept;

    void paint(juce::Graphics& g) override;

private:
    juce::String caption;
    float levelDb = -100.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LevelMeter)
};
} // namespace ui
