/*
 * Reads the shared compile slot's folder and the machine's own figures and joins them into one
 * snapshot. `machine_snapshot` drives the rest: it finds the slot folder, lists the running
 * compile tools, reads who holds the slot and who waits, and only then judges staleness, which
 * needs both the holder's times and the tool list. A failed read becomes nullopt, an empty string
 * or zero on the way, so callers get a partly filled snapshot instead of an error.
 */
#include "ide/machine/machine_snapshot.hpp"

#include <algorithm>
#include <chrono>

#include "common/clock.hpp"
#include "common/fs/read_file.hpp"
#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "ide/machine/line_value.hpp"
#include "platform/machine_figures.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

constexpr std::uint64_t k_small_file = 1 << 20;
// The text right before the default in `compile-slot.sh`. It is matched character for character,
// so a change of spelling in the script must be made here too.
constexpr std::string_view k_script_mark = "MIN_FREE_MB=\"${MORVIK_SLOT_MIN_FREE_MB:-";

std::optional<std::string> read_small(const stdfs::path& file) {
  auto text = fs::read_file(file, k_small_file);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The names of the claim files' "name" lines; a file that cannot be read as text is passed over.
std::vector<std::string> claimants(const stdfs::path& slot_folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms report instead of throwing: a missing claims folder leaves the list
  // empty, and an error midway ends the walk with the names read so far.
  for (stdfs::directory_iterator it(slot_folder / ".compile-claims", ec), end; !ec && it != end; it.increment(ec)) {
    if (auto text = fs::read_text_file(it->path(), k_small_file))
      if (auto name = line_value(*text, "name")) names.push_back(std::move(*name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::optional<stdfs::path> compile_slot_dir(const stdfs::path& data_folder, const platform::EnvReader& env) {
  if (auto dir = env("MORVIK_SLOT_DIR"); dir && !dir->empty()) return stdfs::path(*dir);
  // The data folder's own file, never read through a link.
  const auto text = fs::read_state_file(data_folder / "machine.json", k_small_file);
  if (!text) return std::nullopt;
  const auto document = json::parse(*text, json::Keys::last_wins);
  // Bad JSON leaves `folder` null, so it ends in the same nullopt as a missing key, a non-string
  // or an empty string.
  const json::Value* folder = document ? document->root().find("slotDir") : nullptr;
  if (!folder || !folder->is_string() || folder->string().empty()) return std::nullopt;
  return stdfs::path(std::string(folder->string()));
}

SlotState read_compile_slot(const stdfs::path& slot_folder, std::uint64_t now) {
  std::vector<std::string> waiting = claimants(slot_folder);
  std::error_code ec;
  if (!stdfs::is_directory(slot_folder / ".compile-slot", ec)) return SlotFree{std::move(waiting)};
  // A missing holder file reads as empty text: the slot stays held, since the folder alone decides
  // that, and each field below takes its default.
  const std::string text = read_small(slot_folder / ".compile-slot" / "holder").value_or("");
  SlotHeld held;
  held.holder = line_value(text, "holder").value_or("someone (its holder file cannot be read)");
  // The check keeps the unsigned subtraction from wrapping when the time lies ahead of `now`; such
  // a time counts as 0 minutes.
  if (auto took = whole_number(line_value(text, "took_epoch").value_or("")); took && *took <= now)
    held.minutes_held = (now - *took) / 60;
  held.command = line_value(text, "command").value_or("");
  held.minutes_declared = whole_number(line_value(text, "declared_minutes").value_or("")).value_or(0);
  std::erase(waiting, held.holder);
  held.waiting = std::move(waiting);
  return held;
}

std::optional<std::uint64_t> compile_slot_min_free_mb(const stdfs::path& slot_folder, const platform::EnvReader& env) {
  if (auto mark = env("MORVIK_SLOT_MIN_FREE_MB"))
    if (auto number = whole_number(text::trim_white_space(*mark))) return number;
  const auto script = read_small(slot_folder / "compile-slot.sh");
  if (!script) return std::nullopt;
  const std::size_t at = script->find(k_script_mark);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t begin = at + k_script_mark.size();
  // Without a closing brace `find` gives npos, and `min` turns that into the end of the script.
  // From `:- 6000 }` the cut is ` 6000 `, trimmed to 6000.
  const std::size_t end = std::min(script->find('}', begin), script->size());
  return whole_number(text::trim_white_space(std::string_view(*script).substr(begin, end - begin)));
}

std::vector<std::string> compile_tools(std::span<const platform::ProcessRecord> table) {
  // The linkers stand where the other system's link.exe stands.
  static constexpr std::string_view k_tools[] = {"cargo",  "rustc",   "rust-lld", "ld",
                                                 "ld.lld", "ld.gold", "ld.bfd",   "mold"};
  std::vector<std::string> out;
  for (const platform::ProcessRecord& p : table) {
    if (!p.alive()) continue;
    if (std::find(std::begin(k_tools), std::end(k_tools), p.name) != std::end(k_tools))
      out.push_back(p.name + " (pid " + std::to_string(p.pid) + ")");
  }
  return out;
}

bool slot_is_stale(const SlotHeld& held, bool compiling) {
  // With 30 minutes declared, 45 held is still within the limit and 46 is past it.
  return !compiling && held.minutes_declared != 0 && held.minutes_held > held.minutes_declared + 15;
}

MachineSnapshot machine_snapshot(const stdfs::path& data_folder, const platform::EnvReader& env,
                                 std::optional<std::uint64_t> free_disk_mb) {
  MachineSnapshot s;
  const std::uint64_t now = now_secs();
  if (auto memory = platform::memory_status()) {
    s.free_mb = memory->available_bytes >> 20;
    s.total_mb = memory->total_bytes >> 20;
    s.commit_headroom_mb = memory->commit_headroom_bytes >> 20;
  }
  const auto slot_folder = compile_slot_dir(data_folder, env);
  s.compiles = compile_tools(platform::list_processes());
  if (slot_folder) {
    s.slot = read_compile_slot(*slot_folder, now);
    // The tool list must be filled by now: an empty one would read as nothing compiling.
    if (auto* held = std::get_if<SlotHeld>(&s.slot)) held->stale = slot_is_stale(*held, !s.compiles.empty());
    s.slot_gate_mb = compile_slot_min_free_mb(*slot_folder, env);
  }
  s.free_disk_mb = free_disk_mb;
  return s;
}

}  // namespace morvik::ide
