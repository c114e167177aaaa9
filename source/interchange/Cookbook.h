#pragma once

// The filters the parametric-EQ text describes, as its own tools make them: the cookbook's
// analogue prototypes and the biquads digitised from them with the bilinear transform (with the
// cookbook's frequency pre-warping). Written from the cookbook's formulas, independently of our
// filter design: imports are measured against it, and fitted to it on request.

#include <algorithm>
#include <cmath>
#include <complex>

namespace cookbook
{

enum class Kind
{
    peak,
    lowShelf,
    highShelf,
    lowPass,
    highPass,
    notch,
    bandPass
};

// A filter as the format's tools define it: centre frequency, gain and Q (any bandwidth or slope
// already turned into the cookbook's Q).
struct Filter
{
    Kind kind = Kind::peak;
    double freq = 1000.0;
    double gain = 0.0;
    double q = 0.7071067811865476;
    double bw = 0.0; // > 0: the bandwidth in octaves the tools were given (the biquad uses it)
};

constexpr double kPi = 3.141592653589793;

// Level in dB of the analogue prototype at f.
inline double analogueDb(const Filter& f, double hz)
{
    using C = std::complex<double>;
    const C s(0.0, hz / f.freq);
    const double A = std::pow(10.0, f.gain / 40.0);
    const double Q = f.q;
    C h;
    switch (f.kind)
    {
        case Kind::peak:
            h = (s * s + s * (A / Q) + 1.0) / (s * s + s / (A * Q) + 1.0);
            break;
        case Kind::lowShelf:
            h = A * (s * s + s * (std::sqrt(A) / Q) + A) / (A * s * s + s * (std::sqrt(A) / Q) + 1.0);
            break;
        case Kind::highShelf:
            h = A * (A * s * s + s * (std::sqrt(A) / Q) + 1.0) / (s * s + s * (std::sqrt(A) / Q) + A);
            break;
        case Kind::lowPass:
            h = 1.0 / (s * s + s / Q + 1.0);
            break;
        case Kind::highPass:
            h = s * s / (s * s + s / Q + 1.0);
            break;
        case Kind::notch:
            h = (s * s + 1.0) / (s * s + s / Q + 1.0);
            break;
        case Kind::bandPass:
            h = (s / Q) / (s * s + s / Q + 1.0);
            break;
    }
    return 20.0 * std::log10(std::max(std::abs(h), 1e-15));
}

struct Biquad
{
    double b0, b1, b2, a0, a1, a2;
};

inline Biquad biquad(const Filter& f, double rate)
{
    const double w0 = 2.0 * kPi * f.freq / rate;
    const double c = std::cos(w0);
    // A bandwidth in octaves is kept exact in the digital domain by the cookbook's w0/sin(w0).
    const double alpha = f.bw > 0.0 ? std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * f.bw * w0 / std::sin(w0))
                                    : std::sin(w0) / (2.0 * f.q);
    const double A = std::pow(10.0, f.gain / 40.0);
    const double r = 2.0 * std::sqrt(A) * alpha;
    switch (f.kind)
    {
        case Kind::peak:
            return {1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A};
        case Kind::lowShelf:
            return {A * ((A + 1) - (A - 1) * c + r), 2 * A * ((A - 1) - (A + 1) * c),
                    A * ((A + 1) - (A - 1) * c - r), (A + 1) + (A - 1) * c + r,
                    -2 * ((A - 1) + (A + 1) * c),    (A + 1) + (A - 1) * c - r};
        case Kind::highShelf:
            return {A * ((A + 1) + (A - 1) * c + r), -2 * A * ((A - 1) + (A + 1) * c),
                    A * ((A + 1) + (A - 1) * c - r), (A + 1) - (A - 1) * c + r,
                    2 * ((A - 1) - (A + 1) * c),     (A + 1) - (A - 1) * c - r};
        case Kind::lowPass:
            return {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
        case Kind::highPass:
            return {(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha};
        case Kind::notch:
            return {1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha};
        case Kind::bandPass:
            return {alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha};
    }
    return {1, 0, 0, 1, 0, 0};
}

// Level in dB of the cookbook biquad at f.
inline double digitalDb(const Filter& f, double rate, double hz)
{
    const auto b = biquad(f, rate);
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / rate);
    const auto h = (b.b0 + b.b1 * z1 + b.b2 * z1 * z1) / (b.a0 + b.a1 * z1 + b.a2 * z1 * z1);
    return 20.0 * std::log10(std::max(std::abs(h), 1e-15));
}

} // namespace cookbook
