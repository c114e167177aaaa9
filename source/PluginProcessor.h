#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "Parameters.h"
#include "dsp/BandEngine.h"
#include "dsp/BandParams.h"
#include "presets/PresetBank.h"
#include "processing/LinearPhaseRuntime.h"
#include "processing/OutputStage.h"

class EqProcessor : public juce::AudioProcessor,
                    private juce::AudioProcessorValueTreeState::Listener,
                    private juce::AsyncUpdater
{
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

    eq::Engine engine;

    // Linear-phase latency and impulse-response length for the current rate.
    int getFirLength() const noexcept { return firLength.load(); }
    // Impulse-response sets the builder has made so far (it rebuilds only on real changes).
    int getLinearPhaseBuilds() const noexcept;
    bool isLinearPhaseBuilding() const noexcept;
    // Builder threads alive in this process, whatever instance they belong to.
    static int liveLinearPhaseBuilders() noexcept;

    class FirBuilder;

private:
    void process(juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    void applyBypass(bool bypassed, int numSamples) noexcept;
    void parameterChanged(const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void prepareLinearPhaseAfterRestore();
    void announceAllParameters();
    void loadProgram(int index);
    void loadPendingProgram();
    void reportLatency() noexcept;
    void growBuffers(int numSamples);
    void switchMode(bool linear);
    void writeHostOutput(juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void requestRebuild() noexcept;
    OutputStage::Settings outputSettings() const noexcept;
    float replaceNonFiniteInput(int numSamples) noexcept;
    void recoverFromOverflow(int numSamples) noexcept;
    void readBandInto(int band, eq::BandParams& params) const noexcept;
    void restartEngine() noexcept;
    void tapAnalyzer(const float* const dry[2], const float* const wet[2], int numSamples,
                     bool wetIsDry) noexcept;
    static void storeIfChanged(std::atomic<float>& meter, float value) noexcept;
    static float toMeterDb(float peak) noexcept;

    // Raw values of the globals the audio thread reads once per block.
    std::atomic<float>* phaseRaw = nullptr;
    std::atomic<float>* analyzerRaw = nullptr;
    std::atomic<float>* scaleRaw = nullptr;
    std::atomic<float>* characterRaw = nullptr;
    std::atomic<float>* mixRaw = nullptr;
    std::atomic<float>* gainMatchRaw = nullptr;
    std::atomic<float>* compareRaw = nullptr;
    std::atomic<float>* outputRaw = nullptr;

    juce::AudioBuffer<float> dryBuf, wetBuf;
    bool linearActive = false;                  // the phase mode of the previous block
    bool feedingPre = true, feedingPost = true; // the analyzer rings the previous block fed
    std::atomic<bool> prepared{false};
    juce::SpinLock latencyLock;          // taken only when the mode or the rate changes
    std::atomic<int> pendingProgram{-1}; // chosen from another thread, for the message thread

    // Saves and restores may come from any thread: one at a time.
    juce::CriticalSection stateLock;
    std::vector<float> valuesWhenSaved; // every parameter's value at the last save

    // Host bypass fades between the processed and the (latency-aligned) dry signal.
    float bypassMix = 0.0f; // 0 processed .. 1 bypassed
    float bypassStep = 1.0f;

    // Root properties of the saved state, kept outside the parameter tree so that any thread may
    // save or restore while the framework flushes parameter values into the tree.
    static constexpr int kNoDisplayRange = -1;
    std::atomic<int> displayRange{kNoDisplayRange};
    std::atomic<bool> displayRangeFirst{false}; // written before "preset" in the saved text

    // Linear phase: the convolutions, the dry delay and the hand-over of responses from the
    // builder (processing/LinearPhaseRuntime).
    std::atomic<int> firLength{8192};
    LinearPhaseRuntime linearPhase;

    OutputStage output;

    // Bands whose parameters changed since the audio thread last read them into the engine, one
    // bit per band: set by the parameter tree's callbacks on whatever thread changed a value
    // (after the raw value is stored), taken by the audio thread, so a block reads only the bands
    // that moved.
    static constexpr std::uint32_t kAllBands = (1u << ids::kNumBands) - 1u;
    std::atomic<std::uint32_t> bandsChanged{kAllBands};
    struct BandWatch final : juce::AudioProcessorValueTreeState::Listener
    {
        std::atomic<std::uint32_t>* changed = nullptr;
        std::uint32_t bit = 0;
        void parameterChanged(const juce::String&, float) override
        {
            changed->fetch_or(bit, std::memory_order_release);
        }
    };
    std::array<BandWatch, ids::kNumBands> bandWatches;

    std::unique_ptr<FirBuilder> builder; // created last, destroyed first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqProcessor)
};
