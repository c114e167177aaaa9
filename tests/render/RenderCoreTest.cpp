// The renderer's building blocks: latency-compensated rendering and parameter values as typed.

#include "RenderCore.h"
#include "ParamText.h"
#include "PluginProcessor.h"
#include "RenderTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Delays its input by a latency it reports, as a linear-phase equaliser does; optionally
// reports a different latency once it has processed some audio.
class DelayProcessor : public juce::AudioProcessor
{
public:
    // initialLatency is both the delay applied and the latency reported from prepareToPlay;
    // latencyLater, when zero or more, is reported instead after each processed block without
    // changing the delay, and -1 leaves the report alone.
    DelayProcessor(int initialLatency, int latencyLater = -1)
        : juce::AudioProcessor(BusesProperties()
                                   .withInput("Input", juce::AudioChannelSet::stereo(), true)
                                   .withOutput("Output", juce::AudioChannelSet::stereo(), true))
        , latency(initialLatency)
        , later(latencyLater)
    {
    }

    void prepareToPlay(double, int) override
    {
        // One slot more than the latency per channel: processBlock reads the slot after the one
        // just written, the oldest, so each sample comes out latency samples later; with latency 0
        // the single slot is read straight back and the input passes unchanged.
        ring.assign(2, std::vector<float>(static_cast<size_t>(latency) + 1, 0.0f));
        write = 0;
        setLatencySamples(latency);
    }

    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // With a mono input the second channel is fed from channel 0, so both outputs carry the
        // same delayed signal.
        const int numIn = getTotalNumInputChannels();
        const auto size = ring[0].size();
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Both inputs are read before either channel is overwritten; otherwise, with one
            // input, channel 1 would copy the delayed value just written to channel 0.
            float in[2];
            for (int ch = 0; ch < 2; ++ch)
                in[ch] = buffer.getSample(std::min(ch, numIn - 1), i);
            for (int ch = 0; ch < 2; ++ch)
            {
                ring[(size_t)ch][write] = in[ch];
                buffer.setSample(ch, i, ring[(size_t)ch][(write + 1) % size]);
            }
            write = (write + 1) % size;
        }
        // Only the reported value changes; the ring keeps delaying by the initial latency.
        if (later >= 0)
            setLatencySamples(later);
    }

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override
    {
        const auto in = layouts.getMainInputChannelSet();
        return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo() &&
               (in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono());
    }

    // Half a second of tail: 4000 samples at the tests' 8000 Hz rate.
    double getTailLengthSeconds() const override { return 0.5; }
    void releaseResources() override {}
    const juce::String getName() const override { return "Delay"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

private:
    int latency, later;
    std::vector<std::vector<float>> ring;
    size_t write = 0;
};

// What one render yields: render::process's result and report, and the stereo output collected by
// the write callback.
struct Rendered
{
    juce::Result result = juce::Result::ok();
    render::Report report;
    juce::AudioBuffer<float> output;
};

// Runs render::process over an in-memory buffer: the read callback copies from input at the
// requested position, the write callback appends to a stereo output, written counts the samples
// appended, and the output is trimmed to that count at the end.
Rendered renderBuffer(juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, double rate,
                      int block, const render::ProgressFn& progress = {})
{
    Rendered r;
    render::Job job;
    job.sampleRate = rate;
    job.blockSize = block;
    job.inputChannels = input.getNumChannels();
    job.inputLength = input.getNumSamples();
    // One second of extra room at the given rate, e.g. 8000 samples at 8000 Hz, enough for
    // DelayProcessor's 4000-sample tail.
    r.output.setSize(2, input.getNumSamples() + static_cast<int>(rate)); // room for any tail here
    int written = 0;

    auto read = [&](float* const* channels, int numChannels, juce::int64 position, int n)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::copy(channels[ch], input.getReadPointer(ch, (int)position), n);
        return true;
    };
    auto write = [&](const float* const* channels, int n)
    {
        // Always two channels, whatever the input count, so the collected output is stereo.
        for (int ch = 0; ch < 2; ++ch)
            r.output.copyFrom(ch, written, channels[ch], n);
        written += n;
        return true;
    };
    r.result = render::process(processor, job, read, write, progress, r.report);
    r.output.setSize(2, written, true);
    return r;
}
} // namespace

