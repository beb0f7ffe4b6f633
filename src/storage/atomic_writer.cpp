#include "storage/atomic_writer.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/process.h"

namespace brelvo::storage {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// 62^6 names: a clash is already unlikely; a folder full of leftovers
// still ends after this many tries instead of looping.
constexpr int kNameAttempts = 1024;

std::string system_text(int error) {
  return std::system_category().message(error);
}

// The path as it appears in failure texts: double-quoted, backslashes doubled.
std::string quoted_path(const std::filesystem::path& path) {
  std::string out = "\"";
  for (char c : path.native()) {
    if (c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

CommandError write_failed(std::string message) {
  return command_error_with_message("WRITE_FAILED", std::move(message));
}

CommandError write_failed_at(int error, const std::filesystem::path& path) {
  return write_failed(system_text(error) + " at path " + quoted_path(path));
}

using platform::FileDescriptor;

struct TempFile {
  int fd = -1;
  std::filesystem::path path;
};

Expected<TempFile, CommandError> create_temp_file(const std::filesystem::path& folder,
                                                  std::optional<mode_t> mode) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    auto name = random_temp_name();
    if (!name) return unexpected(write_failed(name.error()));
    std::filesystem::path path = folder / *name;
    // Without a requested mode the user's umask decides, as for any new
    // file; a requested one is set exactly (the umask may only have taken
    // bits away), before any byte is written.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode ? *mode : 0666);
    if (fd >= 0) {
      if (mode && ::fchmod(fd, *mode) != 0) {
        int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return unexpected(write_failed_at(error, path));
      }
      return TempFile{fd, std::move(path)};
    }
    if (errno == EINTR) continue;
    if (errno != EEXIST) return unexpected(write_failed_at(errno, path));
  }
  return unexpected(write_failed("too many temporary files exist at path " + quoted_path(folder)));
}

// Returns 0 or the errno of the failed write.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
  const std::uint8_t* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(fd, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  return 0;
}

int sync_file(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Makes the rename itself durable. The target has already been replaced
// when this runs, so a failure here cannot be undone and is not reported:
// the caller would otherwise believe the old file were still in place.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  sync_file(fd);
  ::close(fd);
}

// The folder the temporary file goes into; nothing for an empty path or a
// bare root. A bare relative name lives in the current folder.
std::optional<std::filesystem::path> target_folder(const std::filesystem::path& target) {
  if (target.empty() || !target.has_relative_path()) return std::nullopt;
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) return std::filesystem::path(".");
  return folder;
}

}  // namespace

Expected<std::string, std::string> random_temp_name() {
  std::string name(kTempPrefix);
  std::size_t drawn = 0;
  while (drawn < kTempRandomLength) {
    std::uint8_t pool[16];
    ssize_t got = ::getrandom(pool, sizeof pool, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return unexpected(system_text(errno));
    }
    for (ssize_t i = 0; i < got && drawn < kTempRandomLength; ++i) {
      // 248 = 4 * 62: bytes above it are dropped so every character is
      // equally likely.
      if (pool[i] >= 248) continue;
      name += kAlphabet[pool[i] % kAlphabet.size()];
      ++drawn;
    }
  }
  name += kTempSuffix;
  return name;
}

bool is_temp_name(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempRandomLength + kTempSuffix.size()) return false;
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return false;
  for (char c : name.substr(kTempPrefix.size(), kTempRandomLength)) {
    if (kAlphabet.find(c) == std::string_view::npos) return false;
  }
  return true;
}

Expected<void, CommandError> write_file_atomically(const std::filesystem::path& target,
                                                   std::span<const std::uint8_t> bytes,
                                                   std::optional<mode_t> mode) {
  auto folder = target_folder(target);
  if (!folder) return unexpected(command_error("WRITE_FAILED", "Thiếu thư mục đích."));
  BRELVO_TRY(TempFile temp, create_temp_file(*folder, mode));
  FileDescriptor fd(temp.fd);

  auto fail = [&](CommandError error) -> Expected<void, CommandError> {
    ::unlink(temp.path.c_str());  // best effort; the target is untouched
    return unexpected(std::move(error));
  };
  if (int error = write_all(fd.get(), bytes)) return fail(write_failed_at(error, temp.path));
  if (int error = sync_file(fd.get())) return fail(write_failed(system_text(error)));
  if (::rename(temp.path.c_str(), target.c_str()) != 0) {
    return fail(write_failed(system_text(errno)));
  }
  sync_folder(*folder);
  return {};
}

Expected<void, CommandError> write_file_atomically(const std::filesystem::path& target,
                                                   std::string_view bytes,
                                                   std::optional<mode_t> mode) {
  return write_file_atomically(
      target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), mode);
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder,
                                     std::filesystem::file_time_type before) {
  std::size_t removed = 0;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::filesystem::path& path = it->path();
    if (!is_temp_name(path.filename().string())) continue;
    std::error_code status_error;
    if (!it->is_regular_file(status_error) || status_error) continue;
    auto changed = std::filesystem::last_write_time(path, status_error);
    if (status_error || changed >= before) continue;
    if (std::filesystem::remove(path, status_error)) ++removed;
  }
  return removed;
}

}  // namespace brelvo::storage
