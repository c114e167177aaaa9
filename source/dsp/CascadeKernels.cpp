#include "CascadeKernels.h"

#include "Avx2Region.h"

#include <atomic>
#include <type_traits>
#include <utility>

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
// during the first and last steps of a wavefront some sections have not started yet or have
// already finished, and their states must not move.
inline bool active(int s, int n) noexcept
{
    return s >= 0 && s < n;
}

// The coefficients a group of sections uses for sample s of the run.
inline const Section& coefFor(const Section* coef, int stride, int rows, int k, int s) noexcept
{
    return coef[(rows > 1 ? s / kSlice : 0) * stride + k];
}

#if TIRU2_X86

// A long cascade runs as consecutive groups of a few sections. Each group is a wavefront over
// the whole run (at step t its section k works on sample t - k) whose states stay in registers
// from the first step to the last, because the group's size is a compile-time constant. The
// group's last section writes its float output back into the buffer, which is exactly what the
// next section would read in the plain loop, so the next group simply runs over the buffer
// again. Coefficients are read from a small table at every step (loads are not on the
// recurrence's critical path); on a coefficient row change the table entry of the section that
// crosses the slice boundary is rewritten just before its step.

// Baseline x86-64: one register per section holds [left, right]. Four sections keep twelve
// registers of state and leave the rest for the arithmetic.
constexpr int kSse2Group = 4;

template <int G>
struct Sse2Group
{
    static constexpr unsigned kG = G;
    alignas(16) double c[kG][5][2];

    void setCoef(int k, const Section& s) noexcept
    {
        const double v[5] = {s.b0, s.b1, s.b2, s.a1, s.a2};
        for (int i = 0; i < 5; ++i)
            c[k][i][0] = c[k][i][1] = v[i];
    }

    void run(const Section* coef, int stride, int rows, double* state, int first, float* left, float* right,
             int n) noexcept
    {
        __m128d s1[kG], s2[kG], yr[kG];
#pragma GCC unroll 8
        for (int k = 0; k < G; ++k)
        {
            s1[k] = _mm_loadu_pd(state + 4 * (first + k));
            s2[k] = _mm_loadu_pd(state + 4 * (first + k) + 2);
            yr[k] = _mm_setzero_pd();
            setCoef(k, coef[first + k]);
        }

        auto step = [&](int t, bool edge, __m128d in)
        {
#pragma GCC unroll 8
            for (int k = G - 1; k >= 0; --k)
            {
                if (edge && !active(t - k, n))
                    continue;
                const __m128d x = k > 0 ? yr[k - 1] : in;
                const double* ck = &c[k][0][0];
                const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_load_pd(ck), x), s1[k]);
                s1[k] = _mm_add_pd(
                    _mm_sub_pd(_mm_mul_pd(_mm_load_pd(ck + 2), x), _mm_mul_pd(_mm_load_pd(ck + 6), y)),
                    s2[k]);
                s2[k] = _mm_sub_pd(_mm_mul_pd(_mm_load_pd(ck + 4), x), _mm_mul_pd(_mm_load_pd(ck + 8), y));
                // Through float and back, as the plain loop stores each section's output.
                yr[k] = _mm_cvtps_pd(_mm_cvtpd_ps(y));
            }
        };

        const int steps = n + G - 1;
        for (int t = 0; t < steps; ++t)
        {
            if (rows > 1)
            {
                const int k = t & (kSlice - 1);
                if (k < G && t - k > 0 && t - k < n)
                    setCoef(k, coefFor(coef, stride, rows, first + k, t - k));
            }
            const __m128d in = t < n
                                   ? _mm_setr_pd(static_cast<double>(left[t]), static_cast<double>(right[t]))
                                   : _mm_setzero_pd();
            step(t, t < G - 1 || t >= n, in);
            const int o = t - (G - 1);
            if (o >= 0)
            {
                const __m128 out = _mm_cvtpd_ps(yr[G - 1]);
                _mm_store_ss(left + o, out);
                _mm_store_ss(right + o, _mm_shuffle_ps(out, out, 1));
            }
        }

#pragma GCC unroll 8
        for (int k = 0; k < G; ++k)
        {
            _mm_storeu_pd(state + 4 * (first + k), s1[k]);
            _mm_storeu_pd(state + 4 * (first + k) + 2, s2[k]);
        }
    }
};

template <int G>
void sse2Group(const Section* coef, int stride, int rows, double* state, int first, float* left, float* right,
               int n) noexcept
{
    Sse2Group<G> g;
    g.run(coef, stride, rows, state, first, left, right, n);
}

