#pragma once

// Code between TIRU2_AVX2_BEGIN and TIRU2_AVX2_END is compiled for AVX2. Call it only once
// eq::kernelIsaSupported(eq::KernelIsa::avx2) (CascadeKernels.h) has found the processor has it.

#if defined(__clang__)
#define TIRU2_AVX2_BEGIN                                                                                     \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define TIRU2_AVX2_END _Pragma("clang attribute pop")
#else
#define TIRU2_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define TIRU2_AVX2_END _Pragma("GCC pop_options")
#endif
