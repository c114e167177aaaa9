#include "DynamicKernels.h"

#include "Avx2Region.h"
#include "CascadeKernels.h"

namespace eq
{
namespace engine_detail
{
void detectOne(BandState& band, const float* x, int n, const Ballistics& b) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const double peak = std::abs(static_cast<float>(tick(band.detector[0], static_cast<double>(x[i]))));
        follow(band.envelope, peak, b);
    }
}

void detectTwo(BandState& band, const float* l, const float* r, int n, const Ballistics& b) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float pl = std::abs(static_cast<float>(tick(band.detector[0], static_cast<double>(l[i]))));
        const float pr = std::abs(static_cast<float>(tick(band.detector[1], static_cast<double>(r[i]))));
        follow(band.envelope, static_cast<double>(std::max(pl, pr)), b);
    }
}
#if TIRU2_SSE2_ENGINE
// A dynamic Stereo band over one slice in a single pass: detector, envelope and the band's own
// sections sample by sample, left and right side by side in one register (both channel slots
// carry the same coefficients). Each step does exactly what detectTwo and the two runCascade
// calls do for that sample, in the same order; the detector reads the sample before the
// sections replace it. The three recurrences (detector, envelope, sections) are independent of
// each other within a sample, so their latencies overlap instead of adding up pass after pass.
namespace
{
struct PackedSection
{
    __m128d b0, b1, b2, a1, a2, s1, s2;

    void load(const RunningSection& l, const RunningSection& r) noexcept
    {
        b0 = _mm_set1_pd(l.c.b0);
        b1 = _mm_set1_pd(l.c.b1);
        b2 = _mm_set1_pd(l.c.b2);
        a1 = _mm_set1_pd(l.c.a1);
        a2 = _mm_set1_pd(l.c.a2);
        s1 = _mm_setr_pd(l.s1, r.s1);
        s2 = _mm_setr_pd(l.s2, r.s2);
    }

    void store(RunningSection& l, RunningSection& r) const noexcept
    {
        l.s1 = _mm_cvtsd_f64(s1);
        r.s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(s1, s1));
        l.s2 = _mm_cvtsd_f64(s2);
        r.s2 = _mm_cvtsd_f64(_mm_unpackhi_pd(s2, s2));
    }

    __m128d tick(__m128d x) noexcept
    {
        const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), s1);
        s1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1, x), _mm_mul_pd(a1, y)), s2);
        s2 = _mm_sub_pd(_mm_mul_pd(b2, x), _mm_mul_pd(a2, y));
        return y;
    }
};

template <int C>
void runDynamicStereo(BandState& band, const Ballistics& b, float* left, float* right, int n) noexcept
{
    constexpr unsigned kSlots = C > 0 ? C : 1;
    PackedSection det, sec[kSlots];
    det.load(band.detector[0], band.detector[1]);
#pragma GCC unroll 8
    for (int k = 0; k < C; ++k)
        sec[k].load(band.sections[0][k], band.sections[1][k]);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    double envelope = band.envelope;

    for (int i = 0; i < n; ++i)
    {
        __m128d x = _mm_setr_pd(static_cast<double>(left[i]), static_cast<double>(right[i]));

        const __m128 d = _mm_and_ps(_mm_cvtpd_ps(det.tick(x)), magnitude);
        const float pl = _mm_cvtss_f32(d);
        const float pr = _mm_cvtss_f32(_mm_shuffle_ps(d, d, 1));
        follow(envelope, static_cast<double>(std::max(pl, pr)), b);

#pragma GCC unroll 8
        for (int k = 0; k < C; ++k)
            x = _mm_cvtps_pd(_mm_cvtpd_ps(sec[k].tick(x)));
        const __m128 out = _mm_cvtpd_ps(x);
        left[i] = _mm_cvtss_f32(out);
        right[i] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, 1));
    }

    band.envelope = envelope;
    det.store(band.detector[0], band.detector[1]);
#pragma GCC unroll 8
    for (int k = 0; k < C; ++k)
        sec[k].store(band.sections[0][k], band.sections[1][k]);
}
} // namespace

void dynamicStereo(BandState& band, const Ballistics& b, float* left, float* right, int n) noexcept
{
    switch (band.count)
    {
        case 0:
            runDynamicStereo<0>(band, b, left, right, n);
            break;
        case 1:
            runDynamicStereo<1>(band, b, left, right, n);
            break;
        case 2:
            runDynamicStereo<2>(band, b, left, right, n);
            break;
        case 3:
            runDynamicStereo<3>(band, b, left, right, n);
            break;
        case 4:
            runDynamicStereo<4>(band, b, left, right, n);
            break;
        case 5:
            runDynamicStereo<5>(band, b, left, right, n);
            break;
        case 6:
            runDynamicStereo<6>(band, b, left, right, n);
            break;
        case 7:
            runDynamicStereo<7>(band, b, left, right, n);
            break;
        default:
            runDynamicStereo<8>(band, b, left, right, n);
            break;
    }
}
#endif
} // namespace engine_detail

