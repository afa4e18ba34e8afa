#pragma once
// The person's own key chords for the interface's actions, kept in `keybindings.json` in the data
// folder. Only what the person changed is kept: a binding with a chord, or with none (null) when the
// person wants no key for it; a binding without an entry keeps the interface's default. The native
// side knows no binding names and no defaults, only which chords the interface can listen for.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/fs/write_atomic.hpp"

namespace morvik::ide {

class CommandRegistry;

// Binding name to the person's chord, or none for "no key"; in byte order of the names.
using KeyBindings = std::map<std::string, std::optional<std::string>, std::less<>>;

inline constexpr std::string_view k_key_bindings_file_name = "keybindings.json";
// Written through a sibling "keybindings.json.{mark}.part".
inline constexpr morvik::fs::AtomicWriteOptions k_key_bindings_write_options{.keep_extension = true};

// 1 to 128 bytes of ASCII letters, digits and "._:-".
bool is_binding_name(std::string_view text);

// Modifiers "Ctrl", "Alt", "Shift", "Meta" (a subset, in that order, joined by '+') and a key: F1 to
// F12 alone or with modifiers; with at least one modifier also A-Z, 0-9, one of "`,./;'[]\-=", or
// one of the key names Tab, End, Home, Plus, Enter, Space, Delete, PageUp, PageDown, Backspace and
// the four arrows.
bool is_key_chord(std::string_view text);

// The stored map. Never fails: a missing file gives the empty map; anything else that cannot be
// read (a folder, a named pipe, a link, which is never read through, text that is not UTF-8 or not
// one JSON object) gives it too and is set aside as unreadable first, said on standard error. Members
// with a malformed name or a value other than null or a chord are dropped; a repeated name keeps
// its later value.
KeyBindings read_key_bindings(const std::filesystem::path& data_folder);

// The file's text: one member a line with a two-space indent, no line break after the closing
// brace; "{}" for the empty map.
std::string key_bindings_text(const KeyBindings& bindings);

// Writes the whole map, making the folder first; the old file stays whole on failure. Fails with
// "<folder> could not be made (<error>)." or "Your keys could not be kept (<error>).".
std::expected<void, std::string> write_key_bindings(const std::filesystem::path& data_folder,
                                                    const KeyBindings& bindings);

// The map after giving `binding` the chord, or no chord; refuses a malformed name or chord with the
// person's sentence before reading anything.
std::expected<KeyBindings, std::string> keys_set(const std::filesystem::path& data_folder, std::string_view binding,
                                                 const std::optional<std::string>& key);
// The map after removing the binding's entry; writes the file also when there was none.
std::expected<KeyBindings, std::string> keys_reset(const std::filesystem::path& data_folder, std::string_view binding);

// Fills the slots of `keys_get`, `keys_set` and `keys_reset`.
void register_key_binding_commands(CommandRegistry& commands);

}  // namespace morvik::ide
