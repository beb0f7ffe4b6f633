/*
 * Replaces a program folder with the contents of a gzip-compressed tar held in memory. The package
 * is unpacked and checked in a staging folder beside the program, and the two folders are then
 * exchanged in one step, so until then the installed version is untouched. After the exchange the
 * staging name holds the previous version, which is renamed to the old name.
 * finish_pending_install later deletes whatever remains under both names. The optional probe is
 * called after each stage.
 */
#include "updater/package_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

namespace brelvo::updater {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxEntries = 200000;

void probe_at(const InstallProbe& probe, InstallStep step) {
  if (probe) probe(step);
}

std::string system_text(int error) {
  return std::strerror(error);
}

// A path that does not exist is no error for remove_all, so clearing a folder that was never made
// succeeds.
Status remove_tree(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) return unexpected("không xóa được " + path.string() + ": " + error.message());
  return {};
}

// The rename reaches the disk before the next step relies on it.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A relative path of plain names: no "..", no absolute path, no empty
// element beyond a leading "./".
Expected<fs::path> safe_relative_path(std::string_view name) {
  // "./bin/app/" becomes "bin/app", while "./" becomes an empty path, which stands for the package
  // root.
  if (name.starts_with("./")) name.remove_prefix(2);
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  if (name.empty() || name == ".") return fs::path();
  fs::path path(name);
  // Joining an absolute path to the target would discard the target. The test follows the
  // stripping, so ".//etc", by then "/etc", is caught as well.
  if (path.is_absolute()) return unexpected("đường dẫn tuyệt đối trong gói: " + std::string(name));
  for (const fs::path& part : path) {
    if (part == ".." || part == "." || part.empty()) {
      return unexpected("đường dẫn không an toàn trong gói: " + std::string(name));
    }
  }
  return path;
}

// libarchive's reason for its last failure, which it does not always give
// (an archive it cannot open at all may leave none).
std::string archive_reason(archive* handle) {
  const char* reason = archive_error_string(handle);
  return reason != nullptr ? reason : "không rõ lý do";
}

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using ArchiveWriter = std::unique_ptr<archive, decltype(&archive_write_free)>;

// Passes each block on with its offset, so gaps in a sparse file keep their place. The reader must
// be at an entry whose header has already been given to the writer.
Status copy_data(archive* reader, archive* writer) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return {};
    if (status != ARCHIVE_OK) {
      return unexpected(std::string("gói cập nhật hỏng: ") + archive_reason(reader));
    }
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
      return unexpected(std::string("không ghi được tệp: ") + archive_reason(writer));
    }
  }
}

Status unpack(std::span<const std::uint8_t> bytes, const fs::path& target,
              const InstallProbe& probe) {
  ArchiveReader reader(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return unexpected(std::string("gói cập nhật không phải tệp nén hợp lệ: ") +
                      archive_reason(reader.get()));
  }
  ArchiveWriter writer(archive_write_disk_new(), archive_write_free);
  // Modes come from the archive under the user's umask; owners, set-id
  // bits, links and paths leaving the folder are never taken from it
  // (entry names are checked to be relative below, then written under the
  // staging folder's absolute path).
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  std::size_t entries = 0;
  while (true) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // libarchive's warnings are refused too, since anything but ARCHIVE_OK ends the unpacking.
    if (status != ARCHIVE_OK) {
      return unexpected(std::string("gói cập nhật hỏng: ") + archive_reason(reader.get()));
    }
    if (++entries > kMaxEntries) return unexpected(std::string("gói cập nhật có quá nhiều tệp"));
    // A name the archive cannot give (none, or not in the archive's
    // character set) is no file this install could place.
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr) return unexpected(std::string("gói cập nhật chứa mục không có tên"));
    mode_t type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR) {
      return unexpected("gói cập nhật chứa mục không phải tệp hay thư mục: " + std::string(name));
    }
    // A hard link can carry the type of a regular file, so the type test above does not rule it
    // out.
    if (archive_entry_hardlink(entry) != nullptr) {
      return unexpected(std::string("gói cập nhật chứa liên kết cứng"));
    }
    BRELVO_TRY(fs::path relative, safe_relative_path(name));
    // The root entry needs no writing, because the staging folder already exists.
    if (relative.empty()) continue;
    std::string destination = (target / relative).string();
    archive_entry_set_pathname(entry, destination.c_str());
    // Drops set-id and sticky bits and write access for group and others: 0777 becomes 0755 and
    // 0664 becomes 0644.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return unexpected(std::string("không ghi được tệp: ") + archive_reason(writer.get()));
    }
    if (type == AE_IFREG) BRELVO_CHECK(copy_data(reader.get(), writer.get()));
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return unexpected(std::string("không ghi được tệp: ") + archive_reason(writer.get()));
    }
    probe_at(probe, InstallStep::EntryWritten);
  }
  // Some work, such as setting folder times, waits until the close. Closing explicitly lets its
  // failure be reported, which the deleter would ignore.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return unexpected(std::string("không ghi được tệp: ") + archive_reason(writer.get()));
  }
  return {};
}

