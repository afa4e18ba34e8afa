#pragma once
// Starting a helper for an orchestrator: the checks of the helper's role, program, name, model and
// first task, the start itself, and the answer that tells the orchestrator what runs where. Beside
// it, the route rule of who may start helpers where ("#18: work is handed through the
// orchestrators"), with the main orchestrator's one direct act of starting an operations helper in
// a project, which is told to that project's orchestrator and kept in the audit log.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/read.hpp"
#include "common/sync/poisonable.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/mcp/doing_now.hpp"

namespace morvik::ide {

struct SessionsContext;

// What a call asks of a helper's start, as the agent gave it; each tool that starts one takes these
// beside its own (see add_helper_fields).
struct HelperAsk {
  std::optional<std::string> repository;    // trimmed
  std::optional<std::string> agent;         // as given
  std::optional<std::string> role;          // as given
  std::optional<std::string> name;          // trimmed
  std::optional<std::string> model;         // trimmed
  std::optional<std::string> effort;        // trimmed
  std::optional<std::string> model_reason;  // trimmed
  std::optional<std::string> task;          // as given
};

// `record` with the fields of HelperAsk, each taken leniently (another kind of value is absent).
template <class Args>
json::Record<Args> add_helper_fields(json::Record<Args> record) {
  static_assert(std::is_base_of_v<HelperAsk, Args>);
  using Text = std::optional<std::string> Args::*;
  constexpr auto given = json::lenient | json::optional;
  constexpr auto trimmed = given | json::trimmed;
  return std::move(record)
      .field("repository", static_cast<Text>(&HelperAsk::repository), trimmed)
      .field("agent", static_cast<Text>(&HelperAsk::agent), given)
      .field("role", static_cast<Text>(&HelperAsk::role), given)
      .field("name", static_cast<Text>(&HelperAsk::name), trimmed)
      .field("model", static_cast<Text>(&HelperAsk::model), trimmed)
      .field("effort", static_cast<Text>(&HelperAsk::effort), trimmed)
      .field("modelReason", static_cast<Text>(&HelperAsk::model_reason), trimmed)
      .field("task", static_cast<Text>(&HelperAsk::task), given);
}

// The terminal size every helper starts with.
inline constexpr std::uint16_t k_helper_columns = 120;
inline constexpr std::uint16_t k_helper_rows = 36;

// "{name} ({id})": the helper name kept for the session, else its label.
std::string caller_display_name(SessionsContext& sessions, const Session& caller);

// The repository folder the call's `repository` names among the caller's, or a repository
// orchestrator's own when it names none; none for any other caller without one.
std::expected<std::optional<std::string>, std::string> helper_folder(SessionsContext& sessions, const Session& caller,
                                                                     const HelperAsk& ask);

// "{by} paused everyone in {project}: …" when the person paused the team of a project holding the
// folder; none otherwise.
std::optional<std::string> team_paused_refusal(SessionsContext& sessions, std::string_view folder);

// What keeps a helper from starting in `folder` before its own checks: the team's pause, the
// orchestrator set aside there, or an agent program of no such name. None when it may go on.
std::optional<std::string> helper_place_refusal(SessionsContext& sessions, const Session& caller,
                                                const std::string& folder, const HelperAsk& ask);

struct StartedHelper {
  Session session;
  std::string answer;
};

// Checks the call's `agent`, `role`, `name`, `model`, `effort`, `modelReason` and `task` and starts
// the helper in `folder` for `caller`. The first refusal ends the call and starts nothing; the
// start's own refusals pass through. Blocks while git and the program start.
std::expected<StartedHelper, std::string> start_helper(SessionsContext& sessions, const Session& caller,
                                                       const std::string& folder, const HelperAsk& ask);

// Remembers the first non-blank line of `task` (trimmed, at most 120 characters) as what the
// session was asked to do, its three flags cleared; replaces an older entry.
void note_doing_now(sync::Poisonable<DoingNowTable>& doing_now, std::string_view session_id, std::string_view task);

// The seats and acts the route rule knows, and the verdict it gives.
enum class RouteSeat : std::uint8_t { main = 0, project = 1, repository = 2, helper = 3 };
enum class RouteAct : std::uint8_t {
  start_operations = 0,
  start_helper = 1,
  build_task = 2,
  resume_helper = 3,
  stop_helper = 4,
  clear_helper = 5,
  stop_orchestrator = 6,
};
enum class RouteVerdict : std::uint8_t {
  allowed = 0,
  main_direct = 1,
  to_project = 2,
  to_repository = 3,
  not_given = 4
};
// The verdict of the route table for the three codes; not_given when no row matches.
RouteVerdict route_verdict(RouteSeat seat, RouteAct act, std::uint8_t situation);

// What the main orchestrator's direct act leaves to be told and kept.
struct Handover {
  std::string folder;
  std::string repository;
  std::optional<std::string> project;
  std::optional<std::string> project_orchestrator;
  std::optional<std::string> repository_orchestrator;
  std::optional<std::string> main_orchestrator;
  RouteAct act = RouteAct::start_operations;
  std::uint8_t situation = 0;
};

struct RouteCheck {
  enum class Kind : std::uint8_t { none, allowed, refused, handover };
  Kind kind = Kind::none;
  std::string refusal;
  Handover handover;
};
// Judges starting the helper the call asks for, for the caller's seat and where the repository lies.
RouteCheck start_route_check(SessionsContext& sessions, const Session& caller, const HelperAsk& ask);

// The note the project's orchestrator gets when the main orchestrator started an operations helper
// in one of its repositories.
std::string handover_note(std::string_view caller_name, std::string_view repository, std::string_view helper_label,
                          std::string_view helper_id, std::optional<std::string_view> task,
                          std::optional<std::string_view> persons_words);

}  // namespace morvik::ide
