#pragma once

#include "dsp/BandParams.h"

#include <array>
#include <memory>
#include <vector>

class LinearPhaseRuntime;
class RealFft;

namespace linear_phase
{
// Latency, FFT size and impulse-response length for a sample rate.
int firLength(double sampleRate) noexcept;

// The bands' combined magnitude at the N/2 + 1 bins of an N-point FFT, for the left, right,
// mid and side paths. Bands that are not used or off contribute nothing; dynamic bands act at
// their static gain; `scale` multiplies the gain shapes.
using Magnitudes = std::array<std::vector<double>, 4>;
Magnitudes magnitudes(const eq::BandParams* bands, int numBands, double scale, double sampleRate, int n);

// True when no band acts on mid or side: both of those responses are then unit impulses.
bool midSideIsIdentity(const Magnitudes& mags) noexcept;

// Linear-phase impulse responses of N samples, centred at N/2 and Blackman-windowed.
struct Responses
{
    int n = 0;
    std::vector<float> left, right, mid, side;
    bool midSideIdentity = true;
};
// `fft` is an N-point transform the caller keeps for repeated builds.
void impulseResponses(const Magnitudes& mags, int n, Responses& out, RealFft& fft);
Responses impulseResponses(const Magnitudes& mags, int n);

// The builder thread's work: from a snapshot of the settings to responses in the runtime's
// hands. It remembers the last build and builds again only when a band's static settings
// (used, on, type, slope, placement, frequency, gain, Q; not the dynamic ones), the gain
// scale, the sample rate or N changed, or when forced. One caller at a time.
class ResponseBuilder
{
public:
    ResponseBuilder();
    ~ResponseBuilder();

    bool changed(const eq::BandParams* bands, int numBands, double scale, double sampleRate,
                 int n) const noexcept;
    // Builds and publishes when changed or forced; `immediate` asks the runtime to take the
    // responses at once, without a cross-fade. True when a set was published.
    bool build(const eq::BandParams* bands, int numBands, double scale, double sampleRate, int n, bool force,
               LinearPhaseRuntime& runtime, bool immediate);

private:
    std::vector<eq::BandParams> lastBands;
    double lastScale = -1.0;
    double lastRate = -1.0;
    int lastLength = -1;
    std::unique_ptr<RealFft> fft;
    Responses responses;
};
} // namespace linear_phase
