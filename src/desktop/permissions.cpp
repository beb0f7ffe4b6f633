/*
 * Holds the tables of built-in commands, expands a capability into the commands it grants, and
 * decides whether a calling page may run one. Expansion and checking are separate steps:
 * resolve_permissions walks the permission identifiers recursively through Resolver and gives a
 * map keyed by full command name, and check_built_in then needs only a lookup in that map and a
 * comparison of window labels. The manifests serve both steps, since they also tell a refused
 * command from one that does not exist. Permission identifiers use the manifest name and hyphens,
 * while command names use the command group and underscores.
 */
#include "desktop/permissions.h"

#include <algorithm>
#include <functional>
#include <set>

namespace brelvo::desktop {
namespace {

using Names = std::vector<std::string>;

// Permissions are matched by converting commands to this form, never by converting back. Two
// commands of one manifest that differ only in "_" and "-" would therefore share a permission.
std::string hyphenated(std::string_view command) {
  std::string name(command);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

Names allow_all(const Names& commands) {
  Names permissions;
  for (const std::string& command : commands) permissions.push_back(allow_permission(command));
  return permissions;
}

// Each manifest built here gets one set, "default". Every name in default_commands must also be in
// commands, or expanding the set fails with "has no permission". Commands outside the default set
// stay known and can still be granted one by one through their "allow-" permission.
PermissionManifest group(std::string name, std::string command_group, Names commands,
                         Names default_commands) {
  PermissionManifest manifest{std::move(name), std::move(command_group), std::move(commands), {}};
  manifest.sets.push_back({"default", allow_all(default_commands)});
  return manifest;
}

PermissionManifest app_manifest() {
  Names defaults = {"version",         "name",
                    "toolkit_version", "identifier",
                    "bundle_type",     "register_listener",
                    "remove_listener", "supports_multiple_windows"};
  // Starting from a copy of the defaults keeps them a subset of the full list, as group() needs.
  Names all = defaults;
  // Known commands that "core:app:default" does not grant: a page calling one is told it is not
  // allowed, not that it was not found.
  for (const char* extra :
       {"app_show", "app_hide", "fetch_data_store_identifiers", "remove_data_store",
        "default_window_icon", "set_app_theme", "set_dock_visibility"}) {
    all.emplace_back(extra);
  }
  return group("core:app", "app", all, defaults);
}

PermissionManifest event_manifest() {
  Names all = {"listen", "unlisten", "emit", "emit_to"};
  // The same list passed twice puts every command of the group into its default set.
  return group("core:event", "event", all, all);
}

PermissionManifest image_manifest() {
  Names all = {"new", "from_bytes", "from_path", "rgba", "size"};
  return group("core:image", "image", all, all);
}

// Names may repeat between groups, such as "new" and "set_icon" here and in the tray's list. The
// group in the full name keeps them apart: "plugin:menu|set_icon" and "plugin:tray|set_icon".
PermissionManifest menu_manifest() {
  Names all = {"new",
               "append",
               "prepend",
               "insert",
               "remove",
               "remove_at",
               "items",
               "get",
               "popup",
               "create_default",
               "set_as_app_menu",
               "set_as_window_menu",
               "text",
               "set_text",
               "is_enabled",
               "set_enabled",
               "set_accelerator",
               "set_as_windows_menu_for_nsapp",
               "set_as_help_menu_for_nsapp",
               "is_checked",
               "set_checked",
               "set_icon"};
  return group("core:menu", "menu", all, all);
}

PermissionManifest path_manifest() {
  Names all = {"resolve_directory", "resolve", "normalize", "join",
               "dirname",           "extname", "basename",  "is_absolute"};
  return group("core:path", "path", all, all);
}

PermissionManifest resources_manifest() {
  // This "close" is in the default set, while the window group's "close" is not, so "core:default"
  // grants "plugin:resources|close" but not "plugin:window|close".
  Names all = {"close"};
  return group("core:resources", "resources", all, all);
}

PermissionManifest tray_manifest() {
  Names all = {"new",
               "get_by_id",
               "remove_by_id",
               "set_icon",
               "set_menu",
               "set_tooltip",
               "set_title",
               "set_visible",
               "set_temp_dir_path",
               "set_icon_as_template",
               "set_icon_with_as_template",
               "set_show_menu_on_left_click"};
  return group("core:tray", "tray", all, all);
}

PermissionManifest webview_manifest() {
  // Three queries and the internal devtools toggle. Creating, moving, closing or clearing webviews
  // has to be granted by name.
  Names defaults = {"get_all_webviews", "webview_position", "webview_size",
                    "internal_toggle_devtools"};
  Names all = defaults;
  for (const char* extra :
       {"create_webview", "create_webview_window", "webview_close", "set_webview_size",
        "set_webview_position", "set_webview_focus", "set_webview_auto_resize", "set_webview_zoom",
        "webview_hide", "webview_show", "print", "reparent", "clear_all_browsing_data",
        "set_webview_background_color"}) {
    all.emplace_back(extra);
  }
  return group("core:webview", "webview", all, defaults);
}

PermissionManifest window_manifest() {
  // The queries, and of the actions only the shell's internal maximise
  // toggle (the title bar's double click).
  Names defaults = {"get_all_windows",    "scale_factor",
                    "inner_position",     "outer_position",
                    "inner_size",         "outer_size",
                    "is_fullscreen",      "is_minimized",
                    "is_maximized",       "is_focused",
                    "is_decorated",       "is_resizable",
                    "is_maximizable",     "is_minimizable",
                    "is_closable",        "is_visible",
                    "is_enabled",         "title",
                    "current_monitor",    "primary_monitor",
                    "monitor_from_point", "available_monitors",
                    "cursor_position",    "theme",
                    "is_always_on_top",   "activity_name",
                    "scene_identifier",   "internal_toggle_maximize"};
  Names all = defaults;
  // Everything here changes or creates a window and needs a grant of its own. "toggle_maximize" is
  // a different command from "internal_toggle_maximize" above, so the default set does not cover
  // it.
  for (const char* extra : {"create",
                            "center",
                            "request_user_attention",
                            "set_enabled",
                            "set_resizable",
                            "set_maximizable",
                            "set_minimizable",
                            "set_closable",
                            "set_title",
                            "maximize",
                            "unmaximize",
                            "minimize",
                            "unminimize",
                            "show",
                            "hide",
                            "close",
                            "destroy",
                            "set_decorations",
                            "set_shadow",
                            "set_effects",
                            "set_always_on_top",
                            "set_always_on_bottom",
                            "set_visible_on_all_workspaces",
                            "set_content_protected",
                            "set_size",
                            "set_min_size",
                            "set_max_size",
                            "set_size_constraints",
                            "set_position",
                            "set_fullscreen",
                            "set_simple_fullscreen",
                            "set_focus",
                            "set_focusable",
                            "set_skip_taskbar",
                            "set_cursor_grab",
                            "set_cursor_visible",
                            "set_cursor_icon",
                            "set_cursor_position",
                            "set_ignore_cursor_events",
                            "start_dragging",
                            "start_resize_dragging",
                            "set_progress_bar",
                            "set_badge_count",
                            "set_badge_label",
                            "set_overlay_icon",
                            "set_icon",
                            "set_title_bar_style",
                            "set_theme",
                            "set_background_color",
                            "toggle_maximize"}) {
    all.emplace_back(extra);
  }
  return group("core:window", "window", all, defaults);
}

// Has no commands and an empty group; its one set only points to other manifests by full
// identifier. A new "core:" manifest is reached by "core:default" only once its default set is
// listed here.
PermissionManifest core_umbrella() {
  PermissionManifest manifest{"core", "", {}, {}};
  manifest.sets.push_back({"default",
                           {"core:path:default", "core:event:default", "core:window:default",
                            "core:webview:default", "core:app:default", "core:image:default",
                            "core:resources:default", "core:menu:default", "core:tray:default"}});
  return manifest;
}

// Neither the umbrella set nor main_window_capability names this manifest, so under that
// capability these commands are known but refused.
PermissionManifest dialog_manifest() {
  Names all = {"open", "save", "message", "ask", "confirm"};
  return group("dialog", "dialog", all, all);
}

PermissionManifest process_manifest() {
  Names all = {"exit", "restart"};
  return group("process", "process", all, all);
}

PermissionManifest updater_manifest() {
  Names all = {"check", "download", "install", "download_and_install"};
  return group("updater", "updater", all, all);
}

// The first manifest with the exact name wins. The pointer refers into the caller's vector and is
// valid only while that vector is unchanged; null means no match.
const PermissionManifest* find_manifest(const std::vector<PermissionManifest>& manifests,
                                        std::string_view name) {
  for (const PermissionManifest& manifest : manifests) {
    if (manifest.name == name) return &manifest;
  }
  return nullptr;
}

// Must give the same spelling as the name a page calls, because check_built_in looks up that name
// unchanged: "core:window" with "inner_size" becomes "plugin:window|inner_size".
std::string command_name(const PermissionManifest& manifest, std::string_view command) {
  return "plugin:" + manifest.command_group + "|" + std::string(command);
}

// Expands identifiers by two functions that call each other: expand picks the manifest,
// expand_local finds the set or command inside it. The manifests are held by reference and must
// outlive the resolver.
class Resolver {
 public:
  explicit Resolver(const std::vector<PermissionManifest>& manifests) : manifests_(manifests) {}

  // Adds the commands that a full identifier ("core:window:default",
  // "process:allow-restart") allows.
  Status expand(std::string_view identifier, std::set<std::string>& commands, int depth = 0) {
    // Ends a cycle of sets that name each other by full identifiers. Normal use stays far below
    // the bound: "core:default" enters at depth 0 and its member "core:window:default" at depth 1.
    if (depth > 8)
      return unexpected("permission sets nest too deeply at " + std::string(identifier));
    // Manifest names contain colons themselves, so the last one is the separator:
    // "core:window:default" splits into "core:window" and "default", "process:allow-restart" into
    // "process" and "allow-restart".
    std::size_t colon = identifier.rfind(':');
    if (colon == std::string_view::npos) {
      return unexpected("permission " + std::string(identifier) + " names no manifest");
    }
    const PermissionManifest* manifest = find_manifest(manifests_, identifier.substr(0, colon));
    if (manifest == nullptr) {
      return unexpected("no manifest defines permission " + std::string(identifier));
    }
    return expand_local(*manifest, identifier.substr(colon + 1), commands, depth);
  }

 private:
  Status expand_local(const PermissionManifest& manifest, std::string_view local,
                      std::set<std::string>& commands, int depth) {
    // Sets are tried before single commands, so a set whose identifier looks like "allow-..."
    // would hide the command permission of that name.
    for (const PermissionSet& set : manifest.sets) {
      if (set.identifier != local) continue;
      for (const std::string& member : set.permissions) {
        // A colon marks a member as a full identifier that may lead to another manifest; without
        // one it is looked up in this manifest.
        Status added = member.find(':') == std::string::npos
                           ? expand_local(manifest, member, commands, depth + 1)
                           : expand(member, commands, depth + 1);
        // Names inserted before the failure stay in commands, so a caller must not use the set
        // after an error.
        if (!added) return added;
      }
      return {};
    }
    for (const std::string& command : manifest.commands) {
      if (allow_permission(command) == local) {
        commands.insert(command_name(manifest, command));
        return {};
      }
      if (deny_permission(command) == local) return {};  // no capability here denies
    }
    return unexpected("manifest " + manifest.name + " has no permission " + std::string(local));
  }

  const std::vector<PermissionManifest>& manifests_;
};

}  // namespace

std::string allow_permission(std::string_view command) {
  return "allow-" + hyphenated(command);
}
std::string deny_permission(std::string_view command) {
  return "deny-" + hyphenated(command);
}

// Built on the first call and kept until the program ends, so references and pointers into it stay
// valid. Lookups go by name or group, so the order of the entries carries no meaning.
const std::vector<PermissionManifest>& built_in_manifests() {
  static const std::vector<PermissionManifest> manifests = {
      core_umbrella(),    app_manifest(),    event_manifest(),     image_manifest(),
      menu_manifest(),    path_manifest(),   resources_manifest(), tray_manifest(),
      webview_manifest(), window_manifest(), dialog_manifest(),    process_manifest(),
      updater_manifest()};
  return manifests;
}

// The pattern "main" has no star and so matches that label alone. Besides the core defaults this
// grants the four updater commands and, of the process group, "restart" but not "exit".
Capability main_window_capability() {
  return Capability{"main-capability",
                    {"main"},
                    true,
                    {"core:default", "updater:default", "process:allow-restart"}};
}

Expected<ResolvedPermissions> resolve_permissions(const std::vector<PermissionManifest>& manifests,
                                                  const Capability& capability) {
  // A set, so a command reached by two routes is granted once: naming both "core:default" and
  // "core:path:default" gives "plugin:path|join" one grant per window, not two.
  std::set<std::string> commands;
  Resolver resolver(manifests);
  for (const std::string& permission : capability.permissions) {
    BRELVO_CHECK(resolver.expand(permission, commands));
  }
  ResolvedPermissions resolved;
  for (const std::string& command : commands) {
    // Creates the entry even if the capability lists no windows; check_built_in then finds an
    // empty grant list and answers NotAllowed.
    std::vector<PermissionGrant>& grants = resolved[command];
    for (const std::string& window : capability.windows) {
      grants.push_back(PermissionGrant{window, std::nullopt, capability.local});
    }
  }
  return resolved;
}

// Splits "plugin:window|inner_size" into the group "window" and the command "inner_size". A name
// without the prefix or the bar is unknown, and the comparison is exact, so "inner-size" is not
// found.
bool is_known_built_in(const std::vector<PermissionManifest>& manifests, std::string_view name) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!name.starts_with(kPrefix)) return false;
  name.remove_prefix(kPrefix.size());
  std::size_t bar = name.find('|');
  if (bar == std::string_view::npos) return false;
  std::string_view group = name.substr(0, bar);
  std::string_view command = name.substr(bar + 1);
  for (const PermissionManifest& manifest : manifests) {
    // The umbrella manifest has an empty group, which a name such as "plugin:|x" would otherwise
    // match.
    if (manifest.command_group.empty() || manifest.command_group != group) continue;
    if (std::find(manifest.commands.begin(), manifest.commands.end(), command) !=
        manifest.commands.end()) {
      return true;
    }
  }
  return false;
}

