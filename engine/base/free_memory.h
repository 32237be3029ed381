// Handing the heap's free pages back to the system.
#pragma once

namespace qv {

// Returns the pages the C library's heaps hold free (a large shader build
// leaves hundreds of megabytes there); a no-op where the C library keeps no
// such heaps or has no call for it. Process-wide: every thread's heap.
void give_back_free_memory();

}  // namespace qv
