/*
 * Starts helper agents for a calling session and decides whether that caller may start one in a
 * given repository. helper_folder turns the ask into a folder; helper_place_refusal and
 * start_route_check can turn it down with words for the agent; start_helper then validates role,
 * name, model and task before it creates the session. The route check reduces the caller and
 * folder to a seat, an act and a situation, looks them up in a table built at compile time, and
 * words a refusal that says whom to ask. What a session was asked goes into the shared table
 * through note_doing_now.
 */
#include "ide/mcp/helper_start.hpp"

#include <algorithm>
#include <array>

#include "common/fs/paths.hpp"
#include "common/json/value.hpp"
#include "common/text/join.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/git/git.hpp"
#include "ide/inbox/tool_shared.hpp"
#include "ide/mcp/tool_arguments.hpp"
#include "ide/permissions/policy.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/model_catalogue.hpp"
#include "ide/sessions/models_file.hpp"
#include "ide/sessions/reader_session.hpp"
#include "ide/sessions/session_scope.hpp"
#include "ide/sessions/session_start.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/sessions/team_pause.hpp"

namespace morvik::ide {
namespace {

constexpr std::size_t k_most_name_characters = 60;
constexpr std::size_t k_most_task_characters = 6000;
constexpr std::size_t k_most_doing_now_characters = 120;

// Works on code points, not bytes, because 0x80 to 0x9F also occur inside ordinary UTF-8: "É" is
// C3 89, and a byte test would refuse it. Newline and tab are in the first range, which is what
// keeps a name on one line.
bool holds_control_character(std::string_view text) {
  for (char32_t c : text::utf8_to_utf32(text))
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  return false;
}

// The first `most` characters of `text`, cut on a character's boundary.
std::string first_characters(std::string_view text, std::size_t most) {
  // Moves by whole characters and counts them, not bytes: "éab" with a limit of 2 moves to 2, then
  // 3, and returns the three bytes of "éa". The min keeps the cut inside the text if the last step
  // goes past the end.
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < most; ++count) at += text::decode_utf8_at(text, at).length;
  return std::string(text.substr(0, std::min(at, text.size())));
}

// The first line of `text` that is not blank, trimmed; none when every line is blank.
std::optional<std::string> first_nonblank_line(std::string_view text) {
  std::size_t at = 0;
  // For "\n  Fix cart \nmore" the first pass finds an empty line and moves to 1; the second ends
  // at 12 and returns "Fix cart". When `at` equals the size the view is empty and the next step
  // ends the loop, so empty text gives none.
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text::trim_white_space(text.substr(at, end - at));
    if (!line.empty()) return std::string(line);
    at = end + 1;
  }
  return std::nullopt;
}

// Role names are matched exactly, and no role means build, which any agent can be. It has to run
// before model_choice, which gives operations a Claude model and relies on this having ruled out
// the other agents.
std::expected<HelperKind, std::string> helper_role(const HelperAsk& ask, AgentKind agent) {
  const auto& role = ask.role;
  if (!role) return HelperKind::build;
  const std::string program(agent_kind_display_name(agent));
  if (*role == "build") return HelperKind::build;
  if (*role == "reader") {
    if (agent == AgentKind::claude || agent == AgentKind::codex) return HelperKind::reader;
    return std::unexpected("A reader is Claude Code or Codex in its own read-only mode; " + program + " has none.");
  }
  if (*role == "design") {
    if (agent == AgentKind::claude) return HelperKind::design;
    return std::unexpected("A design helper is a Claude Code agent; " + program + " can't be one.");
  }
  if (*role == "operations") {
    if (agent == AgentKind::claude) return HelperKind::operations;
    return std::unexpected("An operations helper is a Claude Code agent on Haiku; " + program + " can't be one.");
  }
  return std::unexpected("There is no role called " + *role +
                         ": a helper is one of build, reader, design, operations.");
}

