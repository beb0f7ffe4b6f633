// Random UUIDs from OpenSSL's CSPRNG (seeded from the OS), native only.
#include <openssl/rand.h>

#include "common/uuid.h"

namespace brelvo::uuid {

Expected<Uuid, std::string> random_v4() {
  Uuid uuid;
  if (RAND_bytes(uuid.bytes.data(), static_cast<int>(uuid.bytes.size())) != 1) {
    return unexpected(std::string("the system random source failed"));
  }
  uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);  // version 4
  uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC 9562 variant
  return uuid;
}

Expected<std::string, std::string> random_v4_text() {
  BRELVO_TRY(Uuid uuid, random_v4());
  return to_string(uuid);
}

}  // namespace brelvo::uuid
