#pragma once

#include "PresetBank.h"
#include "interchange/ParametricText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// Between the parameters and the parametric-EQ text of measurement and correction tools: the
// setting the parameters hold, the parameter values an imported setting gives, and applying a set
// of values as one edit. Used by the editor's preset menu and by the renderer.
namespace presets
{
// The bands in use and the globals the text cares about, as the parameters hold them now.
peq::Setting currentSetting(juce::AudioProcessorValueTreeState& state);

// Every band parameter and the output gain for an imported setting: its bands in their slots,
// switched on or off as the file says, every other band back to its defaults (out of use), and
// the preamp as the output gain. The other globals are left as they are.
std::vector<Value> valuesFor(const peq::Setting& setting);

// Applies plain values as one edit: each a host-notified change gesture, in order. Unknown IDs
// are skipped. The single entry point for an import, so that it can become one undo step.
void applyValues(juce::AudioProcessorValueTreeState& state, const std::vector<Value>& values);

// Reads a file for import: the problems when it cannot be read at all (missing, a folder,
// too large), else the parse of its contents.
peq::Import importFile(const juce::File& file);
} // namespace presets
