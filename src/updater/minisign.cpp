/*
 * Reads minisign key and signature texts into fixed-size structures and verifies a message with
 * them. Both parsers follow the same path: file_text undoes an optional Base64 layer, lines_of
 * splits the result, and decode_exact yields a line's bytes at a known size. Parsing proves
 * nothing about authenticity; that comes only from verify_minisign, which checks the message first
 * and the trusted comment second.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/base64.h"

namespace brelvo::updater {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  return text;
}

// The file text itself, or the file text decoded from Base64.
Expected<std::string> file_text(std::string_view text) {
  text = trim_end(text);
  // The prefix holds a space and a colon, which are not Base64 characters, so the two forms cannot
  // be confused.
  if (text.starts_with(kUntrustedPrefix)) return std::string(text);
  auto decoded = base64::decode(text);
  if (!decoded) return unexpected(std::string("không giải mã được Base64: ") + decoded.error());
  return std::string(decoded->begin(), decoded->end());
}

// The views point into `text`, so the string behind it must outlive them. A single final newline
// adds no empty line: "a\nb\n" gives two lines, which matters because the parsers demand exact
// line counts.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The exact size is what makes the fixed offsets used by the parsers stay within the bytes.
Expected<std::vector<std::uint8_t>> decode_exact(std::string_view line, std::size_t size,
                                                 std::string_view what) {
  auto bytes = base64::decode(line);
  if (!bytes || bytes->size() != size) {
    return unexpected("dòng " + std::string(what) + " không hợp lệ");
  }
  return std::move(bytes).value();
}

void ensure_sodium() {
  // Idempotent and thread-safe; a failure leaves the library unusable,
  // which the verification below then reports as a bad signature.
  if (sodium_init() < 0) return;
}

}  // namespace

Expected<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  BRELVO_TRY(std::string file, file_text(text));
  std::vector<std::string_view> lines = lines_of(file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return unexpected(std::string("khóa công khai minisign không đúng dạng"));
  }
  // 42 bytes are a 2-byte algorithm tag, an 8-byte key id and the 32-byte key.
  BRELVO_TRY(std::vector<std::uint8_t> bytes, decode_exact(lines[1], 42, "khóa công khai"));
  if (bytes[0] != 'E' || bytes[1] != 'd') {
    return unexpected(std::string("khóa công khai không phải Ed25519"));
  }
  MinisignPublicKey key;
  std::copy_n(bytes.begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes.begin() + 10, 32, key.key.begin());
  return key;
}

Expected<MinisignSignature> parse_minisign_signature(std::string_view text) {
  BRELVO_TRY(std::string file, file_text(text));
  std::vector<std::string_view> lines = lines_of(file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return unexpected(std::string("chữ ký minisign không đúng dạng"));
  }
  // 74 bytes are the 2-byte tag, the 8-byte key id and the 64-byte signature; the global signature
  // on the last line has no tag or id.
  BRELVO_TRY(std::vector<std::uint8_t> bytes, decode_exact(lines[1], 74, "chữ ký"));
  BRELVO_TRY(std::vector<std::uint8_t> global, decode_exact(lines[3], 64, "chữ ký toàn cục"));
  MinisignSignature signature;
  // Only the case of the second letter tells the forms apart, and it decides what verify_minisign
  // feeds to the signature check.
  if (bytes[0] == 'E' && bytes[1] == 'd') {
    signature.prehashed = false;
  } else if (bytes[0] == 'E' && bytes[1] == 'D') {
    signature.prehashed = true;
  } else {
    return unexpected(std::string("thuật toán chữ ký không được hỗ trợ"));
  }
  std::copy_n(bytes.begin() + 2, 8, signature.key_id.begin());
  std::copy_n(bytes.begin() + 10, 64, signature.signature.begin());
  // The prefix is cut off because the global signature covers only the comment's own text.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::copy(global.begin(), global.end(), signature.global_signature.begin());
  return signature;
}

Expected<std::string> verify_minisign(const MinisignPublicKey& key,
                                      const MinisignSignature& signature,
                                      std::span<const std::uint8_t> message) {
  ensure_sodium();
  // The id is only a label, not proof. Comparing it first gives a clearer error than a failed
  // signature would.
  if (key.key_id != signature.key_id) {
    return unexpected(std::string("chữ ký được tạo bằng một khóa khác"));
  }
  // Declared outside the branch because signed_bytes may refer to it until the check below. The
  // full 64 bytes are used, since a shorter digest would be a different hash.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  std::span<const std::uint8_t> signed_bytes = message;
  if (signature.prehashed) {
    crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
    signed_bytes = digest;
  }
  if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes.data(),
                                  signed_bytes.size(), key.key.data()) != 0) {
    return unexpected(std::string("chữ ký của gói cập nhật không hợp lệ"));
  }
  // The global signature covers the 64 signature bytes followed by the comment, so a 10-byte
  // comment makes 74 bytes. A comment moved over from another signature therefore fails, even
  // under the same key.
  std::vector<std::uint8_t> comment_message(signature.signature.begin(), signature.signature.end());
  comment_message.insert(comment_message.end(), signature.trusted_comment.begin(),
                         signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), comment_message.data(),
                                  comment_message.size(), key.key.data()) != 0) {
    return unexpected(std::string("ghi chú tin cậy của chữ ký không hợp lệ"));
  }
  return signature.trusted_comment;
}

}  // namespace brelvo::updater
