#pragma once

#include "FilterDesign.h"

// Whole-cascade kernels for the zero-latency engine.
//
// A cascade of sections is a chain of recurrences: each section needs its own previous output
// before it can produce the next sample, so one section alone runs at the latency of its
// multiply-add chain, not at the throughput of the machine. The kernels here keep every
// section's arithmetic exactly as the scalar engine does it (same operations, same order, no
// fused multiply-add, the float rounding between sections) and only change which independent
// operations sit side by side:
//   - left and right share a register (both channels use the same coefficients);
//   - the sections run as a wavefront: at step t section k works on sample t - k, so all
//     sections of the cascade are independent of each other within one step and their
//     latencies overlap.
// The results are therefore bit-identical to running each section over the samples in turn.

namespace eq
{

// Longest cascade a kernel runs: all sixteen bands at eight sections each.
constexpr int kMaxCascade = 128;

// Instruction sets the kernels are built for. Baseline is plain x86-64 (SSE2); AVX2 puts two
// sections' left and right into one register. The choice is made at run time from the CPU.
enum class KernelIsa
{
    baseline,
    avx2
};

bool kernelIsaSupported(KernelIsa isa) noexcept;
KernelIsa activeKernelIsa() noexcept;

// Chooses the kernels explicitly (tests compare both against the scalar engine; benchmarks
// measure both). Returns false and changes nothing when the CPU lacks the instruction set.
// Not for use while audio is being processed on another thread.
bool selectKernelIsa(KernelIsa isa) noexcept;

// Runs numSections sections (1 .. kMaxCascade) in order over n samples of left and right, in
// place. The samples form consecutive 32-sample slices from the first one; slice j uses the
// coefficients coef[j * coefStride + k] for section k. When coefRows is 1 every slice uses row
// 0. state holds four doubles per section: s1 left, s1 right, s2 left, s2 right; it is read
// and written back. Allocates nothing.
void runStereoCascade(const Section* coef, int coefStride, int coefRows, double* state, int numSections,
                      float* left, float* right, int n) noexcept;

} // namespace eq
