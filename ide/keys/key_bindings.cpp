/*
 * Keeps the person's key choices in one JSON file in the data folder and answers the keys_get,
 * keys_set and keys_reset commands. Names and chords go through the same two checks whether they
 * come from the file or from a call. Nothing is cached: a change reads the whole file, alters one
 * entry, writes everything back atomically and returns the full result. An entry may hold no
 * chord, written as null, which differs from having no entry at all.
 */
#include "ide/keys/key_bindings.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "ide/command/registry.hpp"
#include "ide/context/folders.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// The order is part of the format: is_key_chord accepts modifiers only in this sequence, so each
// chord has one spelling.
constexpr std::array<std::string_view, 4> k_modifiers = {"Ctrl", "Alt", "Shift", "Meta"};
// "+" is absent because it separates the parts of a chord; that key is written "Plus", as in
// "Ctrl+Plus".
constexpr std::string_view k_single_keys = "`,./;'[]\\-=";
// The size must equal the number of names. A larger one would add empty entries, and the empty key
// left over from "Ctrl+" would then be accepted.
constexpr std::array<std::string_view, 14> k_named_keys = {
    "Tab",    "End",     "Home",     "Plus",      "Enter",     "Space",     "Delete",
    "PageUp", "ArrowUp", "PageDown", "Backspace", "ArrowDown", "ArrowLeft", "ArrowRight",
};

bool is_function_key(std::string_view key) {
  // At most two digits follow the F, so the number stays small, and a leading zero is refused:
  // "F1" passes, "F01" and "F0" do not.
  if (key.size() < 2 || key.size() > 3 || key[0] != 'F' || key[1] == '0') return false;
  int number = 0;
  for (char c : key.substr(1)) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return number >= 1 && number <= 12;
}

bool is_modified_key(std::string_view key) {
  if (key.size() == 1) {
    const char c = key[0];
    // Letters count in upper case only, so "Ctrl+K" is a chord and "Ctrl+k" is not.
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || k_single_keys.find(c) != std::string_view::npos;
  }
  return std::ranges::find(k_named_keys, key) != k_named_keys.end();
}

std::string kept_sentence(const std::error_code& error) {
  return "Your keys could not be kept (" + text::os_error_text(error) + ").";
}

}  // namespace

bool is_binding_name(std::string_view text) {
  // Length is counted in bytes, and the ranges below admit ASCII alone.
  if (text.empty() || text.size() > 128) return false;
  return std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == ':' || c == '-';
  });
}

// Takes modifiers off the front until no "+" is left, then judges the rest as the key.
// "Ctrl+Shift+P" finds Ctrl at 0, then Shift at 2 with the search starting from 1, and leaves "P".
bool is_key_chord(std::string_view text) {
  std::size_t next_modifier = 0;  // modifiers come in the table's order, each at most once
  std::size_t modifiers = 0;
  for (;;) {
    const auto plus = text.find('+');
    if (plus == std::string_view::npos) break;
    const auto part = text.substr(0, plus);
    // Searching from just past the last match refuses both repeats and wrong order: in
    // "Shift+Ctrl+P" the search for Ctrl starts at 3 and fails. After Meta the start equals the
    // end, so any further modifier fails too.
    const auto* it = std::find(k_modifiers.begin() + next_modifier, k_modifiers.end(), part);
    if (it == k_modifiers.end()) return false;
    next_modifier = static_cast<std::size_t>(it - k_modifiers.begin()) + 1;
    ++modifiers;
    text.remove_prefix(plus + 1);
  }
  // Function keys pass with or without modifiers; any other key needs at least one, so "P" alone
  // is refused and "Shift+P" is accepted.
  if (is_function_key(text)) return true;
  return modifiers > 0 && is_modified_key(text);
}

KeyBindings read_key_bindings(const stdfs::path& data_folder) {
  const stdfs::path file = data_folder / k_key_bindings_file_name;
  // What is there and cannot be read is set aside with a sentence, so no save ever replaces it.
  const auto set_aside = [&](const std::string& reason) {
    // Whether or not the file could be set aside, the outcome goes to stderr and the caller gets
    // empty bindings, not an error.
    auto aside = morvik::fs::set_aside_before_writing(file, reason);
    std::fprintf(stderr, "key bindings: %s\n", aside ? aside->c_str() : aside.error().c_str());
    return KeyBindings{};
  };
  const auto text = morvik::fs::read_state_file(file, morvik::fs::k_state_file_limit);
  if (!text) {
    // A missing file is the ordinary state before the first save, so it gives empty bindings
    // without a message.
    if (text.error().kind == morvik::fs::ReadError::Kind::missing) return {};
    return set_aside(text.error().reason);
  }
  auto document = json::parse(*text, json::Keys::last_wins);
  if (!document) return set_aside(document.error());
  if (!document->root().is_object()) return set_aside("not one JSON object");
  KeyBindings bindings;
  for (const auto& member : document->root().object_members()) {
    // A member with a bad name, a bad chord or another type of value is skipped on its own; the
    // rest of the file still counts.
    if (!is_binding_name(member.key)) continue;
    if (member.value.is_null()) {
      bindings.insert_or_assign(std::string(member.key), std::nullopt);
    } else if (member.value.is_string() && is_key_chord(member.value.string())) {
      bindings.insert_or_assign(std::string(member.key), std::string(member.value.string()));
    }
  }
  return bindings;
}

