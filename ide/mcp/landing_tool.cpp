// request_landing: an orchestrator asks the person to land its helpers' finished work, as a landing
// card in the inbox naming what it covers and where every branch stands; on the person's landing
// grant left before they went, the card lands at once instead.
#include <algorithm>

#include "common/fs/paths.hpp"
#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "ide/continuity/away_grants.hpp"
#include "ide/events/event_log.hpp"
#include "ide/git/git.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/session_cards.hpp"
#include "ide/inbox/tool_shared.hpp"
#include "ide/landing/landing_card.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/landing/landing_plan.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {
namespace {

using namespace tool_bodies;

struct LandingArgs {
  std::string note;
  std::optional<std::string> project;
  // Keeps a refusal of the list as a value, so request_landing can report a project problem first.
  // A list that was not given becomes an empty one there, which means everything in scope.
  Checked<std::vector<std::string>> sessions;
  std::optional<std::string> repository;
  bool keep_branch = false;
};
const json::Record<LandingArgs>& json_codec(json::Tag<LandingArgs>) {
  static const auto codec = tool_arguments<LandingArgs>("LandingArgs")
                                .field("note", &LandingArgs::note, json::lenient | json::defaulted)
                                .field("project", &LandingArgs::project, k_text | json::optional)
                                .field("sessions", &LandingArgs::sessions, json::defaulted)
                                .refusal("`sessions` is a list of session ids, as project_map shows them.")
                                .field("repository", &LandingArgs::repository, k_text | json::optional)
                                .field("keepBranch", &LandingArgs::keep_branch, json::lenient | json::defaulted);
  return codec;
}

// An empty `scope` stands for the whole project. It is filled when sessions were named or when the
// work is limited to one repository.
struct Scoped {
  std::optional<LandingScope> scope;
  std::string text;  // the words naming what is to land
};

// Works out what the caller may land. The caller's seat sets the first limit, the `repository`
// argument may narrow it, and then each session id has to fit what is left. The first mismatch is
// the answer. Nothing is written here, so its refusals can truthfully say that nothing was asked.
std::expected<Scoped, std::string> landing_scope_for(SessionRegistry& registry, const Session& caller,
                                                     const Project& project, const std::vector<std::string>& ids,
                                                     const std::optional<std::string>& repository) {
  std::optional<Repository> scope_repository;
  if (caller.role == SessionRole::orchestrator && caller.level == OrchestratorLevel::repository) {
    // The working folder stands in when the session has no repository path recorded.
    scope_repository =
        find_repository_by_name_or_path(project.repositories, caller.repo_path.empty() ? caller.cwd : caller.repo_path);
    if (!scope_repository) return std::unexpected("This orchestrator's repository is not in " + project.name + ".");
  }
  // An empty name counts as none given, so the scope set by the caller's seat stays as it is.
  if (repository && !repository->empty()) {
    auto named = find_repository_by_name_or_path(project.repositories, *repository);
    if (!named)
      return std::unexpected("\"" + *repository + "\" is not a repository in " + project.name + ". Nothing was asked.");
    // Applies to a repository's orchestrator, whose scope is already set at this point; other
    // callers may name any repository of the project. Paths are compared, without regard to letter
    // case, so it may name its own repository without being refused.
    if (scope_repository && !fs::same_path_nocase(scope_repository->path, named->path))
      return std::unexpected("A repository's orchestrator lands only its own repository, not " + named->name +
                             ". Nothing was asked.");
    scope_repository = std::move(named);
  }
  const std::string scope_name = scope_repository ? scope_repository->name : project.name;
  const std::vector<Session> sessions = sessions_snapshot(registry);
  // With a repository chosen, a session's folder must be that one; otherwise any repository of the
  // project will do.
  auto in_scope = [&](std::string_view folder) {
    if (scope_repository) return fs::same_path_nocase(scope_repository->path, folder);
    return std::ranges::any_of(project.repositories,
                               [&](const Repository& r) { return fs::same_path_nocase(r.path, folder); });
  };
  for (const std::string& id : ids) {
    const auto found = std::ranges::find(sessions, id, &Session::id);
    if (found == sessions.end()) return std::unexpected("There is no session " + id + ". Nothing was asked.");
    // Landable work needs all three: a helper's role, a worktree of its own, and a repository in
    // scope. An orchestrator's id is therefore refused even when its repository fits.
    if (found->role != SessionRole::agent || !found->worktree || !in_scope(found->repo_path))
      return std::unexpected(found->label + " (\"" + id + "\") has no work of its own to land in " + scope_name +
                             ". Nothing was asked.");
  }
  Scoped scoped;
  // These words go into the card's question and into the answers to the agent. For the repository
  // "shop", two ids give "2 agents' finished work in shop", and no ids give "shop's finished
  // work".
  scoped.text = ids.size() == 1  ? "one agent's finished work in " + scope_name
                : ids.size() > 1 ? std::to_string(ids.size()) + " agents' finished work in " + scope_name
                                 : scope_name + "'s finished work";
  if (!ids.empty() || scope_repository)
    scoped.scope = LandingScope{.sessions = ids,
                                .repository = scope_repository ? std::optional(scope_repository->name) : std::nullopt};
  return scoped;
}

// Every entry's branch as git names its commit now; a branch git cannot resolve is left out.
std::vector<LandingWork> landing_work_heads(const std::vector<LandingPlanEntry>& entries) {
  std::vector<LandingWork> work;
  for (const LandingPlanEntry& e : entries) {
    // `--verify` makes git print one object name or fail, and `--end-of-options` keeps a branch
    // name that begins with a dash from being read as an option.
    auto head = run_git(e.repository_path, {"rev-parse", "--verify", "--end-of-options", e.branch});
    // The result can therefore be shorter than the plan, even empty, without stopping the request.
    if (!head) continue;
    work.push_back({.session = e.session,
                    .repository_path = e.repository_path,
                    .branch = e.branch,
                    .head = std::string(text::trim_white_space(*head))});
  }
  return work;
}

// Works in two steps: the card is added with its question, then the project's name and the landing
// scope are set on it by its id. The card returned is the one from the second step.
std::expected<Stored, std::string> add_landing_card(const ToolCallContext& call, const Project& project,
                                                    std::string_view note, const Scoped& scoped) {
  const auto inbox = call.state<InboxStore>();
  if (!inbox) return std::unexpected(std::string(k_inbox_unavailable));
  // A note of nothing but white space adds nothing to the question. The note " Tests pass " gives
  // "Review and land shop's finished work? Tests pass".
  const std::string trimmed_note(text::trim_white_space(note));
  const std::string question =
      "Review and land " + scoped.text + "?" + (trimmed_note.empty() ? "" : " " + trimmed_note);
  auto added =
      add_session_card(*inbox, call.state<EventLog>().get(), call.caller, "landing", question, "Review and land");
  if (!added) return std::unexpected(std::move(added.error()));
  return change_inbox_card(*inbox, added->id, [&](Stored& card) {
    card.about = project.name;
    card.landing = scoped.scope;
  });
}

}  // namespace

