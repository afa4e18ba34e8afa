#pragma once
// The checks of a manifest's `permissions`: permissions never granted, not offered yet or unknown;
// each permission's object, its `why` and every element of its scope. They gather what the
// contribution checks need to know about what was asked for.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "extensions-model/permissions.hpp"
#include "extensions-model/validation/host_profile.hpp"
#include "extensions-model/validation/manifest_problem.hpp"

namespace morvik::json {
struct Value;
}

namespace morvik::extensions {

// What the permissions asked for allow, as far as the contribution checks look: the programs that
// passed their check, the permission names that passed the name and shape checks, and the kinds of
// event and the places that the host knows.
struct PermissionScopes {
  std::vector<Spawn> spawns;
  std::set<std::string, std::less<>> asked;
  std::set<std::string, std::less<>> kinds;
  std::set<std::string, std::less<>> placements;
};

struct Dialect;

// Checks the `permissions` member of `manifest` (nothing when it is absent), judging names with the
// host profile or with a dialect's lists.
PermissionScopes check_manifest_permissions(const json::Value& manifest, const HostProfile& host, Problems& problems);
PermissionScopes check_manifest_permissions(const json::Value& manifest, const Dialect& dialect, Problems& problems);

// One program to run at `path`: a bare program name and its arguments, nothing else. None when the
// value is not an object or its program is not a bare name.
std::optional<Spawn> check_spawn(std::string_view path, const json::Value& value, Problems& problems);
// The same for a program and its arguments given apart (either may be absent), as an agent
// adapter gives them beside members of its own.
std::optional<Spawn> check_spawn_call(std::string_view path, const json::Value* program, const json::Value* args,
                                      Problems& problems);

// The words that end the message about a place or a kind of event the host does not have.
std::string placement_hint(const HostProfile& host);
std::string event_kind_hint(const HostProfile& host);

}  // namespace morvik::extensions
