#include "FilterDesign.h"

#include <algorithm>
#include <cmath>

namespace eq
{

namespace
{

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

constexpr double kSqrtHalf = 0.7071067811865476;         // Butterworth Q of a second-order cut
constexpr double kMaxPoleW = 3.0473448739820994;         // 0.97·π: highest digital pole frequency
constexpr double kMaxMatchW = 2.827433388230814;         // 0.9·π: highest matching frequency
constexpr double kMinMatchW = 1e-4;                      // lowest matching frequency
constexpr double kMaxFirstOrderP = 18.84955592153876;    // 6·π
constexpr double kMinFirstOrderE = 6.512412136079906e-9; // exp(-6·π)
constexpr double kTinyPower = 1e-300;
constexpr double kTinyB0 = 1e-12;

// 10^x, for converting decibels.
double tenTo(double x) noexcept
{
    return std::pow(10.0, x);
}

// |Ha(jΩ)|² of an analogue prototype at normalised frequency Ω.
double analoguePower(const Proto& p, double omega) noexcept
{
    const double omega2 = omega * omega;
    const double nr = p.num0 - p.num2 * omega2;
    const double ni = p.num1 * omega;
    const double dr = p.den0 - p.den2 * omega2;
    const double di = p.den1 * omega;
    return (nr * nr + ni * ni) / std::max(dr * dr + di * di, kTinyPower);
}

Section matchedSecondOrder(const Proto& p, double w0) noexcept
{
    Section s;

    // Poles: the analogue pole pair mapped by impulse invariance.
    const double wp = std::sqrt(p.den0 / p.den2);
    const double zeta = (p.den1 / p.den2) / (2.0 * wp);
    const double theta = std::min(w0 * wp, kMaxPoleW);
    const double r = std::exp(-zeta * theta);
    if (zeta < 1.0)
        s.a1 = -2.0 * r * std::cos(theta * std::sqrt(1.0 - zeta * zeta));
    else
        s.a1 = -2.0 * r * std::cosh(theta * std::sqrt(zeta * zeta - 1.0));
    s.a2 = r * r;

    // The power response of a biquad numerator is B0·φ0 + B1·φ1 + B2·φ2 with φ1 = sin²(ω/2),
    // φ0 = 1 − φ1, φ2 = 4·φ0·φ1, where B0 = (b0+b1+b2)², B1 = (b0−b1+b2)², B2 = −4·b0·b2. The
    // denominator has the same form with A0, A1, A2. Matching the analogue power at DC,
    // Nyquist and the band frequency fixes B0, B1 and B2.
    const double wm = std::min(std::max(w0, kMinMatchW), kMaxMatchW);
    const double omegaM = wm / w0;
    const double sinHalf = std::sin(wm / 2.0);
    const double phi1 = sinHalf * sinHalf;
    const double phi0 = 1.0 - phi1;
    const double phi2 = 4.0 * phi0 * phi1;

    const double sum = 1.0 + s.a1 + s.a2;
    const double diff = 1.0 - s.a1 + s.a2;
    const double A0 = sum * sum;
    const double A1 = diff * diff;
    const double A2 = -4.0 * s.a2;

    const double B0 = A0 * analoguePower(p, 0.0);
    const double B1 = A1 * analoguePower(p, kPi / w0);
    const double R = (A0 * phi0 + A1 * phi1 + A2 * phi2) * analoguePower(p, omegaM);
    const double B2 = (R - phi0 * B0 - phi1 * B1) / phi2;

    const double rootB0 = std::sqrt(std::max(B0, 0.0));
    const double rootB1 = std::sqrt(std::max(B1, 0.0));
    const double W = (rootB0 + rootB1) / 2.0;
    const double disc = W * W + B2;

    if (disc < 0.0)
    {
        // No real numerator meets all three targets. Use a symmetric numerator
        // g + b1·z⁻¹ + g·z⁻², whose magnitude at ω is |b1 + 2·g·cos ω|: b1 = √B0 − 2·g keeps
        // DC exact and g is solved for the band frequency, picking the root that meets the
        // three-point solution (b0 = b2 = W/2) where disc reaches 0. Nyquist gives way.
        const double c = std::sqrt(std::max(R, 0.0));
        const double side = rootB0 * phi0 - rootB1 * phi1;
        const double g = side > 0.0 ? (rootB0 - c) / (4.0 * phi1) : (rootB0 + c) / (4.0 * phi1);
        // g is positive whenever the targets are consistent; the fallback only guards
        // degenerate input.
        if (g <= 0.0)
        {
            s.b0 = W / 2.0;
            s.b1 = (rootB0 - rootB1) / 2.0;
            s.b2 = s.b0;
        }
        else
        {
            s.b0 = g;
            s.b1 = rootB0 - 2.0 * g;
            s.b2 = g;
        }
        return s;
    }

    s.b0 = (W + std::sqrt(std::max(disc, 0.0))) / 2.0;
    s.b1 = (rootB0 - rootB1) / 2.0;
    s.b2 = s.b0 > kTinyB0 ? -B2 / (4.0 * s.b0) : 0.0;
    return s;
}

Section matchedFirstOrder(const Proto& p, double w0) noexcept
{
    Section s;
    const double pole = w0 * p.den0 / p.den1;
    const double e = pole > kMaxFirstOrderP ? kMinFirstOrderE : std::exp(-pole);
    s.a1 = -e;
    s.a2 = 0.0;
    s.b2 = 0.0;
    const double u = (1.0 - e) * std::sqrt(analoguePower(p, 0.0));
    const double m = (1.0 + e) * std::sqrt(analoguePower(p, kPi / w0));
    s.b0 = (u + m) / 2.0;
    s.b1 = (u - m) / 2.0;
    return s;
}

} // namespace

Section matched(const Proto& proto, double w0) noexcept
{
    return proto.den2 != 0.0 ? matchedSecondOrder(proto, w0) : matchedFirstOrder(proto, w0);
}

int design(int type, double freq, double gainDb, double q, int slope, double sampleRate,
           Section* out) noexcept
{
    if (type < 0 || type > 7)
        return 0;

    double f = std::max(freq, 5.0);
    if (f > 0.49 * sampleRate)
        f = 0.49 * sampleRate;
    double Q = std::max(q, 0.025);
    if (Q > 40.0)
        Q = 40.0;
    const int index = std::clamp(slope, 0, 7);
    const int N = kSlopeOrders[index];
    const int M = std::max(1, N / 2);
    const double w0 = f * kTwoPi / sampleRate;

    int count = 0;
    const auto add = [&](const Proto& p) { out[count++] = matched(p, w0); };

    switch (type)
    {
        case 0: // Bell
        {
            const double A = tenTo(gainDb / 40.0);
            add({1.0, A / Q, 1.0, 1.0, 1.0 / (A * Q), 1.0});
            break;
        }
        case 1: // Low Shelf
        case 3: // High Shelf
        {
            if (index == 0)
            {
                const double G = tenTo(gainDb / 20.0);
                const double rootG = std::sqrt(G);
                if (type == 1)
                    add({0.0, 1.0, rootG, 0.0, 1.0, 1.0 / rootG});
                else
                    add({0.0, G, rootG, 0.0, 1.0, rootG});
                break;
            }
            // The gain is split evenly over c identical sections; more sections only sharpen
            // the transition.
            const int c = std::max(1, std::min(N / 2, 8));
            const double A = tenTo(gainDb / (40.0 * c));
            const double mid = std::pow(A, 1.5) / Q;
            const double damp = std::sqrt(A) / Q;
            const Proto p =
                type == 1 ? Proto{A, mid, A * A, A, damp, 1.0} : Proto{A * A, mid, A, 1.0, damp, A};
            for (int k = 0; k < c; ++k)
                add(p);
            break;
        }
        case 2: // Low Cut
        case 4: // High Cut
        {
            const bool low = type == 2;
            const Proto firstOrder =
                low ? Proto{0.0, 1.0, 0.0, 0.0, 1.0, 1.0} : Proto{0.0, 0.0, 1.0, 0.0, 1.0, 1.0};
            if (index > 0)
            {
                // Butterworth cascade; Q scales the Q of the first pole pair only.
                const double butterworthQ1 = 1.0 / (2.0 * std::sin(kPi / (2 * N)));
                const double d1 = 1.0 / (butterworthQ1 * (Q / kSqrtHalf));
                add(low ? Proto{1.0, 0.0, 0.0, 1.0, d1, 1.0} : Proto{0.0, 0.0, 1.0, 1.0, d1, 1.0});
                if (index >= 3)
                {
                    for (int k = 2; k <= M; ++k)
                    {
                        const double d = 2.0 * std::sin((2 * k - 1) * kPi / (2 * N));
                        add(low ? Proto{1.0, 0.0, 0.0, 1.0, d, 1.0} : Proto{0.0, 0.0, 1.0, 1.0, d, 1.0});
                    }
                }
            }
            if (index == 0 || index == 2)
                add(firstOrder);
            break;
        }
        case 5: // Notch
        case 6: // Band Pass
        {
            const Proto p = type == 5 ? Proto{1.0, 0.0, 1.0, 1.0, 1.0 / Q, 1.0}
                                      : Proto{0.0, 1.0 / Q, 0.0, 1.0, 1.0 / Q, 1.0};
            for (int k = 0; k < M; ++k)
                add(p);
            break;
        }
        case 7: // Tilt: −gain/2 at DC, 0 dB at the band frequency, +gain/2 towards Nyquist
        default:
        {
            const double rootG = std::sqrt(tenTo(gainDb / 20.0));
            add({0.0, rootG, 1.0, 0.0, 1.0, rootG});
            break;
        }
    }
    return count;
}

double powerResponse(const Section* sections, int count, double w) noexcept
{
    const double sinHalf = std::sin(w / 2.0);
    const double phi1 = sinHalf * sinHalf;
    const double phi0 = 1.0 - phi1;
    const double phi2 = 4.0 * phi0 * phi1;

    double power = 1.0;
    for (int k = 0; k < count; ++k)
    {
        const Section& s = sections[k];
        const double nSum = s.b0 + s.b1 + s.b2;
        const double nDiff = s.b0 - s.b1 + s.b2;
        const double dSum = 1.0 + s.a1 + s.a2;
        const double dDiff = 1.0 - s.a1 + s.a2;
        const double num = nSum * nSum * phi0 + nDiff * nDiff * phi1 - 4.0 * s.b0 * s.b2 * phi2;
        const double den = dSum * dSum * phi0 + dDiff * dDiff * phi1 - 4.0 * s.a2 * phi2;
        power *= std::max(num, 0.0) / std::max(den, kTinyPower);
    }
    return power;
}

} // namespace eq
