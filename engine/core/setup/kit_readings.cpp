#include "engine/core/setup/kit_readings.hpp"

#include "common/fs/read_file.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/repository/brain_root.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;

std::optional<std::vector<LedgerFinding>> check_decisions_ledger(const fs::path& repository, const std::string& now) {
  const std::string root = resolve_brain_root(repository);
  const std::string label = root + "/DECISIONS-LEDGER.md";
  const fs::path brain = repository / root;
  const fs::path path = brain / "DECISIONS-LEDGER.md";
  const auto stamp = read_install_stamp(repository);

  using Kind = ledger::LedgerPresence::Kind;
  ledger::LedgerPresence presence;
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    const bool has_brain = fs::exists(fs::status(install_stamp_path(repository), ec)) ||
                           fs::exists(fs::status(brain / "00_NAVIGATION.md", ec));
    presence.kind = has_brain ? Kind::missing : Kind::no_brain;
  } else if (fs::is_directory(status)) {
    presence = {Kind::unreadable, "EISDIR"};
  } else if (auto bytes = morvik::fs::read_file(path, std::uint64_t{256} << 20)) {
    presence = {Kind::text, std::move(*bytes)};
  } else {
    const int error = bytes.error().error.value();
    presence = {Kind::unreadable, bytes.error().kind == morvik::fs::ReadError::Kind::missing ? "ENOENT"
                                  : error == EACCES || error == EPERM                        ? "EACCES"
                                                                                             : "unknown error"};
  }
  return ledger::examine_ledger_records(presence, label, now, stamp ? &*stamp : nullptr);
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
