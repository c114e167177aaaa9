// Reporting latency to the host: a host may do anything inside the report (reactivate the plug-in,
// which reports again), the audio thread never calls into the host for it, and whatever threads
// change the phase mode, the last latency reported is the one of the final mode.

#include "TestHelpers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

using testing_helpers::setPlain;

namespace
{
// Runs `work` on a thread of its own and waits for it; a hang is a failure that ends the run
// (the hung thread cannot be taken back).
template <typename Work>
void expectFinishes(const char* what, Work work)
{
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    {
        std::fprintf(stderr, "hung: %s\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
    done.get();
}

// Waits for a condition that another thread makes true, up to a generous bound.
template <typename Condition>
bool eventually(Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct LatencyWatch : juce::AudioProcessorListener
{
    std::function<void(juce::AudioProcessor*)> onLatency;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        if (details.latencyChanged && onLatency)
            onLatency(p);
    }
};
} // namespace

// A host that reactivates the plug-in when told of a new latency (as VST3 hosts do inside
// restartComponent) calls prepareToPlay from inside the report.
TEST(LatencyReport, AHostThatReactivatesInsideTheReportIsServed)
{
    EqProcessor p;
    p.prepareToPlay(48000, 256);
    LatencyWatch watch;
    int reactivations = 0;
    watch.onLatency = [&](juce::AudioProcessor* proc)
    {
        if (++reactivations < 4)
            proc->prepareToPlay(48000, 256);
    };
    p.addListener(&watch);

    expectFinishes("phase mode change with a reactivating host", [&] { setPlain(p, "phase", 1); });
    EXPECT_GE(reactivations, 1);
    EXPECT_EQ(p.getLatencySamples(), p.getFirLength());

    expectFinishes("restore with a reactivating host",
                   [&]
                   {
                       EqProcessor zero;
                       juce::MemoryBlock state;
                       zero.getStateInformation(state);
                       p.setStateInformation(state.getData(), (int)state.getSize());
                   });
    EXPECT_EQ(p.getLatencySamples(), 0);
    p.removeListener(&watch);
}

// Hosts apply automation (VST3) and every LV2 control port on the audio thread, right before the
// block: a phase mode change there must not call into the host from that thread (the host's
// listener lock, its message thread), and the latency still arrives.
TEST(LatencyReport, AModeChangeOnTheAudioThreadIsReportedFromAnotherThread)
{
    EqProcessor p;
    p.prepareToPlay(48000, 256);
    std::atomic<std::thread::id> reportedOn{};
    std::atomic<int> reports{0};
    LatencyWatch watch;
    watch.onLatency = [&](juce::AudioProcessor*)
    {
        reportedOn.store(std::this_thread::get_id());
        reports.fetch_add(1);
    };
    p.addListener(&watch);

    std::atomic<std::thread::id> audioThread{};
    std::thread audio(
        [&]
        {
            audioThread.store(std::this_thread::get_id());
            juce::AudioBuffer<float> buf(2, 256);
            juce::MidiBuffer midi;
            for (const float mode : {1.0f, 0.0f, 1.0f})
            {
                buf.clear();
                p.processBlock(buf, midi);
                setPlain(p, "phase", mode); // as the host's automation does, before the block
                const int before = reports.load();
                p.processBlock(buf, midi);
                // Blocks go on until the report has come from elsewhere.
                ASSERT_TRUE(eventually(
                    [&]
                    {
                        p.processBlock(buf, midi);
                        return reports.load() > before;
                    }));
            }
        });
    audio.join();
    p.removeListener(&watch);

    EXPECT_GE(reports.load(), 3);
    EXPECT_NE(reportedOn.load(), audioThread.load());
    EXPECT_EQ(p.getLatencySamples(), p.getFirLength());
}

// Several threads switching the mode at once (a restore, automation, the editor): once they
// stop, the reported latency is the final mode's.
TEST(LatencyReport, TheLastReportBelongsToTheFinalMode)
{
    for (int round = 0; round < 20; ++round)
    {
        EqProcessor p;
        p.prepareToPlay(48000, 256);
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back(
                [&p, t, round]
                {
                    for (int i = 0; i < 50; ++i)
                        setPlain(p, "phase", (float)((i + t + round) % 2));
                });
        for (auto& t : threads)
            t.join();
        const bool linear = p.apvts.getRawParameterValue("phase")->load() > 0.5f;
        const int expected = linear ? p.getFirLength() : 0;
        EXPECT_TRUE(eventually([&] { return p.getLatencySamples() == expected; })) << "round " << round;
    }
}
