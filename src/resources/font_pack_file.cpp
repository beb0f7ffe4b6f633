#include "resources/font_pack_file.h"

#include "common/sha256.h"
#include "platform/resource_dir.h"
#include "storage/font_pack.h"
#include "storage/regular_file.h"

namespace brelvo::resources {

Expected<ShippedFontPack, std::string> read_font_pack_file(const std::filesystem::path& folder) {
  auto missing = [] { return unexpected(std::string(kFontPackMissingText)); };
  auto file = storage::StoredFile::open(folder / std::string(kCharactersFontPackFile),
                                        storage::FollowLinks::No);
  if (!file || !file->is_regular() || file->size() > font_pack::kMaxPackBytes) return missing();
  auto bytes = file->read_bytes(font_pack::kMaxPackBytes + 1);
  if (!bytes || bytes->size() > font_pack::kMaxPackBytes) return missing();
  auto identity = sha256::hex_digest(*bytes);
  if (!identity) return missing();
  return ShippedFontPack{std::move(*bytes), std::move(*identity)};
}

Expected<ShippedFontPack, std::string> read_characters_font_pack() {
  auto folder = platform::application_resource_dir();
  if (!folder) return unexpected(std::string(kResourceFolderMissingText));
  return read_font_pack_file(*folder);
}

}  // namespace brelvo::resources
