/*
 * Builds the codecs through which the permission structs are read from JSON and written back. Each
 * json_codec overload is picked by its Tag type, builds its table on the first call and returns a
 * reference to that same static object from then on. The codecs nest: Permissions holds optional
 * scope records, and the Spawns record holds a list of Spawn entries. The order of the field calls
 * sets the order of the array form and of the written text, so moving one changes both.
 */
#include "extensions-model/permissions.hpp"

#include "common/json/read.hpp"

namespace morvik::extensions {
namespace {

// A scope record: its list, then `why`, both required; closed; also an array of the two.
template <class T, class L>
json::Record<T> scope(std::string_view name, std::string_view list_key, L T::*list) {
  // The list comes first, so `[["project:"],"r"]` puts `project:` in the list and `r` in `why`;
  // with the two calls swapped, such an array would no longer read.
  return json::record<T>(name).field(list_key, list).field("why", &T::why).array_form().refuse_unknown();
}

}  // namespace

const json::Record<Spawn>& json_codec(json::Tag<Spawn>) {
  // `args` alone is defaulted: `["git"]` and `{"program":"git"}` both read with no arguments, but
  // an entry without `program` is refused. There is no omit_empty on it, so an empty list is still
  // written as `[]`.
  static const auto codec = json::record<Spawn>("Spawn")
                                .field("program", &Spawn::program)
                                .field("args", &Spawn::args, json::defaulted)
                                .array_form()
                                .refuse_unknown();
  return codec;
}

const json::Record<Paths>& json_codec(json::Tag<Paths>) {
  static const auto codec = scope("Paths", "paths", &Paths::paths);
  return codec;
}
const json::Record<Hosts>& json_codec(json::Tag<Hosts>) {
  static const auto codec = scope("Hosts", "hosts", &Hosts::hosts);
  return codec;
}
const json::Record<Spawns>& json_codec(json::Tag<Spawns>) {
  static const auto codec = scope("Spawns", "run", &Spawns::run);
  return codec;
}
const json::Record<EventKinds>& json_codec(json::Tag<EventKinds>) {
  static const auto codec = scope("EventKinds", "kinds", &EventKinds::kinds);
  return codec;
}
const json::Record<BrainViews>& json_codec(json::Tag<BrainViews>) {
  static const auto codec = scope("BrainViews", "views", &BrainViews::views);
  return codec;
}
const json::Record<Reason>& json_codec(json::Tag<Reason>) {
  static const auto codec = json::record<Reason>("Reason").field("why", &Reason::why).array_form().refuse_unknown();
  return codec;
}
const json::Record<Placements>& json_codec(json::Tag<Placements>) {
  static const auto codec = scope("Placements", "placements", &Placements::placements);
  return codec;
}

const json::Record<Permissions>& json_codec(json::Tag<Permissions>) {
  using P = Permissions;
  // Null and absence are both "not asked"; a short array leaves the rest absent; absent members
  // are never written.
  constexpr auto maybe = json::defaulted | json::omit_empty;
  // The index of a key is also its place in the array form: `[null,null,[["a.dev"],"n"]]` sets
  // network_connect and nothing else. A key paired with the wrong member of the same type would
  // still compile.
  static const auto codec = json::record<P>("Permissions")
                                .field(k_permission_keys[0], &P::fs_read, maybe)
                                .field(k_permission_keys[1], &P::fs_write, maybe)
                                .field(k_permission_keys[2], &P::network_connect, maybe)
                                .field(k_permission_keys[3], &P::process_spawn, maybe)
                                .field(k_permission_keys[4], &P::events_subscribe, maybe)
                                .field(k_permission_keys[5], &P::brain_read, maybe)
                                .field(k_permission_keys[6], &P::actions_register, maybe)
                                .field(k_permission_keys[7], &P::ui_panel, maybe)
                                .field(k_permission_keys[8], &P::project_read, maybe)
                                .array_form()
                                .refuse_unknown();
  return codec;
}

json::Document serialize_manifest_permissions(const Permissions& permissions) {
  // Going by way of the written text lets the codec decide order and absent members, so no second
  // list of keys has to be kept in step with it.
  return json::parse(json::write_text(permissions)).value();
}

}  // namespace morvik::extensions
