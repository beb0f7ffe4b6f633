// The five cancel commands (cancel_local_maker, cancel_local_text,
// cancel_local_keycaps, cancel_local_timetable, cancel_local_image). Each
// runs now: it reads `jobId` (any text), calls its builder's cancel
// operation, which takes only the builder's JobSlot lock, and answers null
// without waiting for the job.
#pragma once

#include "commands/command.h"

namespace brelvo {

void register_cancel_commands(CommandRegistry& registry);

}  // namespace brelvo
