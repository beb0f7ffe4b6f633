// brelvo: the desktop window (GTK 3 and WebKitGTK 4.1) over brelvo_core.
#include <malloc.h>

#include "desktop/gtk/desktop_app.h"

namespace {

// A maker build of a 1280 x 1280 picture makes and frees masks and label
// grids of several megabytes each, dozens of times. With the allocator's
// defaults each of them is mapped afresh and handed back when freed, and
// first touching those pages took about as long as the work itself
// (110 against 200-280 ms for a field change, one core). Blocks of up to
// 32 MiB come from the heap, up to 128 MiB of freed memory stays in the
// process and the heap grows in steps of 64 MiB, so the pages stay mapped
// from one build to the next.
void keep_build_memory_mapped() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
}

}  // namespace

int main(int argc, char** argv) {
  keep_build_memory_mapped();
  return brelvo::gtk::run_desktop_app(argc, argv);
}
