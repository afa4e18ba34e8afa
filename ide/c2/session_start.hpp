#pragma once
// Starting a session on the structured route (`c2_start`): the request the window sends, where the
// session works, and Claude Code started there over its stream-JSON input and output, in a process
// group of its own, its output read on a thread of its own for as long as it runs.
//
// How the request takes effect on Claude Code's command line:
//   autonomy everyStep → --permission-mode default, whenItMatters → acceptEdits, withinBudget →
//   auto, dontAsk → bypassPermissions; a read-only checkout → plan, whatever the autonomy
//   model → --model; brief → --append-system-prompt
// The environment loses the variables that mark a Claude Code session (agent_program_env.hpp) and
// gains MORVIK_SESSION (the session's id); as root, a session that skips its prompts also gains
// IS_SANDBOX=1, without which Claude Code refuses that mode there.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/c2/c2_event.hpp"
#include "ide/c2/c2_state.hpp"
#include "ide/c2/structured_session.hpp"
#include "ide/projects/permission_level.hpp"

namespace morvik::ide {

class CommandRegistry;

// The account a request names: its name alone, or {name, billing}.
struct NamedAccount {
  std::string name;
};
struct FullAccount {
  std::string name;
  Billing billing = Billing::unknown;
};
using StartAccount = std::variant<NamedAccount, FullAccount>;

enum class StartRole { agent, orchestrator, reader, designer };

struct ProfileProjection {
  std::string path;
  std::string contents;
};
struct StartProfile {
  std::string id;
  ProfileProjection projection;
};

struct StartRequest {
  AgentVendor vendor = AgentVendor::claude;
  std::optional<StartAccount> account;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  PermissionLevel autonomy = PermissionLevel::every_step;
  C2Place place;
  std::optional<std::string> brief;
  StartRole role = StartRole::agent;
  std::optional<std::string> opened_by;
  std::optional<RouteKind> route;
  std::optional<StartProfile> profile;
  std::string label;
  std::optional<std::string> branch;
  std::optional<std::string> project;
};

const json::Union<StartAccount>& json_codec(json::Tag<StartAccount>);
const json::Union<C2Place>& json_codec(json::Tag<C2Place>);
const json::Record<StartRequest>& json_codec(json::Tag<StartRequest>);

// Claude Code as "claude" on the search path, with the version it reported this run.
std::expected<StructuredAgent, std::string> find_claude_code_agent();

// Claude Code's command line for `request` after the program and its prefix arguments.
std::vector<std::string> structured_agent_arguments(const StartRequest& request);

// Starts the session and registers it before its first event is told, so that whoever hears that
// event finds the session. Fails, registering nothing, with ("vendor-error", why) when
// the vendor is not Claude Code, the place cannot be made or found, or Claude Code cannot be
// started. A Claude Code that ends with a failure, also at once, ends the session with an error
// event naming its exit code and the last line of its error output. Blocks while git makes a
// worktree and Claude Code is started.
std::expected<std::shared_ptr<StructuredSession>, RouteError> c2_start(C2State& state, const StartRequest& request);

// Fills c2_start (request), answering the new session's summary.
void register_session_start_commands(CommandRegistry& commands);

}  // namespace morvik::ide
