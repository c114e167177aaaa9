#include "LinearPhaseRuntime.h"

#include <algorithm>
#include <cmath>

struct LinearPhaseRuntime::Set
{
    Set(const conv::Layout& leftRight, const conv::Layout& midSide)
        : lr(leftRight)
        , ms(midSide)
    {
    }
    conv::Kernel lr, ms;
    bool single = true; // mid/side is the identity: left/right alone, N/2 later
};

namespace
{
// Partitions: a 64-tap direct head, tiers of 64 and 256, then large partitions (2048, and a
// quarter of N from N 16384 on) starting at twice their size, so their work spreads over a
// partition's time instead of landing on one small host block.
conv::Layout layoutFor(int length, int n)
{
    std::vector<int> sizes{64, 256, 2048};
    std::vector<int> starts{64, 256, 4096};
    if (n / 4 > 2048)
    {
        sizes.push_back(n / 4);
        starts.push_back(n / 2);
    }
    return conv::Layout::tiered(length, sizes, starts);
}

int powerOfTwoAbove(int v)
{
    int p = 1;
    while (p <= v)
        p <<= 1;
    return p;
}
} // namespace

LinearPhaseRuntime::LinearPhaseRuntime() = default;
LinearPhaseRuntime::~LinearPhaseRuntime() = default;

void LinearPhaseRuntime::prepare(int firLength, double sampleRate)
{
    const std::lock_guard<std::mutex> lock(publishLock);
    n = firLength;
    fadeLength = std::max(1, static_cast<int>(std::lround(0.05 * sampleRate)));
    lrLayout = layoutFor(n + n / 2, n);
    msLayout = layoutFor(n, n);
    lr.prepare(lrLayout, n);
    ms.prepare(msLayout, 0);
    // The response sets and the transforms that fill them are made by the first publish()es, on
    // the builder's thread: an instance that never runs in linear phase never holds them.
    lrFfts.clear();
    msFfts.clear();
    for (auto& s : shifted)
        std::vector<float>().swap(s);
    for (int i = 0; i < kSets; ++i)
    {
        sets[static_cast<size_t>(i)].reset();
        state[static_cast<size_t>(i)].store(freeSlot);
    }
    pending.store(-1);
    identity = std::make_unique<conv::Kernel>(lrLayout);
    identity->setDelay(n);
    newL.assign(kPiece, 0.0f);
    newR.assign(kPiece, 0.0f);
    const int ringSize = powerOfTwoAbove(2 * n);
    for (auto& d : dryRing)
        d.assign(static_cast<size_t>(ringSize), 0.0f);
    dryMask = ringSize - 1;
    activeSet = incomingSet = -1;
    startFresh();
}

bool LinearPhaseRuntime::publish(const float* left, const float* right, const float* mid, const float* side,
                                 int length, bool midSideIdentity, bool immediate)
{
    const std::lock_guard<std::mutex> lock(publishLock);
    if (length != n || n == 0)
        return false;

    // At most two sets are in the audio thread's hands and one waits: one is always free.
    int slot = -1;
    for (int i = 0; i < kSets && slot < 0; ++i)
    {
        int expected = freeSlot;
        if (state[static_cast<size_t>(i)].compare_exchange_strong(expected, building))
            slot = i;
    }
    if (slot < 0)
        return false;

    // Allocated here, off the audio thread, before the hand-over publishes the slot.
    if (lrFfts.empty())
    {
        lrFfts = conv::Kernel::makeFfts(lrLayout);
        msFfts = conv::Kernel::makeFfts(msLayout);
    }
    for (auto& s : shifted)
        s.resize(static_cast<size_t>(n + n / 2), 0.0f);
    auto& owned = sets[static_cast<size_t>(slot)];
    if (owned == nullptr)
        owned = std::make_unique<Set>(lrLayout, msLayout);
    auto& set = *owned;
    set.single = midSideIdentity;
    if (midSideIdentity)
    {
        const int half = n / 2;
        const float* src[2] = {left, right};
        for (int c = 0; c < 2; ++c)
        {
            std::fill(shifted[c].begin(), shifted[c].begin() + half, 0.0f);
            std::copy(src[c], src[c] + n, shifted[c].begin() + half);
        }
        const bool same = std::equal(left, left + n, right);
        set.lr.set(shifted[0].data(), same ? nullptr : shifted[1].data(), n + half, lrFfts);
    }
    else
    {
        set.lr.set(left, right, n, lrFfts);
        set.ms.set(mid, side, n, msFfts);
    }

    state[static_cast<size_t>(slot)].store(waiting);
    // A newer set replaces one still waiting; an immediate request that was not taken yet
    // stays immediate.
    int current = pending.load();
    int desired = 0;
    do
    {
        const bool keepImmediate = current >= 0 && (current & kImmediate) != 0;
        desired = slot | (immediate || keepImmediate ? kImmediate : 0);
    } while (!pending.compare_exchange_weak(current, desired));
    if (current >= 0)
        state[static_cast<size_t>(current & (kImmediate - 1))].store(freeSlot);
    return true;
}

