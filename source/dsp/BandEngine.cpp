#include "BandEngine.h"

#include "CascadeKernels.h"

#include <algorithm>
#include <cmath>

#include "DynamicKernels.h"

namespace eq
{
using namespace engine_detail;

namespace
{
constexpr double kTwoPi = 6.283185307179586;

void zeroStates(BandState& band) noexcept
{
    for (auto& slot : band.sections)
        for (auto& s : slot)
            s.s1 = s.s2 = 0.0;
    for (auto& d : band.detector)
        d.s1 = d.s2 = 0.0;
}

// One glide step in the log domain (frequency, Q). Returns whether the value moved.
bool glideLog(double& current, double goal, double k) noexcept
{
    // A settled value stays put; this is what the logarithms below would conclude too.
    if (current == goal)
        return false;
    const double lc = std::log(current);
    const double lg = std::log(goal);
    if (std::abs(lc - lg) <= 1e-4)
    {
        current = goal;
        return lc != lg;
    }
    current = std::exp(lc + (lg - lc) * k);
    return true;
}

bool glideLinear(double& current, double goal, double k) noexcept
{
    if (std::abs(current - goal) <= 0.001)
    {
        const bool moved = current != goal;
        current = goal;
        return moved;
    }
    current += (goal - current) * k;
    return true;
}

// Runs a cascade over one channel of a slice; the signal passes through float between sections.
void runCascade(RunningSection* sections, int count, float* x, int n) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        auto& s = sections[k];
        for (int i = 0; i < n; ++i)
            x[i] = static_cast<float>(tick(s, static_cast<double>(x[i])));
    }
}

} // namespace

void Engine::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    smoothCoeff = 1.0 - std::exp(-static_cast<double>(kSliceLength) / (0.025 * sampleRate));
    for (auto& band : bands)
        band = BandState{};
    for (auto& c : detectorCache)
        c = DetectorCache{};
}

void Engine::processReference(float* left, float* right, int numSamples) noexcept
{
    for (int start = 0; start < numSamples; start += kSliceLength)
    {
        const int n = std::min(kSliceLength, numSamples - start);
        for (int pass = 0; pass < 2; ++pass)
            for (auto& band : bands)
            {
                const bool midSide = band.target.place >= 3;
                if (midSide == (pass == 1))
                    processBand(band, left + start, right + start, n, true);
            }
    }
}

// A band only ever reads its own state and the samples the bands before it wrote at the same
// positions. So instead of slice by slice over all bands, the block can be taken band by band
// over a chunk of slices (each band still stepping its glide and design once per slice) with
// identical results. That lets consecutive static Stereo bands run as one long cascade.
bool Engine::process(float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return false;

    // Nothing in use and nothing left to clear: no band would do anything.
    bool idle = true;
    for (const auto& band : bands)
        if ((band.target.used && band.target.on) || band.initialised || band.envelope != 0.0 ||
            band.dynDb != 0.0)
            idle = false;
    if (idle)
        return false;

    for (int start = 0; start < numSamples; start += kChunk)
    {
        const int n = std::min(kChunk, numSamples - start);
        float* l = left + start;
        float* r = right + start;

        // Pass 1: Stereo, Left and Right bands. Runs of static Stereo bands are batched, runs
        // of dynamic Stereo bands go in pairs; a band that is not used only tidies its state and
        // does not break a run.
        int batch[kNumBands];
        int batchSize = 0;
        int dynamicRun[kNumBands];
        int dynamicSize = 0;
        for (int b = 0; b < kNumBands; ++b)
        {
            BandState& band = bands[b];
            const BandParams& t = band.target;
            if (t.place >= 3)
                continue;
            if (!t.used || !t.on)
            {
                processBand(band, l, r, 0);
                continue;
            }
            const bool dynamic = t.dyn && isGainShape(t.type);
            if (t.place == 0 && !dynamic)
            {
                runDynamicStereo(dynamicRun, dynamicSize, l, r, n);
                dynamicSize = 0;
                batch[batchSize++] = b;
                continue;
            }
            runStereoBatch(batch, batchSize, l, r, n);
            batchSize = 0;
            if (t.place == 0)
            {
                dynamicRun[dynamicSize++] = b;
                continue;
            }
            runDynamicStereo(dynamicRun, dynamicSize, l, r, n);
            dynamicSize = 0;
            processBandChunk(band, l, r, n);
        }
        runStereoBatch(batch, batchSize, l, r, n);
        runDynamicStereo(dynamicRun, dynamicSize, l, r, n);

        // Pass 2: Mid and Side bands, each with its own encode and decode per slice.
        for (auto& band : bands)
            if (band.target.place >= 3)
                processBandChunk(band, l, r, n);
    }
    return true;
}

