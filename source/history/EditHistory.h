#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

// The editor's undo history: a list of completed edits, each kept as the whole setting before and
// after it. Plain C++ with no framework types, so that the rules (what merges, what is cut, how
// long it gets) can be checked on their own. One instance per plug-in instance, used on the
// message thread only.
namespace history
{
// Everything a step puts back.
struct Moment
{
    std::vector<float> values;       // every parameter, normalised, in the processor's order
    std::vector<float> otherSlot;    // the A/B slot that is not playing (empty: equal to values)
    int slot = 0;                    // the A/B slot playing
    std::string preset;              // which preset the preset bar names ("" for none)
    std::vector<float> presetValues; // what that preset loads, when the bank cannot tell

    bool operator==(const Moment& o) const
    {
        return values == o.values && otherSlot == o.otherSlot && slot == o.slot && preset == o.preset &&
               presetValues == o.presetValues;
    }
    bool operator!=(const Moment& o) const { return !(*this == o); }
};

struct Step
{
    std::string name; // "Band 3 Gain", "Load preset Vocals: Lead Clarity"
    Moment before, after;
    std::string mergeKey; // steps with the same non-empty key may merge
    double lastMs = 0.0;  // when the step was last extended
};

class EditHistory
{
public:
    static constexpr std::size_t kDefaultLimit = 256;
    // Edits carrying the same merge key less than this far apart are one step.
    static constexpr double kMergeWindowMs = 500.0;

    explicit EditHistory(std::size_t limit = kDefaultLimit);

    // Records a completed edit from `before` to `after` at time nowMs. An edit that changed
    // nothing is not recorded. Recording drops the steps that could have been redone. An edit with
    // a merge key that follows the last recorded step within the merge window and carries the same
    // key extends that step (a burst of wheel turns or key nudges is one step); an undo or redo in
    // between ends the burst, and a burst that ends where it started leaves no step. The oldest
    // step goes when the limit is reached. Returns whether the history changed.
    bool record(const std::string& name, Moment before, Moment after, double nowMs,
                const std::string& mergeKey = {});

    bool canUndo() const noexcept { return done > 0; }
    bool canRedo() const noexcept { return done < steps.size(); }
    // Names of the step an undo or redo would apply; empty when there is none.
    std::string undoName() const;
    std::string redoName() const;

    // Moves one step back (forward) and returns that step: an undo applies its `before`, a redo its
    // `after`. nullptr when there is nothing to do.
    const Step* undo();
    const Step* redo();

    // Forgets every step (a host restored another state: the steps belong to what was before).
    void clear();

    std::size_t size() const noexcept { return steps.size(); }
    std::size_t position() const noexcept { return done; }
    std::size_t limit() const noexcept { return maxSteps; }

private:
    std::deque<Step> steps;
    std::size_t done = 0; // steps[0 .. done) are applied
    std::size_t maxSteps;
    bool burstOpen = false; // the last step may still be extended
};
} // namespace history
