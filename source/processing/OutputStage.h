#pragma once

#include <atomic>
#include <cstdint>

#include "Smoother.h"
#include "dsp/BandEngine.h"

// What every block passes through after the bands: band audition, the character stage, mix,
// gain matching against the dry signal, the dry compare crossfade and the output gain.
// Audio thread only; allocates nothing.
class OutputStage
{
public:
    struct Settings
    {
        int character = 0; // 0 Clean, 1 Subtle, 2 Warm
        float mixPercent = 100;
        bool gainMatch = false;
        bool compare = false;
        float outputDb = 0;
    };

    // Ramp lengths from the rate, smoothers set to the current values without ramping,
    // averages and filter states cleared.
    void prepare(double sampleRate, const Settings& current) noexcept;

    // Replaces wet with the dry signal through a band-pass placed on the auditioned band.
    void audition(int type, double freq, double q, const float* const dry[2], float* const wet[2],
                  int n) noexcept;

    // Soft saturation with a little second harmonic; Clean leaves the signal (and the states) alone.
    void character(int mode, float* const wet[2], int n) noexcept;

    // Mix, gain match, compare and output gain, in that order. Returns the gain-match
    // correction in dB for the meter (0 while gain matching is off). wetIsDry tells that wet
    // holds exactly the dry samples (nothing processed them): the same results, less work.
    float finish(const Settings& s, const float* const dry[2], float* const wet[2], int n,
                 bool wetIsDry = false) noexcept;

    // Whether the last finish was given wet as dry and passed it on (mix at full wet, every
    // factor at rest at unity): its samples are dry's up to the sign of a zero or a subnormal
    // flushed, so their peak in dB and their finiteness are dry's.
    bool passedDryOn() const noexcept { return dryPassedOn; }

    float currentMatchGain() const noexcept { return matchSmooth.getCurrentValue(); }

    // Σ x² over both channels of n samples, in double, in the fixed order the gain match uses.
    static double sumOfSquares(const float* const x[2], int n) noexcept;

    // The largest |x| of n samples as its bit pattern (0 for n <= 0). Non-negative floats order
    // like their bits, and a NaN or an infinity has every exponent bit set, so one pass gives
    // both the peak and whether everything was finite: finite exactly when below kNonFinite.
    static std::uint32_t peakBits(const float* x, int n) noexcept;
    static constexpr std::uint32_t kNonFinite = 0x7f800000u;
    static float fromBits(std::uint32_t bits) noexcept;
    // Whether any of n samples is subnormal.
    static bool hasSubnormal(const float* x, int n) noexcept;

    // The analyzer taps: (x[0][i] + x[1][i]) * 0.5 of dry into ring pre and of wet into ring
    // post, each a ring of mask + 1 relaxed atomic floats, from position p on; returns the
    // position after the block. wetIsDry: both rings get the same samples, summed once. pre may
    // be null: then only post is written.
    static int tapMono(std::atomic<float>* pre, std::atomic<float>* post, int mask, int p,
                       const float* const dry[2], const float* const wet[2], int n, bool wetIsDry) noexcept;

private:
    static float outputGain(float db) noexcept;
    void mixConstant(const float* const dry[2], float* const wet[2], int from, int n) noexcept;
    void finalMix(const float* const dry[2], float* const wet[2], int n) noexcept;

    double fs = 48000.0;
    eq::RunningSection listen[2];
    double charState[4] = {}; // per channel: previous shaped value, previous output
    Smoother<Ramp::linear> mixSmooth, outSmooth, compareSmooth;
    Smoother<Ramp::multiplicative> matchSmooth;
    double dryPower = 0.0, wetPower = 0.0;
    double matchCoeff = 0.0;
    double decay = 1.0;  // matchCoeff to the power decayLength
    int decayLength = 0; // 0: not known yet
    float gainDb = 0.0f; // the output gain last converted, and its factor
    float gainFactor = 1.0f;
    bool dryPassedOn = false;
};
