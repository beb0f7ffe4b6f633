#include "common/zip_files.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace brelvo {

namespace {

la_ssize_t append_to_string(archive*, void* target, const void* buffer, size_t length) {
  static_cast<std::string*>(target)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

using ArchiveWriter = std::unique_ptr<archive, decltype(&archive_write_free)>;
using EntryHandle = std::unique_ptr<archive_entry, decltype(&archive_entry_free)>;

int set_method(archive* writer, ZipMethod method) {
  return method == ZipMethod::kStore ? archive_write_zip_set_compression_store(writer)
                                     : archive_write_zip_set_compression_deflate(writer);
}

bool write_member(archive* writer, const ZipMember& member) {
  const auto& [name, content] = member;
  EntryHandle entry(archive_entry_new(), archive_entry_free);
  archive_entry_set_pathname(entry.get(), name.c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(content.size()));
  return archive_write_header(writer, entry.get()) == ARCHIVE_OK &&
         archive_write_data(writer, content.data(), content.size()) ==
             static_cast<la_ssize_t>(content.size());
}

}  // namespace

Expected<std::string> zip_files(const std::vector<ZipMember>& files, ZipMethod method,
                                std::string_view failure) {
  std::string out;
  ArchiveWriter writer(archive_write_new(), archive_write_free);
  if (!writer || archive_write_set_format_zip(writer.get()) != ARCHIVE_OK ||
      set_method(writer.get(), method) != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(writer.get(), 1) != ARCHIVE_OK ||
      archive_write_open2(writer.get(), &out, nullptr, append_to_string, nullptr, nullptr) !=
          ARCHIVE_OK) {
    return unexpected(std::string(failure));
  }
  for (const ZipMember& member : files) {
    if (!write_member(writer.get(), member)) return unexpected(std::string(failure));
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) return unexpected(std::string(failure));
  return out;
}

}  // namespace brelvo
