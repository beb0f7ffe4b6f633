// Web-side permissions of the shell's built-in commands ("plugin:" group
// "|" command): the permission manifests of the shell's command groups and
// of its three plugins, the one capability of the main window, its
// resolution into the granted command list, and the check that the shell
// makes before it runs a built-in command for a page. The program's own
// commands are not governed here; the command gate admits or refuses them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace brelvo::desktop {

// A named group of permissions; an entry is either a permission of the same
// manifest ("allow-version") or a full identifier of another manifest's
// permission or set ("core:path:default").
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;
};

// One command group of the shell or one plugin. Every command has an
// "allow-" and a "deny-" permission named after it with hyphens.
struct PermissionManifest {
  std::string name;           // "core", "core:window", "updater"
  std::string command_group;  // "window", "updater"; empty for the umbrella set
  std::vector<std::string> commands;
  std::vector<PermissionSet> sets;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;  // window-label patterns ("*" matches any run)
  bool local = true;                 // pages of the embedded front end only
  std::vector<std::string> permissions;
};

struct PermissionGrant {
  std::string window_pattern;
  std::optional<std::string> webview_pattern;
  bool local = true;
  bool operator==(const PermissionGrant&) const = default;
};

// Command name ("plugin:window|inner_size") to its grants, sorted by name.
using ResolvedPermissions = std::map<std::string, std::vector<PermissionGrant>, std::less<>>;

// The thirteen manifests the shell carries.
const std::vector<PermissionManifest>& built_in_manifests();
// The capability of the main window.
Capability main_window_capability();

// Expands the capability's permissions through the manifests. A permission
// that no manifest defines is a build defect and fails.
Expected<ResolvedPermissions> resolve_permissions(const std::vector<PermissionManifest>& manifests,
                                                  const Capability& capability);

// "allow-inner-size" for "inner_size".
std::string allow_permission(std::string_view command);
std::string deny_permission(std::string_view command);

// True when some manifest defines the built-in command (a full name).
bool is_known_built_in(const std::vector<PermissionManifest>& manifests, std::string_view name);

enum class BuiltInVerdict { Allowed, NotAllowed, NotFound };

struct BuiltInCaller {
  std::string_view window_label;
  bool from_embedded_page = false;  // the calling page is one of the embedded front end
};

BuiltInVerdict check_built_in(const std::vector<PermissionManifest>& manifests,
                              const ResolvedPermissions& granted, std::string_view name,
                              const BuiltInCaller& caller);

// "Command <name> not allowed by ACL" or "Command <name> not found".
std::string built_in_refusal(BuiltInVerdict verdict, std::string_view name);

bool matches_window_pattern(std::string_view pattern, std::string_view label);

}  // namespace brelvo::desktop
