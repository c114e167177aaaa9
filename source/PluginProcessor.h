#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

#include "Parameters.h"
#include "dsp/BandEngine.h"
#include "dsp/BandParams.h"
#include "presets/PresetBank.h"

class EqProcessor : public juce::AudioProcessor
{
public:
    static constexpr int kAnalyzerSize = 16384; // a power of two: wrapping is a mask

    EqProcessor();
    ~EqProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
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
    std::array<std::atomic<float>, kAnalyzerSize> analyzerPre{};
    std::array<std::atomic<float>, kAnalyzerSize> analyzerPost{};
    std::atomic<int> analyzerWrite{0};

    std::atomic<double> sampleRate{48000.0};

    // bandRaw[b][k] is the raw value of ids::band (b, ids::names[k]).
    std::atomic<float>* bandRaw[ids::kNumBands][ids::kNumBandParams] = {};

    eq::Engine engine;

private:
    void writeHostOutput(juce::AudioBuffer<float>& buffer, int numSamples);

    // Raw values of the globals the audio thread reads once per block.
    std::atomic<float>* phaseRaw = nullptr;
    std::atomic<float>* scaleRaw = nullptr;

    juce::AudioBuffer<float> dryBuf, wetBuf;
    bool linearActive = false; // the phase mode of the previous block

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqProcessor)
};