std::expected<std::optional<ModelEffort>, std::string> model_choice(SessionsContext& sessions, const HelperAsk& ask,
                                                                    AgentKind agent, HelperKind kind) {
  auto model = ask.model;
  const auto& effort = ask.effort;
  if (kind == HelperKind::operations) {
    // Haiku is filled in even when just an effort was asked for. The test is a lower-cased
    // substring, so "Claude-Haiku" needs no reason while "opus" does.
    if (!model) {
      model = "haiku";
    } else if (text::to_lower(*model).find("haiku") == std::string::npos && !ask.model_reason) {
      return std::unexpected(
          std::string("An operations helper runs on Haiku; another model needs `modelReason`, which is kept with it."));
    }
  } else if (!model && !effort) {
    // Comes before the refusal below, so that Gemini and shell agents can still be started when
    // neither a model nor an effort is asked for. The empty value means no choice was made and is
    // not an error.
    return std::optional<ModelEffort>{};
  }
  const std::string program(agent_kind_display_name(agent));
  if (agent == AgentKind::gemini || agent == AgentKind::shell)
    return std::unexpected(program + " has no model or effort to choose.");
  std::expected<ModelEffort, std::string> checked;
  if (agent == AgentKind::codex) {
    checked = check_model_choice("codex", model, effort, LevelsFinding{});
  } else {
    // An effort given alone still has to be checked against some model's levels, so the models
    // file supplies the model, or "default" when it names none.
    if (!model) model = read_models_file(sessions.data_folder).claude.model.value_or("default");
    checked = check_model_choice("claude", model, effort, model_effort_levels(claude_code_catalogue(), *model));
  }
  if (!checked) return std::unexpected(std::move(checked.error()));
  return std::optional<ModelEffort>{std::move(*checked)};
}

// Reader is tested first, so its mode is reported whatever its session's worktree says. A worktree
// helper reports its own cwd; the other two report the folder that was asked for.
std::string where_it_works(const Session& session, HelperKind kind, const std::string& folder) {
  if (kind == HelperKind::reader) return "reading in " + folder + ", in its app's own read-only mode";
  if (session.worktree) return "on branch " + session.branch.value_or("") + " in its own worktree, " + session.cwd;
  return "in " + folder + " itself: it keeps no history, so this is the one agent there until it ends";
}

std::string acting_as(const Session& session) {
  if (session.accounts.empty()) return "the person's usual sign-in";
  std::vector<std::string> labels;
  for (const AccountRef& account : session.accounts) labels.push_back(account.label);
  return text::join(labels, " and ");
}

constexpr std::string_view k_note_without_task =
    "If it is a new Claude Code folder, the person first answers its trust question in the IDE; read_agent shows "
    "when it is ready for a task.";
constexpr std::string_view k_note_with_task =
    "Its task was given at its start, as Claude Code's own first message: the app holds it until it is ready \u2014 "
    "for a new folder, until the person has answered its trust question in the IDE \u2014 so nothing is typed into "
    "that question. read_agent shows when it has begun.";

// The route table: every combination of seat, act and situation it allows or routes.
struct RouteRow {
  RouteSeat seat;
  RouteAct act;
  // 0 is a folder in no listed project; 1 a repository seat's own folder; 2 another repository of
  // its project; 3 a repository of the project seat's project with no orchestrator of its own
  // running; 4 the same with one running; 5 a listed repository seen from the main seat; 6 what is
  // left. start_route_check sets these; 7 occurs here in the rows for act 6.
  std::uint8_t situation;
  RouteVerdict verdict;
};

constexpr auto k_route_rows = [] {
  using enum RouteVerdict;
  // The size must equal the rows added below: 1+5+1+6+6+5+1+1+6+6 = 38. A row too many indexes
  // past the array, which constant evaluation rejects; a row too few leaves a zero-valued row that
  // takes part in lookups.
  std::array<RouteRow, 38> rows{};
  std::size_t n = 0;
  // Adds one row for each act from first to last, both included. Acts are given by number and
  // cast, so renumbering RouteAct changes what these rows allow.
  auto add = [&](RouteSeat seat, int first, int last, std::uint8_t situation, RouteVerdict verdict) {
    for (int act = first; act <= last; ++act) rows[n++] = {seat, static_cast<RouteAct>(act), situation, verdict};
  };
  add(RouteSeat::main, 0, 0, 5, main_direct);
  add(RouteSeat::main, 1, 5, 5, to_project);
  add(RouteSeat::main, 6, 6, 7, allowed);
  add(RouteSeat::main, 0, 5, 0, allowed);
  add(RouteSeat::project, 0, 5, 3, allowed);
  // Act 4 is left out and allowed on the next line: it is the one act from 0 to 5 that the project
  // seat keeps in a repository whose own orchestrator is running.
  for (int act : {0, 1, 2, 3, 5}) add(RouteSeat::project, act, act, 4, to_repository);
  add(RouteSeat::project, 4, 4, 4, allowed);
  add(RouteSeat::project, 6, 6, 7, allowed);
  add(RouteSeat::project, 0, 5, 0, allowed);
  // The repository seat has rows for situation 1 alone, so its asks in situations 0, 2 and 6 end
  // as not_given.
  add(RouteSeat::repository, 0, 5, 1, allowed);
  return rows;
}();

