#pragma once

#include "BandParams.h"
#include "FilterDesign.h"

namespace eq
{

constexpr int kNumBands = 16;
constexpr int kSliceLength = 32; // glide, redesign and dynamic gain run once per slice

// A section with one channel's state beside it.
struct RunningSection
{
    Section c;
    double s1 = 0.0;
    double s2 = 0.0;
};

// Everything one band keeps between slices.
struct BandState
{
    BandParams target; // this block's parameter snapshot
    BandParams last;   // the snapshot the band was last processed with

    // Values actually designed with: Hz, dB (scale applied), Q. They glide towards the target.
    double curFreq = 1000.0;
    double curGain = 0.0;
    double curQ = 1.0;

    bool initialised = false;  // running since it was last switched on or reset
    bool forceRedesign = true; // design on the next slice whatever moved
    int count = 0;             // valid sections

    RunningSection sections[2][kMaxSections]; // two channel slots with the same coefficients
    RunningSection detector[2];               // dynamic detector band-pass, one per slot
    double envelope = 0.0;                    // detector peak envelope, linear
    double dynDb = 0.0;                       // dynamic gain offset in dB
};

// The zero-latency band engine: sixteen bands run as cascades of recursive sections on a
// stereo float buffer, in 32-sample slices. Within a slice every Stereo/Left/Right band acts
// before every Mid/Side band. Frequency and Q glide in the log domain and gain in dB with a
// 25 ms time constant; a band is redesigned in a slice whenever a gliding value or its
// dynamic gain moved. Audio thread only; allocates nothing.
class Engine
{
public:
    Engine() { prepare(48000.0); }

    // Stores the rate and returns every band to its defaults (uninitialised, states zeroed).
    void prepare(double newSampleRate) noexcept;

    // Processes numSamples of left and right in place. Write scale and each band's target first.
    // Returns false when no band was running or had anything to clear: the samples are untouched.
    bool process(float* left, float* right, int numSamples) noexcept;

    // The same processing done the plain way: slice by slice, band by band, section by section.
    // process() must give exactly the same samples and states; the tests hold it to that.
    void processReference(float* left, float* right, int numSamples) noexcept;

    double sampleRate = 48000.0;
    double smoothCoeff = 0.0; // glide coefficient per slice
    double scale = 1.0;       // gain scale, 1 = 100 %
    BandState bands[kNumBands];

private:
    // What the per-slice set-up leaves for running the slice.
    struct SliceSetup
    {
        bool run = false;     // used and on
        bool dynamic = false; // the detector runs
        bool redesigned = false;
        double attack = 0.0; // detector ballistics, per sample
        double release = 0.0;
    };

    // Detector coefficients depend only on the gliding frequency and Q, which sit still most
    // of the time; recomputing them is a matched design and two exponentials per slice.
    struct DetectorCache
    {
        bool valid = false;
        double freq = 0.0, q = 0.0, rate = 0.0;
        Section det;
        double attack = 0.0, release = 0.0;
    };

    // Stereo bands are batched over chunks of this many samples (a whole number of slices).
    static constexpr int kChunk = 256;
    static constexpr int kChunkSlices = kChunk / kSliceLength;

    SliceSetup prepareSlice(BandState& band) noexcept;
    bool settleStatic(BandState& band) noexcept;
    // plain: the section-after-section loops of the reference, never the fused ones.
    void runSlice(BandState& band, const SliceSetup& setup, float* left, float* right, int n,
                  bool plain = false) noexcept;
    void processBand(BandState& band, float* left, float* right, int n, bool plain = false) noexcept;
    void processBandChunk(BandState& band, float* left, float* right, int n) noexcept;
    void runStereoBatch(const int* batch, int batchSize, float* left, float* right, int n) noexcept;
    void runDynamicStereo(const int* run, int runSize, float* left, float* right, int n) noexcept;
    void runDynamicPair(BandState& a, BandState& b, float* left, float* right, int n) noexcept;

    DetectorCache detectorCache[kNumBands];
    Section batchCoef[kChunkSlices * kNumBands * kMaxSections]; // [slice][section of the batch]
    double batchState[kNumBands * kMaxSections * 4];
};

} // namespace eq
