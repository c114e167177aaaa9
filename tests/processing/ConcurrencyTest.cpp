#include "ProcessingHelpers.h"

#include <atomic>

using namespace processing_helpers;

// Audio on one thread, a host automating, switching modes, loading programs and saving and
// restoring state on a second, and an editor-like reader of the meters and analyzer rings on a
// third. Run it under ThreadSanitizer to see the races, if any; here it checks that the audio
// stays finite and the latency always matches the mode.
TEST(Concurrency, AudioControlAndMeteringThreadsTogether)
{
    EqProcessor p;
    for (int b = 0; b < 6; ++b)
        setPlain(p, ids::band(b, "used"), 1);
    p.prepareToPlay(48000, 256);

    std::atomic<bool> stop{false};
    std::atomic<int> badSamples{0}, badLatency{0}, blocks{0};

    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buf(2, 256);
            juce::MidiBuffer midi;
            juce::Random rng(1);
            while (!stop.load())
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        buf.setSample(ch, i, rng.nextFloat() - 0.5f);
                p.processBlock(buf, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        if (!std::isfinite(buf.getSample(ch, i)))
                            badSamples.fetch_add(1);
                const int latency = p.getLatencySamples();
                if (latency != 0 && latency != p.getFirLength())
                    badLatency.fetch_add(1);
                blocks.fetch_add(1);
            }
        });

    std::thread reader(
        [&]
        {
            std::vector<float> copy(EqProcessor::kAnalyzerSize);
            float sink = 0;
            while (!stop.load())
            {
                const int w = p.analyzerWrite.load(std::memory_order_acquire);
                for (int i = 0; i < EqProcessor::kAnalyzerSize; ++i)
                    copy[(size_t)i] =
                        p.analyzerPost[(size_t)((w + i) & (EqProcessor::kAnalyzerSize - 1))].load(
                            std::memory_order_relaxed);
                sink += copy[0] + p.inLevelDb.load() + p.outLevelDb.load() + p.gainMatchDb.load() +
                        p.dynGainDb[3].load();
                sink += (float)p.readBand(2).freq;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            EXPECT_TRUE(std::isfinite(sink));
        });

    std::thread host(
        [&]
        {
            juce::Random rng(2);
            for (int step = 0; step < 300; ++step)
            {
                const int b = rng.nextInt(16);
                setPlain(p, ids::band(b, "freq"), 20.0f + rng.nextFloat() * 19000.0f);
                setPlain(p, ids::band(b, "gain"), rng.nextFloat() * 40.0f - 20.0f);
                setPlain(p, ids::band(b, "type"), (float)rng.nextInt(8));
                setPlain(p, ids::band(b, "dyn"), (float)rng.nextInt(2));
                if (step % 40 == 0)
                    setPlain(p, "phase", (float)((step / 40) % 2));
                if (step % 50 == 25)
                {
                    juce::MemoryBlock state;
                    p.getStateInformation(state);
                    p.setStateInformation(state.getData(), (int)state.getSize());
                }
                if (step % 70 == 35)
                    p.setCurrentProgram(rng.nextInt(17));
                p.listenBand.store(step % 60 < 5 ? b : -1);
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
            stop.store(true);
        });

    host.join();
    audio.join();
    reader.join();
    EXPECT_GT(blocks.load(), 50);
    EXPECT_EQ(badSamples.load(), 0);
    EXPECT_EQ(badLatency.load(), 0);
}
