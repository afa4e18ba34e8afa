/*
 * Turns environment settings into folders, folders into free space or measured sizes, and byte
 * counts into text. A free-space question climbs from the wanted path to a folder that exists, so
 * it can be answered before the folder is made. Measurements draw on the caller's budget, and each
 * size keeps its completeness flag so that `size_text` can mark a partial one.
 */
#include "ide/machine/care_places.hpp"

#include <charconv>
#include <cmath>

#include "ide/machine/cargo_cache.hpp"
#include "platform/machine_figures.hpp"

namespace morvik::ide {

namespace stdfs = std::filesystem;

std::optional<std::uint64_t> free_disk_mb_of(const stdfs::path& path) {
  for (stdfs::path at = path;; at = at.parent_path()) {
    std::error_code ec;
    if (stdfs::is_directory(at, ec)) {
      const auto bytes = platform::free_disk_bytes(at);
      if (!bytes) return std::nullopt;
      // The shift divides by 1,048,576 and rounds down, so anything under one MiB becomes 0.
      return *bytes >> 20;
    }
    // Ends the climb at the root, whose parent is itself. A relative path shrinks to the empty
    // path and ends here too, without trying the current folder.
    if (!at.has_relative_path() || at.parent_path() == at) return std::nullopt;
  }
}

std::optional<stdfs::path> care_worktree_folder(const platform::EnvReader& env) {
  if (auto folder = env("MORVIK_IDE_WORKTREES"); folder && !folder->empty()) return stdfs::path(*folder);
  if (auto home = env("HOME"); home && !home->empty()) return stdfs::path(*home) / ".morvik" / "worktrees";
  return std::nullopt;
}

std::optional<std::uint64_t> care_free_disk_mb(const platform::EnvReader& env) {
  const auto worktrees = care_worktree_folder(env);
  const auto cargo = cargo_home(env);
  if (!worktrees || !cargo) return std::nullopt;
  const auto a = free_disk_mb_of(*worktrees);
  const auto b = free_disk_mb_of(*cargo / "build");
  if (!a || !b) return std::nullopt;
  // The tighter disk decides: 900 and 400 give 400.
  return std::min(*a, *b);
}

std::vector<YoursPlace> yours_places(const platform::EnvReader& env, LookBudget& budget) {
  std::vector<YoursPlace> out;
  const auto add = [&](std::string label, const stdfs::path& path) {
    std::error_code ec;
    if (!stdfs::is_directory(path, ec)) return;
    const Measurement m = measure_folder(budget, path);
    out.push_back({std::move(label), path, m.bytes, m.complete});
  };
  if (auto home = env("HOME"); home && !home->empty()) add("Downloads", stdfs::path(*home) / "Downloads");
  if (auto data = platform::local_data_folder(env)) add("Docker's disk", *data / "docker");
  return out;
}

std::string size_text(std::uint64_t bytes, bool complete) {
  const double mb = static_cast<double>(bytes) / 1048576.0;
  char buffer[48];
  std::to_chars_result r;
  std::string unit;
  // The unit is chosen before rounding, so 1023.6 MB is written "1024 MB" and not "1.0 GB".
  // `std::round` takes halves upward, where `to_chars` alone would write 0.5 as "0".
  if (mb < 1024) {
    r = std::to_chars(buffer, buffer + sizeof buffer, std::round(mb), std::chars_format::fixed, 0);
    unit = " MB";
  } else {
    r = std::to_chars(buffer, buffer + sizeof buffer, mb / 1024, std::chars_format::fixed, 1);
    unit = " GB";
  }
  std::string text = std::string(buffer, r.ptr) + unit;
  return complete ? text : "at least " + text;
}

}  // namespace morvik::ide
