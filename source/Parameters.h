#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Parameter identifiers. Band parameters are "b" + band number (1..16) + "_" + suffix;
// the eight globals have plain names.
namespace ids
{
constexpr int kNumBands = 16;
constexpr int kNumBandParams = 11;

// Suffixes of one band's parameters, in the order the band is registered and cached.
extern const char* const names[kNumBandParams];

enum BandParam
{
    kUsed,
    kOn,
    kType,
    kFreq,
    kGain,
    kQ,
    kSlope,
    kPlace,
    kDyn,
    kThr,
    kRange
};

// Composes a band parameter ID from a zero-based band index: band (0, "freq") is "b1_freq".
juce::String band(int index, const char* suffix);

constexpr const char* phase = "phase";
constexpr const char* analyzer = "analyzer";
constexpr const char* character = "character";
constexpr const char* scale = "scale";
constexpr const char* mix = "mix";
constexpr const char* output = "output";
constexpr const char* gainMatch = "gain_match";
constexpr const char* compare = "compare";
} // namespace ids

namespace params
{
// Default frequency of each band slot, indexed by zero-based band.
extern const float defaultFreqs[ids::kNumBands];

extern const juce::StringArray kTypeNames;  // filter shapes, "Bell" .. "Tilt"
extern const juce::StringArray kSlopeNames; // "6 dB/oct" .. "96 dB/oct"
extern const juce::StringArray kPlaceNames; // "Stereo", "Left", "Right", "Mid", "Side"
extern const juce::StringArray kPhaseNames;
extern const juce::StringArray kAnalyzerNames;
extern const juce::StringArray kCharacterNames;

// Value-to-text functions of the float parameters. The length argument is ignored.
juce::String percentText(float value, int maximumStringLength);
juce::String frequencyText(float value, int maximumStringLength);
juce::String signedDbText(float value, int maximumStringLength);
juce::String qText(float value, int maximumStringLength);
juce::String dbText(float value, int maximumStringLength);

// A change made by the plug-in's own code (editor, presets, tools) as a host sees an edit:
// begin a gesture, set the value with host notification, end the gesture.
void setAsGesture(juce::RangedAudioParameter& parameter, float normalisedValue);
void setPlainAsGesture(juce::RangedAudioParameter& parameter, float plainValue);
} // namespace params
