#include "LinearPhase.h"

#include "LinearPhaseRuntime.h"
#include "RealFft.h"
#include "dsp/FilterDesign.h"

#include <algorithm>

#include <cmath>

namespace linear_phase
{
int firLength(double sampleRate) noexcept
{
    if (sampleRate <= 50000.0)
        return 8192;
    if (sampleRate <= 100000.0)
        return 16384;
    return 32768;
}

Magnitudes magnitudes(const eq::BandParams* bands, int numBands, double scale, double sampleRate, int n)
{
    const int bins = n / 2 + 1;
    Magnitudes mags;
    for (auto& m : mags)
        m.assign(static_cast<size_t>(bins), 1.0);

    constexpr double kPi = 3.141592653589793;
    constexpr double kMaxOmega = 3.141278494324434; // 0.9999 pi: keeps the last bin off Nyquist

    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = bands[b];
        if (!band.used || !band.on)
            continue;
        eq::Section sections[eq::kMaxSections];
        const double gain = eq::isGainShape(band.type) ? band.gain * scale : 0.0;
        const int count = eq::design(band.type, band.freq, gain, band.q, band.slope, sampleRate, sections);
        if (count < 1)
            continue;

        std::vector<double>* targets[2] = {nullptr, nullptr};
        switch (band.place)
        {
            case 0:
                targets[0] = &mags[0];
                targets[1] = &mags[1];
                break;
            case 1:
                targets[0] = &mags[0];
                break;
            case 2:
                targets[0] = &mags[1];
                break;
            case 3:
                targets[0] = &mags[2];
                break;
            case 4:
                targets[0] = &mags[3];
                break;
            default:
                continue;
        }

        for (int k = 0; k < bins; ++k)
        {
            const double w = std::min(kPi * k / (n / 2), kMaxOmega);
            const double h = std::sqrt(eq::powerResponse(sections, count, w));
            for (auto* t : targets)
                if (t != nullptr)
                    (*t)[static_cast<size_t>(k)] *= h;
        }
    }
    return mags;
}

bool midSideIsIdentity(const Magnitudes& mags) noexcept
{
    for (size_t path = 2; path < 4; ++path)
        for (double v : mags[path])
            if (v != 1.0)
                return false;
    return true;
}

void impulseResponses(const Magnitudes& mags, int n, Responses& out, RealFft& fft)
{
    out.n = n;
    std::vector<float>* dest[4] = {&out.left, &out.right, &out.mid, &out.side};
    constexpr double kTwoPi = 6.283185307179586;
    const float scale = 1.0f / static_cast<float>(n); // the inverse transform is unnormalised

    for (size_t path = 0; path < 4; ++path)
    {
        const auto& m = mags[path];
        // Zero-phase spectrum delayed by N/2 samples: every odd bin changes sign.
        for (int k = 0; k <= n / 2; ++k)
        {
            const float v = static_cast<float>(m[static_cast<size_t>(k)]);
            fft.re()[k] = (k & 1) != 0 ? -v : v;
            fft.im()[k] = 0.0f;
        }
        fft.inverse();

        auto& h = *dest[path];
        h.resize(static_cast<size_t>(n));
        const float* x = fft.time();
        for (int i = 0; i < n; ++i)
        {
            const double t = kTwoPi * i / n;
            const double window = 0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2.0 * t);
            h[static_cast<size_t>(i)] = static_cast<float>(static_cast<double>(x[i] * scale) * window);
        }
    }
    out.midSideIdentity = midSideIsIdentity(mags);
}

Responses impulseResponses(const Magnitudes& mags, int n)
{
    RealFft fft(n);
    Responses out;
    impulseResponses(mags, n, out, fft);
    return out;
}

//==============================================================================
ResponseBuilder::ResponseBuilder() = default;
ResponseBuilder::~ResponseBuilder() = default;

namespace
{
bool sameStatic(const eq::BandParams& a, const eq::BandParams& b) noexcept
{
    return a.used == b.used && a.on == b.on && a.type == b.type && a.slope == b.slope && a.place == b.place &&
           a.freq == b.freq && a.gain == b.gain && a.q == b.q;
}
} // namespace

bool ResponseBuilder::changed(const eq::BandParams* bands, int numBands, double scale, double sampleRate,
                              int n) const noexcept
{
    if (scale != lastScale || sampleRate != lastRate || n != lastLength ||
        static_cast<size_t>(numBands) != lastBands.size())
        return true;
    for (size_t b = 0; b < lastBands.size(); ++b)
        if (!sameStatic(bands[b], lastBands[b]))
            return true;
    return false;
}

bool ResponseBuilder::build(const eq::BandParams* bands, int numBands, double scale, double sampleRate, int n,
                            bool force, LinearPhaseRuntime& runtime, bool immediate)
{
    if (!force && !changed(bands, numBands, scale, sampleRate, n))
        return false;
    if (fft == nullptr || fft->size() != n)
        fft = std::make_unique<RealFft>(n);

    impulseResponses(magnitudes(bands, numBands, scale, sampleRate, n), n, responses, *fft);
    if (!runtime.publish(responses.left.data(), responses.right.data(), responses.mid.data(),
                         responses.side.data(), n, responses.midSideIdentity, immediate))
        return false; // a runtime prepared for another length: the next pass tries again

    lastBands.assign(bands, bands + numBands);
    lastScale = scale;
    lastRate = sampleRate;
    lastLength = n;
    return true;
}
} // namespace linear_phase
