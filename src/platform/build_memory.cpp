#include "platform/build_memory.h"

#include <malloc.h>

namespace brelvo::platform {

// A maker build of a 1280 x 1280 picture makes and frees masks and label
// grids of several megabytes each, dozens of times, and first touching
// fresh pages costs about as much as the work itself.
// - With the allocator's defaults each such block is mapped afresh and
//   handed back when freed. Here blocks of up to 32 MiB come from the heap,
//   up to 128 MiB of freed memory stays in the process and the heap grows
//   in steps of 64 MiB.
// - Each thread would also get a heap of its own, and builds run on
//   whichever pool thread is free, so the first build on every thread
//   paid for fresh pages again (about 200 against 50 ms for a field change
//   after a picture is loaded). One heap serves every thread; a build runs on
//   one thread, and the threads' own caches of small blocks keep them from
//   waiting on each other.
void keep_build_memory_mapped() {
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
}

}  // namespace brelvo::platform
