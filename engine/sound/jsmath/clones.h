// Kernels built twice on x86-64 ELF: for the baseline and for CPUs with AVX2
// and FMA, chosen once at load. Hardware fma rounds exactly as the library
// call does, nothing else is contracted (EXACT_FP) and vector lanes run the
// scalar operations, so both builds give the same bits; the second is faster.
#pragma once

#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__)
#define QV_FMA_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#define QV_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define QV_FMA_CLONES
#define QV_ALWAYS_INLINE inline
#endif
