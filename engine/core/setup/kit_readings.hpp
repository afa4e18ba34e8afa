#pragma once
// What the status report reads of the kit's own state in a repository: the decisions-ledger
// examination, the wiring of the brain commands in package.json, an unfinished upgrade and the
// integrity of the installed kit files. The wiring reader and the digest comparison are not built
// yet: they answer that they could not run wherever a real answer would be needed, never a made-up
// pass.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/js/js_value.hpp"
#include "engine/core/ledger/examination.hpp"

namespace morvik::engine {

using ledger::LedgerFinding;

// The ledger examination of the brain's DECISIONS-LEDGER.md: whether it is there (and whether the
// repository has a brain to miss it), readable, whole, and what its records say about themselves.
std::optional<std::vector<LedgerFinding>> check_decisions_ledger(const std::filesystem::path& repository,
                                                                 const std::string& now);

struct WiringCapability {
  std::string key;
  std::string state;
  bool verified = false;
  std::string detail;
};

// No capability when the repository has no package.json (nothing can be wired); nothing (could not
// be read) when it has one, until the wiring reader is built.
std::optional<std::vector<WiringCapability>> package_scripts_wiring(const std::filesystem::path& repository);

struct PendingUpgrade {
  bool pending = false;
  std::string kind;
  std::optional<JsValue> from;
  std::optional<JsValue> to;
};

// The upgrade journal `tools/brain/.upgrade-journal.json`: nothing pending without one; a journal
// that cannot be read as JSON is "unreadable-journal".
PendingUpgrade interrupted_upgrade_status(const std::filesystem::path& repository);

struct InstallHealth {
  bool present = false;
  std::string state;
  std::string grade;
  std::string severity;
  std::string reason;
  std::vector<std::string> corrupt, missing, unverifiable, customer_declared, customer_data, undeclared, retired;
  std::uint64_t covered = 0;
};

// Not present when `tools/brain/` holds no file. Nothing (could not be checked) when it does, until
// the digest comparison is built.
std::optional<InstallHealth> check_install_health(const std::filesystem::path& repository);

}  // namespace morvik::engine
