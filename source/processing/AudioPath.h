#pragma once

#include "Controls.h"
#include "LinearPhaseRuntime.h"
#include "OutputStage.h"
#include "dsp/BandEngine.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace linear_phase
{
class BuilderThread;
}

// Everything that runs on the audio thread, in the order a block takes: the input copied into a
// dry and a wet pair (a mono input feeds both), the input meter, the bands (the zero-latency
// engine, or in linear-phase mode the dry delay and the convolutions), band audition, character,
// the analyzer taps, mix, gain match, compare and output gain, the host bypass fade, the output
// meter, and the result written back to the host's channels.
//
// No allocation, lock or wait in process() and reset(): a block longer than prepare() announced
// is processed in announced-size pieces. Parameters come from Controls (lock-free); what the
// editor reads goes out through Published (single atomic words and the analyzer rings).
class AudioPath
{
public:
    struct Published
    {
        std::atomic<float>* inLevelDb = nullptr;
        std::atomic<float>* outLevelDb = nullptr;
        std::atomic<float>* gainMatchDb = nullptr;
        std::atomic<float>* dynGainDb = nullptr; // one per band
        std::atomic<float>* analyzerPre = nullptr;
        std::atomic<float>* analyzerPost = nullptr;
        int analyzerMask = 0; // ring size - 1, a power of two less one
        std::atomic<int>* analyzerWrite = nullptr;
        const std::atomic<int>* listenBand = nullptr;
    };

    AudioPath(const Controls& controls, const Published& published);

    // Set once, before any block: where a mode switch asks for responses and where a render that
    // is not in real time builds them.
    void setBuilder(linear_phase::BuilderThread* b) noexcept { builder = b; }

    // Allocates the buffers for blocks of up to maxBlock samples and the linear-phase runtime
    // for N taps, and starts from silence. Not on the audio thread; never during process().
    void prepare(double sampleRate, int maxBlock, int firLength);

    // Forgets every sample heard: band states, convolution history, the dry delay, the output
    // stage's smoothing. Allocation-free.
    void reset() noexcept;

    // One host block in place. numChannels pointers of n samples; the first numIn are input,
    // the first numOut are written (mono output takes the average of the pair), the rest cleared.
    // inputCleared: the host says the input is silence. offline: the host is not running in real
    // time (a change in linear phase is then built here, at the block where it happens).
    void process(float* const* channels, int numChannels, int numIn, int numOut, int n, bool inputCleared,
                 bool bypassed, bool offline) noexcept;

    // A band's parameters changed: the next block reads them. Any thread.
    void markBandChanged(int band) noexcept { bandsChanged.fetch_or(1u << band, std::memory_order_release); }

    // Whether the last block ran in linear-phase mode.
    bool isLinearRunning() const noexcept { return linearRunning.load(std::memory_order_acquire); }

    eq::Engine engine;
    LinearPhaseRuntime linearPhase;

private:
    static constexpr std::uint32_t kAllBands = (1u << Controls::kNumBands) - 1u;
    static constexpr int kMaxChannels = 32;

    void processPiece(float* const* channels, int numChannels, int numIn, int numOut, int n,
                      bool inputCleared, bool bypassed, bool offline) noexcept;
    void switchMode(bool linear, bool offline) noexcept;
    void restartEngine() noexcept;
    OutputStage::Settings outputSettings() const noexcept;
    float replaceNonFiniteInput(int n) noexcept;
    void recoverFromOverflow(int n) noexcept;
    void tapAnalyzer(const float* const dry[2], const float* const wet[2], int n, bool wetIsDry) noexcept;
    void applyBypass(bool bypassed, int n) noexcept;
    void writeHostOutput(float* const* channels, int numChannels, int numOut, int n) noexcept;
    static void storeIfChanged(std::atomic<float>& meter, float value) noexcept;
    static float toMeterDb(float peak) noexcept;

    const Controls& controls;
    const Published published;
    linear_phase::BuilderThread* builder = nullptr;

    double sampleRate = 48000.0;
    int capacity = 0;
    std::vector<float> dryBuf[2], wetBuf[2];
    OutputStage output;

    bool linearActive = false;                  // the phase mode of the previous block
    std::atomic<bool> linearRunning{false};     // the same, for other threads
    bool feedingPre = true, feedingPost = true; // the analyzer rings the previous block fed

    // Host bypass fades between the processed and the (latency-aligned) dry signal.
    float bypassMix = 0.0f; // 0 processed .. 1 bypassed
    float bypassStep = 1.0f;

    // Bands whose parameters changed since the audio thread last read them into the engine, one
    // bit per band, so a block reads only the bands that moved. Anything that clears the engine
    // sets every bit.
    std::atomic<std::uint32_t> bandsChanged{kAllBands};
};
