// Protection of the stored service token for the current user. The token
// is sealed with XChaCha20-Poly1305 (libsodium) under a random 32-byte key
// that the user's Secret Service keeps (libsecret, default collection),
// and stored as text: kSealedTokenPrefix followed by the Base64 of the
// 24-byte nonce and the ciphertext. A value without the prefix is a plain
// token from an older file; a value with the prefix that does not open is
// refused, never taken as plain. There is no fallback key file: without a
// Secret Service nothing can be protected. Every call may wait for the
// key store (up to its time limit): callers keep it off the window's
// thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace brelvo::platform {

inline constexpr std::string_view kSealedTokenPrefix = "kvtp1:";

// How long one call to the key store may take before it is given up: a
// locked keyring that waits for a password nobody types, or a Secret
// Service that does not answer, ends in a failure instead of a wait.
inline constexpr std::chrono::milliseconds kKeyStoreTimeLimit{10'000};

// Why protecting or opening a token failed; `detail` is a short English
// reason for the log, never the token or the key.
enum class ProtectionFault {
  KeyStoreUnavailable,  // no Secret Service, a locked or refusing keyring
  KeyStoreTimedOut,     // the key store gave no answer within its time limit
  NoKey,                // the key store holds no key for the sealed token
  DoesNotOpen,          // another key sealed it, or its bytes were changed
  Malformed,            // a prefixed value that is not a sealed token
};
struct ProtectionFailure {
  ProtectionFault fault = ProtectionFault::KeyStoreUnavailable;
  std::string detail;
};
template <class T>
using Protected = Expected<T, ProtectionFailure>;

// Where the sealing key lives. `load_key` answers an empty text when no
// key is stored yet; `store_key` replaces it.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  virtual Protected<std::string> load_key() = 0;
  virtual Protected<void> store_key(std::string_view key) = 0;
};

// The key in the Secret Service under this program's schema; each call
// is given up after `time_limit`.
std::shared_ptr<KeyStore> secret_service_key_store(
    std::chrono::milliseconds time_limit = kKeyStoreTimeLimit);

class TokenProtector {
 public:
  explicit TokenProtector(std::shared_ptr<KeyStore> keys) : keys_(std::move(keys)) {}

  // The sealed text; creates and stores the key on first use.
  Protected<std::string> protect(std::string_view token);
  // The token: `stored` itself when it has no prefix, else the opened
  // value; fails for a prefixed value that does not open (wrong key,
  // tampered bytes, no key stored, no Secret Service).
  Protected<std::string> unprotect(std::string_view stored);

 private:
  Protected<std::string> key(bool create);
  std::shared_ptr<KeyStore> keys_;
};

// The protector in use: the Secret Service one unless a test installed
// another.
std::shared_ptr<TokenProtector> token_protector();
void install_token_protector(std::shared_ptr<TokenProtector> protector);

}  // namespace brelvo::platform
