// What refusing a hostile saved state costs: a megabyte of text nested far deeper than any state
// of ours, and one with a huge attribute, each refused before anything reads it. The figure to
// watch is the time per megabyte; a fresh instance's own state is restored for comparison.

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
juce::MemoryBlock envelope(const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    out.writeByte(0);
    return out.getMemoryBlock();
}

std::string hostile(int kind)
{
    std::string s = "<TIRU2EQState>";
    if (kind == 0)
    {
        while (s.size() < (1u << 20))
            s += "<a>";
    }
    else
    {
        s += "<PARAM id=\"b1_gain\" value=\"5\" note=\"" + std::string(1u << 20, 'x') + "\"/>";
    }
    return s + "</TIRU2EQState>";
}

void refuseHostileState(benchmark::State& state)
{
    EqProcessor p;
    const auto block = envelope(hostile(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(p.restoreState(block.getData(), static_cast<int>(block.getSize())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(block.getSize()));
}

void restoreOwnState(benchmark::State& state)
{
    EqProcessor p;
    p.setCurrentProgram(5);
    juce::MemoryBlock block;
    p.getStateInformation(block);
    for (auto _ : state)
        benchmark::DoNotOptimize(p.restoreState(block.getData(), static_cast<int>(block.getSize())));
}
} // namespace

BENCHMARK(refuseHostileState)->Arg(0)->Arg(1)->ArgName("long_value")->Unit(benchmark::kMicrosecond);
BENCHMARK(restoreOwnState)->Unit(benchmark::kMicrosecond);
