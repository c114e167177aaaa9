// processBlock cost at 48 kHz stereo, per stereo frame and as a share of one core.
//
// Every scenario runs the whole processor frame (input copies, parameter snapshot, band
// engine, host output), because that is what a host pays for. Fresh noise is copied in before
// every block so that boosting bands cannot run the signal away when it is fed back.
//
// Beside each figure: floor_ns, an estimate of what the bands' arithmetic needs at the least on
// this core (BenchFloor.h; the fixed cost of the frame, the bypass row, comes on top), and ghz,
// the clock it was converted with.

#include "Parameters.h"
#include "PluginProcessor.h"
#include "dsp/CascadeKernels.h"
#include "dsp/FilterDesign.h"

#include "BenchFloor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kNoiseLength = 1 << 16;

enum Scenario
{
    kBypass,
    kStaticBells,
    kMixed,
    kDynamicBells,
    kMidSide,
    kGliding
};

void setPlain(EqProcessor& p, const juce::String& id, float plain)
{
    if (auto* param = p.apvts.getParameter(id))
        param->setValueNotifyingHost(param->convertTo0to1(plain));
}

struct BandSetup
{
    int type;
    float freq, gain, q;
    int slope, place;
    bool dyn;
};

void setBand(EqProcessor& p, int index, const BandSetup& b)
{
    auto id = [index](const char* s) { return ids::band(index, s); };
    setPlain(p, id("used"), 1);
    setPlain(p, id("on"), 1);
    setPlain(p, id("type"), static_cast<float>(b.type));
    setPlain(p, id("freq"), b.freq);
    setPlain(p, id("gain"), b.gain);
    setPlain(p, id("q"), b.q);
    setPlain(p, id("slope"), static_cast<float>(b.slope));
    setPlain(p, id("place"), static_cast<float>(b.place));
    setPlain(p, id("dyn"), b.dyn ? 1.0f : 0.0f);
    // Far below the band-limited noise, so every dynamic band is driven into its range.
    setPlain(p, id("thr"), -60.0f);
    setPlain(p, id("range"), -6.0f);
}

// 16 log-spaced frequencies from 32 Hz to 16 kHz.
float bandFreq(int i)
{
    return static_cast<float>(32.0 * std::pow(16000.0 / 32.0, i / 15.0));
}

void configure(EqProcessor& p, Scenario s)
{
    for (int i = 0; i < 16; ++i)
    {
        const float f = bandFreq(i);
        switch (s)
        {
            case kBypass:
                break;
            case kStaticBells:
            case kGliding:
                setBand(p, i, {0, f, 3.0f, 1.0f, 1, 0, false});
                break;
            case kDynamicBells:
                setBand(p, i, {0, f, 3.0f, 1.0f, 1, 0, true});
                break;
            case kMidSide:
                setBand(p, i, {0, f, 3.0f, 1.0f, 1, i < 8 ? 3 : 4, false});
                break;
            case kMixed:
            {
                // Four of each: 96 dB/oct cuts (slope index 7), 48 dB/oct shelves (index 5),
                // notches and band passes, spread over the range.
                const int kind = i % 4;
                const int cutOrShelf = (i / 4) % 2;
                if (kind == 0)
                    setBand(
                        p, i,
                        {cutOrShelf == 0 ? 2 : 4, cutOrShelf == 0 ? 30.0f : 18000.0f, 0, 0.71f, 7, 0, false});
                else if (kind == 1)
                    setBand(p, i, {cutOrShelf == 0 ? 1 : 3, f, 4.0f, 0.71f, 5, 0, false});
                else if (kind == 2)
                    setBand(p, i, {5, f, 0, 4.0f, 1, 0, false});
                else
                    setBand(p, i, {6, f, 0, 0.5f, 1, 0, false});
                break;
            }
        }
    }
}

