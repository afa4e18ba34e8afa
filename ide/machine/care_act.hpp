#pragma once
// The one way into machine care's acts, for the person (the `care_act` command) and for agents (the
// `machine_care` tool): the act and its target are checked, "look" and "status" answer at once, and
// every other act runs as a job on a thread of its own while the asker waits at most 20 seconds.
// Clearing takes away only what is the program's own: each worktree is asked of git again just
// before it goes, and a worktree that became busy, changed or gained a file git ignores since the
// look stays, with its reason.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.hpp"
#include "ide/machine/care_jobs.hpp"
#include "ide/machine/care_look.hpp"

namespace morvik::ide {

struct MachineReach;

struct CareRequest {
  std::string act;  // trimmed; empty reads as "look"
  std::optional<std::string> what;
  std::optional<std::string> job;
  std::vector<std::string> paths;
  std::vector<std::string> ids;
  std::optional<std::string> card;
};
// Reads an act request as agents send it: texts trimmed, values of another kind counted as absent.
CareRequest read_care_request(const json::Value& request);

// What an act reads besides the reach, so a test can give its own.
struct CareActInputs {
  CareLookInputs look;
  std::chrono::milliseconds wait{20000};  // how long the asker waits for a job's answer
};

// What the running program gives: npm's cache folder as npm names it, and the reach's temporary
// folder or the system's.
CareActInputs care_act_inputs(const MachineReach& reach);

using CareAnswer = std::expected<std::string, std::string>;

// The act's answer: a success text or an error text, plain sentences. The reach lives as long as a
// job that outlives the wait.
CareAnswer machine_care_act(const std::shared_ptr<const MachineReach>& reach, const std::optional<CareAsker>& asker,
                            const CareRequest& request, const CareActInputs& in);

// The event history's summary of screens the window let go of: "The window let go of {n} screen{s}
// on {name}'s word{, about {size} of screen history}: {screens}.".
std::string screens_let_go_summary(std::string_view by, const std::vector<std::string>& screens,
                                   const std::optional<std::uint64_t>& bytes);

}  // namespace morvik::ide
