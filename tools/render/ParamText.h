#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Parameter values as typed on the command line, and their descriptions for listings.
namespace render
{
// Reads text as a plain value of p:
//  - a number for a continuous parameter, optionally followed by the parameter's label
//    ("1000Hz", "-3 dB", "50%"), with "k" / "kHz" also accepted for Hz;
//  - an item index or an item name (case, spaces, '-' and '_' ignored) for a choice;
//  - on/off, true/false, yes/no or 1/0 for a switch.
// A value outside the parameter's range is an error, not clamped. On success plain holds
// the value for p.convertTo0to1().
juce::Result parseValue(const juce::RangedAudioParameter& p, const juce::String& text, float& plain);

// Plain value of a normalised one: an item index for a choice, 0 or 1 for a switch.
float plainValue(const juce::RangedAudioParameter& p, float normalised);

// "10 .. 30000", "0 .. 7", "off/on".
juce::String rangeText(const juce::RangedAudioParameter& p);

// The default in plain units: "1000", "2", "on".
juce::String defaultText(const juce::RangedAudioParameter& p);

// Items of a choice joined by ", "; empty for other parameters.
juce::String itemsText(const juce::RangedAudioParameter& p);
} // namespace render
