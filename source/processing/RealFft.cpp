#include "RealFft.h"

#include <fftw3.h>

#include <cstring>

namespace
{
// Measured plans are faster; FFTW keeps what it learnt (its wisdom) for later plans of the
// same size, so only the first plan of a size in a process pays the measuring. No buffered
// solvers: those allocate a scratch buffer on every execution.
constexpr unsigned kPlanFlags = FFTW_MEASURE | FFTW_DESTROY_INPUT | FFTW_NO_BUFFERING;
constexpr double kPlanTimeLimitSeconds = 0.05;
} // namespace

std::mutex& RealFft::plannerMutex() noexcept
{
    static std::mutex m;
    return m;
}

RealFft::RealFft(int size)
    : n(size)
{
    const std::lock_guard<std::mutex> lock(plannerMutex());
    timeData = fftwf_alloc_real(static_cast<size_t>(n));
    reData = fftwf_alloc_real(static_cast<size_t>(bins()));
    imData = fftwf_alloc_real(static_cast<size_t>(bins()));
    complexData = fftwf_alloc_real(2 * static_cast<size_t>(bins()));

    fftwf_set_timelimit(kPlanTimeLimitSeconds);
    auto* spectrum = reinterpret_cast<fftwf_complex*>(complexData);
    forwardPlan = fftwf_plan_dft_r2c_1d(n, timeData, spectrum, kPlanFlags);
    inversePlan = fftwf_plan_dft_c2r_1d(n, spectrum, timeData, kPlanFlags);

    // Measuring wrote into the arrays.
    std::memset(timeData, 0, sizeof(float) * static_cast<size_t>(n));
    std::memset(reData, 0, sizeof(float) * static_cast<size_t>(bins()));
    std::memset(imData, 0, sizeof(float) * static_cast<size_t>(bins()));
    std::memset(complexData, 0, 2 * sizeof(float) * static_cast<size_t>(bins()));
}

RealFft::~RealFft()
{
    const std::lock_guard<std::mutex> lock(plannerMutex());
    fftwf_destroy_plan(static_cast<fftwf_plan>(forwardPlan));
    fftwf_destroy_plan(static_cast<fftwf_plan>(inversePlan));
    fftwf_free(timeData);
    fftwf_free(reData);
    fftwf_free(imData);
    fftwf_free(complexData);
}

void RealFft::forward() noexcept
{
    fftwf_execute(static_cast<fftwf_plan>(forwardPlan));
    const int b = bins();
    for (int k = 0; k < b; ++k)
    {
        reData[k] = complexData[2 * k];
        imData[k] = complexData[2 * k + 1];
    }
}

void RealFft::inverse() noexcept
{
    const int b = bins();
    for (int k = 0; k < b; ++k)
    {
        complexData[2 * k] = reData[k];
        complexData[2 * k + 1] = imData[k];
    }
    fftwf_execute(static_cast<fftwf_plan>(inversePlan));
}
