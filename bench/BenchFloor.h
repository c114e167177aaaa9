#pragma once

// What the bands' arithmetic needs at the least on this core, for the benchmarks to print beside
// what they measure.
//
// The count: a section on one stereo frame is 5 multiplies, 4 adds and 2 float conversions per
// channel. The batched Stereo cascades put four doubles in a register (two with the baseline
// kernels) on 2 multiply and 2 add/convert ports, so AVX2 needs 1.5 cycles per section and
// frame (baseline 3). Everything else (dynamic, Left/Right, Mid/Side bands) runs a band's
// samples one after another: a section's recurrence (add, multiply, subtract, add) waits 4
// latencies of about 3 cycles per sample, so 12 cycles per section, left and right side by
// side, and the detector beside it.

#include "dsp/BandEngine.h"
#include "dsp/CascadeKernels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace bench_floor
{
// The core clock, from a chain of dependent integer additions (one cycle each).
inline double measureGhz()
{
    static const double ghz = []
    {
        double best = 0.0;
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            std::uint64_t x = 0;
            constexpr std::uint64_t kIterations = 20'000'000;
            const auto t0 = std::chrono::steady_clock::now();
            for (std::uint64_t i = 0; i < kIterations; ++i)
            {
                // Eight additions that each wait for the one before.
                for (int k = 0; k < 8; ++k)
                {
                    x += i;
                    asm volatile("" : "+r"(x));
                }
            }
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            benchmark::DoNotOptimize(x);
            best = std::max(best, 8.0 * static_cast<double>(kIterations) / s * 1e-9);
        }
        return best;
    }();
    return ghz;
}

// The count described at the top, in cycles per stereo frame, for the bands as they run now.
inline double floorCycles(const eq::Engine& engine)
{
    const bool avx2 = eq::activeKernelIsa() == eq::KernelIsa::avx2;
    double cycles = 0.0;
    for (const auto& band : engine.bands)
    {
        const auto& t = band.target;
        if (!t.used || !t.on)
            continue;
        const bool dynamic = t.dyn && eq::isGainShape(t.type);
        if (t.place == 0 && !dynamic)
            cycles += (avx2 ? 1.5 : 3.0) * band.count;
        else
            cycles += 12.0 * band.count;
    }
    return cycles;
}

} // namespace bench_floor
