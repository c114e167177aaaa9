#pragma once

#include "PluginProcessor.h"

#include <atomic>
#include <thread>

namespace editortest
{
// Feeds the processor noise on its own thread, as a host's audio callback would.
class AudioRunner
{
public:
    explicit AudioRunner(EqProcessor& p, int seed = 7)
        : processor(p)
        , random(seed)
    {
        processor.setPlayConfigDetails(2, 2, 48000.0, 256);
        processor.prepareToPlay(48000.0, 256);
        thread = std::thread([this] { run(); });
    }

    ~AudioRunner()
    {
        stop = true;
        thread.join();
        processor.releaseResources();
    }

    AudioRunner(const AudioRunner&) = delete;
    AudioRunner& operator=(const AudioRunner&) = delete;

    int blocks() const { return done.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        while (!stop)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(ch, i, 0.5f * (random.nextFloat() - 0.5f));
            processor.processBlock(buffer, midi);
            ++done;
            std::this_thread::yield();
        }
    }

    EqProcessor& processor;
    juce::Random random;
    std::atomic<bool> stop{false};
    std::atomic<int> done{0};
    std::thread thread;
};
} // namespace editortest
