/*
 * Turns a JSON host profile into typed records and answers from them whether a panel placement or
 * a key chord is allowed. The codecs near the top tie JSON keys to members, and
 * `read_host_profile_text` runs them over a text. `built_in_host_profile` keeps one parsed copy
 * for the life of the program and falls back to `empty_host_profile` when the built-in text does
 * not read. The placement and chord checks take the profile or the `Keys` as an argument and keep
 * no state, so they work the same on a profile made by hand.
 */
#include "extensions-model/validation/host_profile.hpp"

#include <algorithm>

#include "common/json/read.hpp"
#include "common/text/utf8.hpp"

namespace morvik::json {

// A nested key vocabulary: null is none, an object is read as another `Keys`.
template <>
struct Codec<std::shared_ptr<const extensions::Keys>> {
  static bool read(const Value& v, Reader& r, std::shared_ptr<const extensions::Keys>& out) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    auto keys = std::make_shared<extensions::Keys>();
    // The object is read into a fresh `Keys`, so a failure part way through leaves `out` as it
    // was.
    if (!json::read(v, r, *keys)) return false;
    out = std::move(keys);
    return true;
  }
  static void write(Writer& w, const std::shared_ptr<const extensions::Keys>& x) {
    if (x)
      json::write(w, *x);
    else
      w.null();
  }
  static bool empty(const std::shared_ptr<const extensions::Keys>& x) { return !x; }
};

}  // namespace morvik::json

namespace morvik::extensions {
namespace {

bool contains(const std::vector<std::string>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace

const json::Record<OwnAction>& json_codec(json::Tag<OwnAction>) {
  // `id` is the one member without `json::defaulted`: an action lacking it fails the whole read,
  // while a missing or null `tool` leaves the optional empty.
  static const auto codec =
      json::record<OwnAction>("OwnAction").field("id", &OwnAction::id).field("tool", &OwnAction::tool, json::defaulted);
  return codec;
}

const json::Record<Keys>& json_codec(json::Tag<Keys>) {
  static const auto codec = json::record<Keys>("Keys")
                                .field("modifiers", &Keys::modifiers, json::defaulted)
                                .field("named", &Keys::named, json::defaulted)
                                .field("characters", &Keys::characters, json::defaulted)
                                .field("alone", &Keys::alone, json::defaulted)
                                .field("mac", &Keys::mac, json::defaulted | json::omit_empty);
  return codec;
}

const json::Record<HostProfile>& json_codec(json::Tag<HostProfile>) {
  using H = HostProfile;
  static const auto codec = json::record<H>("HostProfile")
                                .field("host", &H::host, json::defaulted)
                                .field("firstParty", &H::first_party, json::defaulted)
                                .field("skillsRoot", &H::skills_root, json::defaulted)
                                .field("places", &H::places, json::defaulted)
                                .field("eventKinds", &H::event_kinds, json::defaulted)
                                .field("ownActions", &H::own_actions, json::defaulted)
                                .field("themeTokens", &H::theme_tokens, json::defaulted)
                                .field("editor", &H::editor, json::defaulted)
                                .field("keys", &H::keys, json::defaulted)
                                .field("aliases", &H::aliases, json::defaulted)
                                .field("panels", &H::panels, json::defaulted)
                                .field("agentProfiles", &H::agent_profiles, json::defaulted);
  return codec;
}

std::expected<HostProfile, std::string> read_host_profile_text(std::string_view text) {
  auto profile = json::read_text<HostProfile>(text);
  if (!profile) return std::unexpected("The host profile cannot be read (" + profile.error() + ").");
  return profile;
}

std::expected<HostProfile, std::string> read_host_profile() { return read_host_profile_text(host_profile_text()); }

HostProfile empty_host_profile() {
  // `skills_root` and `panels` have open defaults in the struct, so they are closed by hand here.
  // `keys` keeps its default modifiers and names.
  HostProfile profile;
  profile.skills_root.clear();
  profile.panels = false;
  return profile;
}

const HostProfile& built_in_host_profile() {
  static const HostProfile profile = read_host_profile().value_or(empty_host_profile());
  return profile;
}

std::optional<std::string> resolve_place_alias(const HostProfile& profile, std::string_view name) {
  // Other aliases are passed over even when the profile maps them: `left` to `code` still gives
  // nothing.
  if (name != "side" && name != "bottom") return std::nullopt;
  const auto found = profile.aliases.find(std::string(name));
  if (found == profile.aliases.end() || !contains(profile.places, found->second)) return std::nullopt;
  return found->second;
}

bool is_valid_placement(const HostProfile& profile, std::string_view name) {
  if (name == "settings") return true;
  // The prefix is five characters, so "room:build" looks up "build" and a bare "room:" looks up
  // the empty name.
  if (name.starts_with("room:")) return contains(profile.places, name.substr(5));
  return resolve_place_alias(profile, name).has_value();
}

bool is_valid_key_chord(const Keys& keys, std::string_view chord) {
  // The last "+" parts the key from the modifiers, so "+" cannot itself be a key; the built-in
  // profile has the name "Plus" for it.
  const std::size_t last_plus = chord.rfind('+');
  const std::string_view key = last_plus == std::string_view::npos ? chord : chord.substr(last_plus + 1);
  if (last_plus != std::string_view::npos) {
    std::size_t from = 0;
    std::string_view rest = chord.substr(0, last_plus);
    while (true) {
      const std::size_t plus = rest.find('+');
      const std::string_view modifier = rest.substr(0, plus);
      // The search starts after the modifier found before, which enforces both order and no
      // repeats. With Ctrl, Alt, Shift, Meta, "Shift+Ctrl+K" finds Shift at 2, sets `from` to 3
      // and then misses Ctrl. An empty modifier, as in "Ctrl++", is not in the list either.
      const auto found =
          std::find(keys.modifiers.begin() + static_cast<std::ptrdiff_t>(from), keys.modifiers.end(), modifier);
      if (found == keys.modifiers.end()) return false;
      from = static_cast<std::size_t>(found - keys.modifiers.begin()) + 1;
      if (plus == std::string_view::npos) break;
      rest.remove_prefix(plus + 1);
    }
  }
  bool valid = contains(keys.named, key);
  if (!valid && !key.empty()) {
    const auto c = text::decode_utf8_at(key, 0);
    // The first character must fill the whole key, so "KK" is refused.
    if (c.length == key.size()) {
      const char32_t ch = c.value;
      valid = (ch >= U'A' && ch <= U'Z') || (ch >= U'0' && ch <= U'9');
      for (std::size_t at = 0; !valid && at < keys.characters.size();) {
        const auto k = text::decode_utf8_at(keys.characters, at);
        valid = k.value == ch;
        at += k.length;
      }
    }
  }
  if (!valid) return false;
  return last_plus != std::string_view::npos || contains(keys.alone, key);
}

}  // namespace morvik::extensions
