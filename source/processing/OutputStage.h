#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "dsp/BandEngine.h"

// What every block passes through after the bands: band audition, the character stage, mix,
// gain matching against the dry signal, the dry compare crossfade and the output gain.
// Audio thread only; allocates nothing.
class OutputStage
{
public:
    struct Settings
    {
        int character = 0; // 0 Clean, 1 Subtle, 2 Warm
        float mixPercent = 100;
        bool gainMatch = false;
        bool compare = false;
        float outputDb = 0;
    };

    // Ramp lengths from the rate, smoothers set to the current values without ramping,
    // averages and filter states cleared.
    void prepare(double sampleRate, const Settings& current) noexcept;

    // Replaces wet with the dry signal through a band-pass placed on the auditioned band.
    void audition(int type, double freq, double q, const float* const dry[2], float* const wet[2],
                  int n) noexcept;

    // Soft saturation with a little second harmonic; Clean leaves the signal (and the states) alone.
    void character(int mode, float* const wet[2], int n) noexcept;

    // Mix, gain match, compare and output gain, in that order. Returns the gain-match
    // correction in dB for the meter (0 while gain matching is off).
    float finish(const Settings& s, const float* const dry[2], float* const wet[2], int n) noexcept;

    float currentMatchGain() const noexcept { return matchSmooth.getCurrentValue(); }

    // Σ x² over both channels of n samples, in double, in the fixed order the gain match uses.
    static double sumOfSquares(const float* const x[2], int n) noexcept;

private:
    static float outputGain(float db) noexcept;

    double fs = 48000.0;
    eq::RunningSection listen[2];
    double charState[4] = {}; // per channel: previous shaped value, previous output
    juce::SmoothedValue<float> mixSmooth, outSmooth, compareSmooth;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> matchSmooth;
    double dryPower = 0.0, wetPower = 0.0;
    double matchCoeff = 0.0;
};
