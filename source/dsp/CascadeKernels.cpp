#include "CascadeKernels.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TIRU2_X86 1
#else
#define TIRU2_X86 0
#endif

namespace eq
{
namespace
{
constexpr int kSlice = 32; // coefficient rows change on these boundaries

// A section of sample index s (relative to the start of the run) is active when 0 <= s < n:
// during the first and last numSections - 1 steps of the wavefront some sections have not
// started yet or have already finished, and their states must not move.
inline bool active(int s, int n) noexcept
{
    return s >= 0 && s < n;
}

#if TIRU2_X86

// Rounds to float and back: what the scalar engine does by storing each section's output in
// the float buffer before the next section reads it.
inline __m128d throughFloat(__m128d y) noexcept
{
    return _mm_cvtps_pd(_mm_cvtpd_ps(y));
}

// Baseline x86-64: one register per section holds [left, right].
struct Sse2Cascade
{
    __m128d s1[kMaxCascade], s2[kMaxCascade], yr[kMaxCascade];
    __m128d c[kMaxCascade][5];

    void setCoef(int k, const Section& s) noexcept
    {
        c[k][0] = _mm_set1_pd(s.b0);
        c[k][1] = _mm_set1_pd(s.b1);
        c[k][2] = _mm_set1_pd(s.b2);
        c[k][3] = _mm_set1_pd(s.a1);
        c[k][4] = _mm_set1_pd(s.a2);
    }

    // One wavefront step. Sections run from the last to the first so that each still reads its
    // predecessor's output from the previous step.
    template <bool Edge>
    void step(int t, int S, int n, __m128d in) noexcept
    {
        for (int k = S - 1; k >= 0; --k)
        {
            if (Edge && !active(t - k, n))
                continue;
            const __m128d x = k > 0 ? yr[k - 1] : in;
            const __m128d* ck = c[k];
            const __m128d y = _mm_add_pd(_mm_mul_pd(ck[0], x), s1[k]);
            s1[k] = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(ck[1], x), _mm_mul_pd(ck[3], y)), s2[k]);
            s2[k] = _mm_sub_pd(_mm_mul_pd(ck[2], x), _mm_mul_pd(ck[4], y));
            yr[k] = throughFloat(y);
        }
    }

    void run(const Section* coef, int stride, int rows, double* state, int S, float* left, float* right,
             int n) noexcept
    {
        for (int k = 0; k < S; ++k)
        {
            s1[k] = _mm_loadu_pd(state + 4 * k);
            s2[k] = _mm_loadu_pd(state + 4 * k + 2);
            yr[k] = _mm_setzero_pd();
            setCoef(k, coef[k]);
        }
        const int steps = n + S - 1;
        for (int t = 0; t < steps; ++t)
        {
            if (rows > 1)
                for (int k = t & (kSlice - 1); k < S; k += kSlice)
                {
                    const int s = t - k;
                    if (s > 0 && s < n)
                        setCoef(k, coef[(s / kSlice) * stride + k]);
                }
            const __m128d in = t < n
                                   ? _mm_setr_pd(static_cast<double>(left[t]), static_cast<double>(right[t]))
                                   : _mm_setzero_pd();
            if (t >= S - 1 && t < n)
                step<false>(t, S, n, in);
            else
                step<true>(t, S, n, in);
            const int o = t - (S - 1);
            if (o >= 0)
            {
                left[o] = static_cast<float>(_mm_cvtsd_f64(yr[S - 1]));
                right[o] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(yr[S - 1], yr[S - 1])));
            }
        }
        for (int k = 0; k < S; ++k)
        {
            _mm_storeu_pd(state + 4 * k, s1[k]);
            _mm_storeu_pd(state + 4 * k + 2, s2[k]);
        }
    }
};

// AVX2: register r holds [section r left, right, section r + R left, right] with R registers
// in all, so that register r takes register r - 1's output whole and only register 0 needs a
// lane shuffle. An odd cascade is padded with an identity section whose output nobody reads.
constexpr int kMaxRegs = kMaxCascade / 2;

