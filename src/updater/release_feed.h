// The release feed: the update manifest that the feed address answers
// ({"version", "notes", "pub_date", "platforms": {"<os>-<arch>": {"url",
// "signature"}}}), semantic-version precedence, and the choice of an
// update: only a version higher than the running one, with a package for
// this platform. Also the rule that a signature's trusted comment must
// name the version it was signed for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "desktop/app_config.h"

namespace brelvo::updater {

// This build's platform key in the manifest.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

// The refusal of a signature that does not name the version it signs.
inline constexpr std::string_view kUnsignedVersionText =
    "The update signature does not specify the version it was signed for, which "
    "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
    "`requireSignedVersion`.";

struct UpdateManifest {
  desktop::SemanticVersion version;
  std::string version_text;  // as the feed wrote it, without a leading "v"
  std::string notes;
  std::string pub_date;
  std::string url;        // of this platform's package
  std::string signature;  // Base64 of the package's minisign signature file
  std::string raw_json;
};

// Negative, zero or positive as `a` precedes, equals or follows `b`
// (build metadata is ignored; a pre-release precedes its release).
int compare_versions(const desktop::SemanticVersion& a, const desktop::SemanticVersion& b);

// Reads a manifest for `platform`; fails on a malformed manifest or one
// without that platform.
Expected<UpdateManifest> parse_update_manifest(std::string_view text,
                                               std::string_view platform = kPlatformKey);

// The manifest when it offers a version higher than `current`, else none.
std::optional<UpdateManifest> offered_update(UpdateManifest manifest,
                                             const desktop::SemanticVersion& current);

// Whether a trusted comment names `version`: one of its tab-separated
// fields is "version:" followed by exactly that version.
bool names_signed_version(std::string_view trusted_comment, std::string_view version);

}  // namespace brelvo::updater
