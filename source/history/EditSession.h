#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

#include "history/EditHistory.h"
#include "presets/AbSlots.h"
#include "presets/PresetBank.h"
#include "presets/PresetLibrary.h"

// What the editor edits, beyond the parameters themselves: the undo history, the A/B slots and the
// user preset the preset bar names. One per plug-in instance, owned by the processor, so closing
// and reopening the editor keeps all of it; the editor only calls it.
//
// Steps are cut from the parameters' change gestures: every gesture the plug-in's own code opens on
// the message thread starts an edit, which is complete when the last open gesture ends, and an
// explicit edit (beginEdit .. endEdit) groups everything inside it under one name. Gestures from
// any other thread, and those made while an ignore scope is held (a host's program change, the
// session's own undoing), are no steps. Nothing here runs on the audio thread: hosts that report
// automation there reach only the empty value callback.
class EditSession : private juce::AudioProcessorListener
{
public:
    EditSession(juce::AudioProcessorValueTreeState& state, presets::Bank& bank);
    ~EditSession() override;

    // Groups everything until the matching endEdit into one step. With a merge key, edits with
    // the same key less than half a second apart are one step (wheel turns, key nudges). Nested
    // edits join the outermost one.
    void beginEdit(const juce::String& name, const juce::String& mergeKey = {});
    void endEdit();

    struct ScopedEdit
    {
        ScopedEdit(EditSession& s, const juce::String& name, const juce::String& mergeKey = {})
            : session(s)
        {
            session.beginEdit(name, mergeKey);
        }
        ~ScopedEdit() { session.endEdit(); }
        EditSession& session;
        JUCE_DECLARE_NON_COPYABLE(ScopedEdit)
    };

    // Gestures made between setIgnoring(true) and setIgnoring(false), or while a ScopedIgnore is
    // held, are not edits (a host's program change). Any thread.
    void setIgnoring(bool on) noexcept { ignoring.fetch_add(on ? 1 : -1); }

    // Gestures made while one of these is held are not edits.
    struct ScopedIgnore
    {
        explicit ScopedIgnore(EditSession& s)
            : session(s)
        {
            ++session.ignoring;
        }
        ~ScopedIgnore() { --session.ignoring; }
        EditSession& session;
        JUCE_DECLARE_NON_COPYABLE(ScopedIgnore)
    };

    bool canUndo();
    bool canRedo();
    // The step an undo or redo would apply, e.g. "Band 3 Gain"; empty when there is none.
    juce::String undoName();
    juce::String redoName();
    // Each puts back one step, its parameters as host-visible gestures. False when there was none.
    bool undo();
    bool redo();
    int historySize();

    // Bumped whenever the history, the playing slot or the named preset changes: the editor
    // compares it on its timer.
    juce::uint32 getGeneration() const noexcept { return generation.load(); }

    // A/B. Switching applies the other slot's setting as one step ("Switch to B"); copying one
    // slot onto the other is one step too ("Copy A to B").
    int activeSlot() const;
    void switchSlot(int slot);
    void copySlot(int from, int to);
    static juce::String slotName(int slot) { return slot == presets::AbSlots::kB ? "B" : "A"; }

    // Presets loaded from the editor, each one step ("Load preset Vocals: Lead Clarity").
    void loadFactory(int index);
    juce::Result loadUser(const presets::UserPreset& preset);
    // The user preset the preset bar names, "Category: Name"; empty when none (or when a factory
    // preset was loaded since, from anywhere).
    juce::String currentUserPreset();
    // Normalised values (as the bank's values()) right after it was loaded.
    std::vector<float> userPresetValues();
    // The setting was just saved as a user preset: the bar names it, unedited. Not a step.
    void userPresetSaved(const juce::String& label);
    // A user preset renamed or deleted from the editor: the bar follows (an empty label forgets it).
    void userPresetMoved(const juce::String& from, const juce::String& to);

    // The state a host saves carries both slots and the named user preset as extra children
    // ("ABSLOTS", "USERPRESET") that an older reader keeps without reading; each only once there is
    // something to say (A/B used, a user preset named). Any thread.
    void addToState(juce::ValueTree& tree);
    // Takes those children out of a state about to be restored (any thread) ...
    void takeFromState(juce::ValueTree& tree);
    // ... and applies them once the parameters hold the restored values: a state without slots
    // loads with B equal to A. A restore starts a fresh history (the next call on the message
    // thread drops it): a step recorded before would undo into another project.
    void restored();
    juce::uint32 getRestoreCount() const noexcept { return restoreCount.load(); }

    // The parameters a step neither records nor puts back, and that A/B leaves alone: the analyzer
    // view and the dry compare switch are ways of looking and listening, not settings.
    static bool isViewParameter(const juce::String& id);

    // Where "now" comes from, in milliseconds (tests replace it).
    std::function<double()> clock;

private:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override;

    bool listening() const;
    void sync();
    void open();
    void closeIfDone();
    history::Moment capture();
    std::vector<float> liveValues() const;
    void apply(const history::Moment& target, const history::Moment& from);
    void applyValues(const std::vector<float>& values);
    juce::String autoName(const history::Moment& before, const history::Moment& after,
                          juce::String& mergeKey) const;
    void changed() { generation.fetch_add(1); }
    juce::ValueTree valuesTree(const juce::Identifier& type, const std::vector<float>& values) const;
    std::vector<float> valuesFrom(const juce::ValueTree& tree, const std::vector<float>& base) const;

    juce::AudioProcessorValueTreeState& state;
    presets::Bank& bank;
    juce::Array<juce::AudioProcessorParameter*> parameters;

    history::EditHistory steps;
    int gesturesOpen = 0, editDepth = 0;
    std::atomic<int> ignoring{0};
    juce::String editName, editMergeKey;
    history::Moment pendingBefore;
    bool pending = false;

    // Shared with hosts that save or restore from other threads.
    mutable juce::CriticalSection lock;
    presets::AbSlots slots;
    juce::String userPreset;
    std::vector<float> userValues;
    juce::ValueTree restoredSlots, restoredUser;

    std::atomic<juce::uint32> generation{0};
    std::atomic<juce::uint32> restoreCount{0};
    juce::uint32 seenRestores = 0;

    JUCE_DECLARE_NON_COPYABLE(EditSession)
};
