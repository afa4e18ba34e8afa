/*
 * Finds cargo's folders and measures build folders. `cargo_build_directory` hands back the
 * command's raw output and `parse_cargo_build_directory` takes the folder out of such output, so
 * the parsing works without running cargo. `distinct_build_folders` relies on the caller to keep
 * `seen` between calls if a folder is to count once across them.
 */
#include "ide/machine/cargo_cache.hpp"

#include <chrono>

#include "common/fs/paths.hpp"
#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "platform/child_runner.hpp"

namespace morvik::ide {

namespace stdfs = std::filesystem;

std::optional<stdfs::path> cargo_home(const platform::EnvReader& env) {
  if (auto home = env("CARGO_HOME"); home && !home->empty()) return stdfs::path(*home);
  if (auto home = env("HOME"); home && !home->empty()) return stdfs::path(*home) / ".cargo";
  return std::nullopt;
}

std::expected<std::string, std::string> cargo_build_directory(const stdfs::path& manifest) {
  platform::Command command{
      .program = "cargo",
      .args = {"metadata", "--format-version", "1", "--no-deps", "--offline", "--manifest-path", manifest.string()}};
  std::error_code ec;
  // Cargo looks for its configuration from the working folder upward, not from the manifest's
  // path, so a build folder configured beside the workspace is found only when run from there.
  if (stdfs::is_directory(manifest.parent_path(), ec)) command.cwd = manifest.parent_path();
  auto run = platform::spawn_child_captured(std::move(command), std::chrono::seconds(10));
  if (!run) return std::unexpected("cargo: " + run.error());
  if (run->status != 0)
    return std::unexpected(std::string(text::trim_white_space(text::lossy_utf8(run->stderr_bytes))));
  return text::lossy_utf8(run->stdout_bytes);
}

std::optional<stdfs::path> parse_cargo_build_directory(std::string_view output) {
  // `folder` points into `document`, which therefore has to live until the path has been copied
  // out.
  const auto document = json::parse(output, json::Keys::last_wins);
  const json::Value* folder = document ? document->root().find("build_directory") : nullptr;
  if (!folder || !folder->is_string() || folder->string().empty()) return std::nullopt;
  return stdfs::path(std::string(folder->string()));
}

std::vector<MeasuredBuildFolder> distinct_build_folders(const std::vector<stdfs::path>& folders,
                                                        const std::optional<stdfs::path>& leave_out,
                                                        std::set<stdfs::path>& seen, LookBudget& budget) {
  std::vector<MeasuredBuildFolder> out;
  for (const stdfs::path& candidate : folders) {
    // Tested before `seen` is touched, so a folder left out here is not recorded and can still be
    // measured by a later call.
    if (leave_out && fs::is_inside(candidate.string(), leave_out->string())) continue;
    std::error_code ec;
    if (!stdfs::exists(candidate, ec)) continue;
    // Resolves links and "..", so two spellings of one folder share a key. When that fails the
    // path as given serves as key, and the folder is still measured.
    stdfs::path key = stdfs::canonical(candidate, ec);
    if (ec) key = candidate;
    if (!seen.insert(key).second) continue;
    out.push_back({candidate, measure_folder(budget, candidate).bytes});
  }
  return out;
}

}  // namespace morvik::ide
