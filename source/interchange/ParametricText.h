#pragma once

// The parametric-EQ text that measurement and correction tools exchange (Room EQ Wizard's
// filter settings export, AutoEQ's ParametricEQ.txt, Equalizer APO's configuration):
//
//     Preamp: -6.2 dB
//     Filter 1: ON PK Fc 105 Hz Gain -3.1 dB Q 0.70
//     Filter 2: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.71
//
// read into our band settings, and our band settings written as that text. Plain C++: the
// editor, the renderer and the tests share it, and the fuzzer feeds it hostile files.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace peq
{

constexpr int kMaxBands = 16;

// Our shape codes (the "type" parameter's items) and placement codes.
enum ShapeCode
{
    kBell = 0,
    kLowShelf = 1,
    kLowCut = 2,
    kHighShelf = 3,
    kHighCut = 4,
    kNotch = 5,
    kBandPass = 6,
    kTilt = 7
};

enum PlaceCode
{
    kStereo = 0,
    kLeft = 1,
    kRight = 2,
    kMid = 3,
    kSide = 4
};

// Parameter ranges of a band and of the output gain.
constexpr double kMinFreq = 10.0, kMaxFreq = 30000.0;
constexpr double kMinGain = -30.0, kMaxGain = 30.0;
constexpr double kMinQ = 0.025, kMaxQ = 40.0;
constexpr double kMinOutput = -24.0, kMaxOutput = 24.0;

// One band in use, in the units of our parameters.
struct Band
{
    int slot = 0; // band slot 0..15
    int type = kBell;
    int slope = 1; // slope index 0..7 (6 .. 96 dB/oct)
    int place = kStereo;
    bool on = true;
    bool dyn = false;
    double freq = 1000.0;
    double gain = 0.0;
    double q = 1.0;
};

// A whole setting as far as the text is concerned. An import fills preamp and bands and leaves
// the rest at their neutral values; an export reads all of it.
struct Setting
{
    double preamp = 0.0;     // the output gain, dB
    std::vector<Band> bands; // bands in use, in slot order
    double scale = 100.0;    // gain scale, percent
    double mix = 100.0;      // wet share, percent
    int character = 0;       // 0 Clean, 1 Subtle, 2 Warm
    bool linearPhase = false;
    bool gainMatch = false;
};

// One reason an import cannot be applied as it stands.
struct Problem
{
    int line = 0; // 1-based; 0 for the file as a whole
    std::string found;
    std::string expected;

    // "line 7: found 'XX', expected ..." on one line.
    std::string text() const;
};

struct Import
{
    Setting setting;                // what can be applied: filters that had no problem
    std::vector<Problem> problems;  // empty: apply as it is
    std::vector<std::string> notes; // harmless remarks (rounding to a parameter's step)
    int filters = 0;                // filters the file applies (not counting "None" slots)
    bool partial = false;           // with problems, setting still holds something to apply
};

// Largest file read; anything longer is refused unread.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// Reads the text of a file (any line ends, an optional byte-order mark, UTF-8 or UTF-16).
Import parse(std::string_view bytes);

// Writes a setting as text that imports into the tools that read the format. Forms the text
// cannot hold are written as their nearest equivalent, or left out, each with a comment line.
std::string write(const Setting& setting);

// True when both hold the same preamp and bands, compared as the float parameters hold them.
bool sameBands(const Setting& a, const Setting& b);

} // namespace peq
