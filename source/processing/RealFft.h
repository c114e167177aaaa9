#pragma once

#include <mutex>

// A real FFT of one power-of-two size on Debian's single-precision FFTW, with the complex side
// handed out in split form (real parts and imaginary parts in two arrays) so spectra multiply
// with plain vector loops. FFTW itself runs on interleaved complex data, where its vector code
// applies; the object converts between the two forms. The plans are made for arrays the object owns and
// aligns, and are executed with exactly those arrays: executing allocates nothing and takes no lock, so
// forward() and inverse() may run on the audio thread. Constructing and destroying call FFTW's planner, which
// is not thread-safe: both take the one process-wide planner mutex and must never run on the audio thread.
class RealFft
{
public:
    explicit RealFft(int size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int size() const noexcept { return n; }
    int bins() const noexcept { return n / 2 + 1; }

    // size() samples: the input of forward() and the output of inverse().
    float* time() noexcept { return timeData; }
    // bins() real and imaginary parts: the output of forward() and the input of inverse().
    float* re() noexcept { return reData; }
    float* im() noexcept { return imData; }

    // time() -> re()/im(), unnormalised. time() is left undefined.
    void forward() noexcept;
    // re()/im() -> time(), unnormalised (a round trip scales by size()). re()/im() are left
    // undefined.
    void inverse() noexcept;

    // Serialises every use of FFTW's planner in this process.
    static std::mutex& plannerMutex() noexcept;

private:
    int n;
    float* timeData = nullptr;
    float* reData = nullptr;
    float* imData = nullptr;
    float* complexData = nullptr; // interleaved, bins() pairs
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};
