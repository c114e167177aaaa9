#include "PartitionedConvolution.h"

#include <algorithm>
#include <cstring>

namespace conv
{
namespace
{
int nextPowerOfTwo(int v) noexcept
{
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// The two inner loops that carry most of the work, compiled twice: for AVX2 and for the
// baseline, chosen once at load time by the CPU.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TIRU2_NO_VECTOR_CLONES)
#define TIRU2_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TIRU2_VECTOR_CLONES
#endif

// y += x * h over split complex arrays.
TIRU2_VECTOR_CLONES void multiplyAdd(float* __restrict yr, float* __restrict yi, const float* __restrict xr,
                                     const float* __restrict xi, const float* __restrict hr,
                                     const float* __restrict hi, int bins) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        yr[k] += xr[k] * hr[k] - xi[k] * hi[k];
        yi[k] += xr[k] * hi[k] + xi[k] * hr[k];
    }
}
// y[i] += sum_j h[j] x[i - j] for i in [0, c), j in [0, taps).
TIRU2_VECTOR_CLONES void directHead(float* __restrict y, const float* __restrict h, const float* x, int taps,
                                    int c) noexcept
{
    for (int j = 0; j < taps; ++j)
    {
        const float hj = h[j];
        const float* xs = x - j;
        for (int i = 0; i < c; ++i)
            y[i] += hj * xs[i];
    }
}
} // namespace

//==============================================================================
void Convolver::prepare(const Layout& layout, int maxDelay)
{
    lay = layout;
    gran = lay.granularity();
    tiers.clear();
    int longest = lay.head;
    int farthest = 0;
    for (const auto& t : lay.tiers)
    {
        TierState ts;
        ts.fft = std::make_unique<RealFft>(2 * t.size);
        const size_t n = static_cast<size_t>(t.count) * static_cast<size_t>(t.size + 1);
        for (int c = 0; c < 2; ++c)
        {
            ts.fdlRe[c].assign(n, 0.0f);
            ts.fdlIm[c].assign(n, 0.0f);
        }
        ts.accRe.assign(static_cast<size_t>(t.size + 1), 0.0f);
        ts.accIm.assign(static_cast<size_t>(t.size + 1), 0.0f);
        // Spread only where it pays: tiers of large partitions with a partition to spare.
        ts.spread = t.offset >= 2 * t.size && t.size >= 8 * gran;
        // A spread tier reads its input window up to a partition after its boundary.
        longest = std::max(longest, ts.spread ? t.offset + t.size : 2 * t.size);
        tiers.push_back(std::move(ts));
        farthest = std::max(farthest, t.offset);
    }
    ringSize = nextPowerOfTwo(std::max({longest, maxDelay + 1, lay.head}) + gran);
    accSize = nextPowerOfTwo(farthest + gran + 1);
    for (auto& r : ring)
        r.assign(static_cast<size_t>(2 * ringSize), 0.0f);
    for (auto& s : slots)
        for (auto& a : s.acc)
            a.assign(static_cast<size_t>(accSize), 0.0f);
    activeKernel = incomingKernel = nullptr;
    slots[0].kernel = slots[1].kernel = nullptr;
    activeSlot = 0;
    reset();
}

void Convolver::reset() noexcept
{
    pos = 0;
    for (auto& r : ring)
        std::fill(r.begin(), r.end(), 0.0f);
    for (auto& ts : tiers)
    {
        for (int c = 0; c < 2; ++c)
        {
            std::fill(ts.fdlRe[c].begin(), ts.fdlRe[c].end(), 0.0f);
            std::fill(ts.fdlIm[c].begin(), ts.fdlIm[c].end(), 0.0f);
        }
        ts.fdlPos = 0;
        ts.validFrom = 0;
        ts.jobStep = kJobDone;
    }
    for (auto& s : slots)
        for (auto& a : s.acc)
            std::fill(a.begin(), a.end(), 0.0f);
    // Silence before the reset is consistent history for every kernel.
    incomingReadyAt = 0;
}

void Convolver::updateLiveTiers() noexcept
{
    for (size_t t = 0; t < tiers.size(); ++t)
    {
        // A pure delay in use keeps every tier fed, so the first real kernel after it is
        // exact as soon as its pending output is.
        const bool wanted =
            (activeKernel != nullptr && (activeKernel->isDelay() || activeKernel->usesTier(t))) ||
            (incomingKernel != nullptr && incomingKernel->usesTier(t));
        auto& ts = tiers[t];
        if (wanted && !ts.live)
        {
            // Starting again: the delay line's old contents are stale; it holds full history
            // again once every partition has seen new input.
            for (int c = 0; c < 2; ++c)
            {
                std::fill(ts.fdlRe[c].begin(), ts.fdlRe[c].end(), 0.0f);
                std::fill(ts.fdlIm[c].begin(), ts.fdlIm[c].end(), 0.0f);
            }
            const auto& tier = lay.tiers[t];
            ts.validFrom = pos == 0 ? 0 : pos + tier.end() + tier.size;
            ts.jobStep = kJobDone;
        }
        ts.live = wanted;
    }
}

