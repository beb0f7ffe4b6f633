/*
 * Carries an update through check, download and install, which the caller runs in that order. The
 * manifest that check returns gives download its address and signature, and download hands out the
 * bytes only after verify accepts them. Install expects such accepted bytes and passes them to the
 * package installer with the configured layout. The methods are const and share only the settings,
 * so a failed step can be repeated with the same manifest.
 */
#include "updater/updater.h"

#include "common/json.h"
#include "updater/minisign.h"

namespace brelvo::updater {

// The platform, the fetch options and the rest of the layout keep their defaults.
UpdaterSettings updater_settings(const desktop::AppContext& context,
                                 const std::filesystem::path& program_dir) {
  UpdaterSettings settings;
  settings.endpoints = context.config.updater.endpoints;
  settings.pubkey = context.config.updater.pubkey;
  settings.require_signed_version = context.config.updater.require_signed_version;
  settings.current_version = context.package.version;
  settings.layout.program_dir = program_dir;
  return settings;
}

std::string download_event_json(const DownloadEvent& event) {
  json::Json message = json::Json::object();
  switch (event.kind) {
    case DownloadEvent::Kind::Started:
      message["event"] = "Started";
      message["data"] = {{"contentLength", event.content_length ? json::Json(*event.content_length)
                                                                : json::Json(nullptr)}};
      break;
    case DownloadEvent::Kind::Progress:
      message["event"] = "Progress";
      message["data"] = {{"chunkLength", event.chunk_length}};
      break;
    case DownloadEvent::Kind::Finished:
      message["event"] = "Finished";
      break;
  }
  return message.dump();
}

Expected<std::optional<UpdateManifest>> Updater::check(long timeout_ms) const {
  // With no address the loop below would not run, and the caller would get an empty error text.
  if (settings_.endpoints.empty()) return unexpected(std::string("chưa cấu hình địa chỉ cập nhật"));
  FetchOptions options = settings_.fetch;
  options.timeout_ms = timeout_ms;
  options.max_bytes = kMaxManifestBytes;
  std::string last_failure;
  for (const std::string& endpoint : settings_.endpoints) {
    auto body = https_get(endpoint, options);
    // Only a failed fetch moves on to the next address. If all of them fail, the caller sees the
    // error of the last one.
    if (!body) {
      last_failure = body.error();
      continue;
    }
    auto manifest = parse_update_manifest(
        std::string_view(reinterpret_cast<const char*>(body->data()), body->size()),
        settings_.platform);
    // The first address that answers decides: a malformed manifest, or one without a newer
    // version, ends the search.
    if (!manifest) return unexpected(manifest.error());
    return offered_update(std::move(manifest).value(), settings_.current_version);
  }
  return unexpected(last_failure);
}

Status Updater::verify(const UpdateManifest& update, std::span<const std::uint8_t> package) const {
  auto key = parse_minisign_public_key(settings_.pubkey);
  if (!key) return unexpected("khóa công khai cập nhật không hợp lệ: " + key.error());
  auto signature = parse_minisign_signature(update.signature);
  if (!signature) return unexpected("chữ ký cập nhật không hợp lệ: " + signature.error());
  // The trusted comment comes out of the signature check itself, so the version test below reads
  // it only after that check has passed.
  BRELVO_TRY(std::string trusted_comment, verify_minisign(*key, *signature, package));
  if (settings_.require_signed_version &&
      !names_signed_version(trusted_comment, update.version_text)) {
    return unexpected(std::string(kUnsignedVersionText));
  }
  return {};
}

Expected<std::vector<std::uint8_t>> Updater::download(const UpdateManifest& update,
                                                      const DownloadListener& listener,
                                                      long timeout_ms) const {
  FetchOptions options = settings_.fetch;
  options.timeout_ms = timeout_ms;
  options.max_bytes = kMaxPackageBytes;
  FetchProgress progress;
  // The callbacks hold the listener by reference, which is enough because the fetch ends within
  // this call. Without a listener they stay empty.
  if (listener) {
    progress.started = [&listener](std::optional<std::uint64_t> length) {
      listener(DownloadEvent{DownloadEvent::Kind::Started, length, 0});
    };
    progress.chunk = [&listener](std::size_t length) {
      listener(DownloadEvent{DownloadEvent::Kind::Progress, std::nullopt, length});
    };
  }
  BRELVO_TRY(std::vector<std::uint8_t> package, https_get(update.url, options, progress));
  // Finished means that the bytes have arrived, not that they were accepted: the signature is
  // checked afterwards and can still fail the download.
  if (listener) listener(DownloadEvent{DownloadEvent::Kind::Finished, std::nullopt, 0});
  BRELVO_CHECK(verify(update, package));
  return package;
}

Status Updater::install(std::span<const std::uint8_t> package, const InstallProbe& probe) const {
  return install_package(package, settings_.layout, probe);
}

}  // namespace brelvo::updater
