#include "base/free_memory.h"

// <cstdlib> first: it defines __GLIBC__ on glibc, which the guard reads.
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv {

void give_back_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace qv
