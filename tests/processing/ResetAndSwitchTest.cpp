// A host's reset and the phase-mode switches: nothing heard before comes out afterwards, and the
// output lines up with the reported latency from the first block after a switch.

#include "ProcessingHelpers.h"

using namespace processing_helpers;

namespace
{
float peakOf(const Stereo& s, size_t from = 0)
{
    float m = 0.0f;
    for (size_t i = from; i < s.size(); ++i)
        m = std::max({m, std::abs(s.l[i]), std::abs(s.r[i])});
    return m;
}

// A narrow, loud bell rings for a long time after its input stops.
void ringingBell(EqProcessor& p)
{
    setPlain(p, "b1_used", 1);
    setPlain(p, "b1_freq", 1000);
    setPlain(p, "b1_gain", 18);
    setPlain(p, "b1_q", 30);
}
} // namespace

TEST(ResetAndSwitch, ResetForgetsEverythingHeard)
{
    struct Case
    {
        const char* name;
        bool linear;
        float mix;
        bool compare;
    };
    for (const auto& c :
         {Case{"zero latency", false, 100.0f, false}, Case{"linear phase", true, 100.0f, false},
          Case{"linear phase, half dry", true, 50.0f, false},
          Case{"linear phase, compare", true, 100.0f, true}})
    {
        SCOPED_TRACE(c.name);
        EqProcessor p;
        ringingBell(p);
        setPlain(p, "phase", c.linear ? 1.0f : 0.0f);
        setPlain(p, "mix", c.mix);
        setPlain(p, "compare", c.compare ? 1.0f : 0.0f);
        p.prepareToPlay(48000, 256);
        auto loud = sine(1000, 48000, 48000, 0.5);
        run(p, loud, 256);

        p.reset();
        Stereo quiet(48000);
        run(p, quiet, 256);
        EXPECT_LT(peakOf(quiet), 1.0e-6f);
    }
}

// The first switch into linear phase in a new instance happens before any response is built:
// the output must still come out exactly the reported latency later, never early.
TEST(ResetAndSwitch, FirstSwitchToLinearPhaseIsAlignedFromTheFirstBlock)
{
    for (const int block : {64, 512})
    {
        SCOPED_TRACE(block);
        EqProcessor p;
        p.prepareToPlay(48000, block);
        Stereo warm(4096);
        run(p, warm, block);

        setPlain(p, "phase", 1);
        const int n = p.getFirLength();
        EXPECT_EQ(p.getLatencySamples(), n);
        Stereo impulse(static_cast<size_t>(n + 4 * block));
        impulse.l[0] = impulse.r[0] = 1.0f;
        run(p, impulse, block);
        EXPECT_LT(peakOf(impulse, 0) -
                      std::max(std::abs(impulse.l[(size_t)n]), std::abs(impulse.r[(size_t)n])),
                  1.0e-6f)
            << "something louder than the delayed impulse came out";
        float early = 0.0f;
        for (size_t i = 0; i + 64 < (size_t)n; ++i)
            early = std::max({early, std::abs(impulse.l[i]), std::abs(impulse.r[i])});
        EXPECT_LT(early, 1.0e-4f);
        EXPECT_NEAR(impulse.l[(size_t)n], 1.0f, 1.0e-3f);
    }
}
