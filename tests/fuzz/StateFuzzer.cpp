// libFuzzer target: arbitrary bytes as a saved state. A block the processor rejects must leave
// every parameter and the state tree exactly as they were; a block it accepts must leave every
// parameter finite and inside its range. Crashes, leaks and sanitizer reports fail the run.

#include "PluginProcessor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
std::vector<float> values(EqProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back(param->getValue());
    return v;
}

struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    EqProcessor processor;
    juce::MemoryBlock baseline; // restored before every input
    juce::MemoryBlock restored; // what saving gives right after that restore
    std::vector<float> baselineValues;

    Fixture()
    {
        processor.setCurrentProgram(3); // not the defaults: a restore has something to change
        processor.setDisplayRange(6);
        processor.getStateInformation(baseline);
    }
};

Fixture& fixture()
{
    static auto* f = new Fixture(); // lives for the whole run
    return *f;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "state fuzzer: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    auto& f = fixture();
    auto& p = f.processor;

    // Every input starts from the same settings (a restore replaces the whole tree). What a
    // save gives then depends a little on the values held before (a value within rounding of
    // the stored one is kept), so the reference is taken each time.
    if (!p.restoreState(f.baseline.getData(), (int)f.baseline.getSize()))
        fail("the baseline state was rejected");
    juce::MemoryBlock before;
    p.getStateInformation(before);
    const auto valuesBefore = values(p);

    const bool accepted = p.restoreState(data, (int)size);

    if (!accepted)
    {
        juce::MemoryBlock after;
        p.getStateInformation(after);
        if (after != before || values(p) != valuesBefore)
            fail("a rejected state changed something");
        return 0;
    }

    for (auto* param : p.getParameters())
    {
        const float v = param->getValue();
        if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
            fail("a parameter left its range");
        auto* ranged = static_cast<juce::RangedAudioParameter*>(param);
        const float plain = p.apvts.getRawParameterValue(ranged->getParameterID())->load();
        const auto& r = ranged->getNormalisableRange();
        if (!std::isfinite(plain) || plain < r.start || plain > r.end)
            fail("a raw parameter value left its range");
    }
    for (int b = 0; b < 16; ++b)
    {
        const auto band = p.readBand(b);
        if (band.type < 0 || band.type > 7 || band.slope < 0 || band.slope > 7 || band.place < 0 ||
            band.place > 4)
            fail("a band snapshot holds an impossible choice");
    }
    return 0;
}
