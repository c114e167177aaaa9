#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace presets
{
// One parameter value of a preset, in the parameter's plain unit.
struct Value
{
    juce::String id;
    float value = 0.0f;
};

struct Preset
{
    juce::String category;
    juce::String name;
    std::vector<Value> values; // applied in this order
};

// The factory presets offered to the host as programs and to the preset bar.
// Loading a preset first returns every controlled parameter to its default, so the
// result never depends on what was set before; parameters in the keep list are never touched.
class Bank
{
public:
    Bank(juce::AudioProcessorValueTreeState& state, std::vector<Preset> presets, juce::StringArray keep);

    // Applies preset index; an index outside the table does nothing.
    void load(int index);

    // Normalised value of every ranged parameter not in the keep list, in parameter order.
    std::vector<float> values() const;

    // The preset loaded last, from the state property "preset"; -1 when none was loaded.
    int current() const;

    int size() const { return static_cast<int>(presets.size()); }
    const std::vector<Preset>& getPresets() const { return presets; }
    const std::vector<float>& getSnapshot() const { return snapshot; }
    const juce::StringArray& getKeep() const { return keep; }

private:
    bool controls(const juce::AudioProcessorParameter*) const;

    juce::AudioProcessorValueTreeState& state;
    std::vector<Preset> presets;
    juce::StringArray keep;
    std::vector<float> snapshot; // values() right after the last load
};
} // namespace presets
