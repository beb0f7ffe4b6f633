/*
 * Connects two command names to the font scan and the preview drawing. Arguments are read before
 * the blocking step is made, so a request without a usable "id" fails without touching the disk.
 * The folder walk and the file reads happen inside the closures, and an error text from either
 * becomes the command's failure.
 */
#include "installed_fonts/installed_font_commands.h"

#include "installed_fonts/font_sample.h"
#include "installed_fonts/installed_fonts.h"
#include "records/result_writers.h"

namespace brelvo::installed_fonts {
namespace {

TaskStep list_fonts_command(const CommandContext&, CommandInput) {
  return TaskStep::blocking(font_unavailable_error(), []() -> CommandOutcome {
    auto fonts = list_installed_fonts();
    if (!fonts) return unexpected(CommandFailure(std::move(fonts).error()));
    return CommandReply::json_text(write_installed_font_list(*fonts));
  });
}

TaskStep font_sample_command(const CommandContext&, CommandInput input) {
  auto id = input.arguments().required<json::Text>("id");
  if (!id) return unexpected(CommandFailure(std::move(id).error()));
  // The closure owns its copy of the id, so it does not depend on `input` still existing when it
  // runs.
  return TaskStep::blocking(font_unavailable_error(),
                            [id = std::move(id).value()]() -> CommandOutcome {
                              auto svg = installed_font_sample(id);
                              if (!svg) return unexpected(CommandFailure(std::move(svg).error()));
                              return CommandReply::value(json::Json(std::move(*svg)));
                            });
}

}  // namespace

void register_installed_font_commands(CommandRegistry& registry) {
  registry.add_task("list_installed_fonts", list_fonts_command);
  registry.add_task("installed_font_sample", font_sample_command);
}

}  // namespace brelvo::installed_fonts
