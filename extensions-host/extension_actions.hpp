#pragma once
// Running an extension's action by its full id, and registering with the desktop program the
// actions of an installed extension that the host carries out itself (words said to the
// orchestrator, hand-overs to the desktop program's own actions). Actions whose run is the
// program's are registered when the program starts.

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "extensions-host/extension_host.hpp"
#include "extensions-model/install/installed.hpp"

namespace morvik::extensions {

// The answer of the action `full_id` ("{extension id}.{action id}") run for `session` (none: the
// person) with `input`, or the refusal: "There is no extension's action {id}.", "{name} is off.",
// "{name} was not granted actions:register.", the run's own resolution error, or what the
// orchestrator, the desktop program or the program answered.
std::expected<std::string, std::string> run_extension_action(ExtensionHost& host, const std::string& full_id,
                                                             const std::optional<SessionRef>& session,
                                                             const nlohmann::ordered_json& input);

// Registers the actions of `installed` that the host carries out itself, in manifest order: the
// problem lines ("{plain}: {error}." for a run that does not resolve, "{plain}: {refusal}" for a
// refused registration). Nothing when "actions:register" is not granted or the library withdrew
// what the extension runs.
std::vector<std::string> register_extension_programs(ExtensionHost& host, const InstalledExtension& installed);

}  // namespace morvik::extensions
