#pragma once

#include "StateFormat.h"
#include "presets/HostPrograms.h"
#include "presets/PresetBank.h"

#include <atomic>
#include <functional>
#include <vector>

// Saves and restores the processor's state, one at a time and never in the middle of a program
// load: saves, restores and the bank's loads share one lock, so every saved state is one that
// really existed. Hosts call these from any thread; none of it runs on the audio thread.
class StateStore
{
public:
    StateStore(juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters,
               presets::Bank& bank, presets::HostPrograms& programs, juce::CriticalSection& lock);

    void save(juce::MemoryBlock& destData);

    // Restores a state; false (and nothing changed) when the block is refused. afterRestore runs
    // once the parameters hold the restored values, still inside the lock.
    bool restore(const void* data, int sizeInBytes);
    std::function<void()> afterRestore;

    // The response display's range as last set (the root property "displayRange"), 12 until set.
    int getDisplayRange() const noexcept;
    void setDisplayRange(int rangeDb) noexcept;

private:
    juce::AudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    presets::Bank& bank;
    presets::HostPrograms& programs;
    juce::CriticalSection& lock;

    std::vector<float> valuesWhenSaved; // every parameter's value at the last save
    std::atomic<int> displayRange{state::RootProperties::kNone};
    std::atomic<bool> displayRangeFirst{false}; // written before "preset" in the saved text
};
