// Linear-phase mode: processBlock cost per stereo frame and as a share of one core at 48 kHz
// (N 8192) and 96 kHz (N 16384), the builder's rebuild time at each N, and the linear-phase
// runtime (dry delay and convolutions) on its own.
//
// Two band sets: 16 stereo bells (+3 dB, Q 1, 32 Hz to 16 kHz; only the left/right stage
// runs), and 16 bands of mixed shapes and placements (mid and side bands: both stages run).
// prepareToPlay in linear-phase mode builds the responses synchronously and the first block
// takes them, so every timed block runs the full convolutions. Fresh noise is copied in before
// every block.

#include "Parameters.h"
#include "PluginProcessor.h"
#include "dsp/BandParams.h"
#include "processing/LinearPhase.h"
#include "processing/LinearPhaseRuntime.h"
#include "processing/RealFft.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int kNoiseLength = 1 << 16;

struct Band
{
    int type;
    double freq, gain, q;
    int slope, place;
};

// Bell, low/high shelf, low/high cut, notch, band pass and tilt, spread over the range, mostly
// stereo with a few left, right, mid and side bands. Cuts at 48 and 96 dB/oct.
constexpr std::array<Band, 16> kBands{{
    {2, 30.0, 0.0, 0.71, 7, 0},
    {1, 90.0, 3.0, 0.71, 5, 0},
    {0, 150.0, -4.0, 1.5, 1, 0},
    {5, 250.0, 0.0, 4.0, 1, 0},
    {0, 400.0, 2.5, 0.8, 1, 3},
    {6, 600.0, 0.0, 0.5, 1, 4},
    {0, 900.0, -3.0, 2.0, 1, 1},
    {7, 1200.0, 2.0, 0.71, 1, 0},
    {0, 1800.0, 4.0, 1.0, 1, 2},
    {5, 2500.0, 0.0, 6.0, 1, 0},
    {0, 3500.0, -2.0, 0.7, 1, 3},
    {0, 5000.0, 3.0, 1.2, 1, 4},
    {3, 8000.0, 2.0, 0.71, 3, 0},
    {0, 11000.0, -5.0, 3.0, 1, 0},
    {4, 16000.0, 0.0, 0.71, 5, 0},
    {4, 19000.0, 0.0, 0.71, 7, 0},
}};

// The peers' comparison: 16 stereo bells, +3 dB, Q 1, spaced evenly in log frequency from 32 Hz
// to 16 kHz.
std::array<eq::BandParams, 16> bellParams()
{
    std::array<eq::BandParams, 16> out{};
    for (size_t i = 0; i < out.size(); ++i)
    {
        out[i].used = true;
        out[i].type = 0;
        out[i].freq = 32.0 * std::pow(500.0, static_cast<double>(i) / 15.0);
        out[i].gain = 3.0;
        out[i].q = 1.0;
    }
    return out;
}

std::array<eq::BandParams, 16> bandParams()
{
    std::array<eq::BandParams, 16> out{};
    for (size_t i = 0; i < kBands.size(); ++i)
    {
        const auto& b = kBands[i];
        out[i].used = true;
        out[i].type = b.type;
        out[i].freq = b.freq;
        out[i].gain = b.gain;
        out[i].q = b.q;
        out[i].slope = b.slope;
        out[i].place = b.place;
    }
    return out;
}

void setPlain(EqProcessor& p, const juce::String& id, float plain)
{
    if (auto* param = p.apvts.getParameter(id))
        param->setValueNotifyingHost(param->convertTo0to1(plain));
}

void configure(EqProcessor& p, const std::array<eq::BandParams, 16>& bands)
{
    for (int i = 0; i < 16; ++i)
    {
        const auto& b = bands[static_cast<size_t>(i)];
        auto id = [i](const char* s) { return ids::band(i, s); };
        setPlain(p, id("used"), 1.0f);
        setPlain(p, id("on"), 1.0f);
        setPlain(p, id("type"), static_cast<float>(b.type));
        setPlain(p, id("freq"), static_cast<float>(b.freq));
        setPlain(p, id("gain"), static_cast<float>(b.gain));
        setPlain(p, id("q"), static_cast<float>(b.q));
        setPlain(p, id("slope"), static_cast<float>(b.slope));
        setPlain(p, id("place"), static_cast<float>(b.place));
    }
    setPlain(p, ids::phase, 1.0f);
}

std::vector<float> makeNoise()
{
    std::vector<float> noise(2 * kNoiseLength);
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (auto& v : noise)
        v = dist(rng);
    return noise;
}