// Without a star the label must be equal. Otherwise the text before the first star must start the
// label, and the rest of the pattern is tried at each later position. For "a*c" and "abc", the
// tail "c" fails against "bc" and then matches "c".
bool matches_window_pattern(std::string_view pattern, std::string_view label) {
  std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == label;
  std::string_view head = pattern.substr(0, star);
  if (!label.starts_with(head)) return false;
  std::string_view tail = pattern.substr(star + 1);
  label.remove_prefix(head.size());
  // The rest must match somewhere after the star's run.
  for (std::size_t skip = 0; skip <= label.size(); ++skip) {
    if (matches_window_pattern(tail, label.substr(skip))) return true;
  }
  return false;
}

BuiltInVerdict check_built_in(const std::vector<PermissionManifest>& manifests,
                              const ResolvedPermissions& granted, std::string_view name,
                              const BuiltInCaller& caller) {
  auto found = granted.find(name);
  if (found != granted.end()) {
    for (const PermissionGrant& grant : found->second) {
      // A local grant does not count for a page from outside the embedded front end, but a later
      // grant in the list may still admit it.
      if (grant.local && !caller.from_embedded_page) continue;
      if (matches_window_pattern(grant.window_pattern, caller.window_label)) {
        return BuiltInVerdict::Allowed;
      }
    }
    // A command with an entry in the map is decided by its grants alone; the manifests are not
    // consulted.
    return BuiltInVerdict::NotAllowed;
  }
  // Under the main window's capability "plugin:process|exit" gives NotAllowed, as a manifest lists
  // it, and "plugin:process|quit" gives NotFound.
  return is_known_built_in(manifests, name) ? BuiltInVerdict::NotAllowed : BuiltInVerdict::NotFound;
}

// Meant for refusals only: any verdict but NotFound, Allowed included, yields the ACL text.
std::string built_in_refusal(BuiltInVerdict verdict, std::string_view name) {
  std::string text = "Command " + std::string(name);
  text += verdict == BuiltInVerdict::NotFound ? " not found" : " not allowed by ACL";
  return text;
}

}  // namespace brelvo::desktop