void LinearPhaseRuntime::release(int set) noexcept
{
    if (set >= 0)
        state[static_cast<size_t>(set)].store(freeSlot);
}

void LinearPhaseRuntime::startFresh() noexcept
{
    // Drop a set built for older settings; keep an immediate one.
    int current = pending.load();
    while (current >= 0 && (current & kImmediate) == 0)
        if (pending.compare_exchange_weak(current, -1))
        {
            release(current);
            break;
        }

    // The convolutions let go of the sets' kernels before the sets go back to the builder.
    lr.reset();
    ms.reset();
    lr.dropIncoming();
    lr.setActive(identity.get());
    ms.dropIncoming();
    ms.setActive(nullptr);
    release(activeSet);
    release(incomingSet);
    activeSet = incomingSet = -1;
    transition = Transition::none;
    fadePos = -1;
    activeSingle = true;
    for (auto& d : dryRing)
        std::fill(d.begin(), d.end(), 0.0f);
    dryWrite = 0;
}

void LinearPhaseRuntime::finishHandOver() noexcept
{
    if (incomingSet < 0)
        return;
    const Set& next = *sets[static_cast<size_t>(incomingSet)];
    lr.promote();
    if (transition == Transition::stage && !next.single)
        ms.promote();
    if (next.single)
        ms.setActive(nullptr);
    release(activeSet);
    activeSet = incomingSet;
    incomingSet = -1;
    activeSingle = next.single;
    transition = Transition::none;
    fadePos = -1;
}

void LinearPhaseRuntime::reset() noexcept
{
    // Silence is consistent history for any responses: a hand-over in progress completes now.
    finishHandOver();
    lr.reset();
    ms.reset();
    for (auto& d : dryRing)
        std::fill(d.begin(), d.end(), 0.0f);
    dryWrite = 0;
}

void LinearPhaseRuntime::takePending() noexcept
{
    const int peek = pending.load();
    if (peek < 0)
        return;
    const bool immediate = (peek & kImmediate) != 0;
    // One hand-over at a time; an immediate set cuts in.
    if (incomingSet >= 0 && !immediate)
        return;
    const int got = pending.exchange(-1);
    if (got < 0)
        return;
    const int index = got & (kImmediate - 1);
    state[static_cast<size_t>(index)].store(inUse);
    const Set& next = *sets[static_cast<size_t>(index)];
    ++taken;

    if ((got & kImmediate) != 0)
    {
        lr.dropIncoming();
        ms.dropIncoming();
        lr.reset();
        ms.reset();
        lr.setActive(&next.lr);
        ms.setActive(next.single ? nullptr : &next.ms);
        // Only now are the old sets' kernels out of use.
        release(activeSet);
        release(incomingSet);
        incomingSet = -1;
        activeSet = index;
        transition = Transition::none;
        fadePos = -1;
        activeSingle = next.single;
        for (auto& d : dryRing)
            std::fill(d.begin(), d.end(), 0.0f);
        dryWrite = 0;
        return;
    }

    incomingSet = index;
    elapsed = 0;
    msValidFrom = -1;
    fadePos = -1;
    lr.beginIncoming(&next.lr);
    if (activeSingle == next.single)
    {
        transition = Transition::stage;
        if (!next.single)
            ms.beginIncoming(&next.ms);
    }
    else if (next.single)
    {
        transition = Transition::toSingle;
    }
    else
    {
        // The mid/side stage starts from nothing on the new left/right output.
        transition = Transition::toDual;
        ms.reset();
        ms.setActive(&next.ms);
    }
}