void processorBench(benchmark::State& state, Scenario scenario)
{
    const int block = static_cast<int>(state.range(0));
    auto p = std::make_unique<EqProcessor>();
    configure(*p, scenario);
    p->prepareToPlay(kRate, block);

    std::vector<float> noise(2 * kNoiseLength);
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (auto& v : noise)
        v = dist(rng);

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;

    // Gliding: every block moves every band's frequency target between two values a fifth
    // apart, so all sixteen keep gliding and redesigning.
    std::vector<juce::RangedAudioParameter*> freqParams;
    for (int i = 0; i < 16; ++i)
        freqParams.push_back(p->apvts.getParameter(ids::band(i, "freq")));

    // Settle glides and envelopes before timing.
    int offset = 0;
    auto runBlock = [&](long blockIndex)
    {
        if (scenario == kGliding)
            for (int i = 0; i < 16; ++i)
            {
                const float f = bandFreq(i) * ((blockIndex & 1) != 0 ? 1.5f : 1.0f);
                freqParams[static_cast<size_t>(i)]->setValue(
                    freqParams[static_cast<size_t>(i)]->convertTo0to1(f));
            }
        if (offset + block > kNoiseLength)
            offset = 0;
        buffer.copyFrom(0, 0, noise.data() + offset, block);
        buffer.copyFrom(1, 0, noise.data() + kNoiseLength + offset, block);
        offset += block;
        p->processBlock(buffer, midi);
    };
    const long warmBlocks = static_cast<long>(kRate) / block + 1;
    for (long b = 0; b < warmBlocks; ++b)
        runBlock(b);

    long blockIndex = 0;
    for (auto _ : state)
    {
        runBlock(blockIndex++);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        benchmark::ClobberMemory();
    }

    // Seconds per frame shown in ns, and the share of one core that real time at 48 kHz takes.
    const double frames = static_cast<double>(block);
    state.counters["ns/frame"] = benchmark::Counter(
        frames * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["%core"] =
        benchmark::Counter(frames / (kRate * 100.0),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * block);
    const double ghz = bench_floor::measureGhz();
    state.counters["ghz"] = ghz;
    state.counters["floor_ns"] = bench_floor::floorCycles(p->engine) / ghz;
}

void blockSizes(benchmark::internal::Benchmark* b)
{
    for (int n : {32, 64, 512, 4096})
        b->Arg(n);
}

// The cascade kernel alone: sections bells (range(1)) on stereo noise in blocks of range(0),
// the state carried from block to block, once on each instruction set. Beside it the port
// count (floor_ns) described at the top; the difference at small blocks is the kernel's own
// cost per call (the wavefront's head and tail, the states in and out).
void kernelBench(benchmark::State& state, eq::KernelIsa isa)
{
    const int block = static_cast<int>(state.range(0));
    const int sections = static_cast<int>(state.range(1));
    const eq::KernelIsa saved = eq::activeKernelIsa();
    if (!eq::selectKernelIsa(isa))
    {
        state.SkipWithError("instruction set not available");
        return;
    }
    std::vector<eq::Section> coef(static_cast<size_t>(sections));
    for (int k = 0; k < sections; ++k)
    {
        eq::Section c[eq::kMaxSections];
        eq::design(0, bandFreq(k % 16), 3.0, 1.0, 1, kRate, c);
        coef[static_cast<size_t>(k)] = c[0];
    }
    std::vector<double> st(4 * static_cast<size_t>(sections), 0.0);
    std::vector<float> noise(2 * kNoiseLength);
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (auto& v : noise)
        v = dist(rng);
    std::vector<float> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
    int offset = 0;
    for (auto _ : state)
    {
        if (offset + block > kNoiseLength)
            offset = 0;
        std::copy(noise.begin() + offset, noise.begin() + offset + block, l.begin());
        std::copy(noise.begin() + kNoiseLength + offset, noise.begin() + kNoiseLength + offset + block,
                  r.begin());
        offset += block;
        eq::runStereoCascade(coef.data(), 0, 1, st.data(), sections, l.data(), r.data(), block);
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
    }
    eq::selectKernelIsa(saved);
    state.counters["ns/frame"] =
        benchmark::Counter(static_cast<double>(block) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    const double ghz = bench_floor::measureGhz();
    state.counters["ghz"] = ghz;
    state.counters["floor_ns"] = (isa == eq::KernelIsa::avx2 ? 1.5 : 3.0) * sections / ghz;
}

void kernelSizes(benchmark::internal::Benchmark* b)
{
    for (int n : {64, 512})
        for (int sections : {8, 16})
            b->Args({n, sections});
}
} // namespace

BENCHMARK_CAPTURE(kernelBench, avx2, eq::KernelIsa::avx2)->Apply(kernelSizes);
BENCHMARK_CAPTURE(kernelBench, baseline, eq::KernelIsa::baseline)->Apply(kernelSizes);
BENCHMARK_CAPTURE(processorBench, bypass, kBypass)->Apply(blockSizes);
BENCHMARK_CAPTURE(processorBench, static_bells, kStaticBells)->Apply(blockSizes);
BENCHMARK_CAPTURE(processorBench, mixed, kMixed)->Apply(blockSizes);
BENCHMARK_CAPTURE(processorBench, dynamic_bells, kDynamicBells)->Apply(blockSizes);
BENCHMARK_CAPTURE(processorBench, mid_side, kMidSide)->Apply(blockSizes);
BENCHMARK_CAPTURE(processorBench, gliding, kGliding)->Apply(blockSizes);

// TIRU2_BENCH_ISA=baseline measures the plain x86-64 kernels on a machine that has AVX2.
int main(int argc, char** argv)
{
    if (const char* isa = std::getenv("TIRU2_BENCH_ISA"); isa != nullptr && std::strcmp(isa, "baseline") == 0)
        eq::selectKernelIsa(eq::KernelIsa::baseline);
    std::printf("band kernels: %s\n",
                eq::activeKernelIsa() == eq::KernelIsa::avx2 ? "avx2" : "baseline x86-64");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
