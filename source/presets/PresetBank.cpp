#include "PresetBank.h"

#include "Parameters.h"

namespace presets
{
namespace
{
// The normalised value a parameter reports after being set to `normalised`: the framework keeps a
// switch's raw value but snaps every other parameter through its range.
float valueAfterSet(const juce::RangedAudioParameter& p, float normalised)
{
    if (dynamic_cast<const juce::AudioParameterBool*>(&p) != nullptr)
        return normalised;
    return p.convertTo0to1(p.convertFrom0to1(normalised));
}
} // namespace

Bank::Bank(juce::AudioProcessorValueTreeState& s, std::vector<Preset> table, juce::StringArray keepList,
           juce::CriticalSection* sharedLock)
    : state(s)
    , presets(std::move(table))
    , keep(std::move(keepList))
    , loadLock(sharedLock != nullptr ? *sharedLock : ownLock)
{
    keep.addIfNotAlreadyThere("compare");
    keep.addIfNotAlreadyThere("gain_match");
}

bool Bank::controls(const juce::AudioProcessorParameter* p) const
{
    auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(p);
    return ranged != nullptr && !keep.contains(ranged->getParameterID());
}

void Bank::load(int index)
{
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(presets.size()))
        return;

    const juce::ScopedLock sl(loadLock);
    for (auto* p : state.processor.getParameters())
        if (controls(p))
            params::setAsGesture(*static_cast<juce::RangedAudioParameter*>(p), p->getDefaultValue());

    for (const auto& v : presets[(size_t)index].values)
        if (auto* p = state.getParameter(v.id))
            params::setPlainAsGesture(*p, v.value);

    auto loaded = values();
    {
        const juce::SpinLock::ScopedLockType lock(snapshotLock);
        std::swap(snapshot, loaded);
    }
    currentIndex.store(index);
}

void Bank::restoreCurrent(int index)
{
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(presets.size()))
        index = -1;

    const juce::ScopedLock sl(loadLock);
    auto expected = index >= 0 ? valuesLoadedBy(index) : std::vector<float>{};
    {
        const juce::SpinLock::ScopedLockType lock(snapshotLock);
        std::swap(snapshot, expected);
    }
    currentIndex.store(index);
}

std::vector<float> Bank::getSnapshot() const
{
    const juce::SpinLock::ScopedLockType lock(snapshotLock);
    return snapshot;
}

std::vector<float> Bank::valuesLoadedBy(int index) const
{
    const auto& preset = presets[(size_t)index];
    std::vector<float> result;
    for (auto* p : state.processor.getParameters())
    {
        if (!controls(p))
            continue;
        auto* ranged = static_cast<juce::RangedAudioParameter*>(p);
        float v = valueAfterSet(*ranged, ranged->getDefaultValue());
        // The last entry for a parameter wins, as when the preset is applied in order.
        for (const auto& entry : preset.values)
            if (entry.id == ranged->getParameterID())
                v = valueAfterSet(*ranged, ranged->convertTo0to1(entry.value));
        result.push_back(v);
    }
    return result;
}

std::vector<float> Bank::values() const
{
    std::vector<float> result;
    for (auto* p : state.processor.getParameters())
        if (controls(p))
            result.push_back(p->getValue());
    return result;
}
} // namespace presets
