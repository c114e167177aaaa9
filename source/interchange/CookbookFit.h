#pragma once

// Matching the digital response a file's author heard. The format's own tools run each filter
// as a cookbook biquad, whose bilinear transform bends the response above a few kHz; our bands
// keep the analogue shape. On request, each band's frequency, gain and Q are moved so that our
// design at a given sample rate follows that biquad instead.

#include "Cookbook.h"
#include "ParametricText.h"

namespace peq
{

// The cookbook filter the format's tools make of a band; false for shapes they have no biquad
// for (first-order cuts, tilt).
bool cookbookFilter(const Band& band, cookbook::Filter& filter);

// Largest difference in dB between our design of band and the cookbook biquad of reference, both
// at rate, from 20 Hz to 20 kHz (below Nyquist) where the biquad is above -20 dB.
double worstDifference(const Band& band, const cookbook::Filter& reference, double rate);

struct Fit
{
    Band band;           // the fitted band (the band itself when nothing can be fitted)
    double before = 0.0; // worstDifference before fitting, dB
    double after = 0.0;  // and after
};

// Fits a band to the biquad the format's tools make of it at rate.
Fit fitToCookbook(const Band& band, double rate);

} // namespace peq
