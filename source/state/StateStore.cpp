#include "StateStore.h"

StateStore::StateStore(juce::AudioProcessor& p, juce::AudioProcessorValueTreeState& params, presets::Bank& b,
                       presets::HostPrograms& hostPrograms, juce::CriticalSection& sharedLock)
    : processor(p)
    , parameters(params)
    , bank(b)
    , programs(hostPrograms)
    , lock(sharedLock)
{
}

void StateStore::save(juce::MemoryBlock& destData)
{
    const juce::ScopedLock sl(lock);
    programs.loadPending();
    auto tree = parameters.copyState();
    valuesWhenSaved.clear();
    for (auto* p : processor.getParameters())
        valuesWhenSaved.push_back(p->getValue());

    state::RootProperties root;
    root.preset = bank.current();
    root.displayRange = displayRange.load();
    root.displayRangeFirst = displayRangeFirst.load();
    state::writeBlock(std::move(tree), root, destData);
}

bool StateStore::restore(const void* data, int sizeInBytes)
{
    // Everything that reads the block from outside happens before the lock is taken.
    auto xml = state::parseBlock(data, sizeInBytes);
    if (xml == nullptr)
        return false;
    auto tree = state::treeFromXml(*xml);
    xml.reset();
    if (!tree.isValid())
        return false;
    state::dropNonFiniteValues(tree);
    const auto root = state::takeRootProperties(tree);

    const juce::ScopedLock sl(lock);
    state::appendMissingParameters(tree, parameters.copyState(), parameters);
    displayRangeFirst.store(root.displayRangeFirst);
    programs.cancelPending(); // superseded by the restored state
    parameters.replaceState(tree);
    state::settleSteppedParameters(processor, valuesWhenSaved);
    displayRange.store(root.displayRange);
    bank.restoreCurrent(root.preset);
    if (afterRestore)
        afterRestore();
    return true;
}

int StateStore::getDisplayRange() const noexcept
{
    const int stored = displayRange.load();
    return stored == state::RootProperties::kNone ? 12 : stored;
}

void StateStore::setDisplayRange(int rangeDb) noexcept
{
    if (displayRange.exchange(rangeDb) == state::RootProperties::kNone && bank.current() < 0)
        displayRangeFirst.store(true);
}