// Role is tested before level, so a helper's level has no effect. An orchestrator whose level is
// neither main nor repository counts as a project's.
RouteSeat seat_of(const Session& session) {
  if (session.role != SessionRole::orchestrator) return RouteSeat::helper;
  if (session.level == OrchestratorLevel::main) return RouteSeat::main;
  if (session.level == OrchestratorLevel::repository) return RouteSeat::repository;
  return RouteSeat::project;
}

std::string seat_words(const Session& caller) {
  switch (seat_of(caller)) {
    case RouteSeat::main:
      return "the main orchestrator";
    case RouteSeat::project:
      return caller.project ? *caller.project + "'s orchestrator" : "a project's orchestrator";
    case RouteSeat::repository:
      return "a repository's orchestrator";
    case RouteSeat::helper:
      break;
  }
  return "a helper";
}

// The running orchestrator that matches, first in registry order.
std::optional<std::string> running_orchestrator(const std::vector<Session>& sessions, auto&& matches) {
  // A session that is not live is skipped, so a refusal does not send the caller to an
  // orchestrator that has ended.
  for (const Session& s : sessions)
    if (s.live && s.role == SessionRole::orchestrator && matches(s)) return s.id;
  return std::nullopt;
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Verdicts that name a new owner are worded first; not_given is then worded by its situation.
// allowed and main_direct do not arrive here, as start_route_check returns on them or turns
// main_direct into to_project.
std::string route_refusal(const Session& caller, RouteVerdict verdict, std::uint8_t situation, RouteAct act,
                          const Handover& where) {
  const std::string act_words =
      act == RouteAct::start_operations ? "starting an operations helper" : "starting a helper";
  const std::string& repo = where.repository;
  const std::string project = where.project.value_or("its project");
  std::string reason;
  if (verdict == RouteVerdict::to_project) {
    reason = act_words + " in " + repo + " belongs to " + project +
             "'s orchestrator. Hand it over: " + goal_delivery_note(where.project, where.project_orchestrator) + ".";
  } else if (verdict == RouteVerdict::to_repository) {
    // With the repository's orchestrator running, the caller is given a ready file_goal call for
    // it; otherwise the hand-over goes by way of the project's orchestrator.
    reason = where.repository_orchestrator
                 ? act_words + " in " + repo + " belongs to " + repo + "'s own orchestrator, which is running as " +
                       in_quotes(*where.repository_orchestrator) +
                       ". Hand it over: file_goal(repository: " + in_quotes(repo) +
                       ", title: \"<the work>\", done_when: \"<what done looks like>\")."
                 : act_words + " in " + repo + " belongs to " + repo + "'s own orchestrator. Hand it over: " +
                       goal_delivery_note(where.project, where.project_orchestrator) + ".";
  } else if (situation == 2) {
    reason =
        repo + " is another repository of " + project +
        ": you run your own repository only. Ask the project's orchestrator, one tier up: message_agent(session: " +
        (where.project_orchestrator ? in_quotes(*where.project_orchestrator) : std::string(k_project_id_placeholder)) +
        ", text: \"<what is needed in " + repo + ", and why>\").";
  } else if (situation == 6) {
    // Without a running main orchestrator there is no session id to put in the call, so the caller
    // is sent to the person instead.
    reason = where.main_orchestrator
                 ? repo +
                       " belongs to another project, outside your reach. Ask the main orchestrator, which goes between "
                       "projects: message_agent(session: " +
                       in_quotes(*where.main_orchestrator) + ", text: \"<what is needed there, and why>\")."
                 : repo +
                       " belongs to another project, outside your reach. Ask the person (ask_person) to have its "
                       "orchestrator take it.";
  } else {
    // Reached, for example, by a repository seat that names a folder in no listed project. The
    // project's orchestrator is preferred as the nearer one, then main; with neither running, a
    // placeholder stands where the id would go.
    const auto above = where.project_orchestrator ? where.project_orchestrator : where.main_orchestrator;
    reason = act_words + " there is not given to this seat. Ask the orchestrator above you: message_agent(session: " +
             (above ? in_quotes(*above) : std::string(k_project_id_placeholder)) +
             ", text: \"<what is needed, and why>\").";
  }
  return "Refused for " + seat_words(caller) + " (#18: work is handed through the orchestrators): " + reason;
}

}  // namespace

