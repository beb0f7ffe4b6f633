// What the desktop file commands share: NativeState and its two locks with
// their poisoned answer, the file dialogs of the platform layer with the
// conversion of their answer into a path, and the path as reply text.
// Lock order, everywhere: `write_lock` before the `associations` mutex;
// no lock is held while a dialog is open.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command.h"
#include "desktop/native_state.h"
#include "platform/dialogs.h"

namespace brelvo::desktop {

inline constexpr std::string_view kReadFailed = "READ_FAILED";
inline constexpr std::string_view kWriteFailed = "WRITE_FAILED";
inline constexpr std::string_view kInvalidInput = "INVALID_INPUT";
inline constexpr std::string_view kNotAPath = "URL is not a valid path";

// "WRITE_FAILED" "Không truy cập được trạng thái dự án."
CommandError project_state_unavailable();

// NativeState, or the unavailable answer when setup left it out.
Expected<NativeState*, CommandError> native_state(const CommandContext& context);

using WriteGuard = runtime::PoisonableMutex<>::Guard;
using AssociationsGuard = runtime::PoisonableMutex<storage::ProjectAssociations>::Guard;

// The held lock, or project_state_unavailable() when it is poisoned.
Expected<WriteGuard, CommandError> take_write_lock(NativeState& state);
Expected<AssociationsGuard, CommandError> take_associations(NativeState& state);

// A plain path as it is; a "file:" address with an empty or "localhost"
// host as the local path it names (percent-decoded); anything else fails
// with `code` and kNotAPath.
Expected<std::filesystem::path, CommandError> path_from_dialog_choice(std::string_view choice,
                                                                      std::string_view code);

// The dialogs, shown from the blocking pool. A provider that cannot show
// one fails with `code` and its own text.
Expected<std::optional<std::filesystem::path>, CommandError> choose_file_to_open(
    const platform::FileFilter& filter, std::string_view code);
Expected<std::optional<std::filesystem::path>, CommandError> choose_file_to_save(
    const platform::FileFilter& filter, std::string default_name, std::string_view code);

// The path as reply text, ill-formed sequences as U+FFFD.
std::string path_reply_text(const std::filesystem::path& path);

}  // namespace brelvo::desktop
