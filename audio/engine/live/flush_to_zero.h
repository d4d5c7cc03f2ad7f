#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace vorlantic {

// Denormal floats are flushed to zero on the calling thread (flush-to-zero and
// denormals-are-zero), so that decaying tails never fall into the slow path.
inline void enableFlushToZero() noexcept {
#if defined(__SSE__) || defined(__x86_64__)
  _mm_setcsr(_mm_getcsr() | 0x8040u);
#elif defined(__aarch64__)
  unsigned long fpcr;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr | (1ul << 24)));
#endif
}

}  // namespace vorlantic
