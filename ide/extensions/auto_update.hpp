#pragma once
// Extensions that update themselves: the person's setting in `auto-update.json`, the one pass a
// start of the program runs while it is on (each update the library offers that asks for nothing
// more than the person allowed is applied unattended, every other one waits for the person), and
// the report of that pass in `auto-update-report.json`. Both files lie in the extensions folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/json/fwd.hpp"
#include "ide/extensions/library_start.hpp"

namespace morvik::ide {

struct AutoUpdate {
  bool on = false;
  std::string by;  // the person's name as it stood when the setting was changed
  std::uint64_t at = 0;
  bool operator==(const AutoUpdate&) const = default;
};
const json::Record<AutoUpdate>& json_codec(json::Tag<AutoUpdate>);

struct AutoUpdateReport {
  std::uint64_t at = 0;
  std::vector<std::string> applied;  // one sentence per extension the pass changed
  std::vector<std::string> waiting;  // one sentence per update left for the person
  std::string says;
  bool operator==(const AutoUpdateReport&) const = default;
};
const json::Record<AutoUpdateReport>& json_codec(json::Tag<AutoUpdateReport>);

// The setting in `extensions_folder`; off, by nobody, at 0 when the file is missing, unreadable or
// malformed (a key twice, a wrong type, no `on`).
AutoUpdate read_auto_update(const std::filesystem::path& extensions_folder);

// The last pass's report, or none when there is no report whole and well formed.
std::optional<AutoUpdateReport> read_auto_update_report(const std::filesystem::path& extensions_folder);

// Stores `on` with the person's name and the time, recorded as "extension-auto-update", and answers
// the new setting. A setting file that cannot be read is set aside first (said on standard error).
// Fails with the writer's sentence, or the one saying the unreadable file could not be moved
// (nothing recorded).
std::expected<AutoUpdate, std::string> set_auto_update(ExtensionsStore& store, bool on,
                                                       const Clock& clock = real_clock());

// One auto-update pass, when the setting is on and the extension host runs: the library asked now,
// each update that asks for nothing more applied unattended (an update that has to wait for a
// restart counts as waiting), the report written, and `store-updates` sent.
void run_extension_auto_update(ExtensionsStore& store, const Clock& clock = real_clock());

// Start-up's part: while the setting is on, one pass on a thread of its own that nobody waits for.
// A thread that cannot be made stops start-up: "The extensions' auto-update could not start:
// {why}."
std::expected<void, std::string> start_extension_auto_update(const std::shared_ptr<ExtensionsStore>& store,
                                                             const ThreadStarter& start = runtime::spawn_thread);

}  // namespace morvik::ide
