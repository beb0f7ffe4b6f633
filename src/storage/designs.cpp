/*
 * Keeps each design as one JSON file and lists what is stored. A save runs validation, folder
 * creation, the size check and the atomic write; a load runs the form check of kind and id, a
 * bounded read, parsing and the same validation. Code behind that validation reads the required
 * members without further checks. Completing a record with a stored picture loads the earlier
 * record, moves its picture over and returns the result unsaved.
 */
#include "storage/designs.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "common/datetime.h"
#include "common/uuid.h"
#include "storage/atomic_writer.h"
#include "storage/regular_file.h"

namespace brelvo::storage {
namespace {

using json::Json;

CommandError invalid_design() {
  return command_error("INVALID_DESIGN", "Thiết kế không hợp lệ.");
}
CommandError too_large() {
  return command_error("INVALID_DESIGN", "Thiết kế vượt 12 MB.");
}
CommandError read_failed(std::string text) {
  return command_error_with_message("READ_FAILED", std::move(text));
}

// The member `name` of an object, or nullptr.
const Json* member(const Json& object, std::string_view name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

bool is_text(const Json* v) {
  return v && v->is_string();
}
// Needs a member that `is_text` has accepted. The reference points into the JSON tree and lasts no
// longer than it.
const std::string& text_of(const Json* v) {
  return v->get_ref<const std::string&>();
}

bool is_non_negative_integer(const Json* v) {
  if (!v) return false;
  // Unsigned is asked first: a value of 2^63 or more would turn negative when read as a signed
  // integer. A float such as 3.0 is refused.
  if (v->is_number_unsigned()) return true;
  return v->is_number_integer() && v->get<std::int64_t>() >= 0;
}

bool is_integer_one(const Json* v) {
  if (!v) return false;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>() == 1;
  return v->is_number_integer() && v->get<std::int64_t>() == 1;
}

// Equal as JSON values, number kinds told apart; a missing member never
// equals a present one.
bool same_value(const Json* a, const Json* b) {
  return a && b && json::equal_by_kind(*a, *b);
}

// Kind and id go into the file name as given, so callers must have checked their form first; that
// keeps the path inside the folder.
std::filesystem::path design_path(const std::filesystem::path& data_folder, std::string_view kind,
                                  std::string_view id) {
  return data_folder / kDesignsFolder / (std::string(kind) + "-" + std::string(id) + ".json");
}

// Reads that may fail in a row before the listing gives up: a folder
// whose reading no longer moves on would otherwise be read for ever.
constexpr int kMaxFailedReadsInARow = 16;

// The entry names of `folder` in the order the system lists them, "." and
// ".." left out. An entry the listing cannot read is skipped and the
// listing reads on. Fails with the system's error when the folder cannot
// be opened.
Expected<std::vector<std::string>, int> folder_entry_names(const std::filesystem::path& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return unexpected(errno);
  std::vector<std::string> names;
  for (int failed = 0; failed < kMaxFailedReadsInARow;) {
    // readdir answers nullptr both at the end and on an error, so only an errno cleared beforehand
    // tells them apart. After the 16th error in a row the names gathered so far are returned as a
    // success.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno == 0) break;  // the end of the folder
      ++failed;
      continue;
    }
    failed = 0;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

// Only for validated records: the members and the parsed kind are used without a check.
DesignSummary summary_of(const DesignRecord& record) {
  DesignSummary summary;
  summary.id = text_of(member(record, "id"));
  summary.kind = *parse_design_kind(text_of(member(record, "kind")));
  summary.name = text_of(member(record, "name"));
  summary.revision = member(record, "revision")->get<std::uint64_t>();
  summary.updated_at = text_of(member(record, "updatedAt"));
  return summary;
}

}  // namespace

std::optional<DesignKind> parse_design_kind(std::string_view text) {
  if (text == "maker") return DesignKind::Maker;
  if (text == "text") return DesignKind::Text;
  if (text == "manufacturing") return DesignKind::Manufacturing;
  return std::nullopt;
}

std::string_view design_kind_text(DesignKind kind) {
  switch (kind) {
    case DesignKind::Maker:
      return "maker";
    case DesignKind::Text:
      return "text";
    case DesignKind::Manufacturing:
      return "manufacturing";
  }
  return "maker";
}

void write_record(json::Writer& out, const DesignSummary& summary) {
  out.begin_object();
  out.key("id").string(summary.id);
  out.key("kind").string(design_kind_text(summary.kind));
  out.key("name").string(summary.name);
  out.key("revision").u64(summary.revision);
  out.key("updatedAt").string(summary.updated_at);
  out.end_object();
}

Json to_json(const DesignSummary& summary) {
  Json out = Json::object();
  out["id"] = summary.id;
  out["kind"] = std::string(design_kind_text(summary.kind));
  out["name"] = summary.name;
  out["revision"] = summary.revision;
  out["updatedAt"] = summary.updated_at;
  return out;
}

// `summary_of` and `design_path` rely on these rules, so loosening one affects them too. Further
// members, the document's picture included, are not looked at.
Expected<void, CommandError> validate_design_record(const DesignRecord& record) {
  if (!record.is_object()) return unexpected(invalid_design());
  const Json* kind = member(record, "kind");
  if (!is_text(kind) || !parse_design_kind(text_of(kind))) return unexpected(invalid_design());
  const Json* id = member(record, "id");
  if (!is_text(id) || !uuid::is_hyphenated(text_of(id))) return unexpected(invalid_design());
  const Json* revision = member(record, "revision");
  if (!is_non_negative_integer(revision)) return unexpected(invalid_design());
  const Json* name = member(record, "name");
  // Counted in bytes, not letters: 720 bytes hold 240 letters of three bytes each. An empty name
  // passes.
  if (!is_text(name) || text_of(name).size() > kMaxDesignNameBytes) {
    return unexpected(invalid_design());
  }
  const Json* document = member(record, "document");
  if (!document || !document->is_object()) return unexpected(invalid_design());
  // A record at revision 3 around a document at revision 2 is refused, and so is 3 beside 3.0, as
  // number kinds are told apart.
  if (!same_value(member(*document, "id"), id) ||
      !same_value(member(*document, "revision"), revision) ||
      !is_integer_one(member(*document, "schemaVersion"))) {
    return unexpected(invalid_design());
  }
  const Json* updated_at = member(record, "updatedAt");
  if (!is_text(updated_at) || !datetime::is_rfc3339(text_of(updated_at))) {
    return unexpected(invalid_design());
  }
  return {};
}

Expected<void, CommandError> save_design_record(const std::filesystem::path& data_folder,
                                                const DesignRecord& record) {
  // Comes before the folder is created, so an invalid record leaves nothing on the disk.
  BRELVO_CHECK(validate_design_record(record));
  std::error_code error;
  std::filesystem::create_directories(data_folder / kDesignsFolder, error);
  if (error) return unexpected(command_error_from("WRITE_FAILED", error));
  std::string text = json::dump(record);
  // Measured on the compact text to be written, so spacing in the sender's JSON does not count.
  // Exactly 12,582,912 bytes still pass, the same limit as on reading.
  if (text.size() > kMaxDesignBytes) return unexpected(too_large());
  return write_file_atomically(
      design_path(data_folder, text_of(member(record, "kind")), text_of(member(record, "id"))),
      text);
}

namespace {

// The picture member of a record's document, or nullptr.
Json* picture_of(Json& record) {
  // Validation leaves `source` open, so each level is checked on the way down. The pointer leads
  // into `record` itself.
  if (!record.is_object()) return nullptr;
  auto document = record.find("document");
  if (document == record.end() || !document->is_object()) return nullptr;
  auto source = document->find("source");
  return source == document->end() || !source->is_object() ? nullptr : &*source;
}

// Both sides must match: 640 by 480 against 480 by 640 fails, though the product is the same. A
// missing side counts as a mismatch.
bool same_size(const Json& a, const Json& b) {
  for (const char* side : {"width", "height"}) {
    const Json* first = member(a, side);
    const Json* second = member(b, side);
    if (!first || !second || !is_non_negative_integer(first) || *first != *second) return false;
  }
  return true;
}

}  // namespace

Expected<DesignRecord, CommandError> with_stored_picture(const std::filesystem::path& data_folder,
                                                         DesignRecord record,
                                                         std::uint64_t picture_revision) {
  BRELVO_CHECK(validate_design_record(record));
  Json* picture = picture_of(record);
  const Json* sent = picture ? member(*picture, "rgba") : nullptr;
  // An empty `rgba` text is the request to keep the picture; a missing one, or one that holds
  // data, is refused as invalid.
  if (!sent || !is_text(sent) || !text_of(sent).empty()) return unexpected(invalid_design());
  auto stored = load_design_record(data_folder, text_of(member(record, "kind")),
                                   text_of(member(record, "id")));
  const CommandError not_held =
      command_error(kDesignPictureNotHeld, "Bản phục hồi trước không còn giữ ảnh này.");
  if (!stored) return unexpected(not_held);
  Json* kept = picture_of(*stored);
  const Json* revision = member(*stored, "revision");
  const Json* rgba = kept ? member(*kept, "rgba") : nullptr;
  // The asked revision is compared with the stored record, not the new one: a record at revision 9
  // can take the picture of stored revision 7 when 7 is asked for.
  if (*revision != picture_revision || !rgba || !is_text(rgba) || !same_size(*kept, *picture)) {
    return unexpected(not_held);
  }
  (*picture)["rgba"] = std::move((*kept)["rgba"]);
  // Only the loaded copy has given up its picture; the stored file is unchanged. The size limit is
  // applied when the completed record is saved.
  return record;
}

Expected<DesignRecord, CommandError> read_design_file(const std::filesystem::path& path) {
  auto file = StoredFile::open(path, FollowLinks::Yes);
  if (!file) return unexpected(read_failed(file.error().text()));
  // Only regular files are read: a FIFO or device could stall or feed
  // the reader endlessly.
  if (file->is_directory()) return unexpected(read_failed(system_error_text(EISDIR)));
  if (!file->is_regular()) return unexpected(read_failed("not a regular file"));
  // Asking for one byte more than the limit lets the size check below tell a file of exactly
  // 12,582,912 bytes, which is accepted, from a longer one.
  auto text = file->read_text(kMaxDesignBytes + 1);
  if (!text) return unexpected(read_failed(system_error_text(text.error())));
  if (text->size() > kMaxDesignBytes) return unexpected(too_large());
  auto record = json::parse(*text);
  if (!record) return unexpected(command_error_with_message("INVALID_DESIGN", record.error()));
  BRELVO_CHECK(validate_design_record(*record));
  return std::move(record).value();
}

Expected<DesignRecord, CommandError> load_design_record(const std::filesystem::path& data_folder,
                                                        std::string_view kind,
                                                        std::string_view id) {
  // The form check also confines the read to record files of "designs".
  if (!parse_design_kind(kind) || !uuid::is_hyphenated(id)) {
    return unexpected(command_error("INVALID_DESIGN", "Mã thiết kế không hợp lệ."));
  }
  return read_design_file(design_path(data_folder, kind, id));
}

Expected<std::vector<DesignSummary>, CommandError> list_design_summaries(
    const std::filesystem::path& data_folder) {
  const std::filesystem::path folder = data_folder / kDesignsFolder;
  std::error_code error;
  auto state = std::filesystem::status(folder, error);
  // A folder whose status cannot be read counts as empty too; one that exists but cannot be opened
  // is a failure below.
  if (error || !std::filesystem::exists(state)) return std::vector<DesignSummary>{};

  auto names = folder_entry_names(folder);
  if (!names) return unexpected(read_failed(system_error_text(names.error())));
  std::vector<DesignSummary> summaries;
  for (const std::string& name : *names) {
    // A write killed before its rename leaves a whole record under a
    // temporary name; listing it would show the design twice.
    if (name.starts_with(kTempPrefix)) continue;
    auto record = read_design_file(folder / name);
    if (!record) continue;  // foreign, damaged or half-made files stay where they are
    // Keeping just the summary lets each whole record be freed before the next file is read.
    summaries.push_back(summary_of(*record));
  }
  // Texts are compared, not moments: on the same day 09:00:00+07:00 is listed before 08:00:00Z,
  // although it is the earlier moment.
  std::stable_sort(
      summaries.begin(), summaries.end(),
      [](const DesignSummary& a, const DesignSummary& b) { return a.updated_at > b.updated_at; });
  // Cut after sorting, so the entries dropped are those with the smallest `updatedAt`; cutting
  // sooner would drop by folder order.
  if (summaries.size() > kMaxDesignSummaries) summaries.resize(kMaxDesignSummaries);
  return summaries;
}

}  // namespace brelvo::storage
