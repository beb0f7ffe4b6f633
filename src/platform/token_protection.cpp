#include "platform/token_protection.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/base64.h"

namespace brelvo::platform {

namespace {

constexpr const char* kSchemaName = "vn.kestrum.studio.ServiceConnectionKey";
constexpr const char* kPurposeAttribute = "purpose";
constexpr const char* kPurpose = "service-connection";
constexpr const char* kKeyLabel = "Brelvo: khóa bảo vệ kết nối dịch vụ";
// Binds the sealed bytes to their use, so a value sealed for another
// purpose under the same key does not open here.
constexpr std::string_view kAssociatedData = "service-connection-token";

const SecretSchema* key_schema() {
  static const SecretSchema schema = {kSchemaName,
                                      SECRET_SCHEMA_NONE,
                                      {{kPurposeAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Cancels a key store call that is still running when its time is up.
// The call itself runs on the caller's thread; a watch thread waits for
// the end of the call or the deadline, whichever comes first.
class CallDeadline {
 public:
  explicit CallDeadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    watch_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (!ended_.wait_for(lock, limit, [this] { return done_; })) {
        expired_ = true;
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  ~CallDeadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    watch_.join();
    g_object_unref(cancellable_);
  }
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

  // The call's failure, from its error (taken and freed).
  ProtectionFailure failure(GError* error, std::string_view what) {
    ProtectionFailure failure{ProtectionFault::KeyStoreUnavailable, std::string(what)};
    {
      std::lock_guard lock(mutex_);
      if (expired_) failure.fault = ProtectionFault::KeyStoreTimedOut;
    }
    if (error != nullptr) {
      failure.detail += ": ";
      failure.detail += error->message;
      g_error_free(error);
    }
    return failure;
  }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  bool expired_ = false;
  std::thread watch_;
};

class SecretServiceKeyStore final : public KeyStore {
 public:
  explicit SecretServiceKeyStore(std::chrono::milliseconds time_limit) : time_limit_(time_limit) {}

  Protected<std::string> load_key() override {
    GError* error = nullptr;
    CallDeadline deadline(time_limit_);
    gchar* stored = secret_password_lookup_sync(key_schema(), deadline.cancellable(), &error,
                                                kPurposeAttribute, kPurpose, nullptr);
    if (error != nullptr) {
      return unexpected(deadline.failure(error, "Secret Service lookup failed"));
    }
    if (stored == nullptr) return no_key_unless_locked(deadline);
    std::string key(stored);
    secret_password_free(stored);
    return key;
  }

  // A lookup finds nothing also when the key is kept in a locked keyring
  // that nobody unlocked: that key is not gone, and a new one must not
  // replace it.
  Protected<std::string> no_key_unless_locked(CallDeadline& deadline) {
    GError* error = nullptr;
    GList* items =
        secret_password_search_sync(key_schema(), SECRET_SEARCH_ALL, deadline.cancellable(), &error,
                                    kPurposeAttribute, kPurpose, nullptr);
    if (error != nullptr) {
      return unexpected(deadline.failure(error, "Secret Service search failed"));
    }
    const bool locked_away = items != nullptr;
    g_list_free_full(items, g_object_unref);
    if (locked_away) {
      return unexpected(ProtectionFailure{ProtectionFault::KeyStoreUnavailable,
                                          "the key is kept in a locked keyring"});
    }
    return std::string();
  }

  Protected<void> store_key(std::string_view key) override {
    GError* error = nullptr;
    std::string text(key);
    CallDeadline deadline(time_limit_);
    gboolean stored = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, kKeyLabel,
                                                 text.c_str(), deadline.cancellable(), &error,
                                                 kPurposeAttribute, kPurpose, nullptr);
    sodium_memzero(text.data(), text.size());
    if (!stored || error != nullptr) {
      return unexpected(deadline.failure(error, "Secret Service store failed"));
    }
    return {};
  }

 private:
  std::chrono::milliseconds time_limit_;
};

Unexpected<ProtectionFailure> failed(ProtectionFault fault, std::string detail) {
  return unexpected(ProtectionFailure{fault, std::move(detail)});
}

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::mutex& protector_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<TokenProtector>& installed_protector() {
  static std::shared_ptr<TokenProtector> protector;
  return protector;
}

}  // namespace

std::shared_ptr<KeyStore> secret_service_key_store(std::chrono::milliseconds time_limit) {
  return std::make_shared<SecretServiceKeyStore>(time_limit);
}

Protected<std::string> TokenProtector::key(bool create) {
  if (!sodium_ready())
    return failed(ProtectionFault::KeyStoreUnavailable, "libsodium is unavailable");
  BRELVO_TRY(std::string text, keys_->load_key());
  if (!text.empty()) {
    auto bytes = base64::decode(text);
    sodium_memzero(text.data(), text.size());
    if (!bytes || bytes->size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES) {
      return failed(ProtectionFault::DoesNotOpen, "the stored key is malformed");
    }
    return std::string(bytes->begin(), bytes->end());
  }
  if (!create) return failed(ProtectionFault::NoKey, "no key is stored");
  std::string key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES, '\0');
  crypto_aead_xchacha20poly1305_ietf_keygen(reinterpret_cast<unsigned char*>(key.data()));
  std::string encoded = base64::encode(key);
  auto stored = keys_->store_key(encoded);
  sodium_memzero(encoded.data(), encoded.size());
  if (!stored) return unexpected(std::move(stored).error());
  return key;
}

Protected<std::string> TokenProtector::protect(std::string_view token) {
  BRELVO_TRY(std::string key, this->key(true));
  std::vector<std::uint8_t> sealed(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + token.size() +
                                   crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  unsigned long long length = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &length,
      reinterpret_cast<const unsigned char*>(token.data()), token.size(),
      reinterpret_cast<const unsigned char*>(kAssociatedData.data()), kAssociatedData.size(),
      nullptr, nonce, reinterpret_cast<const unsigned char*>(key.data()));
  sodium_memzero(key.data(), key.size());
  sealed.resize(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + length);
  return std::string(kSealedTokenPrefix) + base64::encode(sealed);
}

Protected<std::string> TokenProtector::unprotect(std::string_view stored) {
  if (!stored.starts_with(kSealedTokenPrefix)) return std::string(stored);
  auto sealed = base64::decode(stored.substr(kSealedTokenPrefix.size()));
  constexpr std::size_t kOverhead =
      crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES;
  if (!sealed || sealed->size() < kOverhead) {
    return failed(ProtectionFault::Malformed, "the sealed token is malformed");
  }
  BRELVO_TRY(std::string key, this->key(false));
  const unsigned char* nonce = sealed->data();
  const unsigned char* cipher = nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  const std::size_t cipher_length = sealed->size() - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  std::string token(cipher_length - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long length = 0;
  int opened = crypto_aead_xchacha20poly1305_ietf_decrypt(
      reinterpret_cast<unsigned char*>(token.data()), &length, nullptr, cipher, cipher_length,
      reinterpret_cast<const unsigned char*>(kAssociatedData.data()), kAssociatedData.size(), nonce,
      reinterpret_cast<const unsigned char*>(key.data()));
  sodium_memzero(key.data(), key.size());
  if (opened != 0) return failed(ProtectionFault::DoesNotOpen, "the sealed token does not open");
  token.resize(length);
  return token;
}

std::shared_ptr<TokenProtector> token_protector() {
  std::lock_guard lock(protector_mutex());
  auto& protector = installed_protector();
  if (!protector) protector = std::make_shared<TokenProtector>(secret_service_key_store());
  return protector;
}

void install_token_protector(std::shared_ptr<TokenProtector> protector) {
  std::lock_guard lock(protector_mutex());
  installed_protector() = std::move(protector);
}

}  // namespace brelvo::platform
