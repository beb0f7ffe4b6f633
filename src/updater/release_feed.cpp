/*
 * Reads the feed's JSON text into a manifest for one platform and decides whether it is newer than
 * the running version. Parsing checks the members in a fixed order and returns at the first
 * failure, so a manifest that comes out has a parsed version and an https address. Precedence is
 * settled by the three numbers first, and only a tie goes on to the pre-release text, identifier
 * by identifier. The check of a trusted comment compares text instead, so it depends on the
 * version text that parsing stores without its leading v.
 */
#include "updater/release_feed.h"

#include <algorithm>
#include <charconv>

namespace brelvo::updater {

namespace {

bool is_number(std::string_view text) {
  // The empty test is needed because all_of is true for an empty range.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Pre-release identifiers: numbers compare as numbers and precede words.
int compare_identifier(std::string_view a, std::string_view b) {
  bool a_number = is_number(a);
  bool b_number = is_number(b);
  if (a_number && b_number) {
    // Digits are compared without converting them, so no length can overflow: 9 against 10 is
    // settled by size 1 against 2. This holds for numbers without leading zeros.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
  }
  if (a_number != b_number) return a_number ? -1 : 1;
  return a.compare(b);
}

// The parts are views into the caller's text and must not outlive it. Empty text gives one empty
// part, and "rc.1" gives "rc" and "1".
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    std::size_t dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

int compare_pre_release(std::string_view a, std::string_view b) {
  // An empty pre-release means a finished release, which ranks above a pre-release of the same
  // three numbers.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  std::vector<std::string_view> left = split_dots(a);
  std::vector<std::string_view> right = split_dots(b);
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    int order = compare_identifier(left[i], right[i]);
    if (order != 0) return order < 0 ? -1 : 1;
  }
  // With all shared identifiers equal, the longer list ranks higher, so "alpha" precedes
  // "alpha.1".
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

Expected<std::string> text_member(const json::Json& object, const char* name, bool required) {
  auto found = object.find(name);
  // A null member counts as missing. A member of another type is an error even when it is
  // optional.
  if (found == object.end() || found->is_null()) {
    if (required) return unexpected("bản kê cập nhật thiếu \"" + std::string(name) + "\"");
    return std::string();
  }
  if (!found->is_string()) {
    return unexpected("\"" + std::string(name) + "\" của bản kê cập nhật không phải chuỗi");
  }
  return found->get<std::string>();
}

}  // namespace

int compare_versions(const desktop::SemanticVersion& a, const desktop::SemanticVersion& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  return compare_pre_release(a.pre_release, b.pre_release);
}

Expected<UpdateManifest> parse_update_manifest(std::string_view text, std::string_view platform) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) {
    return unexpected(std::string("bản kê cập nhật không phải một đối tượng JSON"));
  }
  const json::Json& root = *parsed;
  UpdateManifest manifest;
  auto written = root.find("version");
  if (written == root.end() || !written->is_string()) {
    return unexpected(std::string("bản kê cập nhật thiếu \"version\""));
  }
  std::string_view version_view = written->get_ref<const std::string&>();
  if (version_view.starts_with('v')) version_view.remove_prefix(1);
  const std::string version(version_view);
  auto semantic = desktop::parse_semantic_version(version);
  if (!semantic) return unexpected("phiên bản \"" + version + "\" không hợp lệ");
  manifest.version = *semantic;
  manifest.version_text = version;
  BRELVO_TRY(manifest.notes, text_member(root, "notes", false));
  BRELVO_TRY(manifest.pub_date, text_member(root, "pub_date", false));
  auto platforms = root.find("platforms");
  if (platforms == root.end() || !platforms->is_object()) {
    return unexpected(std::string("bản kê cập nhật thiếu \"platforms\""));
  }
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) {
    return unexpected("bản kê cập nhật không có gói cho " + std::string(platform));
  }
  BRELVO_TRY(manifest.url, text_member(*entry, "url", true));
  BRELVO_TRY(manifest.signature, text_member(*entry, "signature", true));
  if (!manifest.url.starts_with("https://")) {
    return unexpected(std::string("địa chỉ gói cập nhật phải là HTTPS"));
  }
  manifest.raw_json = std::string(text);
  return manifest;
}

std::optional<UpdateManifest> offered_update(UpdateManifest manifest,
                                             const desktop::SemanticVersion& current) {
  // An equal version is refused along with the older ones, so the running version is never offered
  // again.
  if (compare_versions(manifest.version, current) <= 0) return std::nullopt;
  return manifest;
}

bool names_signed_version(std::string_view trusted_comment, std::string_view version) {
  while (true) {
    std::size_t tab = trusted_comment.find('\t');
    std::string_view field = trusted_comment.substr(0, tab);
    // The whole rest of the field must match, so "version:1.2.30" does not name 1.2.3. The 8 is
    // the length of "version:".
    if (field.starts_with("version:") && field.substr(8) == version) return true;
    if (tab == std::string_view::npos) return false;
    trusted_comment.remove_prefix(tab + 1);
  }
}

}  // namespace brelvo::updater
