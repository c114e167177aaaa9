#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "dsp/BandParams.h"

#include <array>
#include <vector>

namespace linear_phase
{
// Latency, FFT size and impulse-response length for a sample rate.
int firLength(double sampleRate) noexcept;

// The bands' combined magnitude at the N/2 + 1 bins of an N-point FFT, for the left, right,
// mid and side paths. Bands that are not used or off contribute nothing; dynamic bands act at
// their static gain; `scale` multiplies the gain shapes.
using Magnitudes = std::array<std::vector<double>, 4>;
Magnitudes magnitudes(const eq::BandParams* bands, int numBands, double scale, double sampleRate, int n);

// True when no band acts on mid or side: both of those responses are then unit impulses.
bool midSideIsIdentity(const Magnitudes& mags) noexcept;

// Linear-phase impulse responses of N samples, centred at N/2 and Blackman-windowed:
// lr holds left (0) and right (1), ms holds mid (0) and side (1).
void impulseResponses(const Magnitudes& mags, int n, juce::AudioBuffer<float>& lr,
                      juce::AudioBuffer<float>& ms);
} // namespace linear_phase
