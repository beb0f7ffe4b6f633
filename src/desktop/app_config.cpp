/*
 * Holds the built-in settings as plain values and turns them into the `AppContext` that the shell
 * reads. `app_config` and `package_info` give records that are partly unparsed;
 * `build_app_context` parses the development address and the version, resolves the permissions and
 * moves the parts together, stopping at the first error. `build_app_context_on_thread` does the
 * same on a pthread and brings the outcome back in a `ThreadJob`. `page_policy` works later, on a
 * finished context.
 */
#include "desktop/app_config.h"

#include <pthread.h>

#include <charconv>
#include <exception>
#include <memory>

#include "desktop/web_url.h"

namespace brelvo::desktop {

// A minisign public-key file ("untrusted comment: minisign public key
// A6B8D0D02B2229EF" and the key line), Base64-encoded as the updater
// expects it.
#ifndef BRELVO_UPDATE_PUBKEY
#define BRELVO_UPDATE_PUBKEY                                                                     \
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQTZCOEQwRDAyQjIyMjlFRgpSV1R2S1NJcjBOQzRw" \
  "dElLU3ovS0dGWTUxTEpGemJLME0vWDVrVk5INmk4YnFuWnV4ZWlXWDg2cQo="
#endif
// External linkage comes from the `extern` declaration in the header; a namespace-level const
// without it would be local to this file.
const std::string_view kUpdatePublicKey = BRELVO_UPDATE_PUBKEY;

namespace {

// A lone "0" passes, while "01" and an empty part are refused. For an unsigned value `from_chars`
// takes no sign or leading space and reports overflow past 64 bits.
Expected<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) {
    return unexpected("version number `" + std::string(text) + "` is not a plain number");
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // `from_chars` stops without an error at the first non-digit, so "4x" would give 4 if `end` were
  // not compared too.
  if (error != std::errc() || end != text.data() + text.size()) {
    return unexpected("version number `" + std::string(text) + "` is not a plain number");
  }
  return value;
}

// Accepts dot-separated parts of ASCII letters, digits and hyphens, none of them empty: "rc.1"
// passes, "rc..1" does not.
bool is_identifier_text(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  // The `<=` gives a trailing dot one more round: in "rc." `start` becomes 3, the size, and the
  // empty last part is refused. Otherwise `start` ends at size + 1 and the loop stops.
  while (start <= text.size()) {
    std::size_t end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    if (end == start) return false;
    for (char c : text.substr(start, end - start)) {
      bool ok =
          (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    start = end + 1;
  }
  return true;
}

WindowConfig main_window() {
  WindowConfig window;
  window.label = "main";
  window.create = false;
  window.url = "index.html";
  window.title = "Brelvo";
  window.width = 1366;
  window.height = 850;
  window.min_width = 800;
  window.min_height = 600;
  window.center = false;
  return window;  // every other key keeps its default, as configured
}

// The address must parse with the scheme http and a port; an empty path becomes "/".
Expected<DevelopmentAddress> development_address(std::string_view text) {
  std::optional<WebUrl> url = parse_web_url(text);
  if (!url || url->scheme != "http" || !url->port) {
    return unexpected("development address `" + std::string(text) + "` does not parse");
  }
  return DevelopmentAddress{std::string(text), url->host, *url->port,
                            url->path_and_after.empty() ? "/" : url->path_and_after};
}

// `result` has two levels: empty means that an exception was caught, with its text in `fault`; an
// error inside it means that the build itself reported a failure.
struct ThreadJob {
  const FrontEndAssets* assets;
  std::optional<Expected<AppContext>> result;
  std::string fault;
};

// An exception leaving a thread's start routine would end the process, so it is caught here and
// kept as text.
void* run_context_job(void* argument) {
  auto* job = static_cast<ThreadJob*>(argument);
  try {
    job->result.emplace(build_app_context(*job->assets));
  } catch (const std::exception& error) {
    job->fault = error.what();
  } catch (...) {
    job->fault = "unknown fault";
  }
  return nullptr;
}

}  // namespace

Expected<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  std::string_view core = text;
  // The build part is cut off first because it may contain hyphens: in "1.2.3+a-b" a search for
  // "-" over the whole text would find a false pre-release.
  if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    if (!is_identifier_text(version.build))
      return unexpected("version `" + std::string(text) + "` has a bad build part");
    core = core.substr(0, plus);
  }
  if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    if (!is_identifier_text(version.pre_release)) {
      return unexpected("version `" + std::string(text) + "` has a bad pre-release part");
    }
    core = core.substr(0, dash);
  }
  std::size_t first = core.find('.');
  std::size_t second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos || core.find('.', second + 1) != std::string_view::npos) {
    return unexpected("version `" + std::string(text) + "` is not MAJOR.MINOR.PATCH");
  }
  // For "0.1.4" the dots are at 1 and 3, which gives "0", "1" and "4". Empty parts, as in "1..4",
  // are left to `parse_number`.
  BRELVO_TRY(version.major, parse_number(core.substr(0, first)));
  BRELVO_TRY(version.minor, parse_number(core.substr(first + 1, second - first - 1)));
  BRELVO_TRY(version.patch, parse_number(core.substr(second + 1)));
  return version;
}

