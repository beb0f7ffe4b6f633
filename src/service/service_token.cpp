#include "service/service_token.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "common/sha256.h"

namespace brelvo::service {

namespace {

std::string system_error(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

Status make_private_dir(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir.parent_path(), error);
  if (error)
    return unexpected("cannot create " + dir.parent_path().string() + ": " + error.message());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return unexpected(system_error("cannot create", dir));
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) return unexpected(system_error("cannot read", dir));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return unexpected("not a folder of this user: " + dir.string());
  }
  if ((info.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    return unexpected(system_error("cannot protect", dir));
  }
  return {};
}

Expected<std::string> random_token() {
  unsigned char bytes[kTokenBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return unexpected(std::string("no random source"));
  std::string token = sha256::to_hex(std::span<const std::uint8_t>(bytes, sizeof bytes));
  OPENSSL_cleanse(bytes, sizeof bytes);
  return token;
}

Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return unexpected(std::string(std::strerror(errno)));
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Writes beside the file, then renames it in place, so a reader never
// sees half a token.
Status write_token_file(const std::filesystem::path& path, std::string_view token) {
  std::filesystem::path temp = path;
  temp += ".new";
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return unexpected(system_error("cannot create", temp));
  Status written = write_all(fd, token);
  if (written && ::fsync(fd) != 0) written = unexpected(std::string(std::strerror(errno)));
  ::close(fd);
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) {
    written = unexpected(system_error("cannot replace", path));
  }
  if (!written) ::unlink(temp.c_str());
  return written;
}

}  // namespace

std::filesystem::path service_data_dir(const std::filesystem::path& app_data_dir) {
  return app_data_dir / kServiceFolder;
}

bool valid_token(std::string_view token) {
  if (token.size() < 24 || token.size() > kMaxTokenFileBytes) return false;
  for (unsigned char c : token) {
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

std::optional<std::string> read_existing_token(const std::filesystem::path& service_dir) {
  const std::filesystem::path path = service_dir / kTokenFile;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> token;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
      (info.st_mode & 0077) == 0 && info.st_size > 0 &&
      static_cast<std::size_t>(info.st_size) <= kMaxTokenFileBytes) {
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    ssize_t got = ::read(fd, text.data(), text.size());
    if (got == info.st_size && valid_token(text)) token = std::move(text);
  }
  ::close(fd);
  return token;
}

Expected<std::string> load_or_create_token(const std::filesystem::path& service_dir) {
  BRELVO_CHECK(make_private_dir(service_dir));
  if (auto existing = read_existing_token(service_dir)) return std::move(*existing);
  BRELVO_TRY(std::string token, random_token());
  BRELVO_CHECK(write_token_file(service_dir / kTokenFile, token));
  return token;
}

}  // namespace brelvo::service