// Writes one entry per line in the bindings' own order, without a newline at the end. A single
// entry gives a line such as "  \"a.b\": \"Ctrl+K\"" between the braces, and an empty chord is
// written as null.
std::string key_bindings_text(const KeyBindings& bindings) {
  if (bindings.empty()) return "{}";
  std::string out = "{\n";
  bool first = true;
  for (const auto& [name, chord] : bindings) {
    if (!first) out += ",\n";
    first = false;
    out += "  " + nlohmann::json(name).dump() + ": " + (chord ? nlohmann::json(*chord).dump() : "null");
  }
  return out + "\n}";
}

std::expected<void, std::string> write_key_bindings(const stdfs::path& data_folder, const KeyBindings& bindings) {
  auto written = morvik::fs::write_file_atomic(data_folder / k_key_bindings_file_name, key_bindings_text(bindings),
                                               k_key_bindings_write_options);
  if (written) return {};
  using Step = morvik::fs::AtomicWriteError::Step;
  // Failing to make the folder gets a sentence that names the path; every later step shares the
  // general one.
  if (written.error().step == Step::make_folder) {
    return std::unexpected(written.error().path.string() + " could not be made (" +
                           text::os_error_text(written.error().error) + ").");
  }
  return std::unexpected(kept_sentence(written.error().error));
}

std::expected<KeyBindings, std::string> keys_set(const stdfs::path& data_folder, std::string_view binding,
                                                 const std::optional<std::string>& key) {
  // Both checks come before the file is read, so a refused call leaves the disk untouched.
  if (!is_binding_name(binding)) return std::unexpected("\"" + std::string(binding) + "\" is not a key's name.");
  if (key && !is_key_chord(*key)) {
    return std::unexpected(*key +
                           " is not a key Morvik can listen for: a key alone types, so hold Ctrl, Alt or Shift with "
                           "it (F1 to F12 work alone).");
  }
  KeyBindings bindings = read_key_bindings(data_folder);
  // An absent key is stored as an entry without a chord; it does not remove the entry, which is
  // what keys_reset does.
  bindings.insert_or_assign(std::string(binding), key);
  if (auto written = write_key_bindings(data_folder, bindings); !written) return std::unexpected(written.error());
  return bindings;
}

std::expected<KeyBindings, std::string> keys_reset(const stdfs::path& data_folder, std::string_view binding) {
  KeyBindings bindings = read_key_bindings(data_folder);
  // A name without an entry is no error: the file is written all the same and the current bindings
  // come back.
  if (auto it = bindings.find(binding); it != bindings.end()) bindings.erase(it);
  if (auto written = write_key_bindings(data_folder, bindings); !written) return std::unexpected(written.error());
  return bindings;
}

namespace {

struct SetArgs {
  std::string binding;
  std::optional<std::string> key;
};
const json::Record<SetArgs>& json_codec(json::Tag<SetArgs>) {
  // The key may be left out of a call, which then reaches keys_set as no chord.
  static const auto codec = json::Record<SetArgs>("KeysSetArgs")
                                .field("binding", &SetArgs::binding)
                                .field("key", &SetArgs::key, json::optional);
  return codec;
}

struct ResetArgs {
  std::string binding;
};
const json::Record<ResetArgs>& json_codec(json::Tag<ResetArgs>) {
  static const auto codec = json::Record<ResetArgs>("KeysResetArgs").field("binding", &ResetArgs::binding);
  return codec;
}

using Answer = std::expected<nlohmann::ordered_json, std::string>;

// The ordered JSON type keeps the bindings in the order they are walked, and an entry without a
// chord is answered as null.
nlohmann::ordered_json answer_of(const KeyBindings& bindings) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [name, chord] : bindings) out[name] = chord ? nlohmann::ordered_json(*chord) : nullptr;
  return out;
}

// Lets the handlers pass on a result directly: an error sentence goes through as it is, and
// bindings take the overload above.
Answer answer_of(std::expected<KeyBindings, std::string> bindings) {
  if (!bindings) return std::unexpected(std::move(bindings.error()));
  return answer_of(*bindings);
}

}  // namespace

// Each handler looks up the folders when it is called, so a command run without them answers with
// a sentence. All three are marked blocking because they read or write the file.
void register_key_binding_commands(CommandRegistry& commands) {
  commands.add("keys_get",
               [](CommandContext& ctx) -> Answer {
                 auto folders = ctx.state<Folders>();
                 if (!folders) return std::unexpected(std::string(k_not_built_yet));
                 return answer_of(read_key_bindings(folders->data));
               },
               {.work = Work::blocking});
  commands.add("keys_set",
               [](const SetArgs& a, CommandContext& ctx) -> Answer {
                 auto folders = ctx.state<Folders>();
                 if (!folders) return std::unexpected(std::string(k_not_built_yet));
                 return answer_of(keys_set(folders->data, a.binding, a.key));
               },
               {.work = Work::blocking, .stopped = "keeping your key"});
  commands.add("keys_reset",
               [](const ResetArgs& a, CommandContext& ctx) -> Answer {
                 auto folders = ctx.state<Folders>();
                 if (!folders) return std::unexpected(std::string(k_not_built_yet));
                 return answer_of(keys_reset(folders->data, a.binding));
               },
               {.work = Work::blocking, .stopped = "resetting your key"});
}

}  // namespace morvik::ide