// Has three outcomes: a refusal when the named repository is not found, a folder, or an empty
// value when nothing was named and the caller's seat implies no folder. Callers must tell the last
// two apart before using the folder.
std::expected<std::optional<std::string>, std::string> helper_folder(SessionsContext& sessions, const Session& caller,
                                                                     const HelperAsk& ask) {
  if (const auto& named = ask.repository) {
    auto folder = repository_by_name(session_projects_in_scope(sessions, caller), caller, *named);
    if (!folder) return std::unexpected(std::move(folder.error()));
    return std::optional<std::string>(std::move(*folder));
  }
  if (caller.role == SessionRole::orchestrator && caller.level == OrchestratorLevel::repository)
    return std::optional<std::string>(caller.repo_path);
  return std::optional<std::string>{};
}

std::string caller_display_name(SessionsContext& sessions, const Session& caller) {
  // A name chosen for the session wins over its label; the id is added in either case, as in
  // "Builder (h3)", so that equal names can be told apart.
  const auto choice = session_model_choice(sessions.models, caller.id);
  const std::string name = choice && choice->name ? *choice->name : caller.label;
  return name + " (" + caller.id + ")";
}

std::optional<std::string> team_paused_refusal(SessionsContext& sessions, std::string_view folder) {
  const auto pause = team_pause_for_repository(sessions, folder);
  if (!pause) return std::nullopt;
  return pause->second.by + " paused everyone in " + pause->first +
         ": no new work is handed out until they resume. If it cannot wait, ask them with ask_person.";
}

// The order decides what the agent reads when several refusals apply: the pause, then the
// set-aside notice, then an unknown agent. The parsed agent is not kept, and start_helper parses
// it again.
std::optional<std::string> helper_place_refusal(SessionsContext& sessions, const Session& caller,
                                                const std::string& folder, const HelperAsk& ask) {
  if (auto paused = team_paused_refusal(sessions, folder)) return paused;
  if (auto notice = set_aside_notice_for_path(sessions.set_aside.get(), sessions.projects.get(), caller, folder))
    return notice;
  if (auto agent = agent_vendor_arg(ask.agent); !agent) return std::move(agent.error());
  return std::nullopt;
}