void Engine::processBandChunk(BandState& band, float* left, float* right, int n) noexcept
{
    if (settleStatic(band))
    {
        SliceSetup unchanged;
        unchanged.run = true;
        for (int start = 0; start < n; start += kSliceLength)
            runSlice(band, unchanged, left + start, right + start, std::min(kSliceLength, n - start));
        return;
    }
    for (int start = 0; start < n; start += kSliceLength)
        processBand(band, left + start, right + start, std::min(kSliceLength, n - start));
}

void Engine::runStereoBatch(const int* batch, int batchSize, float* left, float* right, int n) noexcept
{
    if (batchSize == 0)
        return;

    constexpr int stride = kNumBands * kMaxSections;
    const int slices = (n + kSliceLength - 1) / kSliceLength;
    int numSections = 0;
    bool varying = false;
    unsigned redesignedAt[kNumBands]; // bit j: the band's coefficients changed in slice j > 0
    for (int i = 0; i < batchSize; ++i)
    {
        BandState& band = bands[batch[i]];
        redesignedAt[i] = 0;
        if (settleStatic(band))
        {
            // Every slice of the chunk leaves this band exactly as it is: one row of
            // coefficients serves them all.
            for (int s = 0; s < band.count; ++s)
                batchCoef[numSections + s] = band.sections[0][s].c;
        }
        else
            for (int j = 0; j < slices; ++j)
            {
                const SliceSetup setup = prepareSlice(band);
                if (j > 0 && !setup.redesigned)
                    continue;
                if (j > 0)
                    redesignedAt[i] |= 1u << j;
                Section* row = batchCoef + j * stride + numSections;
                for (int s = 0; s < band.count; ++s)
                    row[s] = band.sections[0][s].c;
            }
        varying = varying || redesignedAt[i] != 0;
        for (int s = 0; s < band.count; ++s)
        {
            double* st = batchState + 4 * (numSections + s);
            st[0] = band.sections[0][s].s1;
            st[1] = band.sections[1][s].s1;
            st[2] = band.sections[0][s].s2;
            st[3] = band.sections[1][s].s2;
        }
        numSections += band.count;
    }

    // When some band changed within the chunk, every row is needed: a band keeps the
    // coefficients of the slice before wherever it was not redesigned.
    if (varying)
        for (int i = 0, first = 0; i < batchSize; first += bands[batch[i]].count, ++i)
            for (int j = 1; j < slices; ++j)
                if (((redesignedAt[i] >> j) & 1u) == 0)
                {
                    const Section* from = batchCoef + (j - 1) * stride + first;
                    Section* to = batchCoef + j * stride + first;
                    for (int s = 0; s < bands[batch[i]].count; ++s)
                        to[s] = from[s];
                }

    runStereoCascade(batchCoef, stride, varying ? slices : 1, batchState, numSections, left, right, n);

    for (int i = 0, k = 0; i < batchSize; ++i)
    {
        BandState& band = bands[batch[i]];
        for (int s = 0; s < band.count; ++s, ++k)
        {
            const double* st = batchState + 4 * k;
            band.sections[0][s].s1 = st[0];
            band.sections[1][s].s1 = st[1];
            band.sections[0][s].s2 = st[2];
            band.sections[1][s].s2 = st[3];
        }
    }
}

// Consecutive dynamic Stereo bands: with AVX2, two at a time where both are single sections
// (Bells); otherwise one after the other.
void Engine::runDynamicStereo(const int* run, int runSize, float* left, float* right, int n) noexcept
{
    int i = 0;
#if TIRU2_AVX2_ENGINE
    if (activeKernelIsa() == KernelIsa::avx2)
        for (; i + 1 < runSize; i += 2)
            runDynamicPair(bands[run[i]], bands[run[i + 1]], left, right, n);
#endif
    for (; i < runSize; ++i)
        processBandChunk(bands[run[i]], left, right, n);
}

// A running band whose gliding values sit on their targets, that is not dynamic and has
// nothing pending: prepareSlice would leave it as it is in every slice (its only writes store
// the values already there). Does those writes and returns true; otherwise changes nothing.
bool Engine::settleStatic(BandState& band) noexcept
{
    const BandParams& t = band.target;
    if (!t.used || !t.on || !band.initialised || band.forceRedesign || t.type != band.last.type ||
        t.slope != band.last.slope || t.place != band.last.place)
        return false;
    const bool gainShape = isGainShape(t.type);
    if (t.dyn && gainShape)
        return false;
    const double gainGoal = gainShape ? t.gain * scale : 0.0;
    if (band.curFreq != t.freq || band.curQ != t.q || band.curGain != gainGoal ||
        !(std::abs(band.dynDb) <= 0.001))
        return false;
    band.last = t;
    band.curGain = gainGoal; // the glide's own assignment (it may turn +0 into -0)
    band.envelope = 0.0;
    band.dynDb = 0.0;
    return true;
}

void Engine::processBand(BandState& band, float* left, float* right, int n, bool plain) noexcept
{
    const SliceSetup setup = prepareSlice(band);
    if (setup.run)
        runSlice(band, setup, left, right, n, plain);
}

