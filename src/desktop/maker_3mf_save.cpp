/*
 * Turns a package sent by the page into a finished 3MF on disk. The task function checks the
 * request and claims the maker job slot, then hands all it gathered to a blocking task in one
 * KeptSave. There the kept model is looked up by export id, the package is unpacked into memory
 * and its model member is rewritten, all before the user is asked for a path. The members are then
 * zipped again and written under the shell's write lock. The cancel flag is looked at after the
 * dialog, handed to the zipping and looked at again under the lock, so a cancelled save ends
 * before the disk is touched.
 */
#include "desktop/maker_3mf_save.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "common/uuid.h"
#include "desktop/file_command_support.h"
#include "desktop/native_state.h"
#include "desktop/saved_file_commands.h"
#include "native_maker/maker_state.h"
#include "storage/atomic_writer.h"
#include "storage/deflated_zip.h"
#include "storage/export_files.h"

namespace brelvo {

namespace {

constexpr std::string_view kModelMember = "3D/3dmodel.model";
constexpr std::string_view kSaveInterrupted = "Lưu file 3MF bị gián đoạn.";

Unexpected<std::string> failure(std::string_view text) {
  return unexpected(std::string(text));
}

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;

// The members of the page's package, in order, bounded as a saved file is.
Expected<std::vector<ZipMember>> read_package(const std::vector<std::uint8_t>& bytes) {
  ArchiveReader reader(archive_read_new(), archive_read_free);
  // Only the zip reader is enabled, so other archive formats fail here. libarchive reads straight
  // from the caller's buffer, which must therefore outlive the reader.
  if (!reader || archive_read_support_format_zip(reader.get()) != ARCHIVE_OK ||
      archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return failure(kKept3mfPackageInvalid);
  }
  std::vector<ZipMember> members;
  std::size_t total = 0;
  archive_entry* entry = nullptr;
  int status = ARCHIVE_OK;
  while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    const char* name = archive_entry_pathname_utf8(entry);
    // The UTF-8 form can be missing when the stored name does not convert; the raw name is the
    // second choice.
    if (name == nullptr) name = archive_entry_pathname(entry);
    // A directory, a link or a nameless entry refuses the whole package; nothing is skipped
    // silently.
    if (name == nullptr || archive_entry_filetype(entry) != AE_IFREG) {
      return failure(kKept3mfPackageInvalid);
    }
    std::string content;
    char buffer[65536];
    // archive_read_data gives 0 at the end of the member and a negative value on an error or
    // warning, so a damaged member fails instead of being cut short.
    for (la_ssize_t got; (got = archive_read_data(reader.get(), buffer, sizeof buffer)) != 0;) {
      if (got < 0) return failure(kKept3mfPackageInvalid);
      total += static_cast<std::size_t>(got);
      // The sum runs over the unpacked bytes of all members and is checked before the append,
      // because a small zip can unpack to far more than its own size.
      if (total > storage::kMaxExportBytes) return failure(kKept3mfPackageInvalid);
      content.append(buffer, static_cast<std::size_t>(got));
    }
    members.emplace_back(name, std::move(content));
  }
  // The loop ends on any status but ARCHIVE_OK; only the regular end of the archive counts as
  // success, and a package without members is refused.
  if (status != ARCHIVE_EOF || members.empty()) return failure(kKept3mfPackageInvalid);
  return members;
}

// The page's model with the kept mesh lines in place of the stand-ins:
// only what follows the objects (the build) may have changed, so the
// parts' mesh objects and the print objects made of them are as exported.
Status put_back_mesh(std::vector<ZipMember>& members, const KeptMaker3mf& kept) {
  for (auto& [name, content] : members) {
    if (name != kModelMember) continue;
    if (!content.starts_with(kept.stand_in_head)) return failure(kKept3mfModelChanged);
    std::string model;
    model.reserve(kept.model_head.size() + content.size() - kept.stand_in_head.size());
    model += kept.model_head;
    model.append(content, kept.stand_in_head.size());
    content = std::move(model);
    return {};
  }
  return failure(kKept3mfPackageInvalid);
}

// The lock is held only for the lookup. The shared pointer keeps the model alive for the caller
// even if the entry is replaced during the save. A failed lock, an empty entry and another
// export's id all give the same answer.
Expected<std::shared_ptr<const KeptMaker3mf>> kept_model(MakerState& state,
                                                         std::string_view export_id) {
  auto locked = state.kept_models->lock();
  if (!locked) return failure(kKept3mfGone);
  const auto& entry = (*locked)->entry;
  if (!entry || entry->export_id != export_id) return failure(kKept3mfGone);
  return entry->model;
}

// What the blocking task needs once the command function has returned. Members are destroyed in
// reverse order, so guard goes before maker, which holds the job slot that the guard was claimed
// from. native is not owned. The initializer in save_local_maker_3mf is positional and must follow
// this order.
struct KeptSave {
  std::shared_ptr<MakerState> maker;
  NativeState* native = nullptr;
  MakerJobGuard guard;
  CancelFlag cancel;
  std::string name;
  std::string export_id;
  std::vector<std::uint8_t> package;
};

std::string message_of(const CommandError& error) {
  return error.message;
}

// The lookup, the unpacking and the model check come before the dialog, so a package that cannot
// be saved fails without the user having chosen a path.
CommandOutcome save_kept_body(KeptSave& save) {
  BRELVO_TRY(std::shared_ptr<const KeptMaker3mf> kept, kept_model(*save.maker, save.export_id));
  BRELVO_TRY(std::vector<ZipMember> members, read_package(save.package));
  BRELVO_CHECK(put_back_mesh(members, *kept));
  platform::FileFilter filter{std::string(kArtifactFilterName), {"3mf"}};
  auto chosen = desktop::choose_file_to_save(filter, save.name, desktop::kWriteFailed);
  if (!chosen) return failure(message_of(chosen.error()));
  // A dismissed dialog is not an error: the reply is null and nothing is written.
  if (!*chosen) return CommandReply::null();
  if (save.cancel.is_cancelled()) return failure(kKept3mfCancelled);
  // The zip is built in memory before the write lock is taken, so other commands that write files
  // need not wait for the compression.
  BRELVO_TRY(std::string file,
             storage::deflated_zip(members, save.cancel, kKept3mfWriteFailed, kKept3mfCancelled));
  // The limit is checked again because the kept head can make this file larger than the package
  // that passed the check on arrival.
  if (file.size() > storage::kMaxExportBytes) return failure(kArtifactSizeInvalid);
  auto written = desktop::take_write_lock(*save.native);
  if (!written) return failure(message_of(written.error()));
  // The last moment a cancel still keeps the disk as it was.
  if (save.cancel.is_cancelled()) return failure(kKept3mfCancelled);
  auto stored = storage::write_file_atomically(**chosen, std::string_view(file));
  if (!stored) return failure(message_of(stored.error()));
  return CommandReply::value(desktop::path_reply_text(**chosen));
}

// Folds ASCII letters only, independent of the locale: "Part.3MF" yields ".3mf" and passes,
// "part.3mf.zip" yields ".zip" and fails.
bool has_3mf_ending(std::string_view name) {
  if (name.size() < 4) return false;
  std::string ending(name.substr(name.size() - 4));
  for (char& c : ending) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return ending == ".3mf";
}

// The header's uuid, or nothing.
std::optional<std::string> uuid_header(const RawBody& body, std::string_view name) {
  const std::string* value = body.header(name);
  if (value == nullptr || !uuid::is_uuid_text(*value)) return std::nullopt;
  return *value;
}

Expected<std::string> file_name_header(const RawBody& body) {
  BRELVO_TRY(std::string name, artifact_name_header(body));
  auto checked = storage::check_export_file_name(name);
  if (!checked) return failure(checked.error().message);
  // The ending is tested on the name that check_export_file_name returned, since that is the name
  // the dialog will offer.
  if (!has_3mf_ending(*checked)) {
    return failure(kKept3mfNameInvalid);
  }
  return std::move(checked).value();
}

TaskStep save_local_maker_3mf(const CommandContext& context, CommandInput input) {
  RawBody* body = std::get_if<RawBody>(&input.body);
  if (body == nullptr || body->bytes.empty() || body->bytes.size() > storage::kMaxExportBytes) {
    return failure(kKept3mfPackageInvalid);
  }
  BRELVO_TRY(std::string name, file_name_header(*body));
  const auto export_id = uuid_header(*body, kMakerExportHeader);
  const auto job_id = uuid_header(*body, kMakerJobHeader);
  if (!export_id || !job_id) return failure(kKept3mfIdsInvalid);
  auto maker = context.shared_state<MakerState>();
  NativeState* native = context.state<NativeState>();
  if (!maker || native == nullptr) return failure(kMakerUnavailable);
  const CancelFlag cancel = input.cancel;
  // Claimed after the other checks, so a refused request never occupies the slot. From here on the
  // guard holds it, and an early return gives it back.
  BRELVO_TRY(MakerJobGuard guard, claim_maker_job(maker->job_slot, *job_id, cancel));
  KeptSave save{std::move(maker), native,     std::move(guard),      cancel,
                std::move(name),  *export_id, std::move(body->bytes)};
  // The closure is mutable so that it can move its capture into a local, which ends with the call
  // however long the task object itself lives.
  return TaskStep::blocking(std::string(kSaveInterrupted), [save = std::move(save)]() mutable {
    // The job slot is free again before the answer.
    KeptSave owned = std::move(save);
    return save_kept_body(owned);
  });
}

}  // namespace

void register_maker_3mf_save(CommandRegistry& registry) {
  registry.add_task("save_local_maker_3mf", save_local_maker_3mf);
}

}  // namespace brelvo
