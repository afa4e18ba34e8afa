#pragma once
// The manifest checks as the manifest model uses them, and the pack check.

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "extensions-model/manifest.hpp"
#include "extensions-model/validation/host_profile.hpp"
#include "extensions-model/validation/manifest_problem.hpp"
#include "extensions-model/validation/pack_check.hpp"

namespace morvik::json {
struct Value;
}

namespace morvik::extensions {

// The manifest when no check found anything, else every problem found, in the order found.
using ManifestVerdict = std::expected<Manifest, Problems>;

// Parses the text (nothing but white space after the value; "The manifest is not JSON ({error})."
// otherwise) and checks it.
ManifestVerdict parse_manifest_text(std::string_view text, const HostProfile& host);
ManifestVerdict validate_manifest(const json::Value& value, const HostProfile& host);

struct Dialect;
// Every check of a manifest value in a dialect, adding what it finds to `problems`: the top-level
// members, the permissions, the contributions and, with a host profile, agent profiles from other
// publishers. True when nothing was found; the caller then reads its own record.
bool check_manifest_value(const json::Value& value, const Dialect& dialect, Problems& problems);

// The desktop program's own check of an installed extension's manifest, in its dialect
// (`desktop_dialect`): the loader's second opinion when the model's check refuses.
ManifestVerdict validate_desktop_manifest(const json::Value& value, const Dialect& desktop);

// One permission a manifest asks for, as the person is shown it: its name, its scope as texts (a
// program with its arguments joined by single spaces; empty for a permission that only gives a
// reason) and its reason.
struct PermissionAsk {
  std::string permission;
  std::vector<std::string> scope;
  std::string why;
  bool operator==(const PermissionAsk&) const = default;
};

// One entry per permission the record holds, in the order an offer shows them: fs:read, fs:write,
// network:connect, process:spawn, events:subscribe, actions:register, ui:panel, project:read,
// brain:read.
std::vector<PermissionAsk> manifest_permission_list(const Permissions& permissions);

// The content hash of a bundle's signed list of files: SHA-256 over each entry in key order as the
// key, a zero byte, the value and a line feed; as "sha256:" and 64 lower-case hexadecimal digits.
std::string content_hash(const std::map<std::string, std::string>& files);

}  // namespace morvik::extensions