struct Avx2Cascade
{
    __m256d s1[kMaxRegs], s2[kMaxRegs], yr[kMaxRegs];
    alignas(32) double c[kMaxRegs][5][4];

    __attribute__((target("avx2"))) void setCoef(int k, int R, const Section& s) noexcept
    {
        double* lanes = &c[k % R][0][0] + 2 * (k / R);
        const double v[5] = {s.b0, s.b1, s.b2, s.a1, s.a2};
        for (int i = 0; i < 5; ++i)
            lanes[4 * i] = lanes[4 * i + 1] = v[i];
    }

    template <bool Edge>
    __attribute__((target("avx2"))) void step(int t, int S, int R, int n, __m128d in) noexcept
    {
        const __m128d lastLow = _mm256_castpd256_pd128(yr[R - 1]);
        for (int r = R - 1; r >= 0; --r)
        {
            const __m256d x =
                r > 0 ? yr[r - 1] : _mm256_insertf128_pd(_mm256_castpd128_pd256(in), lastLow, 1);
            const double* cr = &c[r][0][0];
            const __m256d y = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(cr), x), s1[r]);
            __m256d n1 = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(cr + 4), x),
                                                     _mm256_mul_pd(_mm256_load_pd(cr + 12), y)),
                                       s2[r]);
            __m256d n2 = _mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(cr + 8), x),
                                       _mm256_mul_pd(_mm256_load_pd(cr + 16), y));
            if (Edge)
            {
                const int hi = r + R;
                const long long lo = active(t - r, n) ? -1 : 0;
                const long long up = (hi >= S || active(t - hi, n)) ? -1 : 0;
                const __m256d keep = _mm256_castsi256_pd(_mm256_set_epi64x(up, up, lo, lo));
                n1 = _mm256_blendv_pd(s1[r], n1, keep);
                n2 = _mm256_blendv_pd(s2[r], n2, keep);
            }
            s1[r] = n1;
            s2[r] = n2;
            yr[r] = _mm256_cvtps_pd(_mm256_cvtpd_ps(y));
        }
    }

    __attribute__((target("avx2"))) void run(const Section* coef, int stride, int rows, double* state, int S,
                                             float* left, float* right, int n) noexcept
    {
        const int R = (S + 1) / 2;
        for (int r = 0; r < R; ++r)
        {
            // Lanes of a missing upper section (the pad) stay an identity with zero state.
            alignas(32) double a[4] = {0.0, 0.0, 0.0, 0.0};
            alignas(32) double b[4] = {0.0, 0.0, 0.0, 0.0};
            for (int h = 0; h < 2; ++h)
            {
                const int k = r + h * R;
                if (k < S)
                {
                    a[2 * h] = state[4 * k];
                    a[2 * h + 1] = state[4 * k + 1];
                    b[2 * h] = state[4 * k + 2];
                    b[2 * h + 1] = state[4 * k + 3];
                    setCoef(k, R, coef[k]);
                }
                else
                    setCoef(k, R, Section{});
            }
            s1[r] = _mm256_load_pd(a);
            s2[r] = _mm256_load_pd(b);
            yr[r] = _mm256_setzero_pd();
        }

        const int outReg = (S - 1) % R;
        const int outHalf = (S - 1) / R;
        const int steps = n + S - 1;
        for (int t = 0; t < steps; ++t)
        {
            if (rows > 1)
                for (int k = t & (kSlice - 1); k < S; k += kSlice)
                {
                    const int s = t - k;
                    if (s > 0 && s < n)
                        setCoef(k, R, coef[(s / kSlice) * stride + k]);
                }
            const __m128d in = t < n
                                   ? _mm_setr_pd(static_cast<double>(left[t]), static_cast<double>(right[t]))
                                   : _mm_setzero_pd();
            if (t >= S - 1 && t < n)
                step<false>(t, S, R, n, in);
            else
                step<true>(t, S, R, n, in);
            const int o = t - (S - 1);
            if (o >= 0)
            {
                const __m128d out =
                    outHalf == 0 ? _mm256_castpd256_pd128(yr[outReg]) : _mm256_extractf128_pd(yr[outReg], 1);
                left[o] = static_cast<float>(_mm_cvtsd_f64(out));
                right[o] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(out, out)));
            }
        }

        for (int r = 0; r < R; ++r)
        {
            alignas(32) double a[4], b[4];
            _mm256_store_pd(a, s1[r]);
            _mm256_store_pd(b, s2[r]);
            for (int h = 0; h < 2; ++h)
            {
                const int k = r + h * R;
                if (k < S)
                {
                    state[4 * k] = a[2 * h];
                    state[4 * k + 1] = a[2 * h + 1];
                    state[4 * k + 2] = b[2 * h];
                    state[4 * k + 3] = b[2 * h + 1];
                }
            }
        }
    }
};

