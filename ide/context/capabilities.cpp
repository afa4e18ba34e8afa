/*
 * Decides which plugin commands a window may call and which addresses may be opened. Fixed key
 * lists are merged once into a sorted table of grants, and `acl_allows` searches that table by
 * command key and then judges the window by its label. The address check stands apart from the
 * table and goes by prefix alone. The two refusal functions just word the answer; a caller has to
 * make the check itself.
 */
#include "ide/context/capabilities.hpp"

#include <algorithm>
#include <array>

namespace morvik::ide::context {
namespace {

// Keys both capabilities reach; the main capability alone reaches `k_main_only`. Three keys are
// reached twice from the main capability (through its own list and through its defaults).
constexpr std::string_view k_both[] = {
    // app
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:app|shell_version",
    // event
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    // image
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    // menu
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    // path
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    // resources
    "plugin:resources|close",
    // tray
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    // webview
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    // window
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|close",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|set_theme",
    "plugin:window|theme",
    "plugin:window|title",
};

// A key belongs either here or in `k_both`, not in both: the lists are joined without removing
// duplicates, and a lookup reads just one of two equal entries.
constexpr std::string_view k_main_only[] = {
    "plugin:window|destroy", "plugin:window|minimize", "plugin:window|start_dragging", "plugin:window|toggle_maximize",
    "plugin:dialog|message", "plugin:dialog|open",     "plugin:opener|open_url",
};

// These keys grant nothing by themselves; they raise the count of a key that one of the lists
// above already holds. The text must match exactly, since a key found in neither list would be
// ignored without an error.
constexpr std::string_view k_twice_for_main[] = {"plugin:dialog|message", "plugin:window|is_maximized",
                                                 "plugin:window|internal_toggle_maximize"};

// 94 and 7 make the 101 places of the array in `table()`. Whoever adds or removes a key must
// change the count here and the array size together: with too few places the fill would write past
// the end, and with too many, empty grants would be sorted to the front.
static_assert(std::size(k_both) == 94 && std::size(k_main_only) == 7);

const std::array<Grant, 101>& table() {
  // Built on the first call and kept for the life of the program; the language makes this
  // initialisation happen once even when several threads arrive together.
  static const auto sorted = [] {
    std::array<Grant, 101> out{};
    std::size_t i = 0;
    // Gives 2 for "plugin:window|is_maximized", which is listed as reached twice, and 1 for
    // "plugin:window|title".
    auto main_count = [](std::string_view key) {
      return std::ranges::find(k_twice_for_main, key) != std::end(k_twice_for_main) ? 2 : 1;
    };
    for (auto k : k_both) out[i++] = Grant{k, true, main_count(k)};
    for (auto k : k_main_only) out[i++] = Grant{k, false, main_count(k)};
    // The binary search in `acl_allows` needs this order, and the lists do not supply it:
    // "plugin:app|version" stands before "plugin:app|shell_version", and the dialog keys come
    // after the window keys.
    std::ranges::sort(out, {}, &Grant::key);
    return out;
  }();
  return sorted;
}

}  // namespace

// The span points into the static table, so it stays valid after the call.
std::span<const Grant> resolved_grants() { return table(); }

bool acl_allows(std::string_view command_key, std::string_view window_label) {
  const auto& t = table();
  auto it = std::ranges::lower_bound(t, command_key, {}, &Grant::key);
  // A key without a grant is refused for every window, the main one included.
  if (it == t.end() || it->key != command_key) return false;
  if (window_label == "main") return true;
  // For "plugin:window|close", a window labelled "viewer-3" is let through; for
  // "plugin:window|destroy" it is refused, because that grant is not marked for viewers. The
  // hyphen is part of the test, so a plain "viewer" is refused, as is a label of any other form.
  return it->viewer && window_label.starts_with("viewer-");
}

std::string acl_refusal(std::string_view command_key) {
  return "Command " + std::string(command_key) + " not allowed by ACL";
}

bool opener_url_in_scope(std::string_view url) {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"})
    if (url.starts_with(prefix)) return true;
  return false;
}

std::string opener_refusal(std::string_view url) { return "Not allowed to open url " + std::string(url); }

}  // namespace morvik::ide::context
