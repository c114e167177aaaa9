#include "EditHistory.h"

#include <algorithm>
#include <utility>

namespace history
{
EditHistory::EditHistory(std::size_t limit)
    : maxSteps(std::max<std::size_t>(1, limit))
{
}

bool EditHistory::record(const std::string& name, Moment before, Moment after, double nowMs,
                         const std::string& mergeKey)
{
    const bool merges = burstOpen && !mergeKey.empty() && done == steps.size() && !steps.empty() &&
                        steps.back().mergeKey == mergeKey && nowMs - steps.back().lastMs < kMergeWindowMs &&
                        nowMs >= steps.back().lastMs;
    if (merges)
    {
        auto& last = steps.back();
        last.after = std::move(after);
        last.lastMs = nowMs;
        if (last.before == last.after)
        {
            // Turned back to where the burst started: nothing is left to undo.
            steps.pop_back();
            done = steps.size();
            burstOpen = false;
        }
        return true;
    }

    if (before == after)
        return false;

    steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(done), steps.end());
    steps.push_back({name, std::move(before), std::move(after), mergeKey, nowMs});
    while (steps.size() > maxSteps)
        steps.pop_front();
    done = steps.size();
    burstOpen = !mergeKey.empty();
    return true;
}

std::string EditHistory::undoName() const
{
    return canUndo() ? steps[done - 1].name : std::string();
}

std::string EditHistory::redoName() const
{
    return canRedo() ? steps[done].name : std::string();
}

const Step* EditHistory::undo()
{
    if (!canUndo())
        return nullptr;
    burstOpen = false;
    return &steps[--done];
}

const Step* EditHistory::redo()
{
    if (!canRedo())
        return nullptr;
    burstOpen = false;
    return &steps[done++];
}

void EditHistory::clear()
{
    steps.clear();
    done = 0;
    burstOpen = false;
}
} // namespace history
