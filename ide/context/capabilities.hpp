#pragma once
// Which window-shell plug-in commands ("plugin:<plug-in>|<command>") each window may call. The
// program's own commands are not decided here: only the dispatcher's viewer gate limits them.

#include <span>
#include <string>
#include <string_view>

namespace morvik::ide::context {

// One command key of the resolved table and the windows it is granted to.
struct Grant {
  std::string_view key;  // "plugin:window|close"
  bool viewer;           // granted to windows matching `viewer-*` as well as `main`
  int main_grants;       // how many grants name `main` (two where two permissions reach it)
};

// The resolved table, sorted by key: 101 keys, every one granted to `main`, 94 also to viewers.
std::span<const Grant> resolved_grants();

// True when a grant admits the call: `main` for every key of the table, a label beginning
// "viewer-" for the viewer keys, nothing for any other label or any key outside the table.
bool acl_allows(std::string_view command_key, std::string_view window_label);
// "Command <key> not allowed by ACL".
std::string acl_refusal(std::string_view command_key);

// The opener's scope: "mailto:*", "tel:*", "http://*", "https://*" (case-sensitive).
bool opener_url_in_scope(std::string_view url);
// "Not allowed to open url <url>".
std::string opener_refusal(std::string_view url);

}  // namespace morvik::ide::context