void runSse2(const Section* coef, int stride, int rows, double* state, int S, float* left, float* right,
             int n) noexcept
{
    int first = 0;
    for (; S - first >= kSse2Group; first += kSse2Group)
        sse2Group<kSse2Group>(coef, stride, rows, state, first, left, right, n);
    switch (S - first)
    {
        case 1:
            sse2Group<1>(coef, stride, rows, state, first, left, right, n);
            break;
        case 2:
            sse2Group<2>(coef, stride, rows, state, first, left, right, n);
            break;
        case 3:
            sse2Group<3>(coef, stride, rows, state, first, left, right, n);
            break;
        default:
            break;
    }
}

// Everything from here to the end of the AVX2 kernels is compiled for AVX2 and only ever
// called after the CPU was found to have it.
TIRU2_AVX2_BEGIN

// AVX2: a group of C sections uses R = (C + 1) / 2 registers; register r holds
// [section r left, right, section r + R left, right], so register r takes register r - 1's
// output whole and only register 0 needs a lane shuffle (the input beside section R - 1's
// output). An odd group is padded with an identity section whose output nobody reads.
constexpr int kAvx2Group = 8;

// Calls f(std::integral_constant<int, U>) for U = 0, 1, ... in order.
template <class F, int... U>
inline void unrolled(F&& f, std::integer_sequence<int, U...>) noexcept
{
    (f(std::integral_constant<int, U>{}), ...);
}

template <int C>
struct Avx2Group
{
    static constexpr int R = (C + 1) / 2;
    static constexpr int outReg = (C - 1) % R; // where the group's last real section sits
    static constexpr int outHalf = (C - 1) / R;
    static constexpr unsigned kR = R;
    alignas(32) double c[kR][5][4];

    void setCoef(int k, const Section& s) noexcept
    {
        double* lanes = &c[k % R][0][0] + 2 * (k / R);
        const double v[5] = {s.b0, s.b1, s.b2, s.a1, s.a2};
        for (int i = 0; i < 5; ++i)
            lanes[4 * i] = lanes[4 * i + 1] = v[i];
    }

    void run(const Section* coef, int stride, int rows, double* state, int first, float* left, float* right,
             int n) noexcept
    {
        __m256d s1[kR], s2[kR], yr[kR];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
        {
            // Lanes of a missing upper section (the pad) stay an identity with zero state.
            alignas(32) double a[4] = {0.0, 0.0, 0.0, 0.0};
            alignas(32) double b[4] = {0.0, 0.0, 0.0, 0.0};
            for (int h = 0; h < 2; ++h)
            {
                const int k = r + h * R;
                if (k < C)
                {
                    const double* st = state + 4 * (first + k);
                    a[2 * h] = st[0];
                    a[2 * h + 1] = st[1];
                    b[2 * h] = st[2];
                    b[2 * h + 1] = st[3];
                    setCoef(k, coef[first + k]);
                }
                else
                    setCoef(k, Section{});
            }
            s1[r] = _mm256_load_pd(a);
            s2[r] = _mm256_load_pd(b);
            yr[r] = _mm256_setzero_pd();
        }

        // Section register r one sample on: input, output and new states. A section that is not
        // busy (lo for section r, up for section r + R) keeps its state.
        auto advance = [&](int r, __m128d in, __m128d lastLow, bool lo, bool up)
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
            if (!(lo && up))
            {
                const long long l = lo ? -1 : 0, h = up ? -1 : 0;
                const __m256d keep = _mm256_castsi256_pd(_mm256_set_epi64x(h, h, l, l));
                n1 = _mm256_blendv_pd(s1[r], n1, keep);
                n2 = _mm256_blendv_pd(s2[r], n2, keep);
            }
            s1[r] = n1;
            s2[r] = n2;
            // Through float and back, as the plain loop stores each section's output.
            yr[r] = _mm256_cvtps_pd(_mm256_cvtpd_ps(y));
        };

        auto step = [&](int t, bool edge, __m128d in)
        {
            const __m128d lastLow = _mm256_castpd256_pd128(yr[R - 1]);
#pragma GCC unroll 8
            for (int r = R - 1; r >= 0; --r)
            {
                const int hi = r + R;
                advance(r, in, lastLow, !edge || active(t - r, n), !edge || hi >= C || active(t - hi, n));
            }
        };

        auto output = [&](int o)
        {
            const __m128d out =
                outHalf == 0 ? _mm256_castpd256_pd128(yr[outReg]) : _mm256_extractf128_pd(yr[outReg], 1);
            const __m128 f = _mm_cvtpd_ps(out);
            _mm_store_ss(left + o, f);
            _mm_store_ss(right + o, _mm_shuffle_ps(f, f, 1));
        };

