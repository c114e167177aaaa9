#pragma once

#include <juce_graphics/juce_graphics.h>

// Text and colour helpers of the editor.
namespace equi
{
// The colour of band b (0..15); any other index takes the colour of band 16.
juce::Colour bandColour(int band);

// A frequency as the editor prints it everywhere (the display's read-out, the band's Freq
// knob), to three significant digits: "12.5 kHz", "2.50 kHz", "262 Hz", "50.0 Hz".
juce::String freqText(double hz);

// A frequency rounded to the three significant digits freqText shows: 262.434 -> 262.
double roundFrequency(double hz);

// The nearest note and the distance to it in cents: "A4", "A4 +20c", "C-1 -3c".
juce::String noteText(double hz);
} // namespace equi
