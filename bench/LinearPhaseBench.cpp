// Linear-phase mode: processBlock cost per stereo frame and as a share of one core at 48 kHz
// (N 8192) and 96 kHz (N 16384), the builder's rebuild time at each N, and the two stereo
// convolutions on their own with uniform or non-uniform partitioning.
//
// Sixteen bands of mixed shapes and placements are in use. prepareToPlay in linear-phase mode
// builds and loads the responses synchronously, so every timed block runs the full
// convolutions. Fresh noise is copied in before every block.

#include "Parameters.h"
#include "PluginProcessor.h"
#include "dsp/BandParams.h"
#include "processing/LinearPhase.h"
#include "processing/LinearPhaseRuntime.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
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

void configure(EqProcessor& p)
{
    const auto bands = bandParams();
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

// Args: sample rate, block size.
void linearPhaseProcess(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const int block = static_cast<int>(state.range(1));

    auto p = std::make_unique<EqProcessor>();
    configure(*p);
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
    juce::AudioBuffer<float> lr, ms;
    for (auto _ : state)
    {
        const auto mags = linear_phase::magnitudes(bands.data(), 16, 1.0, fs, n);
        linear_phase::impulseResponses(mags, n, lr, ms);
        benchmark::DoNotOptimize(lr.getReadPointer(0));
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
    juce::AudioBuffer<float> lr, ms;
    for (auto _ : state)
    {
        linear_phase::impulseResponses(mags, n, lr, ms);
        benchmark::DoNotOptimize(lr.getReadPointer(0));
        benchmark::ClobberMemory();
    }
}

// Args: sample rate, block size, head size (0: uniform partitioning). The two stereo
// convolutions and the mid/side encode and decode between them, as the processor runs them,
// with juce::dsp::Convolution::NonUniform at the given head size.
void linearPhaseConvolutions(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const int head = static_cast<int>(state.range(2));
    const int n = linear_phase::firLength(rate);

    const auto bands = bandParams();
    juce::AudioBuffer<float> lr, ms;
    linear_phase::impulseResponses(linear_phase::magnitudes(bands.data(), 16, 1.0, rate, n), n, lr, ms);

    using C = juce::dsp::Convolution;
    C convLR{C::NonUniform{head}}, convMS{C::NonUniform{head}};
    convLR.loadImpulseResponse(std::move(lr), rate, C::Stereo::yes, C::Trim::no, C::Normalise::no);
    convMS.loadImpulseResponse(std::move(ms), rate, C::Stereo::yes, C::Trim::no, C::Normalise::no);
    const juce::dsp::ProcessSpec spec{rate, static_cast<juce::uint32>(block), 2};
    convLR.prepare(spec); // takes the loaded responses synchronously
    convMS.prepare(spec);
    convLR.reset();
    convMS.reset();

    const auto noise = makeNoise();
    juce::AudioBuffer<float> buffer(2, block);
    int offset = 0;
    auto runBlock = [&]
    {
        if (offset + block > kNoiseLength)
            offset = 0;
        buffer.copyFrom(0, 0, noise.data() + offset, block);
        buffer.copyFrom(1, 0, noise.data() + kNoiseLength + offset, block);
        offset += block;
        float* chans[2] = {buffer.getWritePointer(0), buffer.getWritePointer(1)};
        juce::dsp::AudioBlock<float> audio(chans, 2, static_cast<size_t>(block));
        convLR.process(juce::dsp::ProcessContextReplacing<float>(audio));
        for (int i = 0; i < block; ++i)
        {
            const float a = chans[0][i], b = chans[1][i];
            chans[0][i] = (a + b) * 0.5f;
            chans[1][i] = (a - b) * 0.5f;
        }
        convMS.process(juce::dsp::ProcessContextReplacing<float>(audio));
        for (int i = 0; i < block; ++i)
        {
            const float m = chans[0][i], s = chans[1][i];
            chans[0][i] = m + s;
            chans[1][i] = m - s;
        }
    };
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

// Args: sample rate, block size, band set (0: 16 stereo bells, 1: the mixed set with mid and
// side bands). The linear-phase runtime alone: dry delay and convolutions.
void linearPhaseRuntime(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const auto bands = state.range(2) == 0 ? bellParams() : bandParams();
    const int n = linear_phase::firLength(rate);

    const auto mags = linear_phase::magnitudes(bands.data(), 16, 1.0, rate, n);
    juce::AudioBuffer<float> lr, ms;
    linear_phase::impulseResponses(mags, n, lr, ms);
    LinearPhaseRuntime runtime;
    runtime.prepare(n, rate);
    runtime.publish(lr.getReadPointer(0), lr.getReadPointer(1), ms.getReadPointer(0), ms.getReadPointer(1), n,
                    linear_phase::midSideIsIdentity(mags), true);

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

    for (auto _ : state)
    {
        runBlock();
        benchmark::DoNotOptimize(wet.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    frameCounters(state, block, rate);
}
} // namespace

BENCHMARK(linearPhaseRuntime)
    ->ArgNames({"rate", "block", "bands"})
    ->ArgsProduct({{48000, 96000}, {32, 64, 512, 4096}, {0, 1}});
BENCHMARK(linearPhaseProcess)->ArgNames({"rate", "block"})->ArgsProduct({{48000, 96000}, {32, 64, 512, 4096}});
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
BENCHMARK(linearPhaseConvolutions)
    ->ArgNames({"rate", "block", "head"})
    ->ArgsProduct({{48000, 96000}, {64, 512}, {0, 256, 512, 1024, 2048, 4096}});