void runSse2(const Section* coef, int stride, int rows, double* state, int S, float* left, float* right,
             int n) noexcept
{
    Sse2Cascade k; // about 10 KB of stack, no allocation
    k.run(coef, stride, rows, state, S, left, right, n);
}

__attribute__((target("avx2"))) void runAvx2(const Section* coef, int stride, int rows, double* state, int S,
                                             float* left, float* right, int n) noexcept
{
    Avx2Cascade k;
    k.run(coef, stride, rows, state, S, left, right, n);
}

#endif // TIRU2_X86

#if !TIRU2_X86
// Portable fallback: the plain section-after-section loop, slice by slice.
void runPortable(const Section* coef, int stride, int rows, double* state, int S, float* left, float* right,
                 int n) noexcept
{
    for (int start = 0, j = 0; start < n; start += kSlice, ++j)
    {
        const int len = n - start < kSlice ? n - start : kSlice;
        const Section* row = coef + (rows > 1 ? j * stride : 0);
        for (int k = 0; k < S; ++k)
            for (int ch = 0; ch < 2; ++ch)
            {
                float* x = (ch == 0 ? left : right) + start;
                SectionState st{state[4 * k + ch], state[4 * k + 2 + ch]};
                for (int i = 0; i < len; ++i)
                    x[i] = static_cast<float>(process(row[k], st, static_cast<double>(x[i])));
                state[4 * k + ch] = st.s1;
                state[4 * k + 2 + ch] = st.s2;
            }
    }
}
#endif

bool cpuHasAvx2() noexcept
{
#if TIRU2_X86
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

std::atomic<KernelIsa>& chosenIsa() noexcept
{
    static std::atomic<KernelIsa> isa{cpuHasAvx2() ? KernelIsa::avx2 : KernelIsa::baseline};
    return isa;
}
} // namespace

bool kernelIsaSupported(KernelIsa isa) noexcept
{
    return isa == KernelIsa::baseline || cpuHasAvx2();
}

KernelIsa activeKernelIsa() noexcept
{
    return chosenIsa().load(std::memory_order_relaxed);
}

bool selectKernelIsa(KernelIsa isa) noexcept
{
    if (!kernelIsaSupported(isa))
        return false;
    chosenIsa().store(isa, std::memory_order_relaxed);
    return true;
}

void runStereoCascade(const Section* coef, int coefStride, int coefRows, double* state, int numSections,
                      float* left, float* right, int n) noexcept
{
    if (numSections <= 0 || n <= 0)
        return;
#if TIRU2_X86
    if (activeKernelIsa() == KernelIsa::avx2)
        runAvx2(coef, coefStride, coefRows, state, numSections, left, right, n);
    else
        runSse2(coef, coefStride, coefRows, state, numSections, left, right, n);
#else
    runPortable(coef, coefStride, coefRows, state, numSections, left, right, n);
#endif
}

} // namespace eq
