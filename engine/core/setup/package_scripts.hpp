#pragma once
// The kit's commands wired into the repository's package.json as `brain:*` npm scripts: missing
// names added after the person's own, a name the person already uses never replaced, a manifest
// that cannot be rewritten without changing or losing the person's text refused, the file written
// through the governed write and read back to prove what the report is about to claim.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/base/results.hpp"
#include "engine/core/js/js_value.hpp"

namespace morvik::engine {

struct KitScript {
  std::string_view name;
  std::string_view command;
};
// The 15 wired scripts, in the order they are inserted and listed.
std::span<const KitScript> kit_scripts();
// The command of a script name, or nothing.
std::optional<std::string_view> kit_script_command(std::string_view name);

// `value` laid out as JSON.stringify(value, null, unit) lays it out, `depth` levels deep.
void write_json_indented(const JsValue& value, std::string_view unit, unsigned depth, std::string& out);

// Wires the scripts into `repository`/package.json; a dry run decides and writes nothing. Never
// fails as a call: every problem is in `refused`.
InitWiring wire_package_json_scripts(const std::filesystem::path& repository, bool dry_run);

}  // namespace morvik::engine
