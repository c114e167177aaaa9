#include "PresetBank.h"

#include "Parameters.h"

namespace presets
{
namespace
{
const juce::Identifier kPresetProperty{"preset"};
} // namespace

Bank::Bank(juce::AudioProcessorValueTreeState& s, std::vector<Preset> table, juce::StringArray keepList)
    : state(s)
    , presets(std::move(table))
    , keep(std::move(keepList))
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

    for (auto* p : state.processor.getParameters())
        if (controls(p))
            params::setAsGesture(*static_cast<juce::RangedAudioParameter*>(p), p->getDefaultValue());

    for (const auto& v : presets[(size_t)index].values)
        if (auto* p = state.getParameter(v.id))
            params::setPlainAsGesture(*p, v.value);

    state.state.setProperty(kPresetProperty, index, nullptr);
    snapshot = values();
}

std::vector<float> Bank::values() const
{
    std::vector<float> result;
    for (auto* p : state.processor.getParameters())
        if (controls(p))
            result.push_back(p->getValue());
    return result;
}

int Bank::current() const
{
    return state.state.hasProperty(kPresetProperty)
               ? static_cast<int>(state.state.getProperty(kPresetProperty))
               : -1;
}
} // namespace presets
