#pragma once

#include "ConvolutionKernel.h"
#include "RealFft.h"

#include <cstdint>
#include <memory>
#include <vector>

// Zero-latency partitioned convolution of two channels with two responses, in plain C++.
//
// The response is cut into a head convolved directly in the time domain and tiers of equal
// partitions convolved in the frequency domain (overlap-save over a frequency-domain delay
// line, one per tier). A tier of partition size L whose first tap is at least L in is fed a
// new input block every L samples and its output is due no earlier than the sample that
// follows, so the whole convolution adds no latency, whatever the host's block sizes. Work is
// done on a fixed internal granularity (the smallest partition): host blocks of any size, from
// one sample up, split into pieces at those boundaries. A tier whose first tap lies at twice
// its partition size or more is not due until a whole partition after its block boundary: its
// transforms and products are then spread over the following internal blocks instead of
// landing on one host block.
namespace conv
{
class Convolver
{
public:
    // Allocates every buffer for the layout; `maxDelay` is the longest pure delay a kernel may
    // ask for. Not for the audio thread.
    void prepare(const Layout& layout, int maxDelay);
    const Layout& layout() const noexcept { return lay; }

    // Forgets all input history and pending output; kernels stay. Allocation-free.
    void reset() noexcept;

    // The kernel in use, taken at once: meant right after reset() (or before any input), when
    // no history needs it to be warmed up. Null means silence.
    void setActive(const Kernel* kernel) noexcept;
    const Kernel* active() const noexcept { return activeKernel; }

    // A second kernel run alongside the active one on the same input, written to the second
    // output of process(). Its output is exact once incomingReady() says so (its pending
    // output and any tier it newly needs have then seen enough input).
    void beginIncoming(const Kernel* kernel) noexcept;
    const Kernel* incoming() const noexcept { return incomingKernel; }
    bool incomingReady() const noexcept;
    // The incoming kernel becomes the active one, keeping its pending output.
    void promote() noexcept;
    void dropIncoming() noexcept;

    // Convolves n samples (any n >= 0). in[c] may equal outActive[c]; outIncoming may be null
    // when there is no incoming kernel.
    void process(const float* const* in, float* const* outActive, float* const* outIncoming, int n) noexcept;

    // Samples processed since the last reset.
    int64_t position() const noexcept { return pos; }

private:
    struct TierState
    {
        std::unique_ptr<RealFft> fft;          // 2 * size points
        std::vector<float> fdlRe[2], fdlIm[2]; // count * bins per channel
        std::vector<float> accRe, accIm;       // bins: the sum of products
        int fdlPos = 0;
        bool live = false;
        int64_t validFrom = 0; // its delay line holds full history from this sample on
        // Spread work: the block boundary being worked on, its delay-line slot, the next step
        // (0, 1: transform channel 0, 1; 2..5: output of slot (step - 2) / 2, channel
        // (step - 2) % 2; 6: done) and the slots' kernel generations when it began.
        bool spread = false;
        int64_t jobBoundary = 0;
        int jobFdlPos = 0;
        int jobStep = kJobDone;
        uint32_t jobEpoch[2] = {0, 0};
    };
    struct Slot
    {
        const Kernel* kernel = nullptr;
        uint32_t epoch = 0;        // changes whenever the kernel does
        std::vector<float> acc[2]; // pending output, a ring of accSize
    };
    static constexpr int kJobDone = 6;

    void updateLiveTiers() noexcept;
    void setSlotKernel(Slot& slot, const Kernel* kernel) noexcept;
    void startTier(size_t t) noexcept;
    void runStep(size_t t) noexcept;
    void addTierOutput(TierState& ts, const Tier& tier, const Kernel& k, Slot& slot, int ch, int fdlPos,
                       int64_t boundary) noexcept;
    void produce(Slot& slot, float* const* out, int offset, int c) noexcept;
    const float* history(int ch, int64_t from) const noexcept;

    Layout lay;
    int gran = 1;
    std::vector<TierState> tiers;
    std::vector<float> ring[2]; // input history, mirrored: ringSize samples stored twice
    int ringSize = 1;
    int accSize = 1;
    int64_t pos = 0;
    Slot slots[2]; // [activeSlot] and the other
    int activeSlot = 0;
    const Kernel* activeKernel = nullptr;
    const Kernel* incomingKernel = nullptr;
    int64_t incomingReadyAt = 0;
};
} // namespace conv
