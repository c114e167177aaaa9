#pragma once

namespace eq
{

// One band's settings in plain units, as read from its parameters once per block.
// Shape codes: 0 Bell, 1 Low Shelf, 2 Low Cut, 3 High Shelf, 4 High Cut, 5 Notch, 6 Band Pass, 7 Tilt.
// Placement codes: 0 Stereo, 1 Left, 2 Right, 3 Mid, 4 Side. Slope index 0..7 = 6..96 dB/oct.
struct BandParams
{
    bool used = false;
    bool on = true;
    int type = 0;
    int slope = 1;
    int place = 0;
    double freq = 1000.0;
    double gain = 0.0;
    double q = 1.0;
    bool dyn = false;
    double thr = -24.0;
    double range = -6.0;
};

// Shapes whose gain is meaningful (and which may be dynamic): Bell, Low Shelf, High Shelf, Tilt.
constexpr bool isGainShape(int type) noexcept
{
    return type >= 0 && type < 8 && ((0x8B >> type) & 1) != 0;
}

} // namespace eq
