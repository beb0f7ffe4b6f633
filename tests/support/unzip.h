// The members of a ZIP archive in memory, read with libarchive as a slicer's
// zip reader would: name to content, empty on an unreadable archive.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <map>
#include <string>

namespace brelvo::testing {

inline std::map<std::string, std::string> unzip(const std::string& bytes) {
  std::map<std::string, std::string> files;
  archive* reader = archive_read_new();
  archive_read_support_format_zip(reader);
  if (archive_read_open_memory(reader, bytes.data(), bytes.size()) == ARCHIVE_OK) {
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
      std::string content;
      char block[8192];
      la_ssize_t n = 0;
      while ((n = archive_read_data(reader, block, sizeof block)) > 0) content.append(block, n);
      files[archive_entry_pathname(entry)] = std::move(content);
    }
  }
  archive_read_free(reader);
  return files;
}

}  // namespace brelvo::testing
