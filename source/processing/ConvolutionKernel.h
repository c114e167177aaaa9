#pragma once

#include "RealFft.h"

#include <cstdint>
#include <memory>
#include <vector>

// The responses of a partitioned convolution (see PartitionedConvolution.h) as the convolver
// reads them: the layout of head and tiers, and a Kernel holding the time-domain head taps and
// the spectra of every partition. Kernels are made and filled off the audio thread.
namespace conv
{
// `count` partitions of `size` taps, the first starting at tap `offset`.
struct Tier
{
    int size = 0;
    int offset = 0;
    int count = 0;
    int end() const noexcept { return offset + size * count; }
};

struct Layout
{
    int head = 0;            // taps [0, head) convolved directly
    std::vector<Tier> tiers; // contiguous from `head`, sizes powers of two, each offset >= size

    // The taps covered.
    int length() const noexcept { return tiers.empty() ? head : tiers.back().end(); }
    // The internal block: the smallest partition (the head when there are no tiers).
    int granularity() const noexcept;
    bool valid() const noexcept;

    // A head of sizes[0] taps, then a tier of each size in turn, each reaching to where the next
    // starts, the last one to `length` or beyond. A tier starts at its own size unless `starts`
    // says otherwise (a tier starting at twice its size or more has its work spread out, see
    // Convolver). One size gives uniform partitions after a head of the same size.
    static Layout tiered(int length, const std::vector<int>& sizes, const std::vector<int>& starts = {});
};

class Convolver;

// Two responses (left and right channel) prepared for one layout: time-domain head taps and
// the spectra of every partition. Made off the audio thread; read by a Convolver.
class Kernel
{
public:
    // Allocates for the layout; the kernel starts as silence.
    explicit Kernel(const Layout& layout);

    // Transforms the responses (each `length` taps, at most the layout's length; missing taps are
    // zero). `right` may be null or equal to `left`: both channels then share one set of spectra.
    // Uses (and needs) the caller's FFTs, one per tier, sized twice the tier's partition.
    void set(const float* left, const float* right, int length, std::vector<std::unique_ptr<RealFft>>& ffts);
    // A pure delay of `samples` on both channels: no tier and no head is computed.
    void setDelay(int samples) noexcept;

    bool isDelay() const noexcept { return delay >= 0; }
    int delaySamples() const noexcept { return delay; }
    bool usesTier(size_t tier) const noexcept { return tierUsed[tier] != 0; }
    bool sharedChannels() const noexcept { return shared; }

    // The FFTs Kernel::set needs for a layout.
    static std::vector<std::unique_ptr<RealFft>> makeFfts(const Layout& layout);

private:
    friend class Convolver;

    struct Channel
    {
        std::vector<float> head;
        std::vector<std::vector<float>> re, im; // per tier: count * bins
        std::vector<std::vector<char>> nonZero; // per tier: count
    };

    Layout layout;
    Channel channels[2];
    std::vector<char> tierUsed;
    bool headUsed = false;
    bool shared = false;
    int delay = -1;
};

} // namespace conv