// Every refusal based on the ask comes before the session is created, and nothing after a
// successful start can refuse, so a refusal from these checks leaves no session behind.
std::expected<StartedHelper, std::string> start_helper(SessionsContext& sessions, const Session& caller,
                                                       const std::string& folder, const HelperAsk& ask) {
  // Asked again although helper_place_refusal does so too, so a set-aside made between the two
  // calls still stops the start.
  if (auto notice = set_aside_notice_for_path(sessions.set_aside.get(), sessions.projects.get(), caller, folder))
    return std::unexpected(std::move(*notice));
  auto agent = agent_vendor_arg(ask.agent);
  if (!agent) return std::unexpected(std::move(agent.error()));
  const std::string program(agent_kind_display_name(*agent));
  auto kind = helper_role(ask, *agent);
  if (!kind) return std::unexpected(std::move(kind.error()));
  const auto& name = ask.name;
  // Counts characters, so 60 two-byte letters pass at 120 bytes. A name that was not given skips
  // the test.
  if (name && (text::utf8_character_count(*name) > k_most_name_characters || holds_control_character(*name)))
    return std::unexpected(std::string("A helper's name is one short line: 60 characters at most."));
  auto model = model_choice(sessions, ask, *agent, *kind);
  if (!model) return std::unexpected(std::move(model.error()));
  const auto& reason = ask.model_reason;
  // A task of nothing but white space becomes no task. An agent other than Claude can therefore
  // start with a blank task, while one with text is refused below.
  std::optional<std::string> task;
  if (ask.task)
    if (const std::string_view trimmed = text::trim_white_space(*ask.task); !trimmed.empty())
      task = std::string(trimmed);
  std::optional<std::string> first_message;
  if (task) {
    if (*agent != AgentKind::claude)
      return std::unexpected("A task given at the start is Claude Code's own first message; start " + program +
                             " and then message it.");
    // The limit is measured on the trimmed task, before the sender's prefix is added, so the first
    // message itself can be longer than 6000 characters.
    if (const std::size_t count = text::utf8_character_count(*task); count > k_most_task_characters)
      return std::unexpected("That task is " + std::to_string(count) +
                             " characters, more than 6000: keep the work in a record or the plan and tell it to read "
                             "that.");
    first_message = "[from " + actor_label(caller_display_name(sessions, caller)) + "] " + *task;
  }
  AccountEnv env;
  if (sessions.accounts)
    env =
        agent_account_env(*sessions.accounts, sessions.projects.get(), *agent, AccountPlace{std::nullopt, folder, {}});
  // Any failure of this git call counts as no history. The result picks an own worktree or the
  // folder itself for a helper that is not a reader, and rules out design, which cannot do without
  // a worktree.
  const bool has_history = run_git(folder, {"rev-parse", "--show-toplevel"}).has_value();
  if (*kind == HelperKind::design && !has_history)
    return std::unexpected(folder +
                           " keeps no history, so a design helper has no design worktree to work in. Start a private "
                           "history for it first.");
  const StartOptions options{
      .task = first_message, .name = name, .model_reason = reason, .model = *model, .kind = *kind};
  // One branch of the conditional is evaluated, so env is moved from once although it is written
  // twice. A reader takes no isolation setting, as it has its own start function.
  auto started =
      *kind == HelperKind::reader
          ? start_reader_session(sessions, folder, *agent, k_helper_columns, k_helper_rows, std::nullopt,
                                 std::move(env), caller.id, options)
          : start_session(sessions,
                          SessionRequest{folder, *agent, has_history ? Isolation::worktree : Isolation::checkout,
                                         k_helper_columns, k_helper_rows},
                          std::nullopt, std::move(env), caller.id, options);
  if (!started) return std::unexpected(std::move(started.error()));
  // The model recorded as running is reported ahead of the one asked for; with neither, an empty
  // ModelEffort is used.
  const auto running = session_pair_lookup(sessions.models.running_models, started->id);
  const ModelEffort on = running ? *running : model->value_or(ModelEffort{});
  // Must be composed before the return below moves *started, as it reads the label, id, place and
  // accounts from it.
  std::string answer = "Started " + started->label + " as session " + started->id + " " +
                       where_it_works(*started, *kind, folder) + join_optional_parts(on.model, on.effort) +
                       ", acting as " + acting_as(*started) + ". " +
                       std::string(first_message ? k_note_with_task : k_note_without_task);
  return StartedHelper{std::move(*started), std::move(answer)};
}

void note_doing_now(sync::Poisonable<DoingNowTable>& doing_now, std::string_view session_id, std::string_view task) {
  const auto line = first_nonblank_line(task);
  // The new entry replaces the old one whole, so text_carried, has_task and reported_done fall
  // back to false with each new task. A blank task stores an empty line, which session_tasks
  // leaves out.
  DoingNow entry{.line = line ? first_characters(*line, k_most_doing_now_characters) : std::string()};
  auto table = doing_now.lock_anyway();
  (*table)[std::string(session_id)] = std::move(entry);
}

// A combination without a row is not_given, so forgetting a row refuses and does not allow. The
// helper seat has no rows, and so is never allowed.
RouteVerdict route_verdict(RouteSeat seat, RouteAct act, std::uint8_t situation) {
  for (const RouteRow& row : k_route_rows)
    if (row.seat == seat && row.act == act && row.situation == situation) return row.verdict;
  return RouteVerdict::not_given;
}

