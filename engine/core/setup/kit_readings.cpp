#include "engine/core/setup/kit_readings.hpp"

#include "common/fs/read_file.hpp"
#include "engine/core/js/js_parse.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;

std::optional<std::vector<LedgerFinding>> check_decisions_ledger(const fs::path&, const std::string&) {
  return std::nullopt;
}

std::optional<std::vector<WiringCapability>> package_scripts_wiring(const fs::path& repository) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(repository / "package.json", ec))) return std::vector<WiringCapability>{};
  return std::nullopt;
}

PendingUpgrade interrupted_upgrade_status(const fs::path& repository) {
  const fs::path journal = repository / "tools" / "brain" / ".upgrade-journal.json";
  const auto text = morvik::fs::read_file(journal, std::uint64_t{16} << 20);
  if (!text && text.error().kind == morvik::fs::ReadError::Kind::missing) return {};
  const auto value = text ? js_parse(*text) : std::nullopt;
  const JsObject* object = value ? value->object() : nullptr;
  if (!object) return {.pending = true, .kind = "unreadable-journal"};
  PendingUpgrade out{.pending = true, .kind = "interrupted"};
  if (const JsValue* kind = object->find("kind"); kind && kind->string()) out.kind = *kind->string();
  if (const JsValue* from = object->find("from")) out.from = *from;
  if (const JsValue* to = object->find("to")) out.to = *to;
  return out;
}

std::optional<InstallHealth> check_install_health(const fs::path& repository) {
  const InstallHealth none{.present = false,
                           .state = "absent",
                           .grade = "presence-only",
                           .severity = "clean",
                           .reason = "there are no Morvik tool files in this repository"};
  std::error_code ec;
  fs::recursive_directory_iterator it(repository / "tools" / "brain", ec);
  if (ec) return none;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    if (!it->is_directory(ec)) return std::nullopt;
  }
  return none;
}

}  // namespace morvik::engine
