/*
 * Derives the key that ties a timetable cache to one service address, token and project by hashing
 * the three as one byte string.
 */
#include "native_timetable/project_key.h"

#include "common/sha256.h"
#include "common/uuid.h"

namespace brelvo {

Expected<std::string, std::string> project_cache_key(const Connection& connection,
                                                     std::string_view project_id) {
  if (!uuid::is_uuid_text(project_id)) return unexpected(std::string(kInvalidProjectId));
  std::string_view url = connection.url;
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  // The zero bytes mark where each part ends; without them "ab" + "c" and "a" + "bc" would give
  // the same key.
  std::string material;
  material.reserve(url.size() + connection.token.size() + project_id.size() + 2);
  material.append(url);
  material.push_back('\0');
  material.append(connection.token);
  material.push_back('\0');
  material.append(project_id);
  return sha256::hex_digest(material);
}

}  // namespace brelvo
