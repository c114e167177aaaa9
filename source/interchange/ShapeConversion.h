#pragma once

// The conversions between the ways parametric-EQ text describes a filter and the way our bands
// do. Our bell, shelves, cuts, notch and band pass are the cookbook's analogue prototypes with
// their Q, so a filter given by its centre frequency and Q needs nothing; a bandwidth in
// octaves, a shelf given by its slope, and a shelf given by its corner frequency are turned
// into the centre frequency and Q of the same analogue response. Plain C++, no state.

namespace peq
{

// Q of a bell, notch or band pass whose bandwidth is bw octaves (between the half-gain points of
// a bell, the -3 dB points of a notch or band pass). Exact for the analogue prototypes.
double qFromOctaves(double bw) noexcept;
double octavesFromQ(double q) noexcept;

// Q of a second-order shelf whose slope parameter is S = slopeDb / 12 (12 dB/oct is the steepest
// monotonic shelf, 6 dB/oct is a first-order shelf in second-order form). NaN when no real Q
// gives that slope at that gain.
double shelfQFromSlope(double slopeDbPerOct, double gainDb) noexcept;

// A shelf of the "6dB" and "12dB" forms is given by its corner frequency; its centre frequency
// (where it reaches half its gain in dB) lies 10^(|gain|/40) (6 dB/oct) or 10^(|gain|/80)
// (12 dB/oct) above a low shelf's corner and as far below a high shelf's.
double shelfCentreFromCorner(double corner, double gainDb, bool firstOrder, bool lowShelf) noexcept;
double shelfCornerFromCentre(double centre, double gainDb, bool firstOrder, bool lowShelf) noexcept;

// Q of the k-th (0-based) pole pair of an order-n Butterworth cascade (n even).
double butterworthQ(int n, int k) noexcept;

constexpr double kButterworthQ = 0.7071067811865476;

} // namespace peq
