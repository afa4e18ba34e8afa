#pragma once
// An extension's `manifest.json`: what the extension is, the permissions it asks for and what it
// contributes. One record set serves every road in: the file's text, a parsed value (as the
// manifest checks and the pack offer hold it) and the buffered content of an install offer kept in
// the inbox. Every record is closed: a key outside its table is refused, a key given twice is
// refused where the road can see it (text and content; a parsed value already kept the last), and
// each may be given as an array of its values in declaration order. The readers judge shape only;
// what the values may be is the manifest checks' business.

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "common/json/value.hpp"
#include "extensions-model/action.hpp"
#include "extensions-model/contributions.hpp"
#include "extensions-model/permissions.hpp"

namespace morvik::json {
struct Value;
}

namespace morvik::extensions {

// "pack" carries no code; "program" carries a WebAssembly component.
enum class ExtensionKind { pack, program };

// What an extension adds: eleven lists, each empty when its key is absent. Editor contributions
// are held whole, as read (EditorContribution reads one when its fields are needed).
struct Contributes {
  std::vector<Action> actions;
  std::vector<Theme> themes;
  std::vector<Skill> skills;
  std::vector<SettingsSection> settings;
  std::vector<Panel> panels;
  std::vector<Layout> layouts;
  std::vector<Keybinding> keybindings;
  std::vector<EventHandler> events;
  std::vector<AgentAdapter> agents;
  std::vector<AgentProfile> profiles;
  std::vector<nlohmann::ordered_json> editor;
  bool operator==(const Contributes&) const = default;
};

struct Manifest {
  std::string id;
  std::string name;
  std::string publisher;
  std::string version;
  std::string ide_api;
  std::vector<ExtensionKind> kind;
  Permissions permissions;
  Contributes contributes;
  std::optional<std::string> entry;
  std::vector<std::string> assets;
  std::optional<std::string> description;
  std::optional<std::string> homepage;
  bool operator==(const Manifest&) const = default;

  bool is_program() const;
};

// One permission an install offer asks for, as the inbox keeps it. Open: unknown keys are skipped.
struct Asked {
  std::string permission;
  std::vector<std::string> scope;
  std::string why;
  bool operator==(const Asked&) const = default;
};

// The three roads. Each gives the record or the reader's first error ("missing field `id`",
// "unknown field `icon`, expected one of `id`, …"; from text with " at line L column C"). The text
// must hold one JSON value with nothing but white space after it.
std::expected<Manifest, std::string> read_manifest_text(std::string_view text);
std::expected<Manifest, std::string> read_manifest_value(const json::Value& value);
std::expected<Manifest, std::string> read_manifest_content(const json::Value& content);

// The manifest as `manifest.json` holds it: pretty JSON (two spaces, ": "), members in declaration
// order, absent optional values and empty optional lists left out, no final line break.
std::string serialize_manifest(const Manifest& manifest);

// The contributions as a JSON object holding only the non-empty lists, in declaration order, each
// record in object form; the same members and omissions as the text. Written once and read back.
json::Document serialize_contributes_value(const Contributes& contributes);

// The manifest as a JSON value with the same members, order and omissions as its text. Written once
// and read back.
json::Document serialize_manifest_value(const Manifest& manifest);

const json::Words<ExtensionKind>& json_codec(json::Tag<ExtensionKind>);
const json::Record<Contributes>& json_codec(json::Tag<Contributes>);
const json::Record<Manifest>& json_codec(json::Tag<Manifest>);
const json::Record<Asked>& json_codec(json::Tag<Asked>);

}  // namespace morvik::extensions
