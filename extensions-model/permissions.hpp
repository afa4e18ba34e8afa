#pragma once
// What an extension asks to be allowed to do, and, in an installed extension's choices, what the
// person granted: nine optional permissions, each holding its scope record and the reason the
// person reads before granting it. Read and written by the common JSON toolkit (object or array
// form, unknown and repeated keys refused); the readers judge shape only.

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "common/json/value.hpp"

namespace morvik::extensions {

// One program an extension may run (a `process:spawn` entry) or that an action runs: its bare name
// and its arguments (argument patterns in a `process:spawn` entry).
struct Spawn {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const Spawn&) const = default;
};

struct Paths {
  std::vector<std::string> paths;
  std::string why;
  bool operator==(const Paths&) const = default;
};
struct Hosts {
  std::vector<std::string> hosts;
  std::string why;
  bool operator==(const Hosts&) const = default;
};
struct Spawns {
  std::vector<Spawn> run;
  std::string why;
  bool operator==(const Spawns&) const = default;
};
struct EventKinds {
  std::vector<std::string> kinds;
  std::string why;
  bool operator==(const EventKinds&) const = default;
};
struct BrainViews {
  std::vector<std::string> views;
  std::string why;
  bool operator==(const BrainViews&) const = default;
};
struct Reason {
  std::string why;
  bool operator==(const Reason&) const = default;
};
struct Placements {
  std::vector<std::string> placements;
  std::string why;
  bool operator==(const Placements&) const = default;
};

// Absent means not asked for (in a manifest) or not granted (in the choices).
struct Permissions {
  std::optional<Paths> fs_read;
  std::optional<Paths> fs_write;
  std::optional<Hosts> network_connect;
  std::optional<Spawns> process_spawn;
  std::optional<EventKinds> events_subscribe;
  std::optional<BrainViews> brain_read;
  std::optional<Reason> actions_register;
  std::optional<Placements> ui_panel;
  std::optional<Reason> project_read;
  bool operator==(const Permissions&) const = default;
};

// The nine permission keys in declaration order (the order of reading, writing and the key list of
// the unknown-key error).
inline constexpr std::array<std::string_view, 9> k_permission_keys = {
    "fs:read",    "fs:write",         "network:connect", "process:spawn", "events:subscribe",
    "brain:read", "actions:register", "ui:panel",        "project:read"};

// The record as a JSON object: the present members only, in declaration order.
json::Document serialize_manifest_permissions(const Permissions& permissions);

const json::Record<Spawn>& json_codec(json::Tag<Spawn>);
const json::Record<Paths>& json_codec(json::Tag<Paths>);
const json::Record<Hosts>& json_codec(json::Tag<Hosts>);
const json::Record<Spawns>& json_codec(json::Tag<Spawns>);
const json::Record<EventKinds>& json_codec(json::Tag<EventKinds>);
const json::Record<BrainViews>& json_codec(json::Tag<BrainViews>);
const json::Record<Reason>& json_codec(json::Tag<Reason>);
const json::Record<Placements>& json_codec(json::Tag<Placements>);
const json::Record<Permissions>& json_codec(json::Tag<Permissions>);

}  // namespace morvik::extensions
