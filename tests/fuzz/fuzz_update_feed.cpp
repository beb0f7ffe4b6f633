// Fuzz entry for what the updater reads from the release feed before it
// trusts anything: the update manifest, the public-key file form and the
// signature file form (plain or Base64), and the signature check. The
// first byte picks the reader. Signatures are checked over a fixed message
// against a throw-away key made for this program only (its secret key was
// not kept), so that seeds signed with it reach the whole check.
// What must hold: a signature passes only over the message it signed;
// an offered update is always newer than the running version.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "updater/minisign.h"
#include "updater/release_feed.h"

namespace {

using namespace brelvo;

constexpr std::string_view kPublicKey =
    "untrusted comment: minisign public key C4588F74B88F0725\n"
    "RWQlB4+4dI9YxMUXCZHsc5J5rNXoYiwojDoGbAtrBHnAPilgyzGCUsPD\n";
constexpr std::string_view kMessage = "brelvo-fuzz-package";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void read_manifest(std::string_view text) {
  auto manifest = updater::parse_update_manifest(text);
  if (!manifest) {
    if (manifest.error().empty()) std::abort();
    return;
  }
  auto current = desktop::parse_semantic_version("1.0.0");
  if (!current) std::abort();
  auto offered = updater::offered_update(*manifest, *current);
  if (offered && updater::compare_versions(offered->version, *current) <= 0) std::abort();
  (void)updater::names_signed_version(manifest->notes, manifest->version_text);
}

void check_signature(std::string_view text) {
  static const auto key = updater::parse_minisign_public_key(kPublicKey);
  if (!key) std::abort();
  auto signature = updater::parse_minisign_signature(text);
  if (!signature) return;
  auto comment = updater::verify_minisign(*key, *signature, bytes_of(kMessage));
  if (comment) {
    (void)updater::names_signed_version(*comment, "1.2.3");
    // The same signature over any other message fails.
    if (updater::verify_minisign(*key, *signature, bytes_of("brelvo-fuzz-packagf"))) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0:
      read_manifest(text);
      break;
    case 1:
      (void)updater::parse_minisign_public_key(text);
      break;
    case 2:
      check_signature(text);
      break;
    default:
      (void)desktop::parse_semantic_version(text);
      (void)updater::names_signed_version(text, "1.2.3");
      break;
  }
  return 0;
}
