// The self-updater: asks the release feed for the update manifest of this
// platform, offers only a version higher than the running one, downloads
// the package with progress events, verifies its minisign signature with
// the configured public key (and, when required, that the signature's
// trusted comment names the offered version), and installs a verified
// package into the program folder (updater/package_install.h). A failure
// anywhere leaves the running version installed and the found update
// usable for another try.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"
#include "desktop/app_config.h"
#include "updater/https_fetch.h"
#include "updater/package_install.h"
#include "updater/release_feed.h"

namespace brelvo::updater {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public-key file
  bool require_signed_version = true;
  desktop::SemanticVersion current_version;
  std::string platform = std::string(kPlatformKey);
  FetchOptions fetch;  // its ca_file only in tests
  InstallLayout layout;
};

// From the application configuration, for the program in `program_dir`.
UpdaterSettings updater_settings(const desktop::AppContext& context,
                                 const std::filesystem::path& program_dir);

// A download's progress as the page reads it: "Started" with the announced
// length (absent when unknown), "Progress" with each chunk's length, then
// "Finished" once every byte is in.
struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Started;
  std::optional<std::uint64_t> content_length;
  std::size_t chunk_length = 0;
};
using DownloadListener = std::function<void(const DownloadEvent&)>;

// {"event": "Started", "data": {"contentLength": n|null}} and the like.
std::string download_event_json(const DownloadEvent& event);

inline constexpr long kDefaultCheckTimeoutMs = 30000;
inline constexpr std::size_t kMaxManifestBytes = 1u << 20;
inline constexpr std::size_t kMaxPackageBytes = std::size_t(2) << 30;

class Updater {
 public:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  // The update that the first answering feed address offers, or none.
  Expected<std::optional<UpdateManifest>> check(long timeout_ms = kDefaultCheckTimeoutMs) const;

  // The package's bytes once its signature verifies.
  Expected<std::vector<std::uint8_t>> download(const UpdateManifest& update,
                                               const DownloadListener& listener = {},
                                               long timeout_ms = 0) const;

  // Checks a downloaded package against the update's signature.
  Status verify(const UpdateManifest& update, std::span<const std::uint8_t> package) const;

  Status install(std::span<const std::uint8_t> package, const InstallProbe& probe = {}) const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
};

}  // namespace brelvo::updater