using namespace engine_detail;

#if TIRU2_AVX2_ENGINE
// Compiled for AVX2 and only called when the CPU has it.
TIRU2_AVX2_BEGIN

// Two dynamic Stereo Bells over a chunk in one pass, the second one sample behind the first and
// both in one register each for detector and section: [first left, right, second left, right].
// In each step the first band takes a new sample while the second takes the sample the first
// one finished in the step before. Each band still does exactly what its own slice-by-slice run
// does, in the same order: its slice set-up (glide, gain law, redesign) comes when it reaches
// the slice, after its previous slice, and it hears the first band's output as float, sample
// by sample, as it would in the buffer.
void Engine::runDynamicPair(BandState& a, BandState& b, float* left, float* right, int n) noexcept
{
    SliceSetup sa = prepareSlice(a);
    SliceSetup sb = prepareSlice(b);
    if (a.count != 1 || b.count != 1)
    {
        // Not both single sections: one band after the other, as processBandChunk would.
        for (BandState* band : {&a, &b})
            for (int start = 0; start < n; start += kSliceLength)
            {
                const int len = std::min(kSliceLength, n - start);
                if (start == 0)
                    runSlice(*band, band == &a ? sa : sb, left, right, len);
                else
                    processBand(*band, left + start, right + start, len);
            }
        return;
    }

    struct Quad
    {
        __m256d b0, b1, b2, a1, a2, s1, s2;

        // The coefficients of one band's half (upper: the second band), the other half kept. A
        // variable select: an immediate blend mask would have to be a compile-time constant.
        void half(const Section& c, bool upper) noexcept
        {
            const long long hi = upper ? -1 : 0, lo = upper ? 0 : -1;
            const __m256d m = _mm256_castsi256_pd(_mm256_set_epi64x(hi, hi, lo, lo));
            b0 = _mm256_blendv_pd(b0, _mm256_set1_pd(c.b0), m);
            b1 = _mm256_blendv_pd(b1, _mm256_set1_pd(c.b1), m);
            b2 = _mm256_blendv_pd(b2, _mm256_set1_pd(c.b2), m);
            a1 = _mm256_blendv_pd(a1, _mm256_set1_pd(c.a1), m);
            a2 = _mm256_blendv_pd(a2, _mm256_set1_pd(c.a2), m);
        }

        void states(const RunningSection& al, const RunningSection& ar, const RunningSection& bl,
                    const RunningSection& br) noexcept
        {
            s1 = _mm256_setr_pd(al.s1, ar.s1, bl.s1, br.s1);
            s2 = _mm256_setr_pd(al.s2, ar.s2, bl.s2, br.s2);
        }

        void store(RunningSection& al, RunningSection& ar, RunningSection& bl,
                   RunningSection& br) const noexcept
        {
            alignas(32) double v1[4], v2[4];
            _mm256_store_pd(v1, s1);
            _mm256_store_pd(v2, s2);
            al.s1 = v1[0];
            ar.s1 = v1[1];
            bl.s1 = v1[2];
            br.s1 = v1[3];
            al.s2 = v2[0];
            ar.s2 = v2[1];
            bl.s2 = v2[2];
            br.s2 = v2[3];
        }

        __m256d tick(__m256d x) noexcept
        {
            const __m256d y = _mm256_add_pd(_mm256_mul_pd(b0, x), s1);
            s1 = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(b1, x), _mm256_mul_pd(a1, y)), s2);
            s2 = _mm256_sub_pd(_mm256_mul_pd(b2, x), _mm256_mul_pd(a2, y));
            return y;
        }
    };

    Quad det{}, sec{};
    det.half(a.detector[0].c, false);
    det.half(b.detector[0].c, true);
    det.states(a.detector[0], a.detector[1], b.detector[0], b.detector[1]);
    sec.half(a.sections[0][0].c, false);
    sec.half(b.sections[0][0].c, true);
    sec.states(a.sections[0][0], a.sections[1][0], b.sections[0][0], b.sections[1][0]);
    __m128d envelope = _mm_setr_pd(a.envelope, b.envelope);
    __m128d attack = _mm_setr_pd(sa.attack, sb.attack);
    __m128d release = _mm_setr_pd(sa.release, sb.release);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));

    // One step on the first band's and the second band's inputs; returns both outputs as
    // floats [first left, right, second left, right]. A half that is not busy (the second band
    // before its first sample, the first one after its last) keeps its states and envelope.
    auto step = [&](__m128d first, __m128d second, bool firstBusy, bool secondBusy)
    {
        const __m256d x = _mm256_insertf128_pd(_mm256_castpd128_pd256(first), second, 1);
        const Quad detBefore = det, secBefore = sec;
        const __m128d envelopeBefore = envelope;

        const __m128 d = _mm_and_ps(_mm256_cvtpd_ps(det.tick(x)), magnitude);
        // Per band the larger of left and right as std::max (left, right) picks it: right when
        // left < right, else left; maxps(r, l) gives r when r > l, else l.
        const __m128 swapped = _mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 3, 0, 1));
        const __m128 larger = _mm_max_ps(swapped, d);
        const __m128d peak = _mm_cvtps_pd(_mm_shuffle_ps(larger, larger, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128d c = _mm_blendv_pd(release, attack, _mm_cmplt_pd(envelope, peak));
        envelope = _mm_add_pd(_mm_mul_pd(c, _mm_sub_pd(envelope, peak)), peak);

        const __m128 out = _mm256_cvtpd_ps(sec.tick(x));
        if (!(firstBusy && secondBusy))
        {
            const long long f = firstBusy ? -1 : 0, g = secondBusy ? -1 : 0;
            const __m256d keep = _mm256_castsi256_pd(_mm256_setr_epi64x(f, f, g, g));
            det.s1 = _mm256_blendv_pd(detBefore.s1, det.s1, keep);
            det.s2 = _mm256_blendv_pd(detBefore.s2, det.s2, keep);
            sec.s1 = _mm256_blendv_pd(secBefore.s1, sec.s1, keep);
            sec.s2 = _mm256_blendv_pd(secBefore.s2, sec.s2, keep);
            envelope = _mm_blendv_pd(envelopeBefore, envelope, _mm_castsi128_pd(_mm_set_epi64x(g, f)));
        }
        return out;
    };
    auto input = [&](int i)
    { return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i))); };
    auto writeSecond = [&](int i, __m128 out)
    {
        const __m128 hi = _mm_movehl_ps(out, out);
        _mm_store_ss(left + i, hi);
        _mm_store_ss(right + i, _mm_shuffle_ps(hi, hi, 1));
    };

    // The first sample: the first band alone. carry is its output, the second band's next input.
    __m128d carry = _mm_cvtps_pd(step(input(0), _mm_setzero_pd(), true, false));
    for (int i = 1; i < n; ++i)
    {
        const bool newSlice = i % kSliceLength == 0;
        if (newSlice)
        {
            // The first band enters the slice: its set-up, from its envelope so far.
            a.envelope = _mm_cvtsd_f64(envelope);
            sa = prepareSlice(a);
            det.half(a.detector[0].c, false);
            sec.half(a.sections[0][0].c, false);
            envelope = _mm_move_sd(envelope, _mm_set_sd(a.envelope));
            attack = _mm_move_sd(attack, _mm_set_sd(sa.attack));
            release = _mm_move_sd(release, _mm_set_sd(sa.release));
        }
        const __m128 out = step(input(i), carry, true, true);
        writeSecond(i - 1, out);
        carry = _mm_cvtps_pd(out);
        if (newSlice)
        {
            // The second band has just finished the slice before: now it enters this one.
            b.envelope = _mm_cvtsd_f64(_mm_unpackhi_pd(envelope, envelope));
            sb = prepareSlice(b);
            det.half(b.detector[0].c, true);
            sec.half(b.sections[0][0].c, true);
            envelope = _mm_unpacklo_pd(envelope, _mm_set_sd(b.envelope));
            attack = _mm_unpacklo_pd(attack, _mm_set_sd(sb.attack));
            release = _mm_unpacklo_pd(release, _mm_set_sd(sb.release));
        }
    }
    // The last sample: the second band alone.
    writeSecond(n - 1, step(_mm_setzero_pd(), carry, false, true));

    alignas(16) double e[2];
    _mm_store_pd(e, envelope);
    a.envelope = e[0];
    b.envelope = e[1];
    det.store(a.detector[0], a.detector[1], b.detector[0], b.detector[1]);
    sec.store(a.sections[0][0], a.sections[1][0], b.sections[0][0], b.sections[1][0]);
}

TIRU2_AVX2_END
#endif
} // namespace eq