namespace tool_bodies {
namespace {

// The order of steps matters. Project, session list, scope, landing context and plan are all
// settled before the card is added, so a refusal from any of them leaves no card in the inbox. The
// card comes before the look for a grant, because both that look and the landing need its id.
Answer request_landing(const LandingArgs& a, const ToolCallContext& call) {
  auto project = session_project(call.scope(), a.project);
  if (!project) return std::unexpected(std::move(project.error()));
  if (!a.sessions) return std::unexpected(a.sessions.error());
  const std::vector<std::string> ids = a.sessions->value_or(std::vector<std::string>{});

  auto scoped = landing_scope_for(*call.sessions().sessions, call.caller, *project, ids, a.repository);
  if (!scoped) return std::unexpected(std::move(scoped.error()));
  const auto landing = call.state<LandingContext>();
  if (!landing) return std::unexpected(std::string(k_project_list_unavailable));
  auto order = landing_order_for(*landing, project->name, scoped->scope);
  if (!order) return std::unexpected(std::move(order.error()));
  // A plan without entries would make a card with nothing to land, so the plan's notes are summed
  // up as the reason instead.
  if (order->entries.empty()) return std::unexpected("Nothing was asked. " + landing_failure_summary(order->notes));
  // Read before the card is added, so these are the commits the branches stood at when the request
  // was made.
  const std::vector<LandingWork> work = landing_work_heads(order->entries);

  auto card = add_landing_card(call, *project, a.note, *scoped);
  if (!card) return std::unexpected(std::move(card.error()));
  // When the work cannot be put on the card, the card stands without it: the landing reads the
  // plan afresh either way.
  (void)change_inbox_card(*call.state<InboxStore>(), card->id, [&](Stored& c) {
    c.landing_work = work;
    c.landing_keep = a.keep_branch;
  });

  // The grant is looked up by project and card. When there is one, the landing is started for the
  // card just added, and the person's own words go along with it and into the answer. The answer
  // does not carry the outcome; it says that this arrives later.
  if (const auto grant = find_away_grant(call.data_folder(), away::GrantKind::land, project->name, card->id)) {
    land_on_pre_approval_thread(landing, card->id, grant->words);
    return "The person pre-approved this before they went (\"" + grant->words + "\"), so " + scoped->text +
           " lands now, by the same checks and merge as their tap (" + card->id +
           "). How it went arrives in your input.";
  }
  // Without a grant nothing is landed by this call: the card waits in the inbox for the person,
  // and the agent learns its id.
  return "Asked the person to review and land " + scoped->text + " (" + card->id +
         "). Their reply arrives in your input beginning with [from the person].";
}

}  // namespace

Answer request_landing(const ToolCallContext& call) { return with_arguments(call, request_landing); }

}  // namespace tool_bodies
}  // namespace morvik::ide
