// The audio thread in linear-phase mode: no heap allocation once the convolutions run, at
// either length and at small and large blocks, and none while new responses are handed over.

#include "AllocationCounter.h"
#include "Parameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
void setPlain(EqProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.apvts.getParameter(id);
    ASSERT_NE(param, nullptr) << id;
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

// Sixteen bands of every shape, spread over the placements (stereo, left, right, mid, side).
void useEveryBand(EqProcessor& p)
{
    for (int b = 0; b < 16; ++b)
    {
        setPlain(p, ids::band(b, "used"), 1);
        setPlain(p, ids::band(b, "type"), (float)(b % 8));
        setPlain(p, ids::band(b, "freq"), 60.0f + 900.0f * (float)b);
        setPlain(p, ids::band(b, "gain"), (float)(b % 7) - 3.0f);
        setPlain(p, ids::band(b, "q"), 0.5f + 0.2f * (float)b);
        setPlain(p, ids::band(b, "slope"), (float)(b % 8));
        setPlain(p, ids::band(b, "place"), (float)(b % 5));
    }
    setPlain(p, ids::phase, 1);
}

struct Blocks
{
    explicit Blocks(int n)
        : buf(2, n)
    {
    }
    void fill()
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buf.getNumSamples(); ++i)
                buf.setSample(ch, i, rng.nextFloat() - 0.5f);
    }
    // Processes one block of fresh noise; returns the allocations made by this thread in
    // processBlock alone.
    long process(EqProcessor& p)
    {
        fill();
        const long before = alloc_count::count();
        {
            alloc_count::Scope counting;
            p.processBlock(buf, midi);
        }
        return alloc_count::count() - before;
    }
    juce::AudioBuffer<float> buf;
    juce::MidiBuffer midi;
    juce::Random rng{17};
};

float peak(const juce::AudioBuffer<float>& b)
{
    return juce::jmax(b.getMagnitude(0, 0, b.getNumSamples()), b.getMagnitude(1, 0, b.getNumSamples()));
}
} // namespace

TEST(LinearPhaseRealtime, NoAllocationInSteadyState)
{
    if (!alloc_count::available())
        GTEST_SKIP() << "a sanitizer runtime owns malloc in this build";

    struct Case
    {
        double rate;
        int block;
    };
    for (const Case c : {Case{48000, 64}, Case{48000, 512}, Case{96000, 64}, Case{96000, 512}})
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, block " << c.block);
        EqProcessor p;
        useEveryBand(p);
        p.prepareToPlay(c.rate, c.block);
        ASSERT_EQ(p.getLatencySamples(), p.getFirLength());

        Blocks blocks(c.block);
        long allocations = 0;
        float loudest = 0;
        // Past the latency, so the convolutions' output has reached the host buffer.
        const int count = 2 * p.getFirLength() / c.block + 50;
        for (int i = 0; i < count; ++i)
        {
            allocations += blocks.process(p);
            loudest = juce::jmax(loudest, peak(blocks.buf));
        }
        EXPECT_EQ(allocations, 0);
        EXPECT_GT(loudest, 0.01f); // the convolved noise came through
    }
}

// A band edit makes the builder hand over new responses, which the audio thread takes into the
// convolutions with a cross-fade from the old ones: still no allocation on the audio thread.
TEST(LinearPhaseRealtime, NoAllocationWhileNewResponsesAreTakenIntoUse)
{
    if (!alloc_count::available())
        GTEST_SKIP() << "a sanitizer runtime owns malloc in this build";

    EqProcessor p;
    useEveryBand(p);
    p.prepareToPlay(48000, 256);
    ASSERT_EQ(p.getLatencySamples(), 8192);

    Blocks blocks(256);
    long allocations = 0;
    for (int i = 0; i < 40; ++i)
        allocations += blocks.process(p);

    for (int edit = 0; edit < 3; ++edit)
    {
        const int builds = p.getLinearPhaseBuilds();
        setPlain(p, ids::band(edit, "gain"), 6.0f + (float)edit);
        for (int wait = 0; wait < 400 && p.getLinearPhaseBuilds() == builds; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GT(p.getLinearPhaseBuilds(), builds) << "the builder did not rebuild";

        // Blocks at roughly real-time pace: the new responses run beside the old ones until
        // their output is exact, then cross-fade in.
        for (int i = 0; i < 200; ++i)
        {
            allocations += blocks.process(p);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(allocations, 0);
}
