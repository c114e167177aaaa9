#pragma once

#include "PresetBank.h"

#include <initializer_list>

namespace eqpresets
{
// One band of a factory preset.
struct Band
{
    int type;   // shape index: 0 Bell .. 7 Tilt
    float freq; // Hz
    float gain; // dB
    float q;
    int slope; // 0 = 6 dB/oct .. 7 = 96 dB/oct
};

// Builds a preset whose k-th listed band becomes band k: it sets that band's used, type,
// freq, gain, q and slope, and nothing else.
presets::Preset make(const char* category, const char* name, std::initializer_list<Band> bands);

// The 17 factory presets in program order.
std::vector<presets::Preset> factoryTable();
} // namespace eqpresets
