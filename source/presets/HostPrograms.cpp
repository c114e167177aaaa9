#include "HostPrograms.h"

namespace presets
{
HostPrograms::HostPrograms(Bank& b, bool deferOffMessageThread)
    : bank(b)
    , defer(deferOffMessageThread)
{
}

HostPrograms::~HostPrograms()
{
    cancelPendingUpdate();
}

void HostPrograms::select(int index)
{
    if (index < 0 || index >= bank.size())
        return;
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (defer && mm != nullptr && !mm->isThisTheMessageThread())
    {
        pending.store(index);
        triggerAsyncUpdate();
        return;
    }
    pending.store(-1);
    bank.load(index);
}

int HostPrograms::current() const noexcept
{
    const int waiting = pending.load();
    const int index = waiting >= 0 ? waiting : bank.current();
    return index >= 0 && index < bank.size() ? index : 0;
}

void HostPrograms::loadPending()
{
    const int index = pending.exchange(-1);
    if (index >= 0)
        bank.load(index);
}

void HostPrograms::handleAsyncUpdate()
{
    loadPending();
}
} // namespace presets