// Used on the installed folder before anything is deleted and on the unpacked one before the
// exchange. lstat does not follow links, so a marker that is a symbolic link does not count.
Status check_release_folder(const fs::path& folder, const InstallLayout& layout) {
  struct stat info {};
  fs::path marker = folder / layout.release_marker;
  if (::lstat(marker.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return unexpected("thư mục " + folder.string() + " không phải bản cài từ gói phát hành");
  }
  return {};
}

Status check_unpacked(const fs::path& folder, const InstallLayout& layout) {
  BRELVO_CHECK(check_release_folder(folder, layout));
  for (const std::string& name : layout.required_executables) {
    fs::path file = folder / name;
    struct stat info {};
    // Each required program must be a regular file that its owner may execute; a link to one is
    // refused.
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & S_IXUSR) == 0) {
      return unexpected("gói cập nhật thiếu chương trình " + name);
    }
  }
  return {};
}

// Puts the staging folder in the program folder's place in one step; the
// staging name then holds the previous version.
Status exchange_folders(const fs::path& staging, const fs::path& program) {
  // RENAME_EXCHANGE needs both paths to exist and swaps them atomically, so the program path is
  // never missing, not even for a moment.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, program.c_str(), RENAME_EXCHANGE) == 0) {
    return {};
  }
  return unexpected("không hoán đổi được thư mục chương trình: " + system_text(errno));
}

}  // namespace

// The name is a sibling of the program folder, as a rename cannot cross file systems: "app" gives
// "app.update-new".
fs::path InstallLayout::staging_dir() const {
  return program_dir.parent_path() / (program_dir.filename().string() + ".update-new");
}

fs::path InstallLayout::old_dir() const {
  return program_dir.parent_path() / (program_dir.filename().string() + ".update-old");
}

Status install_package(std::span<const std::uint8_t> archive, const InstallLayout& layout,
                       const InstallProbe& probe) {
  const fs::path staging = layout.staging_dir();
  const fs::path old = layout.old_dir();
  // Comes before the deletions, so a wrongly configured program folder costs nothing on disk.
  BRELVO_CHECK(check_release_folder(layout.program_dir, layout));
  BRELVO_CHECK(remove_tree(staging));
  // The old name must be free for the rename at the end, which would fail on a folder with
  // contents.
  BRELVO_CHECK(remove_tree(old));
  std::error_code error;
  // create_directory answers false without an error when the folder already exists, so both
  // results are tested.
  if (!fs::create_directory(staging, error) || error) {
    return unexpected("không tạo được thư mục " + staging.string() + ": " + error.message());
  }
  probe_at(probe, InstallStep::StagingReady);
  Status unpacked = unpack(archive, staging, probe);
  if (unpacked) unpacked = check_unpacked(staging, layout);
  // Staging still holds only the new package here and can be deleted. A failure to delete it is
  // ignored so that the first reason is the one reported.
  if (!unpacked) {
    (void)remove_tree(staging);
    return unpacked;
  }
  probe_at(probe, InstallStep::Unpacked);
  sync_folder(staging);
  probe_at(probe, InstallStep::Checked);
  if (Status swapped = exchange_folders(staging, layout.program_dir); !swapped) {
    (void)remove_tree(staging);
    return swapped;
  }
  sync_folder(layout.program_dir.parent_path());
  probe_at(probe, InstallStep::Swapped);
  // The new version is already in place. If this rename fails, or the process stops before it, the
  // previous version stays under the staging name, and finish_pending_install removes it there.
  fs::rename(staging, old, error);
  if (error) return unexpected("không đổi tên được " + staging.string() + ": " + error.message());
  sync_folder(layout.program_dir.parent_path());
  probe_at(probe, InstallStep::OldMoved);
  return {};
}

// Deletes the previous version under whichever name it was left, so it must not run during an
// install or while that version may still be wanted. With nothing left over it succeeds and
// changes nothing.
Status finish_pending_install(const InstallLayout& layout) {
  BRELVO_CHECK(remove_tree(layout.staging_dir()));
  return remove_tree(layout.old_dir());
}

}  // namespace brelvo::updater