// Whatever the latency and block size, the output starts with the input's first sample and
// is as long as the input plus the tail.
TEST(RenderCore, LatencyIsTakenOffTheFront)
{
    struct Case
    {
        int latency, block, channels;
    };
    // Latencies from none to far beyond the block size, blocks from one sample up to 65536, larger
    // than the whole input, and one mono input.
    const Case cases[] = {{0, 512, 2},    {1, 1, 2},      {100, 64, 2},
                          {5000, 512, 2}, {700, 4096, 1}, {3000, 65536, 2}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE("latency " + std::to_string(c.latency) + ", block " + std::to_string(c.block) + ", " +
                     std::to_string(c.channels) + " channel(s)");
        // A prime length, so it is a whole number of blocks for no block size above one.
        const int length = 10007;
        const auto input = rendertest::testSignal(c.channels, length, 11);
        DelayProcessor processor(c.latency);
        const auto r = renderBuffer(processor, input, 8000.0, c.block);

        ASSERT_TRUE(r.result.wasOk()) << r.result.getErrorMessage();
        EXPECT_EQ(r.report.latency, c.latency);
        // 0.5 s of tail at 8000 Hz is 4000 samples after the input's 10007.
        EXPECT_EQ(r.report.tail, 4000);
        EXPECT_EQ(r.report.outputLength, length + 4000);
        EXPECT_FALSE(r.report.latencyChanged);
        ASSERT_EQ(r.output.getNumSamples(), length + 4000);

        // Exact comparison: the delay only moves samples, so once the latency is trimmed each
        // output sample must equal the input's and the tail must be silence; both channels of a
        // mono case are compared against channel 0.
        int mismatches = 0;
        for (int ch = 0; ch < 2; ++ch)
        {
            const int src = std::min(ch, c.channels - 1);
            for (int i = 0; i < r.output.getNumSamples(); ++i)
                mismatches += r.output.getSample(ch, i) != (i < length ? input.getSample(src, i) : 0.0f);
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_FLOAT_EQ(static_cast<float>(r.report.input.peak),
                        input.getMagnitude(0, length)); // the input is measured, not the padding
    }
}

// The processor reports 64 samples when prepared and 128 after its first block; the report keeps
// the latency from the start and flags the change.
TEST(RenderCore, ReportsALatencyThatChangesDuringTheRender)
{
    DelayProcessor processor(64, 128);
    const auto r = renderBuffer(processor, rendertest::testSignal(2, 1000, 1), 8000.0, 256);
    ASSERT_TRUE(r.result.wasOk());
    EXPECT_EQ(r.report.latency, 64);
    EXPECT_TRUE(r.report.latencyChanged);
}

// The callback answers true, true, then false; the expected counts tie one call to each 100-sample
// block, so the render stops after 300 samples with a failed result.
TEST(RenderCore, StopsWhenProgressSaysSo)
{
    DelayProcessor processor(0);
    int calls = 0;
    const auto r = renderBuffer(processor, rendertest::testSignal(2, 10000, 1), 8000.0, 100,
                                [&](juce::int64, juce::int64) { return ++calls < 3; });
    EXPECT_TRUE(r.result.failed());
    EXPECT_TRUE(r.report.stopped);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(r.report.outputWritten, 300);
}

// A mono input must come out stereo with both channels equal to the input at a sample well inside
// the signal, followed by 24000 samples of tail at 48000 Hz.
TEST(RenderCore, RendersThePlugInProcessorMonoToStereo)
{
    EqProcessor processor;
    const auto input = rendertest::testSignal(1, 3000, 4);
    const auto r = renderBuffer(processor, input, 48000.0, 512);
    ASSERT_TRUE(r.result.wasOk()) << r.result.getErrorMessage();
    EXPECT_EQ(processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);
    ASSERT_EQ(r.output.getNumSamples(), 3000 + 24000);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(r.output.getSample(ch, 1234), input.getSample(0, 1234));
}

// A constant ±0.5 signal has peak and RMS both 0.5, and 20·log10(0.5) ≈ -6.0206 dB; count covers 2
// channels × 4 samples, and an empty level reads negative infinity.
TEST(RenderCore, LevelsInDecibelsFullScale)
{
    const float half[] = {0.5f, -0.5f, 0.5f, -0.5f};
    const float* channels[] = {half, half};
    render::Level level;
    EXPECT_TRUE(std::isinf(level.peakDb()) && level.peakDb() < 0.0);
    level.add(channels, 2, 0, 4);
    EXPECT_EQ(level.count, 8);
    EXPECT_NEAR(level.peakDb(), -6.0206, 1.0e-4);
    EXPECT_NEAR(level.rmsDb(), -6.0206, 1.0e-4);
}

TEST(ParamText, ReadsPlainValuesAndRejectsTheRest)
{
    struct Case
    {
        const char* id;
        const char* text;
        bool ok;
        float plain;
    };
    // Each case gives a parameter, the typed text and, when accepted, the plain value expected:
    // units may be left out and ignore case, k multiplies by 1000, values outside the range or
    // with another parameter's unit are refused, and choices and switches take an index or a name
    // in any case, as the b1_type, b1_slope and b1_used cases show.
    const Case cases[] = {
        {"b1_freq", "1000", true, 1000.0f},
        {"b1_freq", "1000Hz", true, 1000.0f},
        {"b1_freq", "1000 hz", true, 1000.0f},
        {"b1_freq", "2.5kHz", true, 2500.0f},
        {"b1_freq", "2.5 k", true, 2500.0f},
        {"b1_freq", "1e3", true, 1000.0f},
        {"b1_freq", "10", true, 10.0f},
        {"b1_freq", "30kHz", true, 30000.0f},
        {"b1_freq", "9.99", false, 0},
        {"b1_freq", "30001", false, 0},
        {"b1_freq", "100dB", false, 0},
        {"b1_freq", "1000 Hzz", false, 0},
        {"b1_freq", "abc", false, 0},
        {"b1_freq", "", false, 0},
        {"b1_freq", "nan", false, 0},
        {"b1_freq", "inf", false, 0},
        {"b1_freq", "0x400", false, 0},
        {"b1_freq", ".", false, 0},
        {"b1_gain", "-3dB", true, -3.0f},
        {"b1_gain", "+3 db", true, 3.0f},
        {"b1_gain", "-30", true, -30.0f},
        {"b1_gain", "-30.01", false, 0},
        {"b1_gain", "3%", false, 0},
        {"mix", "50%", true, 50.0f},
        {"mix", "50", true, 50.0f},
        {"mix", "100.5%", false, 0},
        {"b1_q", "0.025", true, 0.025f},
        {"b1_q", "40", true, 40.0f},
        {"b1_q", "1Hz", false, 0},
        {"b1_type", "2", true, 2.0f},
        {"b1_type", "Low Cut", true, 2.0f},
        {"b1_type", "lowcut", true, 2.0f},
        {"b1_type", "HIGH-SHELF", true, 3.0f},
        {"b1_type", "8", false, 0},
        {"b1_type", "-1", false, 0},
        {"b1_type", "1.5", false, 0},
        {"b1_type", "Sine", false, 0},
        {"b1_slope", "96 dB/oct", true, 7.0f},
        {"b1_slope", "96db/oct", true, 7.0f},
        {"b1_slope", "7", true, 7.0f},
        {"phase", "Linear Phase", true, 1.0f},
        {"b1_used", "on", true, 1.0f},
        {"b1_used", "OFF", true, 0.0f},
        {"b1_used", "true", true, 1.0f},
        {"b1_used", "no", true, 0.0f},
        {"b1_used", "0", true, 0.0f},
        {"b1_used", "2", false, 0},
        {"b1_used", "maybe", false, 0},
    };

    EqProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + "=" + c.text);
        auto* p = processor.apvts.getParameter(c.id);
        ASSERT_NE(p, nullptr);
        // A sentinel, so an accepted case that never sets plain fails the comparison.
        float plain = -1234.0f;
        const auto r = render::parseValue(*p, c.text, plain);
        EXPECT_EQ(r.wasOk(), c.ok) << r.getErrorMessage();
        if (c.ok)
            EXPECT_FLOAT_EQ(plain, c.plain);
        else
            EXPECT_TRUE(r.getErrorMessage().startsWith(juce::String(c.id) + ": ")) << r.getErrorMessage();
    }
}

TEST(ParamText, DescribesRangesAndDefaults)
{
    EqProcessor processor;
    // Joins what rangeText, defaultText and itemsText give, so one string checks all three;
    // itemsText is empty for every parameter here except b1_place.
    auto describe = [&](const char* id)
    {
        auto* p = processor.apvts.getParameter(id);
        return render::rangeText(*p) + " | " + render::defaultText(*p) + " | " + render::itemsText(*p);
    };
    EXPECT_EQ(describe("b1_q"), "0.025 .. 40 | 1 | ");
    EXPECT_EQ(describe("b7_freq"), "10 .. 30000 | 10000 | ");
    EXPECT_EQ(describe("b1_on"), "off/on | on | ");
    EXPECT_EQ(describe("b1_place"), "0 .. 4 | 0 | Stereo, Left, Right, Mid, Side");
    EXPECT_EQ(describe("output"), "-24 .. 24 | 0 | ");
}
