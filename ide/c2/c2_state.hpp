#pragma once
// The structured route's state as start-up builds it: where its worktrees go, the event sink it
// hands every event to, and the slots start-up fills with what the rest of the program offers it.
// The route's sessions join it when the route is built.
//
// Also the three process-wide hooks over it for code without the managed state: Claude Code's
// model list for the built-in tools, the route's sessions for machine care, and the route's keys
// for the tool server.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/sync/once_slot.hpp"
#include "ide/c2/activity_callbacks.hpp"
#include "ide/c2/c2_payload.hpp"
#include "ide/c2/structured_session.hpp"
#include "ide/events/event_log.hpp"
#include "ide/sessions/agent_worktree.hpp"

namespace morvik::ide {

// The agent program a start runs: the program, the arguments before the route's own, its version.
struct StructuredAgent {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::string version;
};

struct C2State {
  C2State(std::filesystem::path worktree_folder_, C2EventSink sink_)
      : worktree_folder(std::move(worktree_folder_)), sink(std::move(sink_)), worktrees(worktree_folder) {}

  const std::filesystem::path worktree_folder;
  const C2EventSink sink;
  // Tells the interface the session list changed; filled once the program's state exists, and never
  // keeps it alive.
  sync::OnceSlot<std::function<void()>> sessions_changed;
  // The event log its sessions' starts and ends are recorded in, as every session's are; filled
  // once it is loaded, before any start.
  sync::OnceSlot<std::shared_ptr<EventLog>> events;
  // What the program offers whoever holds the route: a session's recent activity, and words
  // delivered to a session as from "the loop". Filled once at start-up; nothing here calls them.
  sync::OnceSlot<SessionActivityCallback> session_activity;
  sync::OnceSlot<DeliverAsLoopCallback> deliver_as_loop;
  // The route's sessions by id.
  C2Sessions sessions;
  // The worktrees its sessions make, one made at a time.
  AgentWorktrees worktrees;
  // Which session holds what: "shared-worktree <repo> <group>" names the session whose worktree the
  // group's later sessions share. Stopping a session lets go of what it holds.
  sync::Poisonable<std::map<std::string, std::string>> holders;
  // Numbers the sessions started in this run.
  std::atomic<std::uint64_t> started{0};
  // The home folder of the person's Claude Code account a start names (by id or label): none for
  // the usual account, which runs in Claude Code's own home; the sentence when no account has the
  // name. Filled once at start-up; unset, a start runs as the program does.
  using AccountHome = std::function<std::expected<std::optional<std::filesystem::path>, std::string>(std::string_view)>;
  sync::OnceSlot<AccountHome> account_home;
  // This run's programs at work, kept for the next start; none keeps nothing. Set before any start.
  std::shared_ptr<ProgramsAtWork> at_work;
  // The agent program a start runs; unset, Claude Code on the search path. Filled once, before
  // any start (tests run a scripted agent in its place).
  sync::OnceSlot<std::function<std::expected<StructuredAgent, std::string>()>> agent;
};

// The model list for the built-in tools: Claude Code's models, or none where that list is unknown.
using ModelListHook = std::function<std::vector<nlohmann::ordered_json>()>;
// The route's sessions as machine care lists them (id and folder of each).
using C2SessionsHook = std::function<std::vector<std::pair<std::string, std::string>>()>;
// The process ids bound to a tool-server key, for the tool server.
using C2KeyHook = std::function<std::vector<std::uint32_t>(const std::string& key)>;

// Fills the three process-wide slots with hooks holding `state`; a second offer is dropped.
void offer_c2_hooks(const std::shared_ptr<C2State>& state);
const ModelListHook* model_list_hook();
const C2SessionsHook* c2_sessions_hook();
const C2KeyHook* c2_key_hook();

}  // namespace morvik::ide