void Convolver::setSlotKernel(Slot& slot, const Kernel* kernel) noexcept
{
    slot.kernel = kernel;
    ++slot.epoch; // work begun for an earlier kernel leaves this slot alone
}

void Convolver::setActive(const Kernel* kernel) noexcept
{
    activeKernel = kernel;
    setSlotKernel(slots[activeSlot], kernel);
    for (auto& a : slots[activeSlot].acc)
        std::fill(a.begin(), a.end(), 0.0f);
    updateLiveTiers();
}

void Convolver::beginIncoming(const Kernel* kernel) noexcept
{
    auto& slot = slots[1 - activeSlot];
    setSlotKernel(slot, kernel);
    for (auto& a : slot.acc)
        std::fill(a.begin(), a.end(), 0.0f);
    incomingKernel = kernel;
    updateLiveTiers();

    // A tier's output for sample s comes from its one block boundary in (s - offset, s - offset +
    // size]. From the first boundary still ahead, b, on every boundary runs for this kernel too,
    // so its output is complete from s = b - size + offset on, provided the tier's delay line
    // holds full history by then.
    int64_t ready = pos;
    if (kernel != nullptr && pos > 0)
        for (size_t t = 0; t < tiers.size(); ++t)
            if (kernel->usesTier(t))
            {
                const auto& tier = lay.tiers[t];
                const int64_t nextBoundary = (pos + tier.size - 1) / tier.size * tier.size;
                ready = std::max({ready, nextBoundary - tier.size + tier.offset, tiers[t].validFrom});
            }
    incomingReadyAt = ready;
}

bool Convolver::incomingReady() const noexcept
{
    return pos >= incomingReadyAt;
}

void Convolver::promote() noexcept
{
    setSlotKernel(slots[activeSlot], nullptr);
    activeSlot = 1 - activeSlot;
    activeKernel = incomingKernel;
    incomingKernel = nullptr;
    updateLiveTiers();
}

void Convolver::dropIncoming() noexcept
{
    setSlotKernel(slots[1 - activeSlot], nullptr);
    incomingKernel = nullptr;
    updateLiveTiers();
}

const float* Convolver::history(int ch, int64_t from) const noexcept
{
    const auto start = static_cast<size_t>(from & static_cast<int64_t>(ringSize - 1));
    return ring[ch].data() + start;
}

void Convolver::addTierOutput(TierState& ts, const Tier& tier, const Kernel& k, Slot& slot, int ch,
                              int fdlPos, int64_t boundary) noexcept
{
    const int bins = tier.size + 1;
    const size_t t = static_cast<size_t>(&ts - tiers.data());
    const auto& kc = k.channels[k.shared ? 0 : ch];
    const auto& nonZero = kc.nonZero[t];
    std::fill(ts.accRe.begin(), ts.accRe.end(), 0.0f);
    std::fill(ts.accIm.begin(), ts.accIm.end(), 0.0f);

    // Partition p meets the input block p blocks older than the newest (at ts.fdlPos).
    for (int p = 0; p < tier.count; ++p)
    {
        if (nonZero[static_cast<size_t>(p)] == 0)
            continue;
        int slotIndex = fdlPos - p;
        if (slotIndex < 0)
            slotIndex += tier.count;
        const size_t x = static_cast<size_t>(slotIndex * bins);
        const size_t h = static_cast<size_t>(p * bins);
        multiplyAdd(ts.accRe.data(), ts.accIm.data(), ts.fdlRe[ch].data() + x, ts.fdlIm[ch].data() + x,
                    kc.re[t].data() + h, kc.im[t].data() + h, bins);
    }

    auto& fft = *ts.fft;
    std::copy(ts.accRe.begin(), ts.accRe.end(), fft.re());
    std::copy(ts.accIm.begin(), ts.accIm.end(), fft.im());
    fft.inverse();

    // The second half of the circular result is the linear convolution of the newest block;
    // partitions start `offset` taps in, so it is due from boundary + offset - size on.
    const float* y = fft.time() + tier.size;
    float* acc = slot.acc[ch].data();
    const int w = static_cast<int>((boundary + tier.offset - tier.size) & (accSize - 1));
    const int first = std::min(tier.size, accSize - w);
    for (int r = 0; r < first; ++r)
        acc[w + r] += y[r];
    for (int r = first; r < tier.size; ++r)
        acc[r - first] += y[r];
}