// An empty string can stand for an absent part because the parser refuses "1.2.3-" and "1.2.3+".
std::string to_string(const SemanticVersion& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre_release.empty()) text += "-" + version.pre_release;
  if (!version.build.empty()) text += "+" + version.build;
  return text;
}

AppConfig app_config() {
  AppConfig config;
  config.product_name = "Brelvo";
  config.version = "0.1.4";
  // `resolve_app_data_dir` derives the data folder from this identifier, so a change here makes
  // the program look for its data elsewhere.
  config.identifier = "vn.kestrum.studio";
  config.windows.push_back(main_window());
  config.security_policy = std::string(kProductionPolicy);
  config.development_security_policy = std::string(kDevelopmentPolicy);
  // Host, port and path stay unset until `build_app_context` parses this text.
  config.development_address.text = "http://127.0.0.1:1420/";
  config.front_end_dir = "../dist";
  config.bundle_icons = {"icons/icon.png", "icons/icon.ico", "icons/icon.icns"};
  config.updater.endpoints = {std::string(kReleaseFeed)};
  config.updater.pubkey = std::string(kUpdatePublicKey);
  config.updater.require_signed_version = true;
  config.updater.windows_install_mode = "passive";
  config.plugins = json::Json::object();
  // Repeats the updater settings as JSON, so it must follow the assignments above; the literal
  // `true` has to be kept equal to `require_signed_version`.
  config.plugins["updater"] = {
      {"endpoints", config.updater.endpoints},
      {"pubkey", config.updater.pubkey},
      {"requireSignedVersion", true},
      {"windows", {{"installMode", config.updater.windows_install_mode}}},
  };
  return config;
}

// The version is left at 0.0.0 here; `build_app_context` fills it from the configuration's text.
PackageInfo package_info() {
  return PackageInfo{"Brelvo", {}, "morvane", "Brelvo — thiết kế và sản xuất 3D", "kestrum-studio"};
}

Expected<AppContext> build_app_context(const FrontEndAssets& assets) {
  AppConfig config = app_config();
  // The argument views the string that this assignment replaces, which works because
  // `development_address` first copies it into its result.
  BRELVO_TRY(config.development_address, development_address(config.development_address.text));
  if (config.windows.empty())
    return unexpected(std::string("the configuration has no window entry"));

  PackageInfo package = package_info();
  BRELVO_TRY(package.version, parse_semantic_version(config.version));

  std::vector<PermissionManifest> manifests = built_in_manifests();
  Capability capability = main_window_capability();
  for (const std::string& pattern : capability.windows) {
    if (pattern.empty())
      return unexpected(std::string("a window pattern of the capability is empty"));
  }
  BRELVO_TRY(ResolvedPermissions permissions, resolve_permissions(manifests, capability));
  // The moves come last because `resolve_permissions` still reads the manifests and the
  // capability; `assets` is a const reference and is copied.
  return AppContext{std::move(config),    std::move(package),    assets,
                    std::move(manifests), std::move(capability), std::move(permissions)};
}

// `page` should be the path of the entry actually served, as `serve_app_request` passes it, so
// that the hashes match that file after a fall-back.
std::string page_policy(const AppContext& context, std::string_view page, bool development) {
  const std::string& policy =
      development ? context.config.development_security_policy : context.config.security_policy;
  return policy_with_script_hashes(policy, context.assets.global_script_hashes(),
                                   context.assets.page_script_hashes(page));
}

Expected<AppContext, ContextThreadError> build_app_context_on_thread(const FrontEndAssets& assets) {
  // The thread works on this local through a pointer, so once it has started, the function must
  // not return before the join.
  ThreadJob job{&assets, std::nullopt, {}};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return unexpected(
        ContextThreadError{ContextThreadFailure::CannotStart, "no thread attributes"});
  }
  int set = pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  // A failed stack size skips the creation and passes its error code on, so the one check below
  // covers both steps.
  int started = set == 0 ? pthread_create(&thread, &attributes, run_context_job, &job) : set;
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    return unexpected(ContextThreadError{ContextThreadFailure::CannotStart,
                                         "unable to create thread with 8MiB stack"});
  }
  pthread_setname_np(thread, "app-context");
  // The join also makes the thread's writes to `job` visible here, so no lock is needed; `thread`
  // must not be used after it.
  pthread_join(thread, nullptr);
  if (!job.result) {
    return unexpected(ContextThreadError{ContextThreadFailure::Failed, job.fault});
  }
  if (!*job.result) {
    return unexpected(ContextThreadError{ContextThreadFailure::Failed, job.result->error()});
  }
  // The first `*` opens the optional, the second the `Expected`; both were checked above.
  return std::move(**job.result);
}

}  // namespace brelvo::desktop
