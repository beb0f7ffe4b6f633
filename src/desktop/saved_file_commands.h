// Saved files and STL export: save_artifact (name and bytes as named
// arguments), save_artifact_binary (bytes as the raw body, the name in
// the "x-artifact-name" header as Base64) and export_local_stl (raw
// triangles in, binary STL bytes out). Both saves check name and size
// before any dialog, show the save dialog without a lock, then write
// atomically under `write_lock`. The module's commands are added to the
// dispatcher by register_saved_file_commands, which
// desktop/command_modules.cpp calls once.
#pragma once

#include <cstddef>
#include <string_view>

#include "commands/command.h"
#include "common/expected.h"

namespace brelvo {

inline constexpr std::string_view kArtifactNameHeader = "x-artifact-name";
inline constexpr std::size_t kMaxArtifactNameHeader = 2048;
inline constexpr std::string_view kArtifactFilterName = "File Brelvo";

inline constexpr std::string_view kArtifactNameMissing = "Thiếu tên file xuất.";
inline constexpr std::string_view kArtifactNameInvalid = "Tên file xuất không hợp lệ.";
inline constexpr std::string_view kArtifactNameNotUtf8 = "Tên file xuất không phải UTF-8.";
inline constexpr std::string_view kArtifactBodyInvalid =
    "File xuất phải là dữ liệu binary trong giới hạn.";
inline constexpr std::string_view kArtifactSizeInvalid = "File xuất vượt giới hạn hoặc trống.";
inline constexpr std::string_view kStlBodyInvalid = "Mesh phải là dữ liệu binary trong giới hạn.";
inline constexpr std::string_view kStlExportInterrupted = "Không xuất được STL trên máy.";

// The file name of the "x-artifact-name" header (Base64 of UTF-8 text),
// or the Vietnamese text of what is wrong with it.
Expected<std::string> artifact_name_header(const RawBody& body);

// Registers the saved-file commands.
void register_saved_file_commands(CommandRegistry& registry);

}  // namespace brelvo
