#pragma once
// The words and lists a run of the manifest checks judges with. The manifest model's checks take
// them from the host profile; the desktop program's own copy of the checks, for the extensions it
// loads from disk, gives fixed lists and its own wording. One set of checks serves both.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extensions-model/validation/checks.hpp"
#include "extensions-model/validation/host_profile.hpp"

namespace morvik::extensions {

// A permission that is never granted or not offered yet, with the reason its refusal quotes.
struct RefusedPermission {
  std::string_view name;
  std::string_view reason;
};

// A permission offered, with the member that holds its scope (empty for one that only says why).
struct OfferedPermission {
  std::string_view name;
  std::string_view scope;
};

struct Dialect {
  // Whose words the versioned-name message ends with.
  BuiltFor built_for = BuiltFor::interface;
  // "its host's" or "the IDE's", in the messages about the host's own actions, tools and rooms.
  std::string_view whose = "its host's";
  // How the incompatible-range message names the interface and the host.
  std::string_view interface_words = "the extension interface";
  std::string_view host_words = "this host";

  std::span<const RefusedPermission> never_granted;
  std::span<const RefusedPermission> not_offered_yet;
  std::span<const OfferedPermission> offered;

  // The contribution points, in the order the unknown-point message lists them.
  std::span<const std::string_view> points;
  bool editor_open = false;
  std::string_view editor_refusal;
  // The host profile, when placements may use its aliases and agent profiles are judged by its
  // first-party publishers; none for the desktop program's fixed lists.
  const HostProfile* profile = nullptr;

  std::span<const std::string> places;
  std::string placement_hint;
  std::span<const std::string> event_kinds;
  std::string event_kind_hint;
  // The host's own action ids and agent tool names.
  std::vector<std::string_view> own_actions;
  std::vector<std::string_view> own_tools;

  // Key chords: the profile's vocabulary, or the desktop program's fixed rule (any order of
  // modifiers, at least one, no `mac`).
  const Keys* keys = nullptr;
  const Keys* mac_keys = nullptr;
  bool fixed_chords = false;
};

// The manifest model's dialect: everything from `profile`, which must outlive it.
Dialect model_dialect(const HostProfile& profile);

// The desktop program's own dialect for the extensions it loads from disk: fixed rooms, kinds of
// event, chord rule and permissions, and the desktop program's own action ids and agent tool names
// (its action catalogue), which must outlive it.
Dialect desktop_dialect(std::vector<std::string_view> own_actions, std::vector<std::string_view> own_tools);

bool is_offered_placement(const Dialect& dialect, std::string_view name);

}  // namespace morvik::extensions