void LinearPhaseRuntime::fadeInto(float* l, float* r, const float* nl, const float* nr, int c) noexcept
{
    const float step = 1.0f / static_cast<float>(fadeLength);
    for (int i = 0; i < c; ++i)
    {
        const int k = std::min(fadePos + i + 1, fadeLength);
        const float g = static_cast<float>(k) * step;
        l[i] += g * (nl[i] - l[i]);
        r[i] += g * (nr[i] - r[i]);
    }
}

namespace
{
void encode(float* l, float* r, int c) noexcept
{
    for (int i = 0; i < c; ++i)
    {
        const float a = l[i], b = r[i];
        l[i] = (a + b) * 0.5f;
        r[i] = (a - b) * 0.5f;
    }
}

void decode(float* l, float* r, int c) noexcept
{
    for (int i = 0; i < c; ++i)
    {
        const float m = l[i], s = r[i];
        l[i] = m + s;
        r[i] = m - s;
    }
}
} // namespace

void LinearPhaseRuntime::processPiece(float* l, float* r, int c) noexcept
{
    float* wet[2] = {l, r};
    float* alt[2] = {newL.data(), newR.data()};

    if (transition != Transition::none && fadePos < 0)
    {
        bool ready = lr.incomingReady();
        if (transition == Transition::stage && !activeSingle)
            ready = ready && ms.incomingReady();
        if (transition == Transition::toDual)
        {
            if (ready && msValidFrom < 0)
                msValidFrom = elapsed;
            ready = ready && elapsed >= msValidFrom + n;
        }
        if (ready)
            fadePos = 0;
    }
    const bool fading = fadePos >= 0;

    switch (transition)
    {
        case Transition::none:
            lr.process(wet, wet, nullptr, c);
            if (!activeSingle)
            {
                encode(l, r, c);
                ms.process(wet, wet, nullptr, c);
                decode(l, r, c);
            }
            break;
        case Transition::stage:
            lr.process(wet, wet, alt, c);
            if (fading)
                fadeInto(l, r, alt[0], alt[1], c);
            if (!activeSingle)
            {
                encode(l, r, c);
                ms.process(wet, wet, alt, c);
                if (fading)
                    fadeInto(l, r, alt[0], alt[1], c);
                decode(l, r, c);
            }
            break;
        case Transition::toDual:
            lr.process(wet, wet, alt, c);
            encode(alt[0], alt[1], c);
            ms.process(alt, alt, nullptr, c);
            decode(alt[0], alt[1], c);
            if (fading)
                fadeInto(l, r, alt[0], alt[1], c);
            break;
        case Transition::toSingle:
            lr.process(wet, wet, alt, c);
            encode(l, r, c);
            ms.process(wet, wet, nullptr, c);
            decode(l, r, c);
            if (fading)
                fadeInto(l, r, alt[0], alt[1], c);
            break;
    }

    if (transition != Transition::none)
    {
        elapsed += c;
        if (fading)
        {
            fadePos += c;
            if (fadePos >= fadeLength)
                finishHandOver();
        }
    }
}

void LinearPhaseRuntime::delayDry(float* l, float* r, int numSamples) noexcept
{
    // The ring holds more than 2 N samples: runs of up to N samples go in and out whole.
    float* x[2] = {l, r};
    const int size = dryMask + 1;
    for (int done = 0; done < numSamples;)
    {
        const int readAt = (dryWrite - n) & dryMask;
        const int c = std::min({numSamples - done, n, size - dryWrite, size - readAt});
        for (int ch = 0; ch < 2; ++ch)
        {
            float* ring = dryRing[ch].data();
            float* s = x[ch] + done;
            // The two ranges never overlap: they lie N apart in a ring longer than 2 N.
            for (int i = 0; i < c; ++i)
            {
                const float v = s[i];
                s[i] = ring[readAt + i];
                ring[dryWrite + i] = v;
            }
        }
        dryWrite = (dryWrite + c) & dryMask;
        done += c;
    }
}

void LinearPhaseRuntime::process(float* wetL, float* wetR, float* dryL, float* dryR, int numSamples) noexcept
{
    if (n == 0 || numSamples <= 0)
        return;
    // An immediate set clears the dry delay too: take it before this block goes in.
    takePending();
    delayDry(dryL, dryR, numSamples);
    for (int done = 0; done < numSamples;)
    {
        // Hand-overs start and end between pieces.
        if (done > 0)
            takePending();
        const int c = std::min(kPiece, numSamples - done);
        processPiece(wetL + done, wetR + done, c);
        done += c;
    }
}