RouteCheck start_route_check(SessionsContext& sessions, const Session& caller, const HelperAsk& ask) {
  const auto target = helper_folder(sessions, caller, ask);
  // A folder that could not be resolved, or was not named, gives a default RouteCheck and no
  // refusal text; the error from helper_folder is dropped here.
  if (!target || !*target) return {};
  const std::string folder = **target;
  const RouteAct act =
      ask.role == std::optional<std::string>("operations") ? RouteAct::start_operations : RouteAct::start_helper;
  const RouteSeat seat = seat_of(caller);

  // Points into `listed` below, which must stay unchanged while these are in use. Several projects
  // can list the same folder, so each holder is kept.
  std::vector<const Project*> holders;
  const auto projects = sessions.projects ? sessions.projects->projects_snapshot()
                                          : std::unexpected(std::string(k_project_list_unavailable));
  // An absent or unreadable project list becomes an empty one, which leaves no holders and leads
  // to situation 0.
  const std::vector<Project> listed = projects ? *projects : std::vector<Project>{};
  for (const Project& project : listed)
    if (std::ranges::any_of(project.repositories,
                            [&](const Repository& r) { return fs::same_path_nocase(r.path, folder); }))
      holders.push_back(&project);
  const auto held_by = [&](const std::optional<std::string>& name) {
    return name && std::ranges::any_of(holders, [&](const Project* p) { return p->name == *name; });
  };
  Handover where{.folder = folder, .act = act};
  const Project* owner = nullptr;
  // The caller's own project is preferred when several hold the folder, so the hand-over names an
  // orchestrator the caller belongs with. Otherwise the first holder in list order is the owner.
  for (const Project* p : holders)
    if (caller.project && p->name == *caller.project) owner = p;
  if (!owner && !holders.empty()) owner = holders.front();
  if (owner) where.project = owner->name;
  where.repository = std::string(fs::last_component(folder));
  // The listed name replaces the folder's last component set just above, which remains for a
  // folder in no project.
  if (!holders.empty())
    for (const Repository& r : holders.front()->repositories)
      if (fs::same_path_nocase(r.path, folder)) {
        where.repository = r.name;
        break;
      }
  // One snapshot serves all three lookups, so they agree on which sessions are running.
  const auto listed_sessions = sessions_snapshot(*sessions.sessions);
  where.main_orchestrator =
      running_orchestrator(listed_sessions, [](const Session& s) { return s.level == OrchestratorLevel::main; });
  if (owner) {
    where.project_orchestrator = running_orchestrator(listed_sessions, [&](const Session& s) {
      return s.level == OrchestratorLevel::project && s.project == owner->name;
    });
    where.repository_orchestrator = running_orchestrator(listed_sessions, [&](const Session& s) {
      return s.level == OrchestratorLevel::repository && s.project == owner->name &&
             fs::same_path_nocase(s.repo_path, folder);
    });
  }

  // Stays 6 when the project of a project or repository seat does not hold the folder, and for a
  // helper asking about a listed one.
  std::uint8_t situation = 6;
  if (holders.empty()) {
    situation = 0;
  } else if (seat == RouteSeat::main) {
    situation = 5;
  } else if (seat == RouteSeat::project) {
    // If Shop's orchestrator asks about a Shop repository whose own orchestrator runs, this gives
    // 4, and the table answers to_repository for act 2; with none running it gives 3, which allows
    // it.
    if (held_by(caller.project)) situation = where.repository_orchestrator ? 4 : 3;
  } else if (seat == RouteSeat::repository) {
    if (fs::same_path_nocase(folder, caller.repo_path))
      situation = 1;
    else if (held_by(caller.project))
      situation = 2;
  }
  where.situation = situation;

  RouteVerdict verdict = route_verdict(seat, act, situation);
  if (verdict == RouteVerdict::allowed) return {.kind = RouteCheck::Kind::allowed};
  // Policy decides this case. When it is on, the result carries `where`, so the receiver knows
  // which orchestrators to tell; when it is off, the verdict becomes to_project and the ask is
  // refused like any other hand-over.
  if (verdict == RouteVerdict::main_direct) {
    if (effective_policy(sessions.data_folder).main_operations_in_projects)
      return {.kind = RouteCheck::Kind::handover, .handover = std::move(where)};
    verdict = RouteVerdict::to_project;
  }
  return {.kind = RouteCheck::Kind::refused, .refusal = route_refusal(caller, verdict, situation, act, where)};
}

std::string handover_note(std::string_view caller_name, std::string_view repository, std::string_view helper_label,
                          std::string_view helper_id, std::optional<std::string_view> task,
                          std::optional<std::string_view> persons_words) {
  // A task of "\nRestart the queue\nnow" is quoted as "Restart the queue". A missing task and a
  // blank one both read "(no task given)".
  const auto line = task ? first_nonblank_line(*task) : std::nullopt;
  std::string words;
  if (persons_words) {
    const std::string_view said = text::trim_white_space(*persons_words);
    // Blank words from the person are left out, so the note never shows an empty quotation.
    if (!said.empty()) words = " The person's words: \u201c" + std::string(said) + "\u201d.";
  }
  return "[automatic, #18] " + std::string(caller_name) + " started an operations helper in " +
         std::string(repository) + ": " + std::string(helper_label) + " (" + std::string(helper_id) +
         "). Why, in its task's first line: " + line.value_or("(no task given)") + "." + words +
         " This is main's one direct act in a project; it is in the audit log.";
}

}  // namespace morvik::ide
