/*
 * Derives a project's cache key from its connection and id, wiping the joined text once it has
 * been hashed.
 */
#include "native_text/text_keys.h"

#include <string.h>

#include "common/sha256.h"
#include "common/uuid.h"

namespace brelvo {

Expected<std::string> project_cache_key(const Connection& connection, std::string_view project_id) {
  if (!uuid::is_uuid_text(project_id)) return unexpected(std::string(kInvalidProjectId));
  std::string_view url = connection.url;
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  std::string material;
  // Reserving the full size, both separators included, keeps the appends from reallocating, which
  // would free an unwiped copy of the token.
  material.reserve(url.size() + connection.token.size() + project_id.size() + 2);
  material.append(url).push_back('\0');
  material.append(connection.token).push_back('\0');
  material.append(project_id);
  auto digest = sha256::hex_digest(std::string_view(material));
  // The key material holds the token: it is wiped before it is freed.
  ::explicit_bzero(material.data(), material.size());
  return digest;
}

}  // namespace brelvo
