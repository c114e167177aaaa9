#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "Parameters.h"
#include "dsp/BandEngine.h"
#include "dsp/BandParams.h"
#include "presets/HostPrograms.h"
#include "presets/PresetBank.h"
#include "processing/AudioPath.h"
#include "processing/Controls.h"
#include "processing/LinearPhaseBuilder.h"
#include "state/StateStore.h"

// The plug-in as the host sees it: buses, programs, latency, state and the editor, glued to the
// audio path (processing/AudioPath), the linear-phase builder thread, the preset bank and the
// state store.
class EqProcessor : public juce::AudioProcessor, private juce::AudioProcessorValueTreeState::Listener
{
    // Saves, restores and program loads take this lock, one at a time (declared before the bank,
    // which shares it).
    juce::CriticalSection stateLock;

public:
    static constexpr int kAnalyzerSize = 16384; // a power of two: wrapping is a mask

    EqProcessor();
    ~EqProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void reset() override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // setStateInformation's work, telling whether the block was accepted. A rejected block
    // leaves every parameter and the state tree as they were.
    bool restoreState(const void* data, int sizeInBytes);

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // The response display's vertical range in dB as last set (saved as the state property
    // "displayRange"); 12 until something sets it. Safe from any thread.
    int getDisplayRange() const noexcept;
    void setDisplayRange(int rangeDb) noexcept;

    // Lock-free snapshot of one band (0..15) from the cached raw parameter values.
    eq::BandParams readBand(int band) const;

    juce::AudioProcessorValueTreeState apvts;
    presets::Bank bank;

    // Published by the audio thread for the editor.
    std::atomic<float> inLevelDb{-100.0f};
    std::atomic<float> outLevelDb{-100.0f};
    std::atomic<float> gainMatchDb{0.0f};
    std::array<std::atomic<float>, ids::kNumBands> dynGainDb{};
    // Written by the editor: band being auditioned, -1 for none.
    std::atomic<int> listenBand{-1};

    // Mono analyzer rings, written sample by sample on the audio thread and copied by the
    // editor without a lock; analyzerWrite is published (release) after a block's samples.
    // Only the rings the "analyzer" choice shows are fed (none while it is "Off").
    std::array<std::atomic<float>, kAnalyzerSize> analyzerPre{};
    std::array<std::atomic<float>, kAnalyzerSize> analyzerPost{};
    std::atomic<int> analyzerWrite{0};

    std::atomic<double> sampleRate{48000.0};

    // bandRaw[b][k] is the raw value of ids::band (b, ids::names[k]).
    std::atomic<float>* bandRaw[ids::kNumBands][ids::kNumBandParams] = {};

private:
    Controls controls;
    std::atomic<int> firLength{8192};
    AudioPath audio;

public:
    eq::Engine& engine; // the audio path's zero-latency engine

    // Linear-phase latency and impulse-response length for the current rate.
    int getFirLength() const noexcept { return firLength.load(); }
    // Impulse-response sets the builder has made so far (it rebuilds only on real changes).
    int getLinearPhaseBuilds() const noexcept;
    bool isLinearPhaseBuilding() const noexcept;
    // Builder threads alive in this process, whatever instance they belong to.
    static int liveLinearPhaseBuilders() noexcept;

    using FirBuilder = linear_phase::BuilderThread;

private:
    void parameterChanged(const juce::String& parameterID, float newValue) override;
    void process(juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    void afterRestore();
    void announceAllParameters();
    void reportLatency();
    bool onAudioThread() const noexcept;

    presets::HostPrograms programs;
    StateStore store;
    std::atomic<bool> prepared{false};

    // Latency reports: whoever changes the phase mode asks for one; one thread at a time makes
    // them, with no lock held while the host is called (a host may reactivate the plug-in from
    // inside), and goes on until no request came in meanwhile, so the last report reads the
    // final mode. A change on the audio thread only leaves a request for the builder thread.
    std::atomic<unsigned> latencyRequests{0};
    std::atomic<bool> latencyReporting{false};
    unsigned latencyRequestsHandled = 0; // by the thread that holds latencyReporting
    std::atomic<bool> latencyStale{false};
    std::atomic<bool> builderReporting{false};
    std::atomic<juce::Thread::ThreadID> audioThread{nullptr};

    struct BandWatch final : juce::AudioProcessorValueTreeState::Listener
    {
        AudioPath* audio = nullptr;
        int band = 0;
        void parameterChanged(const juce::String&, float) override { audio->markBandChanged(band); }
    };
    std::array<BandWatch, ids::kNumBands> bandWatches;

    std::unique_ptr<FirBuilder> builder; // created last, destroyed first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqProcessor)
};