void Convolver::startTier(size_t t) noexcept
{
    auto& ts = tiers[t];
    const auto& tier = lay.tiers[t];
    ts.fdlPos = ts.fdlPos + 1 == tier.count ? 0 : ts.fdlPos + 1;
    ts.jobBoundary = pos;
    ts.jobFdlPos = ts.fdlPos;
    ts.jobStep = 0;
    for (int s = 0; s < 2; ++s)
        ts.jobEpoch[s] = slots[s].epoch;
    if (!ts.spread)
        while (ts.jobStep < kJobDone)
            runStep(t);
}

void Convolver::runStep(size_t t) noexcept
{
    auto& ts = tiers[t];
    const auto& tier = lay.tiers[t];
    const int step = ts.jobStep++;
    if (step < 2)
    {
        // The input block ending at the boundary, into the delay line.
        const int ch = step;
        const int bins = tier.size + 1;
        auto& fft = *ts.fft;
        const float* x = history(ch, ts.jobBoundary - 2 * tier.size);
        std::copy(x, x + 2 * tier.size, fft.time());
        fft.forward();
        const size_t at = static_cast<size_t>(ts.jobFdlPos * bins);
        std::copy(fft.re(), fft.re() + bins, ts.fdlRe[ch].data() + at);
        std::copy(fft.im(), fft.im() + bins, ts.fdlIm[ch].data() + at);
        return;
    }
    const int s = (step - 2) / 2, ch = (step - 2) % 2;
    auto& slot = slots[s];
    if (slot.epoch == ts.jobEpoch[s] && slot.kernel != nullptr && !slot.kernel->isDelay() &&
        slot.kernel->usesTier(t))
        addTierOutput(ts, tier, *slot.kernel, slot, ch, ts.jobFdlPos, ts.jobBoundary);
}

void Convolver::produce(Slot& slot, float* const* out, int offset, int c) noexcept
{
    const Kernel* k = slot.kernel;
    const int mask = accSize - 1;
    for (int ch = 0; ch < 2; ++ch)
    {
        float* y = out[ch] + offset;
        float* acc = slot.acc[ch].data();
        const int r = static_cast<int>(pos & mask);
        const int first = std::min(c, accSize - r);
        std::copy(acc + r, acc + r + first, y);
        std::fill(acc + r, acc + r + first, 0.0f);
        std::copy(acc, acc + (c - first), y + first);
        std::fill(acc, acc + (c - first), 0.0f);
        if (k == nullptr)
            continue;
        if (k->isDelay())
        {
            const float* x = history(ch, pos - k->delay);
            for (int i = 0; i < c; ++i)
                y[i] += x[i];
            continue;
        }
        if (!k->headUsed)
            continue;
        // Direct head: y[i] += sum_j h[j] x[pos + i - j].
        const float* h = k->channels[k->shared ? 0 : ch].head.data();
        const float* x = history(ch, pos - (lay.head - 1)) + (lay.head - 1);
        directHead(y, h, x, lay.head, c);
    }
}

void Convolver::process(const float* const* in, float* const* outActive, float* const* outIncoming,
                        int n) noexcept
{
    const int ringMask = ringSize - 1;
    int done = 0;
    while (done < n)
    {
        const int intoBlock = static_cast<int>(pos % gran);
        const int c = std::min(n - done, gran - intoBlock);

        if (intoBlock == 0)
            for (size_t t = 0; t < tiers.size(); ++t)
            {
                auto& ts = tiers[t];
                const auto& tier = lay.tiers[t];
                // Spread work goes one step per internal block, and is complete before the
                // first sample it is due for.
                if (ts.jobStep < kJobDone)
                {
                    const int64_t due = ts.jobBoundary + tier.offset - tier.size;
                    runStep(t);
                    while (ts.jobStep < kJobDone && pos + c > due)
                        runStep(t);
                }
                if (ts.live && pos % tier.size == 0)
                    startTier(t);
            }

        // Each sample goes into both halves of the mirrored ring.
        for (int ch = 0; ch < 2; ++ch)
        {
            float* r = ring[ch].data();
            const float* x = in[ch] + done;
            const int w = static_cast<int>(pos & ringMask);
            const int first = std::min(c, ringSize - w);
            std::copy(x, x + first, r + w);
            std::copy(x, x + first, r + w + ringSize);
            std::copy(x + first, x + c, r);
            std::copy(x + first, x + c, r + ringSize);
        }

        produce(slots[activeSlot], outActive, done, c);
        if (outIncoming != nullptr && incomingKernel != nullptr)
            produce(slots[1 - activeSlot], outIncoming, done, c);
        pos += c;
        done += c;
    }
}
} // namespace conv
