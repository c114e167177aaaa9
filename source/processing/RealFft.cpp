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

    fftwf_set_timelimit(kPlanTimeLimitSeconds);
    fftwf_iodim dim{n, 1, 1};
    forwardPlan = fftwf_plan_guru_split_dft_r2c(1, &dim, 0, nullptr, timeData, reData, imData, kPlanFlags);
    inversePlan = fftwf_plan_guru_split_dft_c2r(1, &dim, 0, nullptr, reData, imData, timeData, kPlanFlags);

    // Measuring wrote into the arrays.
    std::memset(timeData, 0, sizeof(float) * static_cast<size_t>(n));
    std::memset(reData, 0, sizeof(float) * static_cast<size_t>(bins()));
    std::memset(imData, 0, sizeof(float) * static_cast<size_t>(bins()));
}

RealFft::~RealFft()
{
    const std::lock_guard<std::mutex> lock(plannerMutex());
    fftwf_destroy_plan(static_cast<fftwf_plan>(forwardPlan));
    fftwf_destroy_plan(static_cast<fftwf_plan>(inversePlan));
    fftwf_free(timeData);
    fftwf_free(reData);
    fftwf_free(imData);
}

void RealFft::forward() noexcept
{
    fftwf_execute(static_cast<fftwf_plan>(forwardPlan));
}

void RealFft::inverse() noexcept
{
    fftwf_execute(static_cast<fftwf_plan>(inversePlan));
}
