#include "CookbookFit.h"

#include "dsp/FilterDesign.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace peq
{

namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kFloorDb = -20.0;

// Log-spaced points from 20 Hz to 20 kHz, below Nyquist.
template <typename Fn>
void forEachPoint(double rate, Fn&& fn)
{
    const double top = std::min(20000.0, 0.499 * rate);
    for (double hz = 20.0; hz <= top; hz *= std::pow(2.0, 1.0 / 24.0))
        fn(hz);
}

double ourDb(const Band& b, double hz, double rate)
{
    eq::Section sections[eq::kMaxSections];
    const int count = eq::design(b.type, b.freq, b.gain, b.q, b.slope, rate, sections);
    return 10.0 * std::log10(std::max(eq::powerResponse(sections, count, kTwoPi * hz / rate), 1e-30));
}
} // namespace

bool cookbookFilter(const Band& b, cookbook::Filter& f)
{
    using cookbook::Kind;
    f.freq = b.freq;
    f.gain = 0.0;
    f.q = b.q;
    switch (b.type)
    {
        case kBell:
            f.kind = Kind::peak;
            f.gain = b.gain;
            return true;
        case kLowShelf:
        case kHighShelf:
            f.kind = b.type == kLowShelf ? Kind::lowShelf : Kind::highShelf;
            f.gain = b.gain;
            // Our first-order shelf is the cookbook shelf of slope 0.5.
            if (b.slope == 0)
                f.q = 1.0 / (std::pow(10.0, b.gain / 80.0) + std::pow(10.0, -b.gain / 80.0));
            return b.slope <= 2;
        case kLowCut:
        case kHighCut:
            f.kind = b.type == kLowCut ? Kind::highPass : Kind::lowPass;
            return b.slope == 1;
        case kNotch:
        case kBandPass:
            f.kind = b.type == kNotch ? Kind::notch : Kind::bandPass;
            return b.slope <= 1;
        default:
            return false;
    }
}

double worstDifference(const Band& band, const cookbook::Filter& reference, double rate)
{
    double worst = 0.0;
    forEachPoint(rate,
                 [&](double hz)
                 {
                     const double target = cookbook::digitalDb(reference, rate, hz);
                     if (target >= kFloorDb)
                         worst = std::max(worst, std::abs(ourDb(band, hz, rate) - target));
                 });
    return worst;
}

Fit fitToCookbook(const Band& band, double rate)
{
    Fit fit;
    fit.band = band;
    cookbook::Filter reference;
    if (!cookbookFilter(band, reference))
        return fit;
    fit.before = fit.after = worstDifference(band, reference, rate);

    // The targets once, then a Nelder-Mead search over log frequency, log Q and gain for the
    // least difference in dB.
    std::vector<std::pair<double, double>> targets;
    forEachPoint(rate,
                 [&](double hz)
                 {
                     const double t = cookbook::digitalDb(reference, rate, hz);
                     if (t >= kFloorDb)
                         targets.push_back({hz, t});
                 });
    // A first-order shelf is fitted as the second-order shelf it equals, whose Q can then move.
    Band start = band;
    if ((band.type == kLowShelf || band.type == kHighShelf) && band.slope == 0)
    {
        start.slope = 1;
        start.q = reference.q;
    }
    const bool takesGain = band.type == kBell || band.type == kLowShelf || band.type == kHighShelf;
    const int dims = takesGain ? 3 : 2;
    using Point = std::array<double, 3>;
    const auto toBand = [&](const Point& p)
    {
        Band b = start;
        b.freq = std::clamp(std::exp(p[0]), kMinFreq, std::min(kMaxFreq, 0.49 * rate));
        b.q = std::clamp(std::exp(p[1]), kMinQ, kMaxQ);
        if (takesGain)
            b.gain = std::clamp(p[2], kMinGain, kMaxGain);
        return b;
    };
    const auto cost = [&](const Point& p)
    {
        const Band b = toBand(p);
        double sum = 0.0;
        for (const auto& [hz, t] : targets)
        {
            // The sixth power leans towards the largest difference, which is what is reported.
            const double d = ourDb(b, hz, rate) - t;
            const double d2 = d * d;
            sum += d2 * d2 * d2;
        }
        return sum / static_cast<double>(std::max<std::size_t>(targets.size(), 1));
    };

    const Point origin{std::log(start.freq), std::log(start.q), start.gain};
    const Point step{0.05, 0.1, 0.5};
    std::array<Point, 4> simplex;
    std::array<double, 4> value{};
    for (int i = 0; i <= dims; ++i)
    {
        simplex[(size_t)i] = origin;
        if (i > 0)
            simplex[(size_t)i][(size_t)i - 1] += step[(size_t)i - 1];
        value[(size_t)i] = cost(simplex[(size_t)i]);
    }
    for (int iteration = 0; iteration < 400; ++iteration)
    {
        // Order best to worst.
        for (int i = 0; i <= dims; ++i)
            for (int j = i + 1; j <= dims; ++j)
                if (value[(size_t)j] < value[(size_t)i])
                {
                    std::swap(value[(size_t)i], value[(size_t)j]);
                    std::swap(simplex[(size_t)i], simplex[(size_t)j]);
                }
        if (value[(size_t)dims] - value[0] < 1e-12)
            break;
        Point centroid{};
        for (int i = 0; i < dims; ++i)
            for (int d = 0; d < dims; ++d)
                centroid[(size_t)d] += simplex[(size_t)i][(size_t)d] / dims;
        const auto along = [&](double t)
        {
            Point p = centroid;
            for (int d = 0; d < dims; ++d)
                p[(size_t)d] += t * (simplex[(size_t)dims][(size_t)d] - centroid[(size_t)d]);
            return p;
        };
        const Point reflected = along(-1.0);
        const double r = cost(reflected);
        if (r < value[0])
        {
            const Point expanded = along(-2.0);
            const double e = cost(expanded);
            simplex[(size_t)dims] = e < r ? expanded : reflected;
            value[(size_t)dims] = std::min(e, r);
        }
        else if (r < value[(size_t)dims - 1])
        {
            simplex[(size_t)dims] = reflected;
            value[(size_t)dims] = r;
        }
        else
        {
            const Point contracted = along(0.5);
            const double c = cost(contracted);
            if (c < value[(size_t)dims])
            {
                simplex[(size_t)dims] = contracted;
                value[(size_t)dims] = c;
            }
            else
                for (int i = 1; i <= dims; ++i)
                {
                    for (int d = 0; d < dims; ++d)
                        simplex[(size_t)i][(size_t)d] =
                            simplex[0][(size_t)d] +
                            0.5 * (simplex[(size_t)i][(size_t)d] - simplex[0][(size_t)d]);
                    value[(size_t)i] = cost(simplex[(size_t)i]);
                }
        }
    }
    const Band best =
        toBand(*std::min_element(simplex.begin(), simplex.begin() + dims + 1,
                                 [&](const Point& a, const Point& b) { return cost(a) < cost(b); }));
    const double worst = worstDifference(best, reference, rate);
    if (worst < fit.before)
    {
        fit.band = best;
        fit.after = worst;
    }
    return fit;
}

} // namespace peq
