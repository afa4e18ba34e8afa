#pragma once
// How a new version changes what an extension may do, compared with the installed one: permissions
// newly asked for, no longer asked for, widened or narrowed (the values of a grant's lists compared
// as sets, its reason never), and skills or agent adapters that newly reach the person's projects.
// The comparison works on the permissions as the manifest model writes them.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "extensions-model/manifest.hpp"

namespace morvik::extensions {

enum class Severity { note, attention, blocking };

// One change: code "extension." and its kind ("permission-added", "permission-widened",
// "permission-narrowed", "permission-removed", "project-capability-added", "unreadable").
struct ChangeSignal {
  std::string code;
  Severity severity = Severity::note;
  std::string message;
  std::string path;  // "ext:{id}#{permission}", "ext:{id}#contributes.{capability}" or "ext:{id}"
  std::string source = "morvik-extension-model";
  bool operator==(const ChangeSignal&) const = default;
};

// `installed` is none for a first install. Never fails: a comparison that cannot be made is the one
// signal "unreadable". Signals come in the order: each offered permission (widened before
// narrowed), each dropped permission, each new capability.
std::vector<ChangeSignal> permission_changes(const Manifest* installed, const Manifest& offered);

// Each element of every list member of a grant but `why`, as compact JSON text, once, in byte order.
std::set<std::string> grant_scope_values(const nlohmann::ordered_json& grant);
// "skills.{id}" and "agents.{id}" of what the manifest contributes, in byte order.
std::set<std::string> project_capabilities(const Manifest& manifest);

// What the extension library adds to an offer it makes; absent from offers of a pack.
struct LibraryPart {
  std::string publisher_key;
  bool withdrawn = false;
  std::uint64_t size = 0;
  bool operator==(const LibraryPart&) const = default;
};

const json::Words<Severity>& json_codec(json::Tag<Severity>);
const json::Record<ChangeSignal>& json_codec(json::Tag<ChangeSignal>);

}  // namespace morvik::extensions
