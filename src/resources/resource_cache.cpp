#include "resources/resource_cache.h"

#include <system_error>

#include "common/sha256.h"
#include "storage/export_files.h"
#include "storage/regular_file.h"

namespace brelvo::resources {
namespace {

CommandError invalid_cache() {
  return command_error("INVALID_INPUT", "Cache tài nguyên không hợp lệ");
}
CommandError unreadable_cache() {
  return command_error("READ_FAILED", "Không đọc được cache tài nguyên");
}

}  // namespace

bool is_resource_hash(std::string_view hash) {
  if (hash.size() != 64) return false;
  for (char c : hash) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Expected<std::filesystem::path, CommandError> resource_pack_path(
    const std::filesystem::path& data_folder, std::string_view hash) {
  if (!is_resource_hash(hash)) {
    return unexpected(command_error("INVALID_INPUT", "Mã tài nguyên không hợp lệ"));
  }
  return data_folder / kResourcesFolder / (std::string(hash) + std::string(kPackExtension));
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  auto digest = sha256::hex_digest(bytes);
  return digest ? std::move(digest).value() : std::string();
}

Expected<std::optional<std::vector<std::uint8_t>>, CommandError> read_resource_pack(
    const std::filesystem::path& data_folder, std::string_view hash) {
  BRELVO_TRY(auto path, resource_pack_path(data_folder, hash));
  // The descriptor that is checked is the one that is read: no window in
  // which the entry could be swapped for a link or a FIFO.
  auto file = storage::StoredFile::open(path, storage::FollowLinks::No);
  if (!file) {
    switch (file.error().kind) {
      case storage::FileOpenError::Kind::NotFound:
        return std::optional<std::vector<std::uint8_t>>{};
      case storage::FileOpenError::Kind::SymbolicLink:
        return unexpected(invalid_cache());
      case storage::FileOpenError::Kind::System:
        return unexpected(unreadable_cache());
    }
  }
  if (!file->is_regular() || file->size() < 1 || file->size() > kMaxPackBytes) {
    return unexpected(invalid_cache());
  }
  auto bytes = file->read_bytes(kMaxPackBytes + 1);
  if (!bytes) return unexpected(unreadable_cache());
  if (bytes->size() > kMaxPackBytes || sha256_hex(*bytes) != hash) {
    return unexpected(command_error("INVALID_INPUT", "Cache tài nguyên sai hash"));
  }
  return std::optional<std::vector<std::uint8_t>>(std::move(bytes).value());
}

Expected<void, CommandError> write_resource_pack(const std::filesystem::path& data_folder,
                                                 std::string_view hash,
                                                 std::span<const std::uint8_t> bytes) {
  BRELVO_TRY(auto path, resource_pack_path(data_folder, hash));
  if (bytes.empty() || bytes.size() > kMaxPackBytes || sha256_hex(bytes) != hash) {
    return unexpected(command_error("INVALID_INPUT", "Tài nguyên sai hash hoặc vượt giới hạn"));
  }
  std::error_code error;
  std::filesystem::create_directories(data_folder / kResourcesFolder, error);
  if (error) return unexpected(command_error("WRITE_FAILED", "Không tạo được cache tài nguyên"));
  return storage::write_export_file(path, bytes);
}

}  // namespace brelvo::resources
