/*
 * Builds the JSON codecs for the contribution types and hands each out through a json_codec
 * overload picked by its tag type. A codec is a function-local static: built on the first call,
 * then shared by reference for the rest of the run. The order of the field calls matters, since it
 * sets the positions in the array form, the order of written members and which missing field is
 * reported first. read_editor_contribution relies on these codecs to turn an already parsed value
 * into a record.
 */
#include "extensions-model/contributions.hpp"

#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"

namespace morvik::extensions {

// Rooms are an object whose values are held whole; anything but an object is refused.
bool RoomMapCodec::read(const json::Value& v, json::Reader& r, RoomMap& out) const {
  // The kind is tested before completeness, so null or an array is reported as a wrong type
  // whatever the input came from. out is assigned only after both checks, so a refused value
  // leaves it as it was.
  if (v.kind != json::Kind::object) return r.invalid_type(v, "a map");
  if (r.from_text() && json::detail::incomplete(v)) return r.syntax_error();
  out.members = json::to_ordered(v);
  return true;
}

// The held JSON goes out as it stands, in its own member order. An empty map in a layout is left
// out instead, through the field's omit_empty flag.
void RoomMapCodec::write(json::Writer& w, const RoomMap& x) const { w.value(x.members); }

namespace {
// For a member that may be left out: absence leaves the field's default, and an empty value is not
// written, so args read from [] is gone after a write. null is accepted only where the field is an
// optional; for a list or a room map it is a type error.
constexpr auto k_maybe = json::defaulted | json::omit_empty;
}

const json::Record<ThemeTokens>& json_codec(json::Tag<ThemeTokens>) {
  // Both maps are required, though either may be empty. For {} the error names dark, because it
  // comes first.
  static const auto codec = json::record<ThemeTokens>("ThemeTokens")
                                .field("dark", &ThemeTokens::dark)
                                .field("light", &ThemeTokens::light)
                                .array_form()
                                .refuse_unknown();
  return codec;
}

const json::Record<Theme>& json_codec(json::Tag<Theme>) {
  static const auto codec = json::record<Theme>("Theme")
                                .field("id", &Theme::id)
                                .field("name", &Theme::name)
                                .field("tokens", &Theme::tokens)
                                .array_form()
                                .refuse_unknown();
  return codec;
}

const json::Record<Skill>& json_codec(json::Tag<Skill>) {
  static const auto codec =
      json::record<Skill>("Skill").field("id", &Skill::id).field("path", &Skill::path).array_form().refuse_unknown();
  return codec;
}

const json::Record<SettingsSection>& json_codec(json::Tag<SettingsSection>) {
  using S = SettingsSection;
  // Three values are enough in the array form, since appears, the one defaulted field, comes last.
  static const auto codec = json::record<S>("SettingsSection")
                                .field("id", &S::id)
                                .field("title", &S::title)
                                .field("panel", &S::panel)
                                .field("appears", &S::appears, json::defaulted)
                                .array_form()
                                .refuse_unknown();
  return codec;
}

const json::Record<Panel>& json_codec(json::Tag<Panel>) {
  // The defaulted last field sets the limits of the array form: four values leave appears at
  // always, five set it, three or six are refused. Without omit_empty the default is still written
  // out.
  static const auto codec = json::record<Panel>("Panel")
                                .field("id", &Panel::id)
                                .field("title", &Panel::title)
                                .field("entry", &Panel::entry)
                                .field("placement", &Panel::placement)
                                .field("appears", &Panel::appears, json::defaulted)
                                .array_form()
                                .refuse_unknown();
  return codec;
}

const RoomMapCodec& json_codec(json::Tag<RoomMap>) {
  static const RoomMapCodec codec;
  return codec;
}

const json::Record<Layout>& json_codec(json::Tag<Layout>) {
  static const auto codec = json::record<Layout>("Layout")
                                .field("id", &Layout::id)
                                .field("name", &Layout::name)
                                .field("open", &Layout::open)
                                .field("rooms", &Layout::rooms, k_maybe)
                                .array_form()
                                .refuse_unknown();
  return codec;
}

const json::Record<Keybinding>& json_codec(json::Tag<Keybinding>) {
  // mac sits between two required fields, so the array form must fill its place:
  // ["Ctrl+K",null,"a"]. In ["Ctrl+K","a"] the second text is taken as mac and action is missing.
  static const auto codec = json::record<Keybinding>("Keybinding")
                                .field("key", &Keybinding::key)
                                .field("mac", &Keybinding::mac, k_maybe)
                                .field("action", &Keybinding::action)
                                .array_form()
                                .refuse_unknown();
  return codec;
}

const json::Record<EventHandler>& json_codec(json::Tag<EventHandler>) {
  // With a single field, the array form wraps the list once more: [["landed"]] is one handler,
  // while ["landed"] puts a string where the list belongs.
  static const auto codec =
      json::record<EventHandler>("EventHandler").field("kinds", &EventHandler::kinds).array_form().refuse_unknown();
  return codec;
}

const json::Record<AgentAdapter>& json_codec(json::Tag<AgentAdapter>) {
  using A = AgentAdapter;
  static const auto codec = json::record<A>("AgentAdapter")
                                .field("id", &A::id)
                                .field("name", &A::name)
                                .field("program", &A::program)
                                .field("args", &A::args, k_maybe)
                                .array_form()
                                .refuse_unknown();
  return codec;
}

const json::Record<AgentProfile>& json_codec(json::Tag<AgentProfile>) {
  static const auto codec = json::record<AgentProfile>("AgentProfile")
                                .field("id", &AgentProfile::id)
                                .field("path", &AgentProfile::path)
                                .array_form()
                                .refuse_unknown();
  return codec;
}

const json::Words<EditorKind>& json_codec(json::Tag<EditorKind>) {
  // Words match by exact case, so "Language" is refused. A one-key map holding null,
  // {"language":null}, reads as the same kind and is written back as the plain word.
  static const json::Words<EditorKind> codec("EditorKind", {{"language", EditorKind::language},
                                                            {"decoration", EditorKind::decoration},
                                                            {"diagnostic", EditorKind::diagnostic},
                                                            {"completion", EditorKind::completion}});
  return codec;
}

const json::Record<EditorRule>& json_codec(json::Tag<EditorRule>) {
  // severity is plain text rather than a closed set of words, so "fatal" reads without error.
  static const auto codec = json::record<EditorRule>("EditorRule")
                                .field("match", &EditorRule::match)
                                .field("style", &EditorRule::style, k_maybe)
                                .field("note", &EditorRule::note, k_maybe)
                                .field("severity", &EditorRule::severity, k_maybe)
                                .field("message", &EditorRule::message, k_maybe)
                                .array_form()
                                .refuse_unknown();
  return codec;
}

const json::Record<EditorWord>& json_codec(json::Tag<EditorWord>) {
  static const auto codec = json::record<EditorWord>("EditorWord")
                                .field("label", &EditorWord::label)
                                .field("detail", &EditorWord::detail, k_maybe)
                                .field("insert", &EditorWord::insert, k_maybe)
                                .array_form()
                                .refuse_unknown();
  return codec;
}

const json::Record<EditorContribution>& json_codec(json::Tag<EditorContribution>) {
  using E = EditorContribution;
  // Nothing here ties kind to rules or words, so a completion without words still reads. files is
  // required and follows the optional name, so the shortest array form has four values, with null
  // standing for no name.
  static const auto codec = json::record<E>("EditorContribution")
                                .field("id", &E::id)
                                .field("kind", &E::kind)
                                .field("name", &E::name, k_maybe)
                                .field("files", &E::files)
                                .field("rules", &E::rules, k_maybe)
                                .field("words", &E::words, k_maybe)
                                .field("comment", &E::comment, k_maybe)
                                .array_form()
                                .refuse_unknown();
  return codec;
}

std::expected<EditorContribution, std::string> read_editor_contribution(const nlohmann::ordered_json& held) {
  // doc is a named local so that whatever root() refers to lives until the read ends. A shape
  // error comes back as the string of the std::expected.
  const json::Document doc = json::from_ordered(held);
  return json::read_value<EditorContribution>(doc.root());
}

}  // namespace morvik::extensions
