#include "dsp/FilterDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

namespace eq
{
// Lets GoogleTest print sections in failure messages.
void PrintTo(const Section& s, std::ostream* os)
{
    *os << "{" << s.b0 << ", " << s.b1 << ", " << s.b2 << ", " << s.a1 << ", " << s.a2 << "}";
}
} // namespace eq

namespace
{

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kButterworthQ = 0.7071067811865476;
constexpr double kInf = std::numeric_limits<double>::infinity();

enum Shape
{
    Bell = 0,
    LowShelf = 1,
    LowCut = 2,
    HighShelf = 3,
    HighCut = 4,
    Notch = 5,
    BandPass = 6,
    Tilt = 7
};

struct Band
{
    int type = Bell;
    double freq = 1000.0;
    double gainDb = 0.0;
    double q = 1.0;
    int slope = 1;
    double sampleRate = 48000.0;
};

struct Design
{
    std::array<eq::Section, eq::kMaxSections> sections{};
    int count = 0;
};

Design designBand(const Band& b)
{
    Design d;
    d.count = eq::design(b.type, b.freq, b.gainDb, b.q, b.slope, b.sampleRate, d.sections.data());
    return d;
}

double radians(double hz, double sampleRate)
{
    return hz * kTwoPi / sampleRate;
}

double powerAt(const Design& d, double w)
{
    return eq::powerResponse(d.sections.data(), d.count, w);
}

double dbAt(const Design& d, double hz, double sampleRate)
{
    return 10.0 * std::log10(powerAt(d, radians(hz, sampleRate)));
}

bool sameBits(const eq::Section& a, const eq::Section& b)
{
    return std::memcmp(&a, &b, sizeof(eq::Section)) == 0;
}

void expectSameDesign(const Design& a, const Design& b)
{
    ASSERT_EQ(a.count, b.count);
    for (int k = 0; k < a.count; ++k)
        EXPECT_TRUE(sameBits(a.sections[size_t(k)], b.sections[size_t(k)]))
            << "section " << k << ": " << testing::PrintToString(a.sections[size_t(k)]) << " vs "
            << testing::PrintToString(b.sections[size_t(k)]);
}

// ---------------------------------------------------------------------------------------------
// Reference: the three-point matched digitisation of a second-order prototype written out
// independently of the code under test, without the Nyquist give-way. `disc` receives W² + B2;
// where it is not negative the code under test must agree to the bit.

double analoguePower(const eq::Proto& p, double omega)
{
    const double omega2 = omega * omega;
    const double nr = p.num0 - p.num2 * omega2;
    const double ni = p.num1 * omega;
    const double dr = p.den0 - p.den2 * omega2;
    const double di = p.den1 * omega;
    return (nr * nr + ni * ni) / std::max(dr * dr + di * di, 1e-300);
}

eq::Section threePointMatch(const eq::Proto& p, double w0, double& disc)
{
    eq::Section s;
    const double wp = std::sqrt(p.den0 / p.den2);
    const double zeta = (p.den1 / p.den2) / (2.0 * wp);
    const double theta = std::min(w0 * wp, 3.0473448739820994);
    const double r = std::exp(-zeta * theta);
    s.a1 = zeta < 1.0 ? -2.0 * r * std::cos(theta * std::sqrt(1.0 - zeta * zeta))
                      : -2.0 * r * std::cosh(theta * std::sqrt(zeta * zeta - 1.0));
    s.a2 = r * r;
    const double wm = std::min(std::max(w0, 1e-4), 2.827433388230814);
    const double h = std::sin(wm / 2.0);
    const double phi1 = h * h;
    const double phi0 = 1.0 - phi1;
    const double phi2 = 4.0 * phi0 * phi1;
    const double A0 = (1.0 + s.a1 + s.a2) * (1.0 + s.a1 + s.a2);
    const double A1 = (1.0 - s.a1 + s.a2) * (1.0 - s.a1 + s.a2);
    const double A2 = -4.0 * s.a2;
    const double B0 = A0 * analoguePower(p, 0.0);
    const double B1 = A1 * analoguePower(p, kPi / w0);
    const double R = (A0 * phi0 + A1 * phi1 + A2 * phi2) * analoguePower(p, wm / w0);
    const double B2 = (R - phi0 * B0 - phi1 * B1) / phi2;
    const double rootB0 = std::sqrt(std::max(B0, 0.0));
    const double rootB1 = std::sqrt(std::max(B1, 0.0));
    const double W = (rootB0 + rootB1) / 2.0;
    disc = W * W + B2;
    s.b0 = (W + std::sqrt(std::max(disc, 0.0))) / 2.0;
    s.b1 = (rootB0 - rootB1) / 2.0;
    s.b2 = s.b0 > 1e-12 ? -B2 / (4.0 * s.b0) : 0.0;
    return s;
}

eq::Proto bellProto(double gainDb, double q)
{
    const double A = std::pow(10.0, gainDb / 40.0);
    return {1.0, A / q, 1.0, 1.0, 1.0 / (A * q), 1.0};
}

// First pole pair of a Butterworth cut of order n whose Q is scaled by q / √½.
double firstCutDamping(int n, double q)
{
    return 1.0 / ((1.0 / (2.0 * std::sin(kPi / (2 * n)))) * (q / kButterworthQ));
}

// The prototype of a band's first section, for the shapes the boundary sweeps use.
eq::Proto firstProto(const Band& b)
{
    if (b.type == LowCut)
        return {1.0, 0.0, 0.0, 1.0, firstCutDamping(eq::kSlopeOrders[b.slope], b.q), 1.0};
    return bellProto(b.gainDb, b.q);
}

// A matched second-order section is exact at w0, or at 0.9π when w0 lies above that.
double matchingFrequency(double w0)
{
    return std::min(w0, 2.827433388230814);
}

// Power of a section's denominator at w, evaluated the way the matching evaluates it.
double denominatorPower(const eq::Section& s, double w)
{
    const double h = std::sin(w / 2.0);
    const double phi1 = h * h;
    const double phi0 = 1.0 - phi1;
    const double phi2 = 4.0 * phi0 * phi1;
    const double A0 = (1.0 + s.a1 + s.a2) * (1.0 + s.a1 + s.a2);
    const double A1 = (1.0 - s.a1 + s.a2) * (1.0 - s.a1 + s.a2);
    const double A2 = -4.0 * s.a2;
    return A0 * phi0 + A1 * phi1 + A2 * phi2;
}

double discriminant(const Band& b)
{
    double disc = 0.0;
    threePointMatch(firstProto(b), radians(b.freq, b.sampleRate), disc);
    return disc;
}

// ---------------------------------------------------------------------------------------------

TEST(FilterDesign, BellCoefficientsAt48kHz)
{
    const Design d = designBand({Bell, 1000.0, 6.0, 1.0, 1, 48000.0});
    ASSERT_EQ(d.count, 1);
    const eq::Section& s = d.sections[0];
    EXPECT_NEAR(s.b0, 1.04528, 5e-6);
    EXPECT_NEAR(s.b1, -1.89763, 5e-6);
    EXPECT_NEAR(s.b2, 0.868688, 5e-7);
    EXPECT_NEAR(s.a1, -1.89515, 5e-6);
    EXPECT_NEAR(s.a2, 0.911494, 5e-7);
    EXPECT_NEAR(dbAt(d, 1000.0, 48000.0), 6.0, 1e-9);
    EXPECT_NEAR(dbAt(d, 0.0, 48000.0), 0.0, 1e-9);
}

TEST(FilterDesign, BellAtZeroGainIsFlat)
{
    const Band bands[] = {
        {Bell, 20.0, 0.0, 0.3, 1, 44100.0},
        {Bell, 1000.0, 0.0, 1.0, 1, 48000.0},
        {Bell, 15000.0, 0.0, 8.0, 1, 96000.0},
        {Bell, 20000.0, 0.0, 0.7, 1, 48000.0},
    };
    for (const Band& b : bands)
    {
        SCOPED_TRACE(testing::Message() << "Bell at " << b.freq << " Hz, Q " << b.q);
        const Design d = designBand(b);
        ASSERT_EQ(d.count, 1);
        const eq::Section& s = d.sections[0];
        EXPECT_NEAR(s.b0, 1.0, 1e-12);
        EXPECT_NEAR(s.b1, s.a1, 1e-12);
        EXPECT_NEAR(s.b2, s.a2, 1e-12);
        for (double w : {0.0, 0.1, 1.0, 2.0, kPi})
            EXPECT_NEAR(powerAt(d, w), 1.0, 1e-9) << "at " << w << " rad";
    }
}

// Magnitude at chosen frequencies must fall within [lowDb, highDb].
TEST(FilterDesign, ShapeResponsesAtKeyFrequencies)
{
    struct Case
    {
        const char* what;
        Band band;
        double probeHz;
        double lowDb;
        double highDb;
    };
    const double fs = 48000.0;
    const Case cases[] = {
        {"low shelf +6 at DC", {LowShelf, 1000.0, 6.0, kButterworthQ, 1, fs}, 0.0, 6.0 - 1e-9, 6.0 + 1e-9},
        {"low shelf +6 at f", {LowShelf, 1000.0, 6.0, kButterworthQ, 1, fs}, 1000.0, 3.0 - 1e-9, 3.0 + 1e-9},
        {"low shelf +6 at Nyquist", {LowShelf, 1000.0, 6.0, kButterworthQ, 1, fs}, 24000.0, -0.01, 0.01},
        {"first-order low shelf at DC", {LowShelf, 1000.0, 6.0, 1.0, 0, fs}, 0.0, 6.0 - 1e-9, 6.0 + 1e-9},
        {"first-order low shelf at f", {LowShelf, 1000.0, 6.0, 1.0, 0, fs}, 1000.0, 2.99, 3.01},
        {"first-order low shelf at Nyquist", {LowShelf, 1000.0, 6.0, 1.0, 0, fs}, 24000.0, 0.0, 0.02},
        {"high shelf +6 at DC", {HighShelf, 1000.0, 6.0, kButterworthQ, 1, fs}, 0.0, -1e-9, 1e-9},
        {"high shelf +6 at f",
         {HighShelf, 1000.0, 6.0, kButterworthQ, 1, fs},
         1000.0,
         3.0 - 1e-9,
         3.0 + 1e-9},
        {"high shelf +6 at Nyquist", {HighShelf, 1000.0, 6.0, kButterworthQ, 1, fs}, 24000.0, 5.99, 6.01},
        {"first-order high shelf at DC", {HighShelf, 1000.0, 6.0, 1.0, 0, fs}, 0.0, -1e-9, 1e-9},
        {"first-order high shelf at f", {HighShelf, 1000.0, 6.0, 1.0, 0, fs}, 1000.0, 2.99, 3.01},
        {"first-order high shelf at Nyquist", {HighShelf, 1000.0, 6.0, 1.0, 0, fs}, 24000.0, 5.98, 6.0},
        {"tilt +6 at 20 Hz", {Tilt, 1000.0, 6.0, 1.0, 1, fs}, 20.0, -3.01, -2.99},
        {"tilt +6 at f", {Tilt, 1000.0, 6.0, 1.0, 1, fs}, 1000.0, -0.01, 0.01},
        {"tilt +6 at 20 kHz", {Tilt, 1000.0, 6.0, 1.0, 1, fs}, 20000.0, 2.98, 3.01},
        {"tilt -6 at DC", {Tilt, 1000.0, -6.0, 1.0, 1, fs}, 0.0, 3.0 - 1e-9, 3.0 + 1e-9},
        {"band pass at f", {BandPass, 1000.0, 0.0, 2.0, 1, fs}, 1000.0, -1e-9, 1e-9},
        {"band pass an octave off", {BandPass, 1000.0, 0.0, 2.0, 1, fs}, 2000.0, -10.1, -9.9},
        {"48 dB/oct band pass at f", {BandPass, 3000.0, 0.0, 0.5, 5, fs}, 3000.0, -1e-9, 1e-9},
        {"notch Q 1 at f", {Notch, 1000.0, 0.0, 1.0, 1, fs}, 1000.0, -kInf, -60.0},
        {"notch Q 1 two octaves off", {Notch, 1000.0, 0.0, 1.0, 1, fs}, 4000.0, -0.5, 0.0},
        {"bell -12 at f", {Bell, 200.0, -12.0, 4.0, 1, fs}, 200.0, -12.0 - 1e-9, -12.0 + 1e-9},
        {"bell +12 near Nyquist", {Bell, 20000.0, 12.0, 2.0, 1, fs}, 20000.0, 12.0 - 1e-9, 12.0 + 1e-9},
    };
    for (const Case& c : cases)
    {
        const double db = dbAt(designBand(c.band), c.probeHz, c.band.sampleRate);
        EXPECT_GE(db, c.lowDb) << c.what;
        EXPECT_LE(db, c.highDb) << c.what;
    }
}

// Cuts: at the band frequency the cascade reads Q (as a gain) for every slope above 6 dB/oct,
// so √½ gives −3.01 dB; 6 dB/oct ignores Q. With Butterworth Q the stop band one octave away
// follows the analogue Butterworth response, 6·N dB per octave.
TEST(FilterDesign, CutsFollowButterworthForEverySlope)
{
    const double fs = 48000.0;
    const double f = 100.0;
    for (int type : {LowCut, HighCut})
    {
        for (int slope = 0; slope < 8; ++slope)
        {
            for (double q : {0.5, kButterworthQ, 2.0, 8.0})
            {
                SCOPED_TRACE(testing::Message()
                             << (type == LowCut ? "low" : "high") << " cut, slope " << slope << ", Q " << q);
                const Design d = designBand({type, f, 0.0, q, slope, fs});
                const double expected = 20.0 * std::log10(slope == 0 ? kButterworthQ : q);
                EXPECT_NEAR(dbAt(d, f, fs), expected, 1e-4);
                if (q != kButterworthQ)
                    continue;
                const int n = eq::kSlopeOrders[slope];
                const double stop = -10.0 * std::log10(1.0 + std::pow(4.0, n));
                EXPECT_NEAR(dbAt(d, type == LowCut ? f / 2.0 : f * 2.0, fs), stop, 2e-3);
                EXPECT_NEAR(dbAt(d, type == LowCut ? f * 20.0 : f / 20.0, fs), 0.0, 0.02);
            }
        }
    }
}

TEST(FilterDesign, SectionCountsPerSlope)
{
    struct Case
    {
        int type;
        std::array<int, 8> counts;
    };
    const Case cases[] = {
        {Bell, {1, 1, 1, 1, 1, 1, 1, 1}},     {LowShelf, {1, 1, 1, 2, 3, 4, 6, 8}},
        {LowCut, {1, 1, 2, 2, 3, 4, 6, 8}},   {HighShelf, {1, 1, 1, 2, 3, 4, 6, 8}},
        {HighCut, {1, 1, 2, 2, 3, 4, 6, 8}},  {Notch, {1, 1, 1, 2, 3, 4, 6, 8}},
        {BandPass, {1, 1, 1, 2, 3, 4, 6, 8}}, {Tilt, {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        for (int slope = 0; slope < 8; ++slope)
        {
            const Design d = designBand({c.type, 1000.0, 3.0, 1.0, slope, 48000.0});
            EXPECT_EQ(d.count, c.counts[size_t(slope)]) << "type " << c.type << ", slope " << slope;
            if (c.type != LowCut && c.type != HighCut)
                continue;
            // Odd orders end with one first-order section; every other section is second order.
            const bool oddOrder = eq::kSlopeOrders[slope] % 2 == 1;
            for (int k = 0; k < d.count; ++k)
            {
                const eq::Section& s = d.sections[size_t(k)];
                const bool firstOrder = s.a2 == 0.0 && s.b2 == 0.0;
                EXPECT_EQ(firstOrder, oddOrder && k == d.count - 1)
                    << "type " << c.type << ", slope " << slope << ", section " << k;
            }
        }
    }
}

// Each shape is the matched digitisation of its analogue prototypes, in order.
TEST(FilterDesign, DesignDigitisesEachShapesPrototypes)
{
    const auto db = [](double gainDb, double divisor) { return std::pow(10.0, gainDb / divisor); };
    const auto lowShelf = [&](double gainDb, double q, int c)
    {
        const double A = db(gainDb, 40.0 * c);
        return eq::Proto{A, std::pow(A, 1.5) / q, A * A, A, std::sqrt(A) / q, 1.0};
    };
    const auto highShelf = [&](double gainDb, double q, int c)
    {
        const double A = db(gainDb, 40.0 * c);
        return eq::Proto{A * A, std::pow(A, 1.5) / q, A, 1.0, std::sqrt(A) / q, A};
    };
    const auto butterworthDamping = [](int k, int n) { return 2.0 * std::sin((2 * k - 1) * kPi / (2 * n)); };
    const eq::Proto firstOrderLowCut{0.0, 1.0, 0.0, 0.0, 1.0, 1.0};
    const double G5 = db(5.0, 20.0);
    const double Gm4 = db(-4.0, 20.0);
    const double Gm5 = db(-5.0, 20.0);

    struct Case
    {
        const char* what;
        Band band;
        std::vector<eq::Proto> protos;
    };
    const double fs = 44100.0;
    const Case cases[] = {
        {"bell", {Bell, 1234.5, 4.5, 1.3, 1, fs}, {bellProto(4.5, 1.3)}},
        {"36 dB/oct low shelf",
         {LowShelf, 1234.5, -7.0, 0.8, 4, fs},
         std::vector<eq::Proto>(3, lowShelf(-7.0, 0.8, 3))},
        {"6 dB/oct low shelf",
         {LowShelf, 1234.5, 5.0, 0.8, 0, fs},
         {{0.0, 1.0, std::sqrt(G5), 0.0, 1.0, 1.0 / std::sqrt(G5)}}},
        {"96 dB/oct high shelf",
         {HighShelf, 1234.5, 8.0, 2.0, 7, fs},
         std::vector<eq::Proto>(8, highShelf(8.0, 2.0, 8))},
        {"6 dB/oct high shelf",
         {HighShelf, 1234.5, -4.0, 2.0, 0, fs},
         {{0.0, Gm4, std::sqrt(Gm4), 0.0, 1.0, std::sqrt(Gm4)}}},
        {"6 dB/oct low cut", {LowCut, 1234.5, 0.0, 3.0, 0, fs}, {firstOrderLowCut}},
        {"18 dB/oct low cut",
         {LowCut, 1234.5, 0.0, 1.2, 2, fs},
         {{1.0, 0.0, 0.0, 1.0, firstCutDamping(3, 1.2), 1.0}, firstOrderLowCut}},
        {"48 dB/oct high cut",
         {HighCut, 1234.5, 0.0, 0.9, 5, fs},
         {{0.0, 0.0, 1.0, 1.0, firstCutDamping(8, 0.9), 1.0},
          {0.0, 0.0, 1.0, 1.0, butterworthDamping(2, 8), 1.0},
          {0.0, 0.0, 1.0, 1.0, butterworthDamping(3, 8), 1.0},
          {0.0, 0.0, 1.0, 1.0, butterworthDamping(4, 8), 1.0}}},
        {"18 dB/oct high cut",
         {HighCut, 1234.5, 0.0, 0.9, 2, fs},
         {{0.0, 0.0, 1.0, 1.0, firstCutDamping(3, 0.9), 1.0}, {0.0, 0.0, 1.0, 0.0, 1.0, 1.0}}},
        {"24 dB/oct notch",
         {Notch, 1234.5, 0.0, 2.0, 3, fs},
         std::vector<eq::Proto>(2, {1.0, 0.0, 1.0, 1.0, 1.0 / 2.0, 1.0})},
        {"72 dB/oct band pass",
         {BandPass, 1234.5, 0.0, 3.0, 6, fs},
         std::vector<eq::Proto>(6, {0.0, 1.0 / 3.0, 0.0, 1.0, 1.0 / 3.0, 1.0})},
        {"tilt", {Tilt, 1234.5, -5.0, 3.0, 4, fs}, {{0.0, std::sqrt(Gm5), 1.0, 0.0, 1.0, std::sqrt(Gm5)}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Design d = designBand(c.band);
        ASSERT_EQ(d.count, int(c.protos.size()));
        const double w0 = radians(c.band.freq, c.band.sampleRate);
        for (int k = 0; k < d.count; ++k)
        {
            const eq::Section expected = eq::matched(c.protos[size_t(k)], w0);
            EXPECT_TRUE(sameBits(d.sections[size_t(k)], expected))
                << "section " << k << ": " << testing::PrintToString(d.sections[size_t(k)]) << " vs "
                << testing::PrintToString(expected);
        }
    }
}

// Shelves split their gain evenly over identical sections: the total at the extreme is the
// gain and at the band frequency half of it, whatever the slope; 12 and 18 dB/oct are the
// same filter. Notch and band pass stack identical copies as well.
TEST(FilterDesign, StackedSectionsAreIdenticalCopies)
{
    const double fs = 48000.0;
    for (int type : {LowShelf, HighShelf, Notch, BandPass})
    {
        const double gainDb = type == LowShelf || type == HighShelf ? 12.0 : 0.0;
        for (int slope = 1; slope < 8; ++slope)
        {
            SCOPED_TRACE(testing::Message() << "type " << type << ", slope " << slope);
            const Design d = designBand({type, 2000.0, gainDb, 0.9, slope, fs});
            for (int k = 1; k < d.count; ++k)
                EXPECT_TRUE(sameBits(d.sections[0], d.sections[size_t(k)])) << "section " << k;
            if (gainDb == 0.0)
                continue;
            const double extremeHz = type == LowShelf ? 0.0 : fs / 2.0;
            const double tolerance = type == LowShelf ? 1e-9 : 0.05;
            EXPECT_NEAR(dbAt(d, extremeHz, fs), gainDb, tolerance);
            EXPECT_NEAR(dbAt(d, 2000.0, fs), gainDb / 2.0, 1e-9);
            // Each section carries its share of the gain.
            const double oneSection =
                10.0 * std::log10(eq::powerResponse(d.sections.data(), 1, radians(extremeHz, fs)));
            EXPECT_NEAR(oneSection, gainDb / d.count, tolerance);
        }
    }

    const Design twelve = designBand({LowShelf, 500.0, 6.0, 1.0, 1, fs});
    const Design eighteen = designBand({LowShelf, 500.0, 6.0, 1.0, 2, fs});
    expectSameDesign(twelve, eighteen);
    expectSameDesign(designBand({HighShelf, 500.0, 6.0, 1.0, 1, fs}),
                     designBand({HighShelf, 500.0, 6.0, 1.0, 2, fs}));

    const Design twentyFour = designBand({LowShelf, 1000.0, 6.0, kButterworthQ, 3, fs});
    ASSERT_EQ(twentyFour.count, 2);
    EXPECT_NEAR(10.0 * std::log10(eq::powerResponse(twentyFour.sections.data(), 1, 0.0)), 3.0, 1e-9);
}

// Bell ignores the slope; Tilt ignores Q and the slope.
TEST(FilterDesign, IgnoredSettingsChangeNothing)
{
    const Design tilt = designBand({Tilt, 1000.0, 6.0, 1.0, 1, 48000.0});
    const Design bell = designBand({Bell, 1000.0, 6.0, 1.0, 1, 48000.0});
    for (int slope : {0, 3, 7})
    {
        for (double q : {0.1, 1.0, 10.0})
        {
            SCOPED_TRACE(testing::Message() << "slope " << slope << ", Q " << q);
            expectSameDesign(designBand({Tilt, 1000.0, 6.0, q, slope, 48000.0}), tilt);
        }
        expectSameDesign(designBand({Bell, 1000.0, 6.0, 1.0, slope, 48000.0}), bell);
    }
}

// A setting beyond its limit designs exactly like the limit itself, and the limit is not
// clamped any further (a setting just inside it designs differently).
TEST(FilterDesign, InputsAreClamped)
{
    struct Case
    {
        const char* what;
        Band given;
        Band limit;
        Band inside;
    };
    const Case cases[] = {
        {"2 Hz acts as 5 Hz",
         {LowCut, 2.0, 0.0, 0.7, 3, 48000.0},
         {LowCut, 5.0, 0.0, 0.7, 3, 48000.0},
         {LowCut, 5.5, 0.0, 0.7, 3, 48000.0}},
        {"-100 Hz acts as 5 Hz",
         {Bell, -100.0, 6.0, 1.0, 1, 48000.0},
         {Bell, 5.0, 6.0, 1.0, 1, 48000.0},
         {Bell, 5.5, 6.0, 1.0, 1, 48000.0}},
        {"30000 Hz at 44.1 kHz acts as 21609 Hz",
         {Bell, 30000.0, 6.0, 1.0, 1, 44100.0},
         {Bell, 21609.0, 6.0, 1.0, 1, 44100.0},
         {Bell, 21600.0, 6.0, 1.0, 1, 44100.0}},
        {"22050 Hz at 44.1 kHz acts as 21609 Hz",
         {HighShelf, 22050.0, 6.0, 1.0, 3, 44100.0},
         {HighShelf, 21609.0, 6.0, 1.0, 3, 44100.0},
         {HighShelf, 21600.0, 6.0, 1.0, 3, 44100.0}},
        {"q 100 acts as 40",
         {Bell, 1000.0, 6.0, 100.0, 1, 48000.0},
         {Bell, 1000.0, 6.0, 40.0, 1, 48000.0},
         {Bell, 1000.0, 6.0, 39.0, 1, 48000.0}},
        {"q 0.001 acts as 0.025",
         {Notch, 1000.0, 0.0, 0.001, 1, 48000.0},
         {Notch, 1000.0, 0.0, 0.025, 1, 48000.0},
         {Notch, 1000.0, 0.0, 0.03, 1, 48000.0}},
        {"slope -3 acts as 0",
         {LowCut, 100.0, 0.0, 0.7, -3, 48000.0},
         {LowCut, 100.0, 0.0, 0.7, 0, 48000.0},
         {LowCut, 100.0, 0.0, 0.7, 1, 48000.0}},
        {"slope 9 acts as 7",
         {HighCut, 100.0, 0.0, 0.7, 9, 48000.0},
         {HighCut, 100.0, 0.0, 0.7, 7, 48000.0},
         {HighCut, 100.0, 0.0, 0.7, 6, 48000.0}},
        {"slope 9 acts as 7 on a shelf",
         {LowShelf, 100.0, 6.0, 0.7, 9, 48000.0},
         {LowShelf, 100.0, 6.0, 0.7, 7, 48000.0},
         {LowShelf, 100.0, 6.0, 0.7, 6, 48000.0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Design limit = designBand(c.limit);
        expectSameDesign(designBand(c.given), limit);
        EXPECT_FALSE(sameBits(designBand(c.inside).sections[0], limit.sections[0]));
    }
}

TEST(FilterDesign, UnknownShapeWritesNothing)
{
    for (int type : {8, -1, 100})
    {
        std::array<eq::Section, eq::kMaxSections> sections;
        sections.fill({0.5, 0.25, 0.125, -0.5, 0.25});
        const auto before = sections;
        EXPECT_EQ(eq::design(type, 1000.0, 6.0, 1.0, 3, 48000.0, sections.data()), 0) << "type " << type;
        EXPECT_EQ(std::memcmp(before.data(), sections.data(), sizeof(sections)), 0) << "type " << type;
        // An empty cascade passes everything unchanged.
        EXPECT_EQ(eq::powerResponse(sections.data(), 0, 1.0), 1.0);
    }
}

// A first-order pole above 6π radians per sample uses exp(−6π) instead of a vanishing
// exponential; below it the exponential itself.
TEST(FilterDesign, FirstOrderPoleFloor)
{
    struct Case
    {
        double poleOverW0; // den0 / den1
        double w0;
        double expectedE;
    };
    const Case cases[] = {
        {10.0, 2.0, 6.512412136079906e-9},  // p = 20
        {100.0, 1.0, 6.512412136079906e-9}, // p = 100, exp(-100) would be 3.7e-44
        {9.0, 2.0, std::exp(-18.0)},        // p = 18, just inside
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "p = " << c.poleOverW0 * c.w0);
        const eq::Proto lowPass{0.0, 0.0, c.poleOverW0, 0.0, 1.0, c.poleOverW0};
        const eq::Section s = eq::matched(lowPass, c.w0);
        EXPECT_EQ(s.a1, -c.expectedE);
        EXPECT_EQ(s.a2, 0.0);
        EXPECT_EQ(s.b2, 0.0);
        // Still exact at DC and at Nyquist.
        EXPECT_NEAR(eq::powerResponse(&s, 1, 0.0), 1.0, 1e-12);
        EXPECT_NEAR(eq::powerResponse(&s, 1, kPi), analoguePower(lowPass, kPi / c.w0), 1e-12);
    }
}

// A prototype with a zero numerator gives a silent section, not a division by zero.
TEST(FilterDesign, SilentPrototypeGivesSilentSection)
{
    for (const eq::Proto& p :
         {eq::Proto{0.0, 0.0, 0.0, 1.0, 1.0, 1.0}, eq::Proto{0.0, 0.0, 0.0, 0.0, 1.0, 1.0}})
    {
        for (double w0 : {0.001, 0.5, 3.0})
        {
            SCOPED_TRACE(testing::Message() << (p.den2 != 0.0 ? "second" : "first") << " order at " << w0);
            const eq::Section s = eq::matched(p, w0);
            EXPECT_EQ(s.b0, 0.0);
            EXPECT_EQ(s.b1, 0.0);
            EXPECT_EQ(s.b2, 0.0);
            EXPECT_TRUE(std::isfinite(s.a1) && std::isfinite(s.a2));
            EXPECT_EQ(eq::powerResponse(&s, 1, 1.0), 0.0);
        }
    }
}

// Where the three magnitude targets cannot all be met, the section stays exact at DC and at
// the band frequency.
TEST(FilterDesign, UnreachableNyquistTargetKeepsDcAndBandFrequency)
{
    struct Case
    {
        const char* what;
        Band band;
        double probeHz;
        double lowDb;
        double highDb;
    };
    const double fs = 48000.0;
    const Case cases[] = {
        {"96 dB/oct low cut at 20 kHz reads -3.01 dB there",
         {LowCut, 20000.0, 0.0, kButterworthQ, 7, fs},
         20000.0,
         -3.0104,
         -3.0102},
        {"12 dB/oct low cut at 10 kHz, Q 0.1, has no DC leak",
         {LowCut, 10000.0, 0.0, 0.1, 1, fs},
         0.0,
         -kInf,
         -250.0},
        {"12 dB/oct low cut at 10 kHz, Q 0.707, has no DC leak",
         {LowCut, 10000.0, 0.0, 0.707, 1, fs},
         0.0,
         -kInf,
         -250.0},
        {"notch at 10 kHz, Q 1, is deeper than 100 dB",
         {Notch, 10000.0, 0.0, 1.0, 1, fs},
         10000.0,
         -kInf,
         -100.0},
        {"-30 dB bell at 5 kHz, Q 0.707, reads -30.00 dB",
         {Bell, 5000.0, -30.0, 0.707, 1, fs},
         5000.0,
         -30.005,
         -29.995},
        {"-30 dB bell at 5 kHz stays flat at DC", {Bell, 5000.0, -30.0, 0.707, 1, fs}, 0.0, -1e-9, 1e-9},
    };
    for (const Case& c : cases)
    {
        const double db = dbAt(designBand(c.band), c.probeHz, c.band.sampleRate);
        EXPECT_GE(db, c.lowDb) << c.what;
        EXPECT_LE(db, c.highDb) << c.what;
    }
}

// Every second-order section whose three targets are reachable (W² + B2 ≥ 0) is exactly the
// three-point match; the others are symmetric numerators exact at DC and at the band
// frequency. Both kinds must occur over the grid.
TEST(FilterDesign, ThreePointMatchIsKeptWhereverReachable)
{
    std::vector<eq::Proto> protos;
    for (double gainDb : {-30.0, -6.0, 0.0, 6.0, 24.0})
        for (double q : {0.1, 0.707, 4.0, 40.0})
            protos.push_back(bellProto(gainDb, q));
    for (double q : {0.025, 0.3, kButterworthQ, 2.0, 20.0})
    {
        const double d = firstCutDamping(2, q);
        protos.push_back({1.0, 0.0, 0.0, 1.0, d, 1.0});           // low cut
        protos.push_back({0.0, 0.0, 1.0, 1.0, d, 1.0});           // high cut
        protos.push_back({1.0, 0.0, 1.0, 1.0, 1.0 / q, 1.0});     // notch
        protos.push_back({0.0, 1.0 / q, 0.0, 1.0, 1.0 / q, 1.0}); // band pass
        const double A = std::pow(10.0, 9.0 / 40.0);
        protos.push_back({A, std::pow(A, 1.5) / q, A * A, A, std::sqrt(A) / q, 1.0}); // low shelf
        protos.push_back({A * A, std::pow(A, 1.5) / q, A, 1.0, std::sqrt(A) / q, A}); // high shelf
    }

    int reachable = 0;
    int unreachable = 0;
    for (const eq::Proto& p : protos)
    {
        for (double fs : {44100.0, 48000.0, 96000.0})
        {
            for (double hz = 5.0; hz < 0.49 * fs; hz *= 1.31)
            {
                const double w0 = radians(hz, fs);
                double disc = 0.0;
                const eq::Section reference = threePointMatch(p, w0, disc);
                const eq::Section s = eq::matched(p, w0);
                SCOPED_TRACE(testing::Message()
                             << "proto {" << p.num2 << ", " << p.num1 << ", " << p.num0 << ", " << p.den2
                             << ", " << p.den1 << ", " << p.den0 << "} at " << hz << " Hz, fs " << fs);
                EXPECT_EQ(s.a1, reference.a1);
                EXPECT_EQ(s.a2, reference.a2);
                if (disc >= 0.0)
                {
                    ++reachable;
                    EXPECT_TRUE(sameBits(s, reference))
                        << testing::PrintToString(s) << " vs " << testing::PrintToString(reference);
                    continue;
                }
                ++unreachable;
                EXPECT_EQ(s.b0, s.b2);
                // A symmetric numerator b0 + b1·z⁻¹ + b0·z⁻² has magnitude |b1 + 2·b0·cos ω|. It is
                // checked on the numerator itself: the power of a whole section close to DC loses
                // digits to cancellation.
                const double wm = matchingFrequency(w0);
                const double scale = std::abs(s.b0) + std::abs(s.b1) + std::abs(s.b2);
                const double dcTarget = std::sqrt(denominatorPower(s, 0.0) * analoguePower(p, 0.0));
                EXPECT_NEAR(std::abs(s.b0 + s.b1 + s.b2), dcTarget, 1e-9 * dcTarget + 1e-12 * scale)
                    << "at DC";
                const double bandTarget =
                    std::sqrt(std::max(denominatorPower(s, wm), 0.0) * analoguePower(p, wm / w0));
                EXPECT_NEAR(std::abs(s.b1 + 2.0 * s.b0 * std::cos(wm)), bandTarget,
                            1e-9 * bandTarget + 1e-12 * scale)
                    << "at the band frequency";
            }
        }
    }
    EXPECT_GT(reachable, 100);
    EXPECT_GT(unreachable, 100);
}

// Sweeping a setting finely through the point where the Nyquist target stops being
// reachable must not make the section jump: a gliding band passes through it continuously.
TEST(FilterDesign, NoJumpWhereNyquistTargetBecomesUnreachable)
{
    enum Setting
    {
        Frequency,
        Gain,
        Q
    };
    struct Case
    {
        const char* what;
        Band band;
        Setting setting;
        double lo; // the boundary lies between lo and hi
        double hi;
    };
    const Case cases[] = {
        {"bell -30 dB, Q 0.707, frequency", {Bell, 0.0, -30.0, 0.707, 1, 48000.0}, Frequency, 2000.0, 5000.0},
        {"bell -30 dB, Q 0.707, frequency near Nyquist",
         {Bell, 0.0, -30.0, 0.707, 1, 48000.0},
         Frequency,
         20000.0,
         23000.0},
        {"bell at 10 kHz, Q 0.707, gain", {Bell, 10000.0, 0.0, 0.707, 1, 48000.0}, Gain, -25.0, -20.0},
        {"12 dB/oct low cut at 10 kHz, Q", {LowCut, 10000.0, 0.0, 0.0, 1, 48000.0}, Q, 0.707, 1.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto at = [&c](double x)
        {
            Band b = c.band;
            (c.setting == Frequency ? b.freq : c.setting == Gain ? b.gainDb : b.q) = x;
            return b;
        };
        // Locate the boundary.
        double lo = c.lo;
        double hi = c.hi;
        const bool loReachable = discriminant(at(lo)) >= 0.0;
        ASSERT_NE(loReachable, discriminant(at(hi)) >= 0.0);
        for (int i = 0; i < 100; ++i)
        {
            const double mid = 0.5 * (lo + hi);
            ((discriminant(at(mid)) >= 0.0) == loReachable ? lo : hi) = mid;
        }
        const double boundary = 0.5 * (lo + hi);

        const int steps = 2000;
        const double span = 1e-3 * std::abs(boundary);
        double maxCoefficientStep = 0.0;
        double maxDbStep = 0.0;
        double maxBandError = 0.0;
        std::array<double, 4> previousDb{};
        eq::Section previous;
        int crossings = 0;
        bool previousReachable = false;
        for (int i = 0; i <= steps; ++i)
        {
            const Band b = at(boundary + span * (2.0 * i / steps - 1.0));
            const Design d = designBand(b);
            const double w0 = radians(b.freq, b.sampleRate);
            const std::array<double, 4> probes = {0.5 * w0, w0, 0.5 * (w0 + kPi), kPi};
            std::array<double, 4> db{};
            for (size_t k = 0; k < probes.size(); ++k)
                db[k] = 10.0 * std::log10(std::max(powerAt(d, probes[k]), 1e-30));
            // The band frequency itself stays exact on both sides.
            const double wm = matchingFrequency(w0);
            const double target = std::pow(analoguePower(firstProto(b), wm / w0), d.count);
            maxBandError = std::max(maxBandError, std::abs(powerAt(d, wm) / target - 1.0));

            const eq::Section& s = d.sections[0];
            const bool reachable = discriminant(b) >= 0.0;
            if (i > 0)
            {
                crossings += reachable != previousReachable;
                maxCoefficientStep = std::max({maxCoefficientStep, std::abs(s.b0 - previous.b0),
                                               std::abs(s.b1 - previous.b1), std::abs(s.b2 - previous.b2)});
                for (size_t k = 0; k < probes.size(); ++k)
                    maxDbStep = std::max(maxDbStep, std::abs(db[k] - previousDb[k]));
            }
            previous = s;
            previousDb = db;
            previousReachable = reachable;
        }
        EXPECT_LT(maxBandError, 1e-6);
        EXPECT_GE(crossings, 1);
        EXPECT_LT(maxCoefficientStep, 1e-3);
        EXPECT_LT(maxDbStep, 0.01);
    }
}

// Sines run through the sections with the per-sample recurrence settle to the gain that
// powerResponse predicts.
TEST(FilterDesign, RecurrenceMatchesPowerResponse)
{
    struct Case
    {
        const char* what;
        Band band;
        std::array<double, 3> probesHz; // whole numbers of Hz: one second holds whole cycles
    };
    const double fs = 48000.0;
    const Case cases[] = {
        {"bell +6 dB", {Bell, 1000.0, 6.0, 1.0, 1, fs}, {250.0, 1000.0, 3000.0}},
        {"96 dB/oct low cut", {LowCut, 100.0, 0.0, kButterworthQ, 7, fs}, {50.0, 100.0, 400.0}},
        {"18 dB/oct high cut, Q 3", {HighCut, 2000.0, 0.0, 3.0, 2, fs}, {1000.0, 2000.0, 8000.0}},
        {"48 dB/oct high shelf", {HighShelf, 5000.0, -9.0, 0.7, 5, fs}, {1000.0, 5000.0, 15000.0}},
        {"first-order low shelf", {LowShelf, 300.0, 9.0, 1.0, 0, fs}, {30.0, 300.0, 3000.0}},
        {"notch at 10 kHz", {Notch, 10000.0, 0.0, 1.0, 1, fs}, {7000.0, 9000.0, 12000.0}},
        {"low cut at 10 kHz, Q 0.1", {LowCut, 10000.0, 0.0, 0.1, 1, fs}, {2000.0, 10000.0, 20000.0}},
        {"24 dB/oct band pass", {BandPass, 1000.0, 0.0, 2.0, 3, fs}, {700.0, 1000.0, 1300.0}},
        {"tilt", {Tilt, 1000.0, -6.0, 1.0, 1, fs}, {20.0, 1000.0, 20000.0}},
    };
    const int settle = 48000;
    const int measure = 48000;
    for (const Case& c : cases)
    {
        const Design d = designBand(c.band);
        for (double hz : c.probesHz)
        {
            std::array<eq::SectionState, eq::kMaxSections> states{};
            double inPhase = 0.0;
            double quadrature = 0.0;
            const double w = radians(hz, fs);
            for (int n = 0; n < settle + measure; ++n)
            {
                const double phase = w * double(n % measure);
                double x = std::sin(phase);
                for (int k = 0; k < d.count; ++k)
                    x = eq::process(d.sections[size_t(k)], states[size_t(k)], x);
                if (n >= settle)
                {
                    inPhase += x * std::sin(phase);
                    quadrature += x * std::cos(phase);
                }
            }
            const double amplitude = 2.0 * std::sqrt(inPhase * inPhase + quadrature * quadrature) / measure;
            EXPECT_NEAR(20.0 * std::log10(amplitude), dbAt(d, hz, fs), 1e-6)
                << c.what << " at " << hz << " Hz";
        }
    }
}

} // namespace
