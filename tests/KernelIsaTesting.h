// Tests that run a kernel on every instruction set the CPU has.
#pragma once

#include "dsp/CascadeKernels.h"

#include <vector>

namespace kernel_isa_testing
{
// Restores the kernel choice the CPU made when a test leaves.
struct IsaScope
{
    eq::KernelIsa saved = eq::activeKernelIsa();
    ~IsaScope() { eq::selectKernelIsa(saved); }
};

// The baseline, and AVX2 where the CPU has it.
inline std::vector<eq::KernelIsa> isasToTest()
{
    std::vector<eq::KernelIsa> isas{eq::KernelIsa::baseline};
    if (eq::kernelIsaSupported(eq::KernelIsa::avx2))
        isas.push_back(eq::KernelIsa::avx2);
    return isas;
}
} // namespace kernel_isa_testing
