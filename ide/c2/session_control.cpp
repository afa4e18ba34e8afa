/*
 * Answers the commands that list, pause and stop structured sessions and report the engine's
 * capabilities; the handlers look up the C2State where they need it and turn a RouteError into
 * JSON text. A stop runs in two halves: c2_stop marks the route and closes the input on the
 * caller's thread, then finish_after_grace, on a detached thread, watches the route's `ended` flag
 * and sees that the process is reaped. Both halves work on one session, kept alive by its
 * shared_ptr and guarded by separate locks for route, input and process.
 */
#include "ide/c2/session_control.hpp"

#include <algorithm>
#include <csignal>
#include <thread>
#include <utility>
#include <vector>

#include "common/json/read.hpp"
#include "common/text/utf8.hpp"
#include "ide/c2/c2_payload.hpp"
#include "ide/c2/c2_state.hpp"
#include "ide/c2/claude_capabilities.hpp"
#include "ide/command/registry.hpp"

namespace morvik::ide {
namespace {

// Also the time a process gets to exit once its session has ended, before it is killed.
constexpr auto k_ended_poll = std::chrono::milliseconds(100);

// A poisoned route lock reads as ended, so the wait below does not go on for a flag it can no
// longer read.
bool has_ended(StructuredSession& session) {
  auto route = session.route.lock();
  return !route || (*route)->ended;
}

// Waits for the session to end by itself until `grace` has passed, then kills the process group
// that is left. The process is reaped and kept, with its exit code, in the session.
void finish_after_grace(const std::shared_ptr<StructuredSession>& session, std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!has_ended(*session) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(k_ended_poll);
  // Asked again because the loop also ends at the deadline, and the two cases part below.
  const bool ended = has_ended(*session);
  // Held until the process is reaped: of two stops at once, the second waits here and then returns
  // at the exit code check.
  auto process = session->process.lock();
  // Once there is an exit code the process has been reaped and its pid may be given to another, so
  // no signal may follow.
  if (!process || !**process || (**process)->exit_code()) return;
  platform::Child& child = ***process;
  // Its output has closed: the process itself is about to end, if it has not already. What it
  // started in its group (a command left running, a connector it spoke to) goes with it.
  if (ended && child.wait_until(std::chrono::steady_clock::now() + k_ended_poll).value_or(std::nullopt)) {
    (void)child.signal_group(SIGKILL);
    // The process ended by itself and keeps its own exit code, so an `exit 3` stays 3. One that
    // takes longer than the poll span, or whose wait fails, goes on to the kill below.
    return;
  }
  (void)child.signal_group(SIGKILL);
  (void)child.signal(SIGKILL);
  (void)child.wait();
}

struct IdArgs {
  std::string id;
};
const json::Record<IdArgs>& json_codec(json::Tag<IdArgs>) {
  static const auto codec = json::record<IdArgs>("IdArgs").field("id", &IdArgs::id);
  return codec;
}

struct StopArgs {
  std::string id;
  std::string reason;
};
const json::Record<StopArgs>& json_codec(json::Tag<StopArgs>) {
  static const auto codec =
      json::record<StopArgs>("StopArgs").field("id", &StopArgs::id).field("reason", &StopArgs::reason);
  return codec;
}

// Gives a missing C2State the same `unknown-session` code as an id that is not registered.
std::string unknown_text(std::string_view id) {
  return route_error_text({"unknown-session", "no session `" + std::string(id) + "`"});
}

std::expected<json::Raw, std::string> list_command(CommandContext& ctx) {
  auto c2 = ctx.state<C2State>();
  if (!c2) return json::Raw{"[]"};
  return json::Raw{c2_list(c2->sessions)};
}

std::expected<std::string, std::string> pause_command(const IdArgs& args, CommandContext& ctx) {
  auto c2 = ctx.state<C2State>();
  if (!c2) return std::unexpected(unknown_text(args.id));
  auto paused = c2_pause(c2->sessions, args.id);
  if (!paused) return std::unexpected(route_error_text(paused.error()));
  return std::move(*paused);
}

std::expected<json::Raw, std::string> stop_command(const StopArgs& args, CommandContext& ctx) {
  auto c2 = ctx.state<C2State>();
  if (!c2) return std::unexpected(unknown_text(args.id));
  auto found = find_c2_session(c2->sessions, args.id);
  if (!found) return std::unexpected(route_error_text(found.error()));
  auto stopped = c2_stop(std::move(*found));
  // When the stop could not be carried through, the session keeps what it holds.
  if (!stopped) return std::unexpected(route_error_text(stopped.error()));
  // What it held is let go: a group's next session makes a worktree of its own.
  if (auto holders = c2->holders.lock())
    std::erase_if(**holders, [&](const auto& held) { return held.second == args.id; });
  return json::Raw{};
}

std::expected<json::Raw, std::string> capabilities_command(CommandContext&) {
  nlohmann::ordered_json engines = nlohmann::ordered_json::array();
  for (const EngineDescription& engine : claude_code_capabilities()) engines.push_back(engine_description_json(engine));
  // The inner braces are a pair led by a string, which nlohmann reads as a key and its value, so
  // this is an object and not an array.
  return json::Raw{nlohmann::ordered_json{{"engines", std::move(engines)}}.dump()};
}

}  // namespace

void summarize_c2_session(StructuredSession& session, json::Writer& w) {
  bool ended = true;
  if (auto route = session.route.lock()) ended = (*route)->ended;
  w.begin_object();
  w.key("id");
  w.string(session.id);
  serialize_vendor_entry(session.route_info.vendor, w);
  serialize_route_info(session.route_info, w);
  w.key("label");
  w.string(session.label);
  w.key("path");
  w.string(text::lossy_utf8(session.path.native()));
  w.key("branch");
  if (session.branch)
    w.string(*session.branch);
  else
    w.null();
  if (session.profile) {
    w.key("profile");
    w.string(*session.profile);
  }
  w.key("ended");
  w.boolean(ended);
  w.key("confined");
  w.boolean(session.confined);
  w.end_object();
}

std::string c2_list(C2Sessions& sessions) {
  json::Writer w;
  w.begin_array();
  // The registry lock stays held while each session's route lock is taken, so code that holds a
  // route lock must not ask for the registry's.
  if (auto held = sessions.lock()) {
    // The registry is a map ordered by id: std::string compares bytes, a shorter prefix first.
    for (const auto& [id, session] : **held) summarize_c2_session(*session, w);
  }
  w.end_array();
  return w.take();
}

std::expected<std::string, RouteError> c2_pause(C2Sessions& sessions, std::string_view id) {
  auto found = find_c2_session(sessions, id);
  if (!found) return std::unexpected(std::move(found.error()));
  return "notSupported";
}

std::expected<void, RouteError> c2_stop(std::shared_ptr<StructuredSession> session, std::chrono::milliseconds grace) {
  // Set before the input closes, since closing it can end the session at once, and an ended
  // session without this flag would not be listed as ended by a person.
  if (auto route = session->route.lock()) (*route)->stop_requested = true;
  {
    auto pipe = session->input.pipe.lock();
    if (pipe) (*pipe)->reset();
  }
  try {
    // The detached thread owns a share of the session, which therefore outlives its place in the
    // registry if need be. When no thread can be started, the flag is already set and the input
    // already closed.
    std::thread(finish_after_grace, std::move(session), grace).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(
        RouteError{"vendor-error", std::string("could not stop the session (") + error.what() + ")"});
  }
  return {};
}

void register_session_control_commands(CommandRegistry& commands) {
  commands.add("c2_list", list_command);
  commands.add("c2_pause", pause_command);
  commands.add("c2_stop", stop_command);
  commands.add("c2_capabilities", capabilities_command);
}

}  // namespace morvik::ide
