#pragma once

// Band filter design: turns one band's settings into a short cascade of digital biquad
// sections, and evaluates or runs such a cascade.
//
// Every section comes from an analogue prototype H(s) by matched digitisation rather than
// the bilinear transform:
//   - the poles are placed by impulse invariance (the analogue pole pair is mapped with
//     z = exp(s·T)), so there is no frequency warping and no pre-warping is ever done;
//   - the zeros are then chosen so that the digital magnitude equals the analogue one
//     exactly at DC, at Nyquist and at the band's own frequency.
// The digital magnitude therefore follows the analogue prototype closely up to Nyquist,
// without the cramping near Nyquist that the bilinear transform gives.
//
// Where the three magnitude targets cannot all be met by a real numerator, the section keeps
// DC and the band frequency exact and gives up Nyquist, blending continuously into the
// three-point match so that a gliding band never jumps.
//
// Everything is plain double-precision arithmetic: no allocation, no exceptions, no state.
// The results are meant to be reproducible to the bit, so the project compiles without
// fused multiply-add contraction.

namespace eq
{

// An analogue prototype H(s) = (num2·s² + num1·s + num0) / (den2·s² + den1·s + den0), with s
// normalised so that s = j·1 is the band's frequency. den2 == 0 marks a first-order prototype
// (num2 is then 0 as well).
struct Proto
{
    double num2 = 0.0;
    double num1 = 0.0;
    double num0 = 0.0;
    double den2 = 0.0;
    double den1 = 0.0;
    double den0 = 0.0;
};

// One digital section H(z) = (b0 + b1·z⁻¹ + b2·z⁻²) / (1 + a1·z⁻¹ + a2·z⁻²). A first-order
// section has b2 == a2 == 0. The default value is the identity section.
struct Section
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// The most sections a band ever produces; callers hand eq::design an array this long.
constexpr int kMaxSections = 8;

// Filter order for each slope index: 6, 12, 18, 24, 36, 48, 72 and 96 dB/oct.
constexpr int kSlopeOrders[8] = {1, 2, 3, 4, 6, 8, 12, 16};

// Designs one band and writes its sections to out[0 .. count-1]; returns count (0 to 8).
//   type       shape code: 0 Bell, 1 Low Shelf, 2 Low Cut, 3 High Shelf, 4 High Cut, 5 Notch,
//              6 Band Pass, 7 Tilt. Any other code returns 0 and writes nothing.
//   freq       band frequency in Hz, clamped to 5 Hz .. 0.49·sampleRate.
//   gainDb     gain in dB (only Bell, the shelves and Tilt use it; pass 0 otherwise).
//   q          clamped to 0.025 .. 40. Bell, shelves, notch and band pass use it as their Q;
//              for the cuts it scales the first pole pair's Q (0.7071067811865476 gives an
//              exact Butterworth cascade). Tilt ignores it.
//   slope      slope index into kSlopeOrders, clamped to 0..7. Bell and Tilt ignore it.
//   sampleRate in Hz.
//   out        the caller's array of kMaxSections sections. The caller sets all of them to the
//              identity beforehand and then uses only the first count.
// Shelves spread their gain evenly over their stacked sections; cuts are Butterworth
// cascades; notch and band pass stack max(1, order/2) identical sections.
int design(int type, double freq, double gainDb, double q, int slope, double sampleRate,
           Section* out) noexcept;

// Digitises one analogue prototype. w0 is the digital radian frequency (radians per sample,
// 2π·f/sampleRate) that s = j·1 maps to.
//   - Second order: the pole pair is placed by impulse invariance (pole frequency limited to
//     0.97π), and the numerator matches the analogue magnitude at DC, at Nyquist and at w0
//     (w0 limited to 1e-4 .. 0.9π for the matching); when no real numerator meets all three,
//     DC and w0 stay exact and Nyquist gives way.
//   - First order: the pole is placed by impulse invariance (never closer to 0 than
//     exp(-6π)) and the numerator matches DC and Nyquist.
Section matched(const Proto& proto, double w0) noexcept;

// Power (magnitude-squared) response of a cascade of count sections at digital radian
// frequency w (radians per sample). An empty cascade gives 1. Take the square root for a
// magnitude or 10·log10 for decibels. Callers clamp w to their own range first.
double powerResponse(const Section* sections, int count, double w) noexcept;

// The two state words one channel keeps beside each section; both start at 0.
struct SectionState
{
    double s1 = 0.0;
    double s2 = 0.0;
};

// Runs one sample through one section (transposed direct form II) and returns the output.
inline double process(const Section& s, SectionState& st, double x) noexcept
{
    const double y = s.b0 * x + st.s1;
    st.s1 = s.b1 * x - s.a1 * y + st.s2;
    st.s2 = s.b2 * x - s.a2 * y;
    return y;
}

} // namespace eq
