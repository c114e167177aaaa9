// Linear phase as a host drives it: a restore or a program load while playing cross-fades like
// any other change instead of cutting the audio, and a render that is not in real time hears a
// change at the block where it happens, however fast the machine runs it.

#include "ProcessingHelpers.h"

#include <chrono>
#include <cstring>

using namespace processing_helpers;

namespace
{
// The longest run of samples (either channel) quieter than `floor`, from `from` on.
size_t longestQuietRun(const Stereo& s, size_t from, float floor)
{
    size_t longest = 0, run = 0;
    for (size_t i = from; i < s.size(); ++i)
    {
        const bool quiet = std::abs(s.l[i]) < floor && std::abs(s.r[i]) < floor;
        run = quiet ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

Stereo slice(const Stereo& s, size_t from, size_t n)
{
    Stereo out(n);
    std::copy_n(s.l.begin() + (long)from, n, out.l.begin());
    std::copy_n(s.r.begin() + (long)from, n, out.r.begin());
    return out;
}

void append(Stereo& to, const Stereo& s)
{
    to.l.insert(to.l.end(), s.l.begin(), s.l.end());
    to.r.insert(to.r.end(), s.r.begin(), s.r.end());
}
} // namespace

// A host browsing presets, comparing A/B or undoing while playing restores a state: the 1 kHz
// tone must go on through it (a 1 kHz sine is never below 0.01 for more than a few samples).
TEST(LinearPhaseHost, RestoresAndProgramLoadsWhilePlayingKeepTheAudio)
{
    struct Case
    {
        const char* name;
        bool program; // a program load instead of a restore
    };
    for (const auto& c : {Case{"restore of the state just saved", false}, Case{"program load", true}})
    {
        SCOPED_TRACE(c.name);
        EqProcessor p;
        setPlain(p, "b1_used", 1);
        setPlain(p, "b1_freq", 200);
        setPlain(p, "b1_gain", 4);
        setPlain(p, "phase", 1);
        p.prepareToPlay(48000, 512);
        expectLinearPhaseReady(p);

        const auto tone = sine(1000, 48000, 48000 * 3, 0.4);
        Stereo out;
        auto first = slice(tone, 0, 48000);
        run(p, first);
        append(out, first);

        if (c.program)
        {
            p.setCurrentProgram(16); // Mastering: Gentle Glue, which leaves 1 kHz nearly alone
        }
        else
        {
            juce::MemoryBlock saved;
            p.getStateInformation(saved);
            ASSERT_TRUE(p.restoreState(saved.getData(), (int)saved.getSize()));
        }
        auto rest = slice(tone, 48000, tone.size() - 48000);
        run(p, rest);
        append(out, rest);

        // From one latency after the start (the delay line has filled) to the end.
        EXPECT_LT(longestQuietRun(out, (size_t)p.getFirLength() + 64, 0.01f), 16u);
    }
}

// An offline render (an export, a freewheeling host) must not depend on how quickly the builder
// thread gets its work done: the same render twice, once as fast as possible and once with the
// builder given all the time it wants, is the same bit for bit.
TEST(LinearPhaseHost, OfflineRendersDoNotDependOnTheMachinesSpeed)
{
    const auto input = noise(48000 * 2, 0.25f, 5);
    constexpr int kBlock = 256;
    constexpr int kChangeAt = 20; // blocks

    auto render = [&](bool patient)
    {
        EqProcessor p;
        p.setNonRealtime(true);
        setPlain(p, "phase", 1);
        p.prepareToPlay(48000, kBlock);
        Stereo out = input;
        juce::MidiBuffer midi;
        for (int b = 0; (size_t)(b * kBlock) < out.size(); ++b)
        {
            if (b == kChangeAt)
            {
                setPlain(p, "b2_used", 1);
                setPlain(p, "b2_freq", 3000);
                setPlain(p, "b2_gain", -9);
            }
            if (b == kChangeAt + 200)
                setPlain(p, "b2_gain", 6);
            float* chans[] = {out.l.data() + b * kBlock, out.r.data() + b * kBlock};
            juce::AudioBuffer<float> buf(chans, 2, kBlock);
            p.processBlock(buf, midi);
            if (patient && (b == kChangeAt || b == kChangeAt + 200))
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return out;
    };

    const auto fast = render(false);
    const auto patient = render(true);
    ASSERT_EQ(fast.size(), patient.size());
    EXPECT_EQ(0, std::memcmp(fast.l.data(), patient.l.data(), fast.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(fast.r.data(), patient.r.data(), fast.size() * sizeof(float)));

    // And the change was heard at all: the end differs from the untouched input delayed by N.
    const size_t n = 8192, tail = input.size() - 4096;
    float diff = 0.0f;
    for (size_t i = tail; i < input.size(); ++i)
        diff = std::max(diff, std::abs(fast.l[i] - input.l[i - n]));
    EXPECT_GT(diff, 0.01f);
}
