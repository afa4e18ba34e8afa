#pragma once
// The desktop program without a window: the in-memory shell, the command surface wired onto it
// and the setup step run on a data folder. Commands go through the same bridge, viewer gate and
// dispatcher as a page's calls. For the command tool, end-to-end tests and benchmarks.

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "ide/app/setup.hpp"
#include "ide/app/startup.hpp"
#include "ide/context/config.hpp"
#include "ide/shell/memory_shell.hpp"

namespace morvik::ide {

class HeadlessIde {
 public:
  // Wires the command surface, runs the setup step with `environment` (its emitter and state
  // registry are the wired ones) and opens the main window. Fails with the setup step's error.
  static std::expected<std::unique_ptr<HeadlessIde>, std::string> start(SetupEnvironment environment,
                                                                        WireOptions wire = {});
  // Ends as the program does: every session's program is stopped, and the ends' notes and the
  // other counted work on threads of its own have finished (waiting at most 10 s), before the shell
  // and the state that work reaches go.
  ~HeadlessIde();
  HeadlessIde(const HeadlessIde&) = delete;
  HeadlessIde& operator=(const HeadlessIde&) = delete;

  // Calls `name` with the arguments' JSON text as a page of `window` would, and waits for the
  // answer (the result's JSON text, or the error sentence). A call that is not answered within
  // `limit` answers "no answer within the time limit" as an error.
  shell::MemoryShell::Answer call(std::string_view name, std::string_view args_json = "{}",
                                  std::string_view window = "main",
                                  std::chrono::milliseconds limit = std::chrono::seconds(60));

  shell::MemoryShell& shell() { return *shell_; }
  App& app() { return app_; }
  const SetUpState& state() const { return state_; }
  MainState& main() { return *state_.main; }

 private:
  HeadlessIde() = default;
  std::unique_ptr<shell::MemoryShell> shell_;
  context::AppContext context_;
  App app_;
  SetUpState state_;
};

}  // namespace morvik::ide
