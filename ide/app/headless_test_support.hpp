#pragma once
// For tests that run the desktop program without a window: a start-up whose data, worktree and
// home folders all lie in one temporary folder, with no crash note and, unless `wire` says
// otherwise, no runtime (blocking work runs on the calling thread).

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "ide/app/headless.hpp"

namespace morvik::ide::test {

inline std::unique_ptr<HeadlessIde> start_headless_in(const std::filesystem::path& dir,
                                                      WireOptions wire = {.make_runtime = false}) {
  SetupEnvironment e;
  e.env = [vars = std::map<std::string, std::string>{{"MORVIK_IDE_CONFIG", (dir / "data").string()},
                                                     {"MORVIK_IDE_WORKTREES", (dir / "worktrees").string()},
                                                     {"HOME", (dir / "home").string()}}](
              const char* name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  e.install_crash_note = false;
  auto started = HeadlessIde::start(e, std::move(wire));
  if (!started) throw std::runtime_error(started.error());
  return std::move(*started);
}

}  // namespace morvik::ide::test
