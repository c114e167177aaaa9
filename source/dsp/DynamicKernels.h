#pragma once

// The dynamic bands' kernels: the level detector in the band's own frequency area, the
// envelope's ballistics, and the passes that run detector, envelope and sections together
// (SSE2 for one Stereo band, AVX2 for two). Shared by the band engine only.

#include "BandEngine.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TIRU2_SSE2_ENGINE 1
#else
#define TIRU2_SSE2_ENGINE 0
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define TIRU2_AVX2_ENGINE 1
#else
#define TIRU2_AVX2_ENGINE 0
#endif

namespace eq
{
namespace engine_detail
{
inline double tick(RunningSection& s, double x) noexcept
{
    const double y = s.c.b0 * x + s.s1;
    s.s1 = s.c.b1 * x - s.c.a1 * y + s.s2;
    s.s2 = s.c.b2 * x - s.c.a2 * y;
    return y;
}

struct Ballistics
{
    double attack, release;
};

inline void follow(double& envelope, double peak, const Ballistics& b) noexcept
{
    const double c = envelope < peak ? b.attack : b.release;
    envelope = c * (envelope - peak) + peak;
}

void detectOne(BandState& band, const float* x, int n, const Ballistics& b) noexcept;
void detectTwo(BandState& band, const float* l, const float* r, int n, const Ballistics& b) noexcept;
#if TIRU2_SSE2_ENGINE
void dynamicStereo(BandState& band, const Ballistics& b, float* left, float* right, int n) noexcept;
#endif
} // namespace engine_detail
} // namespace eq