// ns per stereo frame, and the share of one core that real time at `rate` takes.
void frameCounters(benchmark::State& state, int block, double rate)
{
    const double frames = static_cast<double>(block);
    state.counters["ns/frame"] = benchmark::Counter(
        frames * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["%core"] = benchmark::Counter(
        frames / (rate * 100.0), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * block);
}

// Args: sample rate, block size, band set (0: 16 stereo bells, 1: the mixed set).
void linearPhaseProcess(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const int block = static_cast<int>(state.range(1));

    auto p = std::make_unique<EqProcessor>();
    configure(*p, state.range(2) == 0 ? bellParams() : bandParams());
    p->prepareToPlay(rate, block);
    if (p->getLatencySamples() != linear_phase::firLength(rate) || p->getLinearPhaseBuilds() < 1)
    {
        state.SkipWithError("linear-phase mode is not active after prepareToPlay");
        return;
    }

    const auto noise = makeNoise();
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    int offset = 0;
    auto runBlock = [&]
    {
        if (offset + block > kNoiseLength)
            offset = 0;
        buffer.copyFrom(0, 0, noise.data() + offset, block);
        buffer.copyFrom(1, 0, noise.data() + kNoiseLength + offset, block);
        offset += block;
        p->processBlock(buffer, midi);
    };
    // One second first: every partition of the convolutions has seen signal.
    for (long b = 0, warm = static_cast<long>(rate) / block + 1; b < warm; ++b)
        runBlock();

    for (auto _ : state)
    {
        runBlock();
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    frameCounters(state, block, rate);
}

// The sample rate each length belongs to.
double rateFor(int n)
{
    return n == 8192 ? 48000.0 : n == 16384 ? 96000.0 : 192000.0;
}

// Args: N. The builder's whole job: magnitudes, then the four windowed inverse FFTs.
void linearPhaseRebuild(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const double fs = rateFor(n);
    const auto bands = bandParams();
    linear_phase::Responses responses;
    RealFft fft(n);
    for (auto _ : state)
    {
        const auto mags = linear_phase::magnitudes(bands.data(), 16, 1.0, fs, n);
        linear_phase::impulseResponses(mags, n, responses, fft);
        benchmark::DoNotOptimize(responses.left.data());
        benchmark::ClobberMemory();
    }
}

// Args: N. The magnitudes alone.
void linearPhaseMagnitudes(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const double fs = rateFor(n);
    const auto bands = bandParams();
    for (auto _ : state)
    {
        auto mags = linear_phase::magnitudes(bands.data(), 16, 1.0, fs, n);
        benchmark::DoNotOptimize(mags[0].data());
        benchmark::ClobberMemory();
    }
}

// Args: N. The impulse responses alone.
void linearPhaseImpulseResponses(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const auto bands = bandParams();
    const auto mags = linear_phase::magnitudes(bands.data(), 16, 1.0, rateFor(n), n);
    linear_phase::Responses responses;
    RealFft fft(n);
    for (auto _ : state)
    {
        linear_phase::impulseResponses(mags, n, responses, fft);
        benchmark::DoNotOptimize(responses.left.data());
        benchmark::ClobberMemory();
    }
}

// Args: sample rate, block size, band set (0: 16 stereo bells, 1: the mixed set with mid and
// side bands). The linear-phase runtime alone: dry delay and convolutions. "worst us" is the
// longest single block over two seconds of audio, measured apart from the timed loop: the large
// partitions do their work once every few small blocks.
void linearPhaseRuntime(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const auto bands = state.range(2) == 0 ? bellParams() : bandParams();
    const int n = linear_phase::firLength(rate);

    const auto r =
        linear_phase::impulseResponses(linear_phase::magnitudes(bands.data(), 16, 1.0, rate, n), n);
    LinearPhaseRuntime runtime;
    runtime.prepare(n, rate);
    runtime.publish(r.left.data(), r.right.data(), r.mid.data(), r.side.data(), n, r.midSideIdentity, true);

    const auto noise = makeNoise();
    juce::AudioBuffer<float> wet(2, block), dry(2, block);
    int offset = 0;
    auto runBlock = [&]
    {
        if (offset + block > kNoiseLength)
            offset = 0;
        for (auto* b : {&wet, &dry})
        {
            b->copyFrom(0, 0, noise.data() + offset, block);
            b->copyFrom(1, 0, noise.data() + kNoiseLength + offset, block);
        }
        offset += block;
        runtime.process(wet.getWritePointer(0), wet.getWritePointer(1), dry.getWritePointer(0),
                        dry.getWritePointer(1), block);
    };
    for (long b = 0, warm = static_cast<long>(rate) / block + 1; b < warm; ++b)
        runBlock();

    // Thread CPU time, so that time the scheduler gave to other processes does not count.
    auto cpuMicros = []
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
    };
    double worst = 0.0;
    for (long b = 0, count = 2 * static_cast<long>(rate) / block + 1; b < count; ++b)
    {
        const double start = cpuMicros();
        runBlock();
        worst = std::max(worst, cpuMicros() - start);
    }

    for (auto _ : state)
    {
        runBlock();
        benchmark::DoNotOptimize(wet.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    state.counters["worst us"] = worst;
    frameCounters(state, block, rate);
}
} // namespace

BENCHMARK(linearPhaseRuntime)
    ->ArgNames({"rate", "block", "bands"})
    ->ArgsProduct({{48000, 96000}, {32, 64, 512, 4096}, {0, 1}});
BENCHMARK(linearPhaseProcess)
    ->ArgNames({"rate", "block", "bands"})
    ->ArgsProduct({{48000, 96000}, {32, 64, 512, 4096}, {0, 1}});
BENCHMARK(linearPhaseRebuild)->ArgName("N")->Arg(8192)->Arg(16384)->Arg(32768)->Unit(benchmark::kMillisecond);
BENCHMARK(linearPhaseMagnitudes)
    ->ArgName("N")
    ->Arg(8192)
    ->Arg(16384)
    ->Arg(32768)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(linearPhaseImpulseResponses)
    ->ArgName("N")
    ->Arg(8192)
    ->Arg(16384)
    ->Arg(32768)
    ->Unit(benchmark::kMillisecond);
