#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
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
//
// Hosts may change programs from a thread of their own while the editor loads presets on the
// message thread: loads are serialised (under a lock the owner may share with its saves and
// restores, so that a saved state never holds half a program), the current index is a single
// atomic word and the snapshot is only handed out as a copy. Nothing here writes the parameter tree's state;
// the processor saves and restores the current index as the state property "preset".
class Bank
{
public:
    // sharedLock: the lock loads take (one of the bank's own when null); it must outlive the bank.
    Bank(juce::AudioProcessorValueTreeState& state, std::vector<Preset> presets, juce::StringArray keep,
         juce::CriticalSection* sharedLock = nullptr);

    // Applies preset index; an index outside the table does nothing.
    void load(int index);

    // Normalised value of every ranged parameter not in the keep list, in parameter order.
    std::vector<float> values() const;

    // The preset loaded last; -1 when none was loaded.
    int current() const noexcept { return currentIndex.load(); }

    // A restored state names the preset it was made from (or none, -1). The snapshot becomes the
    // values that preset loads, so a state saved after edits still reads as edited, and later
    // edits are noticed. An index outside the table means none.
    void restoreCurrent(int index);

    int size() const { return static_cast<int>(presets.size()); }
    const std::vector<Preset>& getPresets() const { return presets; }
    // values() right after the last load (or as the restored preset would load them); empty
    // when no preset is current.
    std::vector<float> getSnapshot() const;
    const juce::StringArray& getKeep() const { return keep; }

private:
    bool controls(const juce::AudioProcessorParameter*) const;
    std::vector<float> valuesLoadedBy(int index) const;

    juce::AudioProcessorValueTreeState& state;
    std::vector<Preset> presets;
    juce::StringArray keep;
    std::atomic<int> currentIndex{-1};
    juce::CriticalSection ownLock;
    juce::CriticalSection& loadLock;     // one load (or restore) at a time
    mutable juce::SpinLock snapshotLock; // guards snapshot
    std::vector<float> snapshot;
};
} // namespace presets
