// Folder reads that fail, for the tests of listings: this test program
// carries its own readdir, which passes every call on to the C library's
// unless a fault is armed on the calling thread. Once the listing has read
// an entry whose name ends with `after`, the next `lost_entries` reads
// fail with EIO, each losing the entry it would have given ("." and ".."
// are never lost); with `stuck` every read after those fails, as a folder
// whose reading no longer moves on.
#pragma once

#include <string>

namespace brelvo::testing {

struct ReaddirFault {
  std::string after;
  int lost_entries = 0;
  bool stuck = false;
};

// Arms the fault on this thread for the guard's life.
class ArmedReaddirFault {
 public:
  explicit ArmedReaddirFault(ReaddirFault fault);
  ~ArmedReaddirFault();
  ArmedReaddirFault(const ArmedReaddirFault&) = delete;
  ArmedReaddirFault& operator=(const ArmedReaddirFault&) = delete;
};

}  // namespace brelvo::testing
