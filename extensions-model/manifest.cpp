/*
 * Ties each manifest record to one member table and sends reading and writing through those
 * tables. The order of the fields is part of the format: it sets the positions of the array form,
 * the order of written members and the order of names in an unknown-field error. Moving a field
 * therefore changes what array-form input means.
 */
#include "extensions-model/manifest.hpp"

#include <algorithm>

#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"

namespace morvik::extensions {
namespace {
// One half lets the key be absent when read, the other leaves an empty value out when written. An
// optional string that is present counts as a value even when it is "", so it is still written.
constexpr auto k_optional = json::defaulted | json::omit_empty;
}

// Looks for program anywhere in the list, so program beside pack counts, and an empty list gives
// false.
bool Manifest::is_program() const { return std::ranges::find(kind, ExtensionKind::program) != kind.end(); }

const json::Words<ExtensionKind>& json_codec(json::Tag<ExtensionKind>) {
  // Built on the first call and kept until the program ends, so the reference handed out stays
  // valid between calls.
  static const json::Words<ExtensionKind> codec("ExtensionKind",
                                                {{"pack", ExtensionKind::pack}, {"program", ExtensionKind::program}});
  return codec;
}

const json::Record<Contributes>& json_codec(json::Tag<Contributes>) {
  using C = Contributes;
  // Every list may be absent (or left off the end of the array form); null is refused by the list.
  static const auto codec = json::record<C>("Contributes")
                                .field("actions", &C::actions, k_optional)
                                .field("themes", &C::themes, k_optional)
                                .field("skills", &C::skills, k_optional)
                                .field("settings", &C::settings, k_optional)
                                .field("panels", &C::panels, k_optional)
                                .field("layouts", &C::layouts, k_optional)
                                .field("keybindings", &C::keybindings, k_optional)
                                .field("events", &C::events, k_optional)
                                .field("agents", &C::agents, k_optional)
                                .field("profiles", &C::profiles, k_optional)
                                .field("editor", &C::editor, k_optional)
                                .array_form()
                                .refuse_unknown();
  return codec;
}

const json::Record<Manifest>& json_codec(json::Tag<Manifest>) {
  using M = Manifest;
  // The first eight fields lack k_optional: they must be given, and they are written even when
  // empty, as in "permissions": {}. An array of 8 values is therefore complete, while one of 7
  // lacks contributes.
  static const auto codec = json::record<M>("Manifest")
                                .field("id", &M::id)
                                .field("name", &M::name)
                                .field("publisher", &M::publisher)
                                .field("version", &M::version)
                                .field("ide_api", &M::ide_api)
                                .field("kind", &M::kind)
                                .field("permissions", &M::permissions)
                                .field("contributes", &M::contributes)
                                .field("entry", &M::entry, k_optional)
                                .field("assets", &M::assets, k_optional)
                                .field("description", &M::description, k_optional)
                                .field("homepage", &M::homepage, k_optional)
                                .array_form()
                                .refuse_unknown();
  return codec;
}

const json::Record<Asked>& json_codec(json::Tag<Asked>) {
  // With no refuse_unknown, a key outside the three is skipped, yet all three stay required.
  static const auto codec = json::record<Asked>("Asked")
                                .field("permission", &Asked::permission)
                                .field("scope", &Asked::scope)
                                .field("why", &Asked::why)
                                .array_form();
  return codec;
}

std::expected<Manifest, std::string> read_manifest_text(std::string_view text) {
  return json::read_text<Manifest>(text);
}
std::expected<Manifest, std::string> read_manifest_value(const json::Value& value) {
  return json::read_value<Manifest>(value);
}
std::expected<Manifest, std::string> read_manifest_content(const json::Value& content) {
  return json::read_content<Manifest>(content);
}

std::string serialize_manifest(const Manifest& manifest) { return json::write_text(manifest, json::Layout::pretty); }

json::Document serialize_contributes_value(const Contributes& contributes) {
  // Parses text the writer has just produced, so the result is unwrapped here and callers get no
  // error to handle. An empty Contributes gives {}.
  return json::parse(json::write_text(contributes)).value();
}

json::Document serialize_manifest_value(const Manifest& manifest) {
  return json::parse(json::write_text(manifest)).value();
}

}  // namespace morvik::extensions
