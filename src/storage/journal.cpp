#include "storage/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/process.h"
#include "storage/atomic_writer.h"
#include "storage/recent_index.h"
#include "storage/validation.h"

namespace brelvo::storage {
namespace {

using json::Json;

std::string system_text(int error) {
  return std::system_category().message(error);
}

// ---- writing --------------------------------------------------------------

void append_indent(std::string& out, int depth) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void append_pretty(std::string& out, const Json& value, int depth) {
  switch (value.type()) {
    case Json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (const auto& [key, element] : value.items()) {
        if (!first) out += ",\n";
        first = false;
        append_indent(out, depth + 1);
        json::append_quoted(out, key);
        out += ": ";
        append_pretty(out, element, depth + 1);
      }
      out += '\n';
      append_indent(out, depth);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      bool first = true;
      for (const Json& element : value) {
        if (!first) out += ",\n";
        first = false;
        append_indent(out, depth + 1);
        append_pretty(out, element, depth + 1);
      }
      out += '\n';
      append_indent(out, depth);
      out += ']';
      return;
    }
    case Json::value_t::string:
      json::append_quoted(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::number_float:
      out += json::format_f64(value.get<double>());
      return;
    default:  // integers, booleans, null
      out += json::dump(value);
      return;
  }
}

// ---- reading --------------------------------------------------------------

using platform::FileDescriptor;

CommandError read_failed(int error) {
  return command_error_with_message("READ_FAILED", system_text(error));
}

// Reads one byte past the limit, so that an oversized file is told apart
// without reading all of it. Small chunks keep the usual few-hundred-byte
// project from costing a 2 MiB buffer.
Expected<Json, CommandError> read_project_from(int fd) {
  std::string bytes;
  char chunk[65536];
  while (bytes.size() <= kMaxProjectFileBytes) {
    std::size_t wanted = std::min(sizeof chunk, kMaxProjectFileBytes + 1 - bytes.size());
    ssize_t got = ::read(fd, chunk, wanted);
    if (got < 0) {
      if (errno == EINTR) continue;
      return unexpected(read_failed(errno));
    }
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  std::size_t filled = bytes.size();
  if (filled > kMaxProjectFileBytes) {
    return unexpected(command_error("INVALID_PROJECT", "Dự án vượt quá 2 MiB."));
  }
  auto parsed = json::parse(bytes);
  if (!parsed) return unexpected(command_error("INVALID_PROJECT", "Không đọc được JSON dự án."));
  return validate_text_keychain_project(*parsed);
}

// Non-blocking, so that opening a FIFO returns at once instead of waiting
// for a writer; reads of regular files are unaffected.
int open_for_reading(int folder_fd, const char* name) {
  int fd;
  do {
    fd = ::openat(folder_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// ---- recovery -------------------------------------------------------------

// The part after the last "." of a name whose "." is not its first
// character.
std::optional<std::string_view> extension_of(std::string_view name) {
  if (name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// A snapshot read from the journal, or nothing when the entry is to be
// skipped for any reason.
std::optional<Json> read_snapshot(int folder_fd, const char* name) {
  int raw = open_for_reading(folder_fd, name);
  if (raw < 0) return std::nullopt;
  FileDescriptor fd(raw);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  auto document = read_project_from(fd.get());
  if (!document) return std::nullopt;
  return std::move(*document);
}

bool is_newer(const Json& candidate, const Json& kept) {
  const std::string& candidate_time = candidate.at("updatedAt").get_ref<const std::string&>();
  const std::string& kept_time = kept.at("updatedAt").get_ref<const std::string&>();
  if (candidate_time != kept_time) return candidate_time > kept_time;
  return candidate.at("revision").get<std::uint64_t>() > kept.at("revision").get<std::uint64_t>();
}

class Folder {
 public:
  explicit Folder(DIR* dir) : dir_(dir) {}
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

}  // namespace

Expected<std::filesystem::path, CommandError> ensure_journal_dir(
    const std::filesystem::path& data_folder) {
  std::error_code error;
  std::filesystem::create_directories(data_folder / kJournalFolder, error);
  if (error) return unexpected(command_error_from("WRITE_FAILED", error));
  return data_folder;
}

std::string project_file_text(const Json& document) {
  std::string out;
  append_pretty(out, document, 0);
  return out;
}

Expected<void, CommandError> write_project_file(const std::filesystem::path& path,
                                                const Json& project) {
  BRELVO_TRY(Json document, validate_text_keychain_project(project));
  return write_file_atomically(path, project_file_text(document));
}

Expected<Json, CommandError> read_project_file(const std::filesystem::path& path) {
  int raw = open_for_reading(AT_FDCWD, path.c_str());
  if (raw < 0) return unexpected(read_failed(errno));
  FileDescriptor fd(raw);
  return read_project_from(fd.get());
}

std::filesystem::path journal_snapshot_path(const std::filesystem::path& data_folder,
                                            const Json& document) {
  std::string name = document.at("id").get<std::string>();
  name += '-';
  name += std::to_string(document.at("revision").get<std::uint64_t>());
  name += '.';
  name += kProjectExtension;
  return data_folder / kJournalFolder / name;
}

Expected<void, CommandError> write_journal_snapshot(const std::filesystem::path& data_folder,
                                                    const Json& project) {
  BRELVO_TRY(Json document, validate_text_keychain_project(project));
  std::filesystem::path snapshot = journal_snapshot_path(data_folder, document);
  BRELVO_CHECK(write_project_file(snapshot, document));
  if (auto indexed = upsert_recent_index(data_folder, document, snapshot); !indexed) {
    report_recent_index_unavailable(indexed.error());
  }
  return {};
}

Expected<std::vector<Json>, CommandError> recover_projects(
    const std::filesystem::path& data_folder) {
  std::filesystem::path journal = data_folder / kJournalFolder;
  Folder folder(::opendir(journal.c_str()));
  if (folder.get() == nullptr) return unexpected(read_failed(errno));

  std::map<std::string, Json> newest;  // by id, in byte order
  while (const dirent* entry = ::readdir(folder.get())) {
    if (extension_of(entry->d_name) != kProjectExtension) continue;
    auto document = read_snapshot(::dirfd(folder.get()), entry->d_name);
    if (!document) continue;
    std::string id = document->at("id").get<std::string>();
    auto kept = newest.find(id);
    if (kept == newest.end()) {
      newest.emplace(std::move(id), std::move(*document));
    } else if (is_newer(*document, kept->second)) {
      kept->second = std::move(*document);
    }
  }

  std::vector<Json> documents;
  documents.reserve(newest.size());
  for (auto& [id, document] : newest) documents.push_back(std::move(document));
  return documents;
}

}  // namespace brelvo::storage
