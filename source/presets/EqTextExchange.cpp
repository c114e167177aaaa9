#include "EqTextExchange.h"

#include "Parameters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace presets
{
namespace
{
float plain(juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    auto* p = state.getParameter(id);
    return p == nullptr ? 0.0f : p->convertFrom0to1(p->getValue());
}

// A parameter holds its value as it came through its normalised range, so an imported 105 Hz is
// held as 104.99998 Hz. The text gets the shortest decimal that the parameter takes back as the
// very value it holds: "105", and importing it gives the same band again.
double tidy(juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    auto* p = state.getParameter(id);
    auto* raw = state.getRawParameterValue(id);
    if (p == nullptr || raw == nullptr)
        return 0.0;
    const float held = raw->load();
    for (int digits = 1; digits <= 9; ++digits)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(held));
        const double candidate = std::strtod(text, nullptr);
        // Setting stores the value through the range, and the raw value is read back through it.
        const auto stored = p->convertFrom0to1(p->convertTo0to1(static_cast<float>(candidate)));
        const auto back = p->convertFrom0to1(p->convertTo0to1(stored));
        if (back == held &&
            std::abs(candidate - held) <= 1e-4 * std::max(1.0, std::abs(static_cast<double>(held))))
            return candidate;
    }
    return held;
}
} // namespace

peq::Setting currentSetting(juce::AudioProcessorValueTreeState& state)
{
    peq::Setting s;
    for (int b = 0; b < ids::kNumBands; ++b)
    {
        const auto value = [&](int k) { return plain(state, ids::band(b, ids::names[k])); };
        const auto exact = [&](int k) { return tidy(state, ids::band(b, ids::names[k])); };
        if (value(ids::kUsed) <= 0.5f)
            continue;
        peq::Band band;
        band.slot = b;
        band.on = value(ids::kOn) > 0.5f;
        band.type = static_cast<int>(value(ids::kType));
        band.freq = exact(ids::kFreq);
        band.gain = exact(ids::kGain);
        band.q = exact(ids::kQ);
        band.slope = static_cast<int>(value(ids::kSlope));
        band.place = static_cast<int>(value(ids::kPlace));
        band.dyn = value(ids::kDyn) > 0.5f;
        s.bands.push_back(band);
    }
    s.preamp = tidy(state, ids::output);
    s.scale = plain(state, ids::scale);
    s.mix = plain(state, ids::mix);
    s.character = static_cast<int>(plain(state, ids::character));
    s.linearPhase = plain(state, ids::phase) > 0.5f;
    s.gainMatch = plain(state, ids::gainMatch) > 0.5f;
    return s;
}

std::vector<Value> valuesFor(const peq::Setting& setting)
{
    std::vector<Value> values;
    for (int b = 0; b < ids::kNumBands; ++b)
    {
        const peq::Band* band = nullptr;
        for (const auto& candidate : setting.bands)
            if (candidate.slot == b)
                band = &candidate;
        const auto add = [&](int k, double v) {
            values.push_back({ids::band(b, ids::names[k]), static_cast<float>(v)});
        };
        add(ids::kUsed, band != nullptr ? 1.0 : 0.0);
        add(ids::kOn, band == nullptr || band->on ? 1.0 : 0.0);
        add(ids::kType, band != nullptr ? band->type : 0);
        add(ids::kFreq, band != nullptr ? band->freq : params::defaultFreqs[b]);
        add(ids::kGain, band != nullptr ? band->gain : 0.0);
        add(ids::kQ, band != nullptr ? band->q : 1.0);
        add(ids::kSlope, band != nullptr ? band->slope : 1);
        add(ids::kPlace, band != nullptr ? band->place : 0);
        add(ids::kDyn, 0.0);
        add(ids::kThr, -24.0);
        add(ids::kRange, -6.0);
    }
    values.push_back({ids::output, static_cast<float>(setting.preamp)});
    return values;
}

void applyValues(juce::AudioProcessorValueTreeState& state, const std::vector<Value>& values)
{
    for (const auto& v : values)
        if (auto* p = state.getParameter(v.id))
            params::setPlainAsGesture(*p, v.value);
}

peq::Import importFile(const juce::File& file)
{
    const auto fail = [](std::string found, std::string expected)
    {
        peq::Import r;
        r.problems.push_back({0, std::move(found), std::move(expected)});
        return r;
    };
    if (file.isDirectory())
        return fail("a folder", "a text file");
    if (!file.existsAsFile())
        return fail("no such file", "an existing text file");
    if (file.getSize() > static_cast<juce::int64>(peq::kMaxFileBytes))
        return fail("a file of " + std::to_string(file.getSize()) + " bytes",
                    "at most " + std::to_string(peq::kMaxFileBytes) + " bytes of text");
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return fail("a file that cannot be read", "a readable text file");
    return peq::parse(std::string_view(static_cast<const char*>(data.getData()), data.getSize()));
}
} // namespace presets
