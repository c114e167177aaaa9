// Digital silence after loud material must cost what silence costs: no denormal slow-down in
// the filters, detectors, the character stage or the convolutions. Each benchmark processes
// silence; the "AfterBurst" variants first drive the processor with a second of loud noise.

#include "BenchFloor.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
void setPlain(EqProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

// Sixteen bands of every kind, half of them dynamic, with the Warm character.
void busyPatch(EqProcessor& p, bool linear)
{
    for (int b = 0; b < 16; ++b)
    {
        setPlain(p, ids::band(b, "used"), 1);
        setPlain(p, ids::band(b, "type"), (float)(b % 8));
        setPlain(p, ids::band(b, "freq"), 40.0f * std::pow(1.45f, (float)b));
        setPlain(p, ids::band(b, "gain"), b % 2 == 0 ? 6.0f : -6.0f);
        setPlain(p, ids::band(b, "q"), 0.7f + 0.3f * (float)(b % 5));
        setPlain(p, ids::band(b, "slope"), (float)(b % 8));
        setPlain(p, ids::band(b, "place"), (float)(b % 5));
        setPlain(p, ids::band(b, "dyn"), b % 2 == 0 ? 1.0f : 0.0f);
        setPlain(p, ids::band(b, "thr"), -40.0f);
    }
    setPlain(p, "character", 2);
    setPlain(p, "gain_match", 1);
    setPlain(p, "phase", linear ? 1.0f : 0.0f);
}

void silence(benchmark::State& state)
{
    const bool linear = state.range(0) != 0;
    const bool afterBurst = state.range(1) != 0;
    constexpr int block = 512;
    juce::ScopedJuceInitialiser_GUI juce;
    EqProcessor p;
    busyPatch(p, linear);
    p.prepareToPlay(48000, block);

    juce::AudioBuffer<float> buf(2, block);
    juce::MidiBuffer midi;
    if (afterBurst)
    {
        juce::Random rng(1);
        for (int i = 0; i < 48000 / block; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < block; ++s)
                    buf.setSample(ch, s, rng.nextFloat() * 1.8f - 0.9f);
            p.processBlock(buf, midi);
        }
    }
    // Let the tails decay to where a denormal would appear (several seconds of silence).
    for (int i = 0; i < 48000 * 4 / block; ++i)
    {
        buf.clear();
        p.processBlock(buf, midi);
    }

    for (auto _ : state)
    {
        buf.clear();
        p.processBlock(buf, midi);
        benchmark::DoNotOptimize(buf.getReadPointer(0));
    }
    const double frames = (double)state.iterations() * block;
    state.counters["ns/frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The bands' floor (zero-latency rows: the convolutions have their own count).
    if (!linear)
        state.counters["floor_ns"] = bench_floor::floorCycles(p.engine) / bench_floor::measureGhz();
}
} // namespace

BENCHMARK(silence)
    ->ArgNames({"linear", "afterBurst"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);
