#include "FactoryPresets.h"

namespace eqpresets
{
presets::Preset make(const char* category, const char* name, std::initializer_list<Band> bands)
{
    presets::Preset preset{category, name, {}};
    int k = 1;
    for (const auto& b : bands)
    {
        const juce::String p = "b" + juce::String(k++) + "_";
        preset.values.push_back({p + "used", 1.0f});
        preset.values.push_back({p + "type", static_cast<float>(b.type)});
        preset.values.push_back({p + "freq", b.freq});
        preset.values.push_back({p + "gain", b.gain});
        preset.values.push_back({p + "q", b.q});
        preset.values.push_back({p + "slope", static_cast<float>(b.slope)});
    }
    return preset;
}

namespace
{
enum Shape
{
    Bell = 0,
    LowShelf = 1,
    LowCut = 2,
    HighShelf = 3,
    HighCut = 4
};

enum Slope
{
    S12 = 1,
    S24 = 3
};
} // namespace

std::vector<presets::Preset> factoryTable()
{
    return {
        make("Start", "Default (flat)", {}),
        make("Vocals", "Lead Clarity",
             {{LowCut, 90, 0, 0.71f, S24},
              {Bell, 300, -2.5f, 1.2f, S12},
              {Bell, 3500, 2, 0.9f, S12},
              {HighShelf, 12000, 3, 0.71f, S12}}),
        make("Vocals", "De-Box",
             {{LowCut, 100, 0, 0.71f, S24}, {Bell, 500, -3, 1.5f, S12}, {Bell, 2000, 1.5f, 1, S12}}),
        make("Vocals", "Warm & Close",
             {{LowCut, 70, 0, 0.71f, S12},
              {Bell, 180, 2, 0.9f, S12},
              {Bell, 2500, -1, 1, S12},
              {HighShelf, 10000, 1.5f, 0.71f, S12}}),
        make("Vocals", "Telephone",
             {{LowCut, 500, 0, 0.71f, S24}, {Bell, 1500, 5, 1.2f, S12}, {HighCut, 3500, 0, 0.71f, S24}}),
        make("BGV", "BGV Tuck",
             {{LowCut, 180, 0, 0.71f, S24},
              {Bell, 2500, -2, 0.8f, S12},
              {HighShelf, 10000, 2.5f, 0.71f, S12}}),
        make("Bass", "Bass Weight",
             {{LowCut, 30, 0, 0.71f, S24},
              {Bell, 80, 3, 1, S12},
              {Bell, 250, -2.5f, 1.2f, S12},
              {Bell, 800, 1.5f, 1.5f, S12}}),
        make("Bass", "Bass Clarity",
             {{LowCut, 35, 0, 0.71f, S24}, {Bell, 300, -3, 1, S12}, {Bell, 1500, 2.5f, 1.2f, S12}}),
        make("Guitar", "Electric Guitar",
             {{LowCut, 100, 0, 0.71f, S24},
              {Bell, 400, -2, 1, S12},
              {Bell, 3000, 2, 1, S12},
              {HighCut, 12000, 0, 0.71f, S12}}),
        make("Guitar", "Acoustic Guitar",
             {{LowCut, 80, 0, 0.71f, S24}, {Bell, 200, -2.5f, 1, S12}, {HighShelf, 10000, 3, 0.71f, S12}}),
        make("Drums", "Kick Punch",
             {{LowCut, 30, 0, 0.71f, S24},
              {Bell, 60, 3, 1.2f, S12},
              {Bell, 400, -4, 1.5f, S12},
              {Bell, 4000, 3, 1, S12}}),
        make("Drums", "Snare Crack",
             {{LowCut, 80, 0, 0.71f, S24},
              {Bell, 200, 2, 1, S12},
              {Bell, 900, -2.5f, 1.5f, S12},
              {Bell, 5000, 3, 1, S12}}),
        make("Drums", "Overheads",
             {{LowCut, 150, 0, 0.71f, S24}, {Bell, 400, -2, 1, S12}, {HighShelf, 10000, 3, 0.71f, S12}}),
        make("Keys", "Piano Clarity",
             {{LowCut, 50, 0, 0.71f, S12}, {Bell, 300, -2, 1, S12}, {HighShelf, 8000, 2, 0.71f, S12}}),
        make("Keys", "Pad Make Room", {{LowCut, 200, 0, 0.71f, S24}, {Bell, 2500, -2.5f, 0.7f, S12}}),
        make("Mix Bus", "Bus Polish",
             {{LowCut, 25, 0, 0.71f, S24},
              {LowShelf, 80, 1, 0.71f, S12},
              {Bell, 300, -1, 0.8f, S12},
              {HighShelf, 12000, 1.5f, 0.71f, S12}}),
        make("Mix Bus", "Air & Weight",
             {{LowShelf, 60, 1.5f, 0.71f, S12}, {HighShelf, 16000, 2, 0.71f, S12}}),
    };
}
} // namespace eqpresets
