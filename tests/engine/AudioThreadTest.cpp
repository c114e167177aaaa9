// What the processor does on the audio thread when a host is less tidy than it announced: phase
// mode switches there (automation, LV2 ports) take no lock and wake nobody through one, blocks
// longer than announced and blocks before prepareToPlay allocate nothing, and are processed
// exactly as the same audio in announced-size blocks.

#include "AllocationCounter.h"
#include "Parameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
void setPlain(EqProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.apvts.getParameter(id);
    ASSERT_NE(param, nullptr) << id;
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

void someBands(EqProcessor& p)
{
    setPlain(p, "b1_used", 1);
    setPlain(p, "b1_freq", 120);
    setPlain(p, "b1_gain", 5);
    setPlain(p, "b2_used", 1);
    setPlain(p, "b2_type", 4);
    setPlain(p, "b2_freq", 9000);
    setPlain(p, "b3_used", 1);
    setPlain(p, "b3_dyn", 1);
    setPlain(p, "b3_thr", -30);
}

juce::AudioBuffer<float> noise(int n, int seed)
{
    juce::Random rng(seed);
    juce::AudioBuffer<float> b(2, n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample(ch, i, 0.5f * (rng.nextFloat() - 0.5f));
    return b;
}

struct Counted
{
    long allocations = 0, locks = 0;
};

// Processes `buf` in blocks of `block` samples, counting what the processing thread did.
Counted process(EqProcessor& p, juce::AudioBuffer<float>& buf, int block)
{
    juce::MidiBuffer midi;
    Counted c;
    for (int start = 0; start < buf.getNumSamples(); start += block)
    {
        const int n = std::min(block, buf.getNumSamples() - start);
        juce::AudioBuffer<float> view(buf.getArrayOfWritePointers(), 2, start, n);
        const long a = alloc_count::count(), l = alloc_count::locks();
        {
            alloc_count::Scope counting;
            p.processBlock(view, midi);
        }
        c.allocations += alloc_count::count() - a;
        c.locks += alloc_count::locks() - l;
    }
    return c;
}
} // namespace

TEST(AudioThread, ModeSwitchesTakeNoLockAndAllocateNothing)
{
    if (!alloc_count::available())
        GTEST_SKIP() << "a sanitizer runtime owns malloc and the locks in this build";

    EqProcessor p;
    someBands(p);
    p.prepareToPlay(48000, 256);
    auto audio = noise(256 * 40, 3);
    process(p, audio, 256);

    Counted total;
    for (int i = 0; i < 6; ++i)
    {
        setPlain(p, "phase", (float)((i + 1) % 2)); // the switch itself happens in the next block
        auto more = noise(256 * 8, 10 + i);
        const auto c = process(p, more, 256);
        total.allocations += c.allocations;
        total.locks += c.locks;
    }
    EXPECT_EQ(total.allocations, 0);
    EXPECT_EQ(total.locks, 0);
}

TEST(AudioThread, BlocksLongerThanAnnouncedOrBeforePreparingAreProcessedInPlace)
{
    if (!alloc_count::available())
        GTEST_SKIP() << "a sanitizer runtime owns malloc in this build";

    struct Case
    {
        const char* name;
        bool prepare;
        int announced;
        int sent;
    };
    for (const auto& c : {Case{"8 times the announced block", true, 64, 512},
                          Case{"an odd length past the announced block", true, 256, 4099},
                          Case{"no prepareToPlay at all", false, 0, 3000}})
    {
        SCOPED_TRACE(c.name);
        EqProcessor p, reference;
        someBands(p);
        someBands(reference);
        if (c.prepare)
        {
            p.prepareToPlay(48000, c.announced);
            reference.prepareToPlay(48000, c.sent);
        }
        else
        {
            reference.prepareToPlay(48000, c.sent);
            reference.reset();
        }

        auto got = noise(c.sent * 6, 7);
        auto expected = got;
        const auto counted = process(p, got, c.sent);
        process(reference, expected, c.sent);

        EXPECT_EQ(counted.allocations, 0);
        float diff = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < got.getNumSamples(); ++i)
                diff = std::max(diff, std::abs(got.getSample(ch, i) - expected.getSample(ch, i)));
        EXPECT_LT(diff, 1.0e-5f);
        EXPECT_GT(got.getMagnitude(0, 0, got.getNumSamples()), 0.05f);
    }
}
