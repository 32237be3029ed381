/*
 * Reads the thread's floating-point control word when a scope starts, clears the bits in ALTERED,
 * and writes the saved word back when the scope ends. The preprocessor picks the register access
 * for the CPU. float_env_altered tests the same mask, so the scope and the query agree on what
 * counts as altered.
 */
#include "sound/jsmath/exact_float.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <xmmintrin.h>
#define QV_FLOAT_ENV_SSE 1
#elif defined(__aarch64__)
#define QV_FLOAT_ENV_ARM64 1
#endif

namespace qvsound::jsmath {

namespace {

#if defined(QV_FLOAT_ENV_SSE)
// MXCSR: DAZ is bit 6, the rounding control bits 13-14, FTZ bit 15.
constexpr std::uint64_t ALTERED = (1u << 6) | (3u << 13) | (1u << 15);
std::uint64_t read_env() { return _mm_getcsr(); }
void write_env(std::uint64_t v) { _mm_setcsr(static_cast<unsigned int>(v)); }
#elif defined(QV_FLOAT_ENV_ARM64)
// FPCR: the rounding mode bits 22-23, FZ bit 24, FZ16 bit 19.
constexpr std::uint64_t ALTERED = (3ull << 22) | (1ull << 24) | (1ull << 19);
std::uint64_t read_env() {
  std::uint64_t v = 0;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(v));
  return v;
}
void write_env(std::uint64_t v) { __asm__ __volatile__("msr fpcr, %0" : : "r"(v)); }
#else
// An empty mask keeps the tests below false, so nothing is written on other CPUs.
constexpr std::uint64_t ALTERED = 0;
std::uint64_t read_env() { return 0; }
void write_env(std::uint64_t) {}
#endif

}  // namespace

ExactFloatScope::ExactFloatScope() : saved_(read_env()) {
  if ((saved_ & ALTERED) != 0) write_env(saved_ & ~ALTERED);
}

ExactFloatScope::~ExactFloatScope() {
  // Tests the saved word, not the current one, so a scope that changed nothing writes nothing.
  if ((saved_ & ALTERED) != 0) write_env(saved_);
}

bool float_env_altered() { return (read_env() & ALTERED) != 0; }

}  // namespace qvsound::jsmath
