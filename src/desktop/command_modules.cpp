/*
 * Runs the registration function of each module on one registry and turns the result into the
 * command table from which the dispatcher is made.
 */
#include "desktop/command_modules.h"

#include "desktop/design_commands.h"
#include "desktop/maker_3mf_save.h"
#include "desktop/project_commands.h"
#include "desktop/saved_file_commands.h"
#include "desktop/sync_commands.h"
#include "native_image/image_commands.h"
#include "native_keycap/keycap_commands.h"
#include "native_maker/maker_commands.h"
#include "native_text/text_commands.h"
#include "native_timetable/timetable_commands.h"

namespace brelvo {

void register_all_commands(CommandRegistry& registry) {
  register_image_commands(registry);
  register_keycap_commands(registry);
  register_maker_commands(registry);
  register_timetable_commands(registry);
  register_text_commands(registry);
  register_project_commands(registry);
  register_sync_commands(registry);
  register_saved_file_commands(registry);
  register_maker_3mf_save(registry);
  register_design_commands(registry);
}

Expected<CommandTable> build_command_table() {
  CommandRegistry registry;
  register_all_commands(registry);
  // The registry is local and passed on as an rvalue, so building uses it up and no command can be
  // added afterwards. A failed build reaches the caller as the error of the Expected.
  return std::move(registry).build();
}

}  // namespace brelvo
