/*
 * Opens a path, examines the resulting descriptor and hands out the content through a move-only
 * owner that closes it. The mode and size are taken once in `open`, so the type tests and `size`
 * describe the file as it was then. Both readers share one loop and do not rewind the descriptor.
 */
#include "storage/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace brelvo::storage {
namespace {

// Reads into `buffer` until `limit` bytes or the end of the file.
template <class Buffer>
int read_into(int fd, Buffer& buffer, std::size_t limit, std::uint64_t size_hint) {
  constexpr std::size_t kChunk = 1 << 20;
  std::size_t filled = 0;
  // The size seen by fstat may be stale; the loop reads whatever is there.
  buffer.resize(std::min<std::uint64_t>(limit, size_hint + 1));
  // The buffer starts one byte above the size hint, so an unchanged file of 10 bytes is read into
  // 11, and the next read returns 0 without growing it.
  while (filled < limit) {
    if (filled == buffer.size()) buffer.resize(std::min(limit, buffer.size() + kChunk));
    ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  buffer.resize(filled);
  return 0;
}

}  // namespace

std::string system_error_text(int error) {
  return std::system_category().message(error);
}

std::string FileOpenError::text() const {
  return system_error_text(error);
}

Expected<StoredFile, FileOpenError> StoredFile::open(const std::filesystem::path& path,
                                                     FollowLinks follow) {
  // O_CLOEXEC keeps the descriptor out of programs started with exec, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (follow == FollowLinks::No) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int error = errno;
    FileOpenError failure{FileOpenError::Kind::System, error};
    if (error == ENOENT) failure.kind = FileOpenError::Kind::NotFound;
    // When links are followed, ELOOP means a looping or overlong chain and stays a System failure.
    if (error == ELOOP && follow == FollowLinks::No)
      failure.kind = FileOpenError::Kind::SymbolicLink;
    return unexpected(failure);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Kept before `close`, which may overwrite errno.
    int error = errno;
    ::close(fd);
    return unexpected(FileOpenError{FileOpenError::Kind::System, error});
  }
  return StoredFile(fd, info.st_mode, static_cast<std::uint64_t>(info.st_size));
}

StoredFile::StoredFile(StoredFile&& other) noexcept
    : fd_(other.fd_), mode_(other.mode_), size_(other.size_) {
  // -1 marks an object without a descriptor, which the destructor skips.
  other.fd_ = -1;
}

StoredFile& StoredFile::operator=(StoredFile&& other) noexcept {
  // Without this test a self-move would close the descriptor it is about to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    mode_ = other.mode_;
    size_ = other.size_;
    other.fd_ = -1;
  }
  return *this;
}

StoredFile::~StoredFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool StoredFile::is_regular() const {
  return S_ISREG(mode_);
}
bool StoredFile::is_directory() const {
  return S_ISDIR(mode_);
}

Expected<std::string, int> StoredFile::read_text(std::size_t limit) {
  std::string out;
  if (int error = read_into(fd_, out, limit, size_)) return unexpected(error);
  return out;
}

Expected<std::vector<std::uint8_t>, int> StoredFile::read_bytes(std::size_t limit) {
  std::vector<std::uint8_t> out;
  if (int error = read_into(fd_, out, limit, size_)) return unexpected(error);
  return out;
}

}  // namespace brelvo::storage
