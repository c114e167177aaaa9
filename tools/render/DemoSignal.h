#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace render
{
constexpr double kDemoSeconds = 8.0;

// Eight seconds of stereo programme material, the same on every run and machine: four bars
// at 120 BPM of a bass line, a pad with chords, a plucked arpeggio, and kick, snare and
// hi-hats made from filtered noise, spread across the stereo field, peaking at -6 dBFS.
juce::AudioBuffer<float> makeDemo(double sampleRate);
} // namespace render
