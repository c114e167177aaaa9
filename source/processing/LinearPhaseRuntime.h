#pragma once

#include "PartitionedConvolution.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The audio side of linear-phase mode: the left/right and mid/side convolutions, the dry
// delay and the hand-over of new responses from the thread that builds them.
//
// Responses come as four arrays of N taps (left, right, mid, side), each centred at N/2, so the
// wet path (left/right, then mid/side) is delayed by exactly N samples, as is the dry copy.
// When mid and side are both the identity (no band on Mid or Side) the mid/side stage is
// skipped: the left/right responses are then convolved N/2 samples later instead, which
// keeps the same total delay and lets the left/right stage run on large partitions.
//
// Hand-over: publish() (any one thread but the audio thread at a time) transforms a set into
// one of four preallocated slots and offers it through an atomic index; the audio thread takes
// it with an exchange, never waiting. A new set runs alongside the old one until its output is
// exact, then the output cross-fades from old to new over 50 ms. A set published as
// `immediate` is taken at once by the next block, with all history cleared and no fade.
class LinearPhaseRuntime
{
public:
    LinearPhaseRuntime();
    ~LinearPhaseRuntime();

    // Allocates everything for N taps at this rate and starts fresh (see startFresh). Not for
    // the audio thread; must not overlap process() or publish().
    void prepare(int firLength, double sampleRate);
    int firLength() const noexcept { return n; }

    // Off the audio thread. `midSideIdentity` says that mid and side are unit impulses at N/2
    // (the stage may be skipped). Returns false only when the sizes do not match prepare().
    bool publish(const float* left, const float* right, const float* mid, const float* side, int length,
                 bool midSideIdentity, bool immediate);

    // Audio thread, all allocation-free.
    // Clears every piece of audio history (both convolutions, the dry delay, a hand-over in
    // progress, which completes at once). Responses in use stay in use.
    void reset() noexcept;
    // Entering linear-phase mode: history cleared and the wet path a pure N-sample delay until
    // the first set published after this (or an immediate one already waiting) takes over. A
    // non-immediate set that was waiting is dropped: it was built for older settings.
    void startFresh() noexcept;
    // Delays the dry pair by N and convolves the wet pair in place.
    void process(float* wetL, float* wetR, float* dryL, float* dryR, int numSamples) noexcept;

    // For tests and benchmarks.
    bool handOverInProgress() const noexcept { return incomingSet >= 0; }
    bool midSideStageRunning() const noexcept { return !activeSingle || transition == Transition::toSingle; }
    int setsTaken() const noexcept { return taken; }

private:
    struct Set;
    enum class Transition
    {
        none,
        stage,
        toDual,
        toSingle
    };

    void takePending() noexcept;
    void release(int set) noexcept;
    void finishHandOver() noexcept;
    void processPiece(float* l, float* r, int c) noexcept;
    void fadeInto(float* l, float* r, const float* nl, const float* nr, int c) noexcept;
    void delayDry(float* l, float* r, int numSamples) noexcept;

    static constexpr int kSets = 4;
    static constexpr int kPiece = 1024;
    enum : int
    {
        freeSlot,
        building,
        waiting,
        inUse
    };

    int n = 0;
    int fadeLength = 1;
    conv::Layout lrLayout, msLayout;
    std::array<std::unique_ptr<Set>, kSets> sets;
    std::array<std::atomic<int>, kSets> state{};
    std::atomic<int> pending{-1}; // set index, plus kImmediate
    static constexpr int kImmediate = 1 << 8;

    // Off the audio thread only.
    std::mutex publishLock;
    std::vector<std::unique_ptr<RealFft>> lrFfts, msFfts;
    std::vector<float> shifted[2];

    // Audio thread.
    conv::Convolver lr, ms;
    std::unique_ptr<conv::Kernel> identity; // an N-sample delay on the left/right stage
    int activeSet = -1;
    int incomingSet = -1;
    bool activeSingle = true;
    Transition transition = Transition::none;
    int64_t elapsed = 0;      // samples since the hand-over began
    int64_t msValidFrom = -1; // toDual: when the mid/side stage's input became exact
    int fadePos = -1;         // -1: not fading yet
    int taken = 0;
    std::vector<float> newL, newR;
    std::vector<float> dryRing[2];
    int dryMask = 0;
    int dryWrite = 0;
};
