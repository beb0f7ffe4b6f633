// The design record store: the studios' checkpoints ("maker", "text",
// "manufacturing"), one compact JSON file per design in the folder
// "designs" of the data folder, named "<kind>-<id>.json". Records are
// checked on the way in and out, but the studio's own document inside is
// not interpreted. Listing gives the summaries, greatest `updatedAt`
// first, at most 500; folder entries that cannot be read and files that
// fail to read or validate are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_error.h"
#include "common/expected.h"
#include "common/json.h"

namespace brelvo::storage {

inline constexpr std::string_view kDesignsFolder = "designs";
inline constexpr std::size_t kMaxDesignBytes = 12'582'912;  // 12 MiB of compact JSON
inline constexpr std::size_t kMaxDesignNameBytes = 720;
inline constexpr std::size_t kMaxDesignSummaries = 500;

enum class DesignKind { Maker, Text, Manufacturing };

// Exactly "maker", "text" or "manufacturing".
std::optional<DesignKind> parse_design_kind(std::string_view text);
std::string_view design_kind_text(DesignKind kind);

// A JSON object: `kind`, `id` (hyphenated UUID), `revision` (non-negative
// integer), `name` (at most 720 bytes), `document` (an object whose `id`
// and `revision` equal the record's, by kind, and whose `schemaVersion`
// is the integer 1) and `updatedAt` (RFC 3339, any offset); further
// members are kept as they are.
using DesignRecord = json::Json;

struct DesignSummary {
  std::string id;
  DesignKind kind = DesignKind::Maker;
  std::string name;
  std::uint64_t revision = 0;
  std::string updated_at;
};

// {"id":..,"kind":..,"name":..,"revision":..,"updatedAt":..}
void write_record(json::Writer& out, const DesignSummary& summary);
json::Json to_json(const DesignSummary& summary);

// "INVALID_DESIGN" with "Thiết kế không hợp lệ." on the first broken rule.
Expected<void, CommandError> validate_design_record(const DesignRecord& record);

// Validates, creates "designs" with its parents, and writes the compact
// text atomically over any earlier record of the same kind and id.
// "INVALID_DESIGN" "Thiết kế vượt 12 MB." above 12,582,912 bytes;
// "WRITE_FAILED" with the system's or the writer's text.
Expected<void, CommandError> save_design_record(const std::filesystem::path& data_folder,
                                                const DesignRecord& record);

// The record in one file, validated and unchanged. "READ_FAILED" with the
// system's text when it cannot be opened or read (also when it is not a
// regular file), "INVALID_DESIGN" "Thiết kế vượt 12 MB." when too long,
// "INVALID_DESIGN" with the JSON reader's text when it is not JSON.
Expected<DesignRecord, CommandError> read_design_file(const std::filesystem::path& path);

// A checkpoint that keeps the picture of the stored record: `record` with
// an empty `document.source.rgba`, completed with the picture of the
// stored record of its kind and id, which must be at revision
// `picture_revision` and hold a picture (`document.source`) of the same
// width and height. A studio sends its picture once per picture that way,
// not with every checkpoint. Otherwise "DESIGN_PICTURE_NOT_HELD" (the
// sender then sends the whole record); a record that does not keep a
// picture this way fails with "INVALID_DESIGN".
inline constexpr std::string_view kDesignPictureNotHeld = "DESIGN_PICTURE_NOT_HELD";
Expected<DesignRecord, CommandError> with_stored_picture(const std::filesystem::path& data_folder,
                                                         DesignRecord record,
                                                         std::uint64_t picture_revision);

// The stored record of that kind and id. A kind or id of the wrong form
// fails with "INVALID_DESIGN" "Mã thiết kế không hợp lệ." before any file
// is touched; a missing record with "READ_FAILED".
Expected<DesignRecord, CommandError> load_design_record(const std::filesystem::path& data_folder,
                                                        std::string_view kind, std::string_view id);

// Summaries of the readable, valid records, greatest `updatedAt` text
// first (byte order; equal texts keep the listing's order), at most 500.
// No folder yet gives an empty list; a folder that cannot be opened gives
// "READ_FAILED", and an entry of it that cannot be read is skipped.
Expected<std::vector<DesignSummary>, CommandError> list_design_summaries(
    const std::filesystem::path& data_folder);

}  // namespace brelvo::storage
