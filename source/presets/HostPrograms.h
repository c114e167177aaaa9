#pragma once

#include "PresetBank.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace presets
{
// The factory presets as the host's program list.
//
// A VST3 plug-in reports a value as an edit that the host files in its own copy only from the
// message thread; from other threads a value is queued for the audio path and reaches the host
// later, where it can land on top of whatever the host has set or restored meanwhile. So a program
// that a VST3 host selects from another thread is loaded on the message thread, at the next
// message: a save before that loads it first, and a restore before that supersedes it. The program
// itself is not reported back: a host that set the program parameter already holds it, and an
// edit of it sent back would be recorded as automation.
class HostPrograms : private juce::AsyncUpdater
{
public:
    // deferOffMessageThread: load programs chosen off the message thread there (VST3).
    HostPrograms(Bank& bank, bool deferOffMessageThread);
    ~HostPrograms() override;

    // An index outside the list does nothing.
    void select(int index);
    // The program a host reads back: the one waiting to load, else the bank's current one, and
    // 0 for none (or an index this build does not have), so it never sees one outside its list.
    int current() const noexcept;

    // Loads a program still waiting (before a save), or forgets it (a restore supersedes it).
    void loadPending();
    void cancelPending() noexcept { pending.store(-1); }

private:
    void handleAsyncUpdate() override;

    Bank& bank;
    const bool defer;
    std::atomic<int> pending{-1};
};
} // namespace presets
