#pragma once
// Start-up's last stretch, once the main window is up: the preview browser factory, the agents'
// tool server, the event-log listeners, the four long-lived threads, and the managed states the
// commands still need (the loop slot, the main state and room layout, the diff turn marks, the
// updates). What keeps running is held by `Services`, which stops it when the program ends.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ide/app/long_lived.hpp"
#include "ide/app/setup.hpp"
#include "ide/context/folders.hpp"
#include "ide/mcp/tool_server.hpp"
#include "ide/state/state_registry.hpp"

namespace morvik::runtime {
class Runtime;
}
namespace morvik::ide::shell {
class Shell;
}

namespace morvik::ide {

// The tool server and the long-lived threads of the run. Destroying it stops them all.
class Services {
 public:
  Services() = default;
  ~Services() { stop(); }
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // Stops the threads (a round in progress is finished first) and the tool server. Idempotent.
  void stop();
  // The names of the threads still held, in the order they started.
  std::vector<std::string> thread_names() const;
  const ToolServer* tool_server() const { return tool_server_.get(); }

 private:
  friend std::expected<std::unique_ptr<Services>, std::string> start_services(shell::Shell&,
                                                                              const std::shared_ptr<StateRegistry>&,
                                                                              const SetUpState&,
                                                                              const struct ServicesOptions&);
  std::unique_ptr<ToolServer> tool_server_;
  std::vector<std::unique_ptr<LongLivedThread>> threads_;
};

struct ServicesOptions {
  KnownFolders known;                   // the local data folder holds the preview browsers' profiles
  runtime::Runtime* runtime = nullptr;  // the runtime the "answered" listener hands its work to
  ToolServer::Options tool_server;
};

// One round of the terminal watch: the screens every round, and the catch-up look at the projects
// whose orchestrator is set aside on the first round and every eighth after it (rounds 0, 8, 16…:
// every 4 seconds at one round each 500 ms).
class WatchRound {
 public:
  WatchRound(std::function<void()> screens, std::function<void()> catch_up)
      : screens_(std::move(screens)), catch_up_(std::move(catch_up)) {}
  void operator()() {
    screens_();
    if (round_++ % 8 == 0) catch_up_();
  }

 private:
  std::function<void()> screens_;
  std::function<void()> catch_up_;
  std::uint64_t round_ = 0;
};

// Runs the last steps of start-up in their order. Fails only when the local data folder is unknown;
// a tool server that cannot start is reported on standard error and in the diagnostics log, and
// start-up goes on without it.
std::expected<std::unique_ptr<Services>, std::string> start_services(shell::Shell& shell,
                                                                     const std::shared_ptr<StateRegistry>& states,
                                                                     const SetUpState& state,
                                                                     const ServicesOptions& options);

// The managed states 4 to 8, in order: the loop slot (also offered process-wide), the main state
// and the room layout, new diff turn marks, and the updates state. With every store registered,
// the waiting recipe runs are watched from here on (and looked at once now); each look holds
// `states` while it runs.
void register_remaining_states(const std::shared_ptr<StateRegistry>& states, const SetUpState& state);

}  // namespace morvik::ide
