#pragma once

#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace testing_helpers
{
// Sets a parameter the way a host or the editor does: gesture, notified value, gesture end.
inline void setPlain(EqProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.apvts.getParameter(id);
    ASSERT_NE(param, nullptr) << id;
    params::setPlainAsGesture(*param, plain);
}

inline float plain(EqProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

inline juce::MemoryBlock save(EqProcessor& p)
{
    juce::MemoryBlock mb;
    p.getStateInformation(mb);
    return mb;
}

// Plain value of every parameter, in host order.
inline std::vector<float> allValues(EqProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back(static_cast<juce::RangedAudioParameter*>(param)->convertFrom0to1(param->getValue()));
    return v;
}
} // namespace testing_helpers
