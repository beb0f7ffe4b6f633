// Minisign signatures (Ed25519), checked with libsodium: the public-key
// file and the signature file in their text forms, the legacy form (the
// whole message signed) and the pre-hashed form (its BLAKE2b-512 digest
// signed), and the trusted comment, which a second signature binds to
// the first. `verify_minisign` answers the trusted comment of a valid
// signature and a failure naming the fault otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace brelvo::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the BLAKE2b-512 digest was signed
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public-key file ("untrusted comment: ..." then the key
// line), or that text Base64-encoded as the configuration holds it.
Expected<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// The text of a signature file (four lines), or that text Base64-encoded
// as the release feed carries it.
Expected<MinisignSignature> parse_minisign_signature(std::string_view text);

// Checks `message` against the signature and the trusted comment against
// the global signature; answers the trusted comment.
Expected<std::string> verify_minisign(const MinisignPublicKey& key,
                                      const MinisignSignature& signature,
                                      std::span<const std::uint8_t> message);

}  // namespace brelvo::updater
