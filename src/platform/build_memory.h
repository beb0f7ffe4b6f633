// The allocator settings of the programs that run maker builds (the
// desktop window and the publisher service): freed build memory stays
// mapped in one heap from one build to the next, whichever thread runs it.
// Call once at the start of main, before any thread is started.
#pragma once

namespace brelvo::platform {

void keep_build_memory_mapped();

}  // namespace brelvo::platform
