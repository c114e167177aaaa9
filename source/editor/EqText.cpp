#include "EqText.h"

#include <cmath>
#include <cstdint>

namespace equi
{
juce::Colour bandColour(int band)
{
    static const std::uint32_t cols[16] = {
        0xffff7a7a, 0xffffb347, 0xffffe066, 0xff9be564, 0xff5fe3c4, 0xff6ec8ff, 0xff9aa7ff, 0xffd08cff,
        0xffff7ac8, 0xffffa07a, 0xffc9f26b, 0xff4fd1ff, 0xffb8a1ff, 0xffff8fab, 0xff7fe0a8, 0xffffd166};
    const auto index = static_cast<unsigned>(band);
    return juce::Colour(cols[index < 16u ? index : 15u]);
}

double roundFrequency(double hz)
{
    if (!(hz > 0.0))
        return 0.0;
    const double step = std::pow(10.0, std::floor(std::log10(hz)) - 2.0);
    return std::round(hz / step) * step;
}

juce::String freqText(double hz)
{
    // Three significant digits, about the display's resolution (one pixel is 0.8 % of the
    // frequency): 31.5 Hz, 262 Hz, 1.25 kHz, 12.5 kHz.
    const double r = roundFrequency(hz);
    if (r >= 10000.0)
        return juce::String(r / 1000.0, 1) + " kHz";
    if (r >= 1000.0)
        return juce::String(r / 1000.0, 2) + " kHz";
    if (r >= 100.0)
        return juce::String(juce::roundToInt(r)) + " Hz";
    return juce::String(r, 1) + " Hz";
}

juce::String noteText(double hz)
{
    static const char* const noteNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                              "F#", "G",  "G#", "A",  "A#", "B"};

    const double n = 12.0 * std::log2(hz / 440.0) + 69.0;
    const double nearest = std::nearbyint(n); // ties go to the even note
    const int m = static_cast<int>(nearest);
    int name = m % 12;
    if (name < 0)
        name += 12;

    auto text = juce::String(noteNames[name]) + juce::String(m / 12 - 1);
    const auto cents = static_cast<int>(std::lround((n - nearest) * 100.0));
    if (cents != 0)
        text << " " << (cents > 0 ? "+" : "") << cents << "c";
    return text;
}
} // namespace equi
