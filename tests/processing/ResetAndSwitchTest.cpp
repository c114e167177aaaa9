// A host's reset and the phase-mode switches: nothing heard before comes out afterwards, the
// output lines up with the reported latency from the first block after a switch, and the bands
// run with the parameters' values whatever changed them.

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

// A block reads only the bands whose parameters moved since the last one. Whatever way a value
// changes (a host on another thread, a state restore, a program, the editor's gesture) or the
// engine starts afresh (prepare, reset, a mode switch), the bands the next block runs with
// must be exactly the parameters' values.
TEST(ResetAndSwitch, TheEngineRunsWithTheParametersWhateverChangedThem)
{
    auto expectEngineMatchesParameters = [](EqProcessor& p, const char* route)
    {
        Stereo s = noise(64, 0.1f, 5);
        run(p, s, 64);
        for (int b = 0; b < ids::kNumBands; ++b)
        {
            const auto want = p.readBand(b);
            const auto& got = p.engine.bands[b].target;
            const bool same = got.used == want.used && got.on == want.on && got.type == want.type &&
                              got.slope == want.slope && got.place == want.place && got.freq == want.freq &&
                              got.gain == want.gain && got.q == want.q && got.dyn == want.dyn &&
                              got.thr == want.thr && got.range == want.range;
            EXPECT_TRUE(same) << route << ": band " << b + 1;
        }
    };

    EqProcessor other; // a state with other bands in use
    setPlain(other, "b3_used", 1);
    setPlain(other, "b3_type", 2);
    setPlain(other, "b3_slope", 5);
    setPlain(other, "b9_used", 1);
    setPlain(other, "b9_dyn", 1);
    setPlain(other, "b9_place", 4);
    juce::MemoryBlock otherState;
    other.getStateInformation(otherState);

    EqProcessor p;
    p.prepareToPlay(48000, 64);
    for (int b : {0, 5, 15})
    {
        setPlain(p, ids::band(b, "used"), 1);
        setPlain(p, ids::band(b, "gain"), (float)(b - 6));
        setPlain(p, ids::band(b, "freq"), 200.0f * (float)(b + 1));
    }
    expectEngineMatchesParameters(p, "set before the first block");

    std::thread([&p] { setPlain(p, "b6_q", 4.0f); }).join();
    expectEngineMatchesParameters(p, "set on another thread");

    auto* gain = p.apvts.getParameter("b16_gain");
    gain->beginChangeGesture();
    gain->setValueNotifyingHost(0.9f);
    gain->endChangeGesture();
    expectEngineMatchesParameters(p, "a gesture");

    p.setStateInformation(otherState.getData(), (int)otherState.getSize());
    expectEngineMatchesParameters(p, "state restore");

    p.setCurrentProgram(4);
    expectEngineMatchesParameters(p, "program");

    setPlain(p, "b2_used", 1);
    p.reset();
    expectEngineMatchesParameters(p, "reset");

    setPlain(p, "b2_gain", 7);
    p.prepareToPlay(44100, 64);
    expectEngineMatchesParameters(p, "prepare");

    setPlain(p, "phase", 1);
    expectEngineMatchesParameters(p, "into linear phase");
    setPlain(p, "phase", 0);
    expectEngineMatchesParameters(p, "back to zero latency");
}
