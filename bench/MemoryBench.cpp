// What one instance holds in memory, the way a session of many instances pays for it: sixteen
// instances are created, prepared at 48 kHz and run for a second, and the growth of the
// process's resident set is divided among them. Zero Latency and Linear Phase; an instance that
// never runs Linear Phase should not hold its convolutions' response sets.

#include "PluginProcessor.h"
#include "ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <vector>

namespace
{
void instanceMemory(benchmark::State& state)
{
    const bool linear = state.range(0) != 0;
    constexpr int kInstances = 16;
    double perInstance = 0.0;
    for (auto _ : state)
    {
        const long before = residentBytes();
        std::vector<std::unique_ptr<EqProcessor>> instances;
        for (int i = 0; i < kInstances; ++i)
        {
            auto p = std::make_unique<EqProcessor>();
            auto* phase = p->apvts.getParameter("phase");
            phase->setValueNotifyingHost(linear ? 1.0f : 0.0f);
            p->prepareToPlay(48000, 512);
            juce::AudioBuffer<float> buf(2, 512);
            juce::MidiBuffer midi;
            for (int b = 0; b < 94; ++b)
            {
                buf.clear();
                p->processBlock(buf, midi);
            }
            instances.push_back(std::move(p));
        }
        perInstance = static_cast<double>(residentBytes() - before) / kInstances;
        benchmark::DoNotOptimize(instances.data());
    }
    state.counters["MB_per_instance"] = perInstance / (1024.0 * 1024.0);
}
} // namespace

BENCHMARK(instanceMemory)->Arg(0)->Arg(1)->ArgName("linear")->Iterations(1)->Unit(benchmark::kMillisecond);
