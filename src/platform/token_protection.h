// Protection of the stored service token for the current user. The token
// is sealed with XChaCha20-Poly1305 (libsodium) under a random 32-byte key
// that the user's Secret Service keeps (libsecret, default collection),
// and stored as text: kSealedTokenPrefix followed by the Base64 of the
// 24-byte nonce and the ciphertext. A value without the prefix is a plain
// token from an older file; a value with the prefix that does not open is
// refused, never taken as plain. There is no fallback key file: without a
// Secret Service nothing can be protected.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace brelvo::platform {

inline constexpr std::string_view kSealedTokenPrefix = "kvtp1:";

// Where the sealing key lives. `load_key` answers an empty text when no
// key is stored yet; `store_key` replaces it.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  virtual Expected<std::string> load_key() = 0;
  virtual Status store_key(std::string_view key) = 0;
};

// The key in the Secret Service under this program's schema.
std::shared_ptr<KeyStore> secret_service_key_store();

class TokenProtector {
 public:
  explicit TokenProtector(std::shared_ptr<KeyStore> keys) : keys_(std::move(keys)) {}

  // The sealed text; creates and stores the key on first use.
  Expected<std::string> protect(std::string_view token);
  // The token: `stored` itself when it has no prefix, else the opened
  // value; fails for a prefixed value that does not open (wrong key,
  // tampered bytes, no key stored, no Secret Service).
  Expected<std::string> unprotect(std::string_view stored);

 private:
  Expected<std::string> key(bool create);
  std::shared_ptr<KeyStore> keys_;
};

// The protector in use: the Secret Service one unless a test installed
// another.
std::shared_ptr<TokenProtector> token_protector();
void install_token_protector(std::shared_ptr<TokenProtector> protector);

}  // namespace brelvo::platform
