#pragma once

#include "interchange/ParametricText.h"

#include <juce_graphics/juce_graphics.h>

#include <complex>
#include <vector>

// The response of a setting, as a picture in the editor's colours and as the frequency-response
// text that measurement tools import. Computed from the band designs at a sample rate, without
// running audio.
namespace render
{
// Complex response of one band (its sections as the engine designs them) at hz.
std::complex<double> bandResponse(const peq::Band& band, double gainScale, double hz, double rate);

// Magnitude response of a setting drawn at width x height: the editor display's grids and screen,
// each band's own curve in its colour, the sum of the stereo bands (and of each placement in use),
// the band nodes, and a title line.
juce::Image plotResponse(const peq::Setting& setting, int width, int height, double rate,
                         const juce::String& title);

// Frequencies from 10 Hz to the lower of 24 kHz and Nyquist, pointsPerOctave to the octave.
std::vector<double> responseFrequencies(double rate, int pointsPerOctave);

// The response text: '*' comment lines, then "frequency dB phase" lines (phase only in
// zero-latency mode). The response is the left output's for a signal the same on both inputs:
// stereo, left and mid bands, mix and output gain included.
std::string responseText(const peq::Setting& setting, double rate, int pointsPerOctave, bool compare,
                         const juce::String& title);
} // namespace render
