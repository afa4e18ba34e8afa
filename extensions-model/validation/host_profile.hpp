#pragma once
// What this host offers extensions: the rooms panels may be placed in, the kinds of event an
// extension can be told of, the host's own actions and the agent tools that perform them, the
// frame's CSS variables, the keys a keybinding may name, and which contribution points are open.
// Read from a JSON text built into the program; every manifest check judges names against it.

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::extensions {

// One of the host's own actions and the agent tool that performs it, if any.
struct OwnAction {
  std::string id;
  std::optional<std::string> tool;
  bool operator==(const OwnAction&) const = default;
};

// The vocabulary of keybinding chords. A field the profile leaves out keeps its default.
struct Keys {
  std::vector<std::string> modifiers = {"Ctrl", "Alt", "Shift", "Meta"};  // in the order a chord uses them
  std::vector<std::string> named = {"Enter", "Space",  "Tab",      "Escape",  "Backspace", "Delete",    "Home",
                                    "End",   "PageUp", "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
                                    "F1",    "F2",     "F3",       "F4",      "F5",        "F6",        "F7",
                                    "F8",    "F9",     "F10",      "F11",     "F12"};
  std::string characters;           // each character is a key by itself
  std::vector<std::string> alone;   // keys that may be bound without a modifier
  std::shared_ptr<const Keys> mac;  // the vocabulary of a keybinding's `mac` chord, when it differs
};

struct HostProfile {
  std::string host;
  std::vector<std::string> first_party;
  std::string skills_root = ".agents/skills";
  std::vector<std::string> places;
  std::vector<std::string> event_kinds;
  std::vector<OwnAction> own_actions;
  std::vector<std::string> theme_tokens;
  bool editor = false;
  Keys keys;
  std::map<std::string, std::string> aliases;  // alias to place
  bool panels = true;
  bool agent_profiles = false;
};

// The profile text built into the program.
std::string_view host_profile_text();
// Reads a profile text: "The host profile cannot be read ({error at line L column C})." when it
// does not read. A key given twice or a value of the wrong type is an error; keys the record does
// not have are passed over.
std::expected<HostProfile, std::string> read_host_profile_text(std::string_view text);
// Reads the built-in text afresh.
std::expected<HostProfile, std::string> read_host_profile();
// What a host that could not read its profile judges with: every list empty, nothing open.
HostProfile empty_host_profile();
// This host's profile, read once; the empty profile if the built-in text ever failed to read.
const HostProfile& built_in_host_profile();

// Whether a panel may be placed at `name`: "settings", "room:" and one of the places, or an alias.
bool is_valid_placement(const HostProfile& profile, std::string_view name);
// The place "side" or "bottom" stands for, when the profile maps it to one of its places.
std::optional<std::string> resolve_place_alias(const HostProfile& profile, std::string_view name);
// Whether `chord` is modifiers (in the vocabulary's order, each at most once) joined by "+" to a key
// (one upper-case letter, digit or listed character, or a named key); without a modifier the key
// must also be one that may stand alone.
bool is_valid_key_chord(const Keys& keys, std::string_view chord);

const json::Record<OwnAction>& json_codec(json::Tag<OwnAction>);
const json::Record<Keys>& json_codec(json::Tag<Keys>);
const json::Record<HostProfile>& json_codec(json::Tag<HostProfile>);

}  // namespace morvik::extensions
