#include "engine/core/checks/brain_check.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <expected>
#include <functional>
#include <span>

#include "common/crypto/sha256.hpp"
#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/json/nlohmann.hpp"
#include "common/json/value.hpp"
#include "engine/core/base/shared_work.hpp"
#include "engine/core/checks/check_verdict.hpp"
#include "engine/core/checks/document_readings.hpp"
#include "engine/core/checks/install_integrity.hpp"
#include "engine/core/checks/no_versioning_check.hpp"
#include "engine/core/checks/record_check.hpp"
#include "engine/core/checks/reference_graph.hpp"
#include "engine/core/checks/references_check.hpp"
#include "engine/core/checks/skills_router.hpp"
#include "engine/core/checks/structure_check.hpp"
#include "engine/core/js/js_value.hpp"
#include "engine/core/ledger/ledger_file.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/repository/json_file.hpp"
#include "engine/core/setup/embedded_kit.hpp"
#include "engine/core/setup/kit_journal.hpp"
#include "engine/core/setup/kit_readings.hpp"
#include "engine/node-bridge/engine_identity.hpp"
#include "platform/beneath.hpp"
#include "platform/process.hpp"

namespace morvik::engine {
namespace {

using json = nlohmann::json;
namespace stdfs = std::filesystem;

// A surface file larger than this is not searched for its managed block: it reads as unreadable.
constexpr std::uint64_t k_surface_limit = std::uint64_t{64} << 20;

using GuardFn = GuardRun (*)(const stdfs::path& repository, const std::string& now);

struct GuardRow {
  const char* command;
  GuardFn run;
};

// Each guard answers in JSON with what the check keeps of it (guard_facts), and no more.
constexpr GuardAnswer k_kept = GuardAnswer::for_the_check;
constexpr std::array<GuardRow, 5> k_guards = {{
    {"brain:check:no-versioning",
     [](const stdfs::path& repository, const std::string&) {
       return check_no_versioning(repository, {"--json"}, k_kept);
     }},
    {"brain:check:structure", [](const stdfs::path& repository,
                                 const std::string&) { return run_structure_guard(repository, {"--json"}, k_kept); }},
    {"brain:check:skills-router",
     [](const stdfs::path& repository, const std::string& now) {
       return check_skills_router(repository, {"--json"}, now, k_kept);
     }},
    {"brain:check:references", [](const stdfs::path& repository,
                                  const std::string&) { return check_references(repository, {"--json"}, k_kept); }},
    {"brain:check:record", [](const stdfs::path& repository,
                              const std::string& now) { return check_record(repository, {"--json"}, now, k_kept); }},
}};

// A kit JSON file's text as its readers take it: one leading byte-order mark is not content.
std::string_view without_byte_order_mark(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

json js_to_json(const std::optional<JsValue>& value) {
  if (!value) return nullptr;
  const auto parsed =
      morvik::json::parse(json_stringify(*value), morvik::json::Keys::last_wins, morvik::json::k_engine_max_depth);
  return parsed ? json(morvik::json::to_ordered(parsed->root())) : json();
}

// Why the surface `key` (inside the install root) gives a row: "file-missing", "unreadable",
// "block-removed", or empty when it holds the managed block. It is opened beneath the open root, so
// a link leading out of the repository is never followed, not even one swapped in meanwhile.
std::string surface_problem(const std::expected<platform::UniqueFd, std::error_code>& root, const std::string& key) {
  if (!root) return "unreadable";
  const auto file = platform::open_beneath(*root, key, O_PATH | O_CLOEXEC);
  if (!file) return file.error() == std::errc::no_such_file_or_directory ? "file-missing" : "unreadable";
  const auto readable = platform::reopen_regular_for_reading(*file);
  if (!readable) return "unreadable";
  const auto text = fs::read_descriptor(readable->get(), key, k_surface_limit);
  if (!text) return "unreadable";
  return text->find("<!-- brain:adapter:start -->") == std::string::npos ? "block-removed" : "";
}

// The surfaces the install stamp records writing into that no longer carry the managed block, in
// the order the engine lists names.
json managed_blocks_missing(const stdfs::path& kit) {
  json rows = json::array();
  auto bytes = fs::read_file(kit / "brain-kit.json", fs::k_state_file_limit);
  if (!bytes) return rows;
  const auto stamp = morvik::json::parse(without_byte_order_mark(*bytes), morvik::json::Keys::last_wins,
                                         morvik::json::k_engine_max_depth);
  const morvik::json::Value* surfaces = stamp ? stamp->root().find("surfaces") : nullptr;
  if (!surfaces || !surfaces->is_object()) return rows;
  std::vector<std::string> keys;
  for (const morvik::json::Member& member : surfaces->object_members())
    if (!member.key.empty()) keys.emplace_back(member.key);
  std::ranges::sort(keys);
  std::error_code ec;
  const stdfs::path install_root = stdfs::absolute(kit / ".." / "..", ec).lexically_normal();
  const auto root = platform::open_folder(install_root);
  std::vector<std::pair<std::string, std::string>> found;
  for (const std::string& key : keys) {
    const stdfs::path file = (install_root / key).lexically_normal();
    if (!fs::is_inside(file.string(), install_root.string())) continue;  // never read outside the repository
    const stdfs::path rel = file.lexically_relative(install_root);
    std::string reason = surface_problem(root, rel == "." ? std::string() : rel.generic_string());
    if (!reason.empty()) found.emplace_back(key, std::move(reason));
  }
  std::ranges::stable_sort(found, [](const auto& a, const auto& b) { return name_order_less(a.first, b.first); });
  for (const auto& [path, reason] : found) rows.push_back({{"path", path}, {"reason", reason}});
  return rows;
}

json trusted_boot(ProgramDigest program_digest) {
  json executable;
  if (program_digest) {
    if (auto digest = program_digest()) executable = *digest;
  } else if (auto program = platform::current_executable()) {
    if (auto digest = crypto::sha256_file_hex(*program)) executable = "sha256:" + *digest;
  }
  return {{"identified", "identified, not verified (no signed release record yet)"},
          {"kitRelease", kit_identity().version},
          {"kitIdentity", sha256_digest_label(carried_content_identity())},
          {"executable", executable},
          {"refused", false}};
}

}  // namespace

InstallFacts examine_install(const stdfs::path& repository, ProgramDigest program_digest) {
  const stdfs::path root = brain_root_origin(repository);
  const stdfs::path kit = root / "tools" / "brain";
  InstallFacts f = assess_install_integrity(kit);
  const PendingUpgrade upgrade = interrupted_upgrade_status(root);
  if (upgrade.pending)
    f.upgrade_unresolved = {{"pending", true},
                            {"kind", upgrade.kind.empty() ? json() : json(upgrade.kind)},
                            {"from", js_to_json(upgrade.from)},
                            {"to", js_to_json(upgrade.to)}};
  for (const KitOperationRun& run : unfinished_kit_operations(root))
    f.operations_unfinished.push_back(unfinished_kit_operation_block(run.operation));
  f.managed_blocks_missing = managed_blocks_missing(kit);
  f.trusted_boot = trusted_boot(program_digest);
  return f;
}

json run_brain_check(const stdfs::path& repository, const std::string& now, ProgramDigest program_digest) {
  // Every guard reads the ledger of one request once, the structure's document checks included, and
  // each document once.
  const ledger::LedgerReadings readings(repository / resolve_brain_root(repository) / "DECISIONS-LEDGER.md");
  const DocumentReadings documents;
  // The guards only read, and none depends on another's answer, so they run side by side; their
  // answers are taken in the fixed order, each run to completion. A guard no helper has begun when
  // its answer is taken runs here. The record guard reads the whole ledger and takes the longest,
  // so the first helper takes it; the first answer taken, that of no-versioning, is handed out last,
  // since this thread is free to take it at once. The install's examination (the kit's digests and
  // the program's own) reads only too, so it runs beside them.
  constexpr std::array<std::size_t, k_guards.size()> handing_order = {4, 1, 2, 3, 0};
  static_assert(std::string_view(k_guards[handing_order.front()].command) == "brain:check:record" &&
                handing_order.back() == 0);
  std::array<SideWork<GuardRun>, k_guards.size()> running;
  running[handing_order.front()] =
      side_work(k_guards[handing_order.front()].run, std::cref(repository), std::cref(now));
  auto install = side_work(&examine_install, std::cref(repository), program_digest);
  for (std::size_t i : std::span(handing_order).subspan(1))
    running[i] = side_work(k_guards[i].run, std::cref(repository), std::cref(now));
  std::vector<GuardFacts> guards;
  for (std::size_t i = 0; i < k_guards.size(); ++i)
    guards.push_back(guard_facts(k_guards[i].command, running[i].get()));
  return aggregate_check(guards, install.get());
}

OperationOutcome check_brain_operation(const stdfs::path& repository, const std::string& now,
                                       ProgramDigest program_digest) {
  // The check only reads, so every guard is handed the one read of each kit file (the stamp above all).
  const KitFileReadings kit_files;
  return check_verdict(run_brain_check(repository, now, program_digest));
}

}  // namespace morvik::engine