        auto input = [&](int t)
        { return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(left + t), _mm_load_ss(right + t))); };

        auto refresh = [&](int t)
        {
            if (rows > 1)
            {
                const int k = t & (kSlice - 1);
                if (k < C && t - k > 0 && t - k < n)
                    setCoef(k, coefFor(coef, stride, rows, first + k, t - k));
            }
        };

        // A step of the head (t = U, the sections k <= U busy) or of the tail (t = n + U, the
        // sections k > U busy) when the run is at least C long: which sections work is known
        // when this is compiled, so the masks are constants and a register with no busy section
        // is left out altogether. (Its output is read by nobody: a busy section's input comes
        // from a section that was busy one step earlier.)
        auto edgeStep = [&](auto u, auto isHead, __m128d in)
        {
            constexpr int U = decltype(u)::value;
            constexpr bool head = decltype(isHead)::value;
            const __m128d lastLow = _mm256_castpd256_pd128(yr[R - 1]);
#pragma GCC unroll 8
            for (int r = R - 1; r >= 0; --r)
            {
                const int hi = r + R;
                const bool lo = head ? r <= U : r > U;
                const bool upBusy = hi < C && (head ? hi <= U : hi > U);
                if (!lo && !upBusy)
                    continue;
                // The pad (hi >= C) may move freely, as in the generic step.
                const bool up = hi >= C || upBusy;
                advance(r, in, lastLow, lo, up);
            }
        };

        if (n >= C)
        {
            // Head: the later sections have not started yet.
            unrolled(
                [&](auto u)
                {
                    refresh(decltype(u)::value);
                    edgeStep(u, std::true_type{}, input(decltype(u)::value));
                },
                std::make_integer_sequence<int, C - 1>{});
            // Body: every section is busy; the last one hands out a sample at every step.
            for (int t = C - 1; t < n; ++t)
            {
                refresh(t);
                step(t, false, input(t));
                output(t - (C - 1));
            }
            // Tail: the earlier sections have finished.
            unrolled(
                [&](auto u)
                {
                    const int t = n + decltype(u)::value;
                    refresh(t);
                    edgeStep(u, std::false_type{}, _mm_setzero_pd());
                    output(t - (C - 1));
                },
                std::make_integer_sequence<int, C - 1>{});
        }
        else
        {
            // A run shorter than the group: every step is an edge, decided as it comes.
            int t = 0;
            for (; t < n; ++t)
            {
                refresh(t);
                step(t, true, input(t));
                if (t - (C - 1) >= 0)
                    output(t - (C - 1));
            }
            for (; t < n + C - 1; ++t)
            {
                refresh(t);
                step(t, true, _mm_setzero_pd());
                if (t - (C - 1) >= 0)
                    output(t - (C - 1));
            }
        }

#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
        {
            alignas(32) double a[4], b[4];
            _mm256_store_pd(a, s1[r]);
            _mm256_store_pd(b, s2[r]);
            for (int h = 0; h < 2; ++h)
            {
                const int k = r + h * R;
                if (k < C)
                {
                    double* st = state + 4 * (first + k);
                    st[0] = a[2 * h];
                    st[1] = a[2 * h + 1];
                    st[2] = b[2 * h];
                    st[3] = b[2 * h + 1];
                }
            }
        }
    }
};

template <int C>
void avx2Group(const Section* coef, int stride, int rows, double* state, int first, float* left, float* right,
               int n) noexcept
{
    Avx2Group<C> g;
    g.run(coef, stride, rows, state, first, left, right, n);
}

void runAvx2(const Section* coef, int stride, int rows, double* state, int S, float* left, float* right,
             int n) noexcept
{
    int first = 0;
    for (; S - first >= kAvx2Group; first += kAvx2Group)
        avx2Group<kAvx2Group>(coef, stride, rows, state, first, left, right, n);
    switch (S - first)
    {
        case 1:
            avx2Group<1>(coef, stride, rows, state, first, left, right, n);
            break;
        case 2:
            avx2Group<2>(coef, stride, rows, state, first, left, right, n);
            break;
        case 3:
            avx2Group<3>(coef, stride, rows, state, first, left, right, n);
            break;
        case 4:
            avx2Group<4>(coef, stride, rows, state, first, left, right, n);
            break;
        case 5:
            avx2Group<5>(coef, stride, rows, state, first, left, right, n);
            break;
        case 6:
            avx2Group<6>(coef, stride, rows, state, first, left, right, n);
            break;
        case 7:
            avx2Group<7>(coef, stride, rows, state, first, left, right, n);
            break;
        default:
            break;
    }
}

TIRU2_AVX2_END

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
