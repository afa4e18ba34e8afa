#pragma once
// The records of an extension's contribution lists other than actions: themes, skills, settings
// sections, panels, layouts and keybindings; event handlers, agent adapters and agent profiles; and
// the editor contribution records. Each is closed (unknown keys refused) and may also be given as
// an array of its values; the readers judge shape only, the manifest checks judge what the values
// name.

#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "extensions-model/action.hpp"

namespace morvik::json {
struct Value;
class Reader;
class Writer;
}  // namespace morvik::json

namespace morvik::extensions {

// A token map: token name to value, ordered by the names' bytes; a name given twice keeps the
// later value.
using TokenMap = std::map<std::string, std::string>;

struct ThemeTokens {
  TokenMap dark;
  TokenMap light;
  bool operator==(const ThemeTokens&) const = default;
};
struct Theme {
  std::string id;
  std::string name;
  ThemeTokens tokens;
  bool operator==(const Theme&) const = default;
};

struct Skill {
  std::string id;
  std::string path;
  bool operator==(const Skill&) const = default;
};

struct SettingsSection {
  std::string id;
  std::string title;
  std::string panel;  // the id of one of the extension's panels placed in "settings"
  Appears appears = Appears::always;
  bool operator==(const SettingsSection&) const = default;
};

struct Panel {
  std::string id;
  std::string title;
  std::string entry;
  std::string placement;
  Appears appears = Appears::always;
  bool operator==(const Panel&) const = default;
};

// A layout's rooms: a JSON object held in its members' order, each value unchanged; a room named
// twice keeps its later value at the first one's place.
struct RoomMap {
  nlohmann::ordered_json members = nlohmann::ordered_json::object();
  bool operator==(const RoomMap&) const = default;
};

struct Layout {
  std::string id;
  std::string name;
  std::string open;
  RoomMap rooms;
  bool operator==(const Layout&) const = default;
};

struct Keybinding {
  std::string key;
  std::optional<std::string> mac;
  std::string action;
  bool operator==(const Keybinding&) const = default;
};

struct EventHandler {
  std::vector<std::string> kinds;
  bool operator==(const EventHandler&) const = default;
};

struct AgentAdapter {
  std::string id;
  std::string name;
  std::string program;
  std::vector<std::string> args;
  bool operator==(const AgentAdapter&) const = default;
};

struct AgentProfile {
  std::string id;
  std::string path;
  bool operator==(const AgentProfile&) const = default;
};

// What an editor contribution gives the editor. The manifest holds editor contributions as whole
// JSON values; these records read one of them when its fields are needed.
enum class EditorKind { language, decoration, diagnostic, completion };

struct EditorRule {
  std::string match;
  std::optional<std::string> style;
  std::optional<std::string> note;
  std::optional<std::string> severity;
  std::optional<std::string> message;
  bool operator==(const EditorRule&) const = default;
};

struct EditorWord {
  std::string label;
  std::optional<std::string> detail;
  std::optional<std::string> insert;
  bool operator==(const EditorWord&) const = default;
};

struct EditorContribution {
  std::string id;
  EditorKind kind = EditorKind::language;
  std::optional<std::string> name;
  std::vector<std::string> files;
  std::vector<EditorRule> rules;
  std::vector<EditorWord> words;
  std::optional<std::string> comment;
  bool operator==(const EditorContribution&) const = default;
};

// Reads one held editor contribution (as a parsed value).
std::expected<EditorContribution, std::string> read_editor_contribution(const nlohmann::ordered_json& held);

const json::Record<ThemeTokens>& json_codec(json::Tag<ThemeTokens>);
const json::Record<Theme>& json_codec(json::Tag<Theme>);
const json::Record<Skill>& json_codec(json::Tag<Skill>);
const json::Record<SettingsSection>& json_codec(json::Tag<SettingsSection>);
const json::Record<Panel>& json_codec(json::Tag<Panel>);
class RoomMapCodec {
 public:
  bool read(const json::Value& v, json::Reader& r, RoomMap& out) const;
  void write(json::Writer& w, const RoomMap& x) const;
  bool empty(const RoomMap& x) const { return x.members.empty(); }
};
const RoomMapCodec& json_codec(json::Tag<RoomMap>);
const json::Record<Layout>& json_codec(json::Tag<Layout>);
const json::Record<Keybinding>& json_codec(json::Tag<Keybinding>);
const json::Record<EventHandler>& json_codec(json::Tag<EventHandler>);
const json::Record<AgentAdapter>& json_codec(json::Tag<AgentAdapter>);
const json::Record<AgentProfile>& json_codec(json::Tag<AgentProfile>);
const json::Words<EditorKind>& json_codec(json::Tag<EditorKind>);
const json::Record<EditorRule>& json_codec(json::Tag<EditorRule>);
const json::Record<EditorWord>& json_codec(json::Tag<EditorWord>);
const json::Record<EditorContribution>& json_codec(json::Tag<EditorContribution>);

}  // namespace morvik::extensions
