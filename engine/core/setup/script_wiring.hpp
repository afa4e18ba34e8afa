#pragma once
// What a repository's package.json establishes about the fifteen `brain:*` script keys the kit
// plants, without running anything: whether the script exists, which files its command runs
// (followed through the other scripts of the same package.json), whether they are inside the
// repository, whether one is the key's own kit engine, whether they are present, and whether every
// module they load is present.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/js/js_value.hpp"

namespace morvik::engine {

struct WiringEntry {
  std::string_view key, probe, label, purpose;
  std::string_view tier = "active-default";
  std::string_view member;
  bool flagship = false;
};
// The fifteen rows: ten capabilities, then the five guard keys in the order brain:check runs them.
const std::vector<WiringEntry>& wiring_catalogue();

struct GuardReach {
  std::size_t declared = 5, reached = 0;
  std::string via;
  std::vector<std::string> guards;
};

struct WiringRow {
  std::string key, label, purpose;
  std::optional<GuardReach> reach;
  std::string tier, member;
  bool flagship = false;
  // "verified", "broken-target", "broken-import", "degraded", "outside", "foreign", "opaque",
  // "not-wired" or "absent".
  std::string state;
  bool verified = false;
  std::optional<std::string> command, runs;
  std::string detail;
};

struct WiringReport {
  std::vector<WiringRow> capabilities;
  bool has_package_json = false;
  bool unparseable_package_json = false;
};

// The words of a command: white space separates them; a quote with a later partner encloses one.
std::vector<std::string> tokenise_command(std::string_view command);

// The command of `name` in a script table, as JavaScript reads `scripts[name]` and turns it into text.
std::optional<std::string> script_command(const JsValue& table, std::string_view name);

WiringReport read_script_wiring(const std::filesystem::path& repository);

}  // namespace morvik::engine
