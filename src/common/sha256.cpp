#include "common/sha256.h"

#include <openssl/evp.h>

namespace brelvo::sha256 {
namespace {

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

struct Hasher::State {
  EVP_MD_CTX* context = nullptr;
  bool failed = false;
  bool finished = false;

  State() {
    context = EVP_MD_CTX_new();
    failed = context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1;
  }
  ~State() { EVP_MD_CTX_free(context); }
};

Hasher::Hasher() : state_(std::make_unique<State>()) {}
Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(std::span<const std::uint8_t> bytes) {
  if (!state_ || state_->failed || state_->finished || bytes.empty()) return;
  if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) state_->failed = true;
}

void Hasher::update(std::string_view bytes) {
  update(as_bytes(bytes));
}

Expected<Digest, std::string> Hasher::finish() {
  if (!state_ || state_->finished)
    return unexpected(std::string("SHA-256 hasher already finished"));
  state_->finished = true;
  Digest out{};
  unsigned int length = 0;
  if (state_->failed || EVP_DigestFinal_ex(state_->context, out.data(), &length) != 1 ||
      length != out.size()) {
    return unexpected(std::string("SHA-256 computation failed"));
  }
  return out;
}

Expected<Digest, std::string> digest(std::span<const std::uint8_t> bytes) {
  Digest out{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != out.size()) {
    return unexpected(std::string("SHA-256 computation failed"));
  }
  return out;
}

Expected<Digest, std::string> digest(std::string_view bytes) {
  return digest(as_bytes(bytes));
}

Expected<std::string, std::string> hex_digest(std::span<const std::uint8_t> bytes) {
  BRELVO_TRY(Digest d, digest(bytes));
  return to_hex(d);
}

Expected<std::string, std::string> hex_digest(std::string_view bytes) {
  return hex_digest(as_bytes(bytes));
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return text;
}

}  // namespace brelvo::sha256
