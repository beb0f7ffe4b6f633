// The five builders' cancel commands alone, built as each builder's
// registration function builds them, for tables of test handlers that must
// not meet the builders' other commands.
#pragma once

#include <string>

#include "commands/cancel_command.h"
#include "native_image/local_image_state.h"
#include "native_keycap/keycap_state.h"
#include "native_maker/maker_state.h"
#include "native_text/text_state.h"
#include "native_timetable/timetable_state.h"

namespace brelvo::testing {

inline void register_cancel_commands(CommandRegistry& registry) {
  registry.add_now("cancel_local_maker",
                   cancel_command<MakerState>(std::string(kMakerUnavailable), cancel_local_maker));
  registry.add_now("cancel_local_text",
                   cancel_command<TextState>(std::string(kTextUnavailable), cancel_local_text));
  registry.add_now(
      "cancel_local_keycaps",
      cancel_command<KeycapState>(std::string(kKeycapUnavailable), cancel_local_keycaps));
  registry.add_now(
      "cancel_local_timetable",
      cancel_command<TimetableState>(std::string(kTimetableUnavailable), cancel_local_timetable));
  registry.add_now(
      "cancel_local_image",
      cancel_command<LocalImageState>(command_error(kLocalImageFailed, kLocalImageUnavailable),
                                      cancel_local_image));
}

}  // namespace brelvo::testing
