// Reading stored files that outside hands may have replaced: the file is
// opened without blocking (a FIFO or device never stalls the reader),
// optionally without following a symbolic link at the last step, and the
// opened descriptor itself is examined with fstat, so what is checked is
// what is read. Reads are bounded by the caller's limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/expected.h"

namespace brelvo::storage {

enum class FollowLinks { Yes, No };

struct FileOpenError {
  enum class Kind {
    NotFound,      // nothing at the path
    SymbolicLink,  // a link at the path while links are not followed
    System,        // any other refusal of the system (`error` holds errno)
  };
  Kind kind = Kind::System;
  int error = 0;

  // The system's wording of `error`.
  std::string text() const;
};

// An open file, closed when it goes out of scope.
class StoredFile {
 public:
  static Expected<StoredFile, FileOpenError> open(const std::filesystem::path& path,
                                                  FollowLinks follow);

  StoredFile(StoredFile&& other) noexcept;
  StoredFile& operator=(StoredFile&& other) noexcept;
  StoredFile(const StoredFile&) = delete;
  StoredFile& operator=(const StoredFile&) = delete;
  ~StoredFile();

  bool is_regular() const;
  bool is_directory() const;
  std::uint64_t size() const { return size_; }

  // At most `limit` bytes from the start of the file (fewer at its end);
  // a failure gives the errno of the read.
  Expected<std::string, int> read_text(std::size_t limit);
  Expected<std::vector<std::uint8_t>, int> read_bytes(std::size_t limit);

 private:
  StoredFile(int fd, unsigned mode, std::uint64_t size) : fd_(fd), mode_(mode), size_(size) {}

  int fd_ = -1;
  unsigned mode_ = 0;
  std::uint64_t size_ = 0;
};

// The system's wording of an errno value.
std::string system_error_text(int error);

}  // namespace brelvo::storage