Engine::SliceSetup Engine::prepareSlice(BandState& band) noexcept
{
    const BandParams& t = band.target;
    SliceSetup setup;

    if (!t.used || !t.on)
    {
        if (band.initialised)
        {
            band.initialised = false;
            zeroStates(band);
        }
        band.envelope = 0.0;
        band.dynDb = 0.0;
        return setup;
    }
    setup.run = true;

    if (!band.initialised || t.type != band.last.type || t.slope != band.last.slope ||
        t.place != band.last.place)
    {
        zeroStates(band);
        if (!band.initialised)
        {
            band.curFreq = t.freq;
            band.curGain = t.gain * scale;
            band.curQ = t.q;
        }
        band.initialised = true;
        band.forceRedesign = true;
    }

    band.last = t;

    const double k = smoothCoeff;
    const bool gainShape = isGainShape(t.type);
    bool moved = glideLog(band.curFreq, t.freq, k);
    moved = glideLinear(band.curGain, gainShape ? t.gain * scale : 0.0, k) || moved;
    moved = glideLog(band.curQ, t.q, k) || moved;

    // Dynamic gain from the envelope the previous slice left, and the detector for this slice.
    setup.dynamic = t.dyn && gainShape;
    double newDyn = 0.0;
    if (setup.dynamic)
    {
        const double over = 20.0 * std::log10(band.envelope + 1e-9) - t.thr;
        newDyn = over > 0.0 ? t.range * (1.0 - std::exp(-over / 6.0)) : 0.0;

        DetectorCache& cache = detectorCache[&band - bands];
        if (!cache.valid || cache.freq != band.curFreq || cache.q != band.curQ || cache.rate != sampleRate)
        {
            const double qd = std::max(std::min(band.curQ, 4.0), 0.5);
            const double fd = std::min(0.45 * sampleRate, band.curFreq);
            cache.det = matched(Proto{0.0, 1.0 / qd, 0.0, 1.0, 1.0 / qd, 1.0}, fd * kTwoPi / sampleRate);
            cache.attack = std::exp(-1.0 / (std::max(2.0 / band.curFreq, 0.001) * sampleRate));
            cache.release = std::exp(-1.0 / (0.12 * sampleRate));
            cache.freq = band.curFreq;
            cache.q = band.curQ;
            cache.rate = sampleRate;
            cache.valid = true;
        }
        band.detector[0].c = cache.det;
        band.detector[1].c = cache.det;
        setup.attack = cache.attack;
        setup.release = cache.release;
    }
    else
    {
        band.envelope = 0.0;
    }

    if (moved || std::abs(newDyn - band.dynDb) > 0.001 || band.forceRedesign)
    {
        Section scratch[kMaxSections];
        band.count = design(band.last.type, band.curFreq, band.curGain + newDyn, band.curQ, band.last.slope,
                            sampleRate, scratch);
        for (int s = 0; s < band.count; ++s)
        {
            band.sections[0][s].c = scratch[s];
            band.sections[1][s].c = scratch[s];
        }
        band.forceRedesign = false;
        setup.redesigned = true;
    }
    band.dynDb = newDyn;
    return setup;
}

void Engine::runSlice(BandState& band, const SliceSetup& setup, float* left, float* right, int n,
                      bool plain) noexcept
{
    const bool dynamic = setup.dynamic;
    const Ballistics ballistics{setup.attack, setup.release};
    switch (band.last.place)
    {
        case 0:
#if TIRU2_SSE2_ENGINE
            if (dynamic && !plain)
            {
                dynamicStereo(band, ballistics, left, right, n);
                break;
            }
#endif
            if (dynamic)
                detectTwo(band, left, right, n, ballistics);
            runCascade(band.sections[0], band.count, left, n);
            runCascade(band.sections[1], band.count, right, n);
            break;
        case 1:
            if (dynamic)
                detectOne(band, left, n, ballistics);
            runCascade(band.sections[0], band.count, left, n);
            break;
        case 2:
            if (dynamic)
                detectOne(band, right, n, ballistics);
            runCascade(band.sections[0], band.count, right, n);
            break;
        case 3:
        case 4:
        {
            float mid[kSliceLength], side[kSliceLength];
            for (int i = 0; i < n; ++i)
            {
                mid[i] = (left[i] + right[i]) * 0.5f;
                side[i] = (left[i] - right[i]) * 0.5f;
            }
            float* x = band.last.place == 3 ? mid : side;
            if (dynamic)
                detectOne(band, x, n, ballistics);
            runCascade(band.sections[0], band.count, x, n);
            for (int i = 0; i < n; ++i)
            {
                left[i] = mid[i] + side[i];
                right[i] = mid[i] - side[i];
            }
            break;
        }
        default:
            break;
    }
}

} // namespace eq
