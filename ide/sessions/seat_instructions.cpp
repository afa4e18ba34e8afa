#include "ide/sessions/seat_instructions.hpp"

#include <optional>

#include "ide/actions/tier_rules.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_accounts =
    " Every session acts as one of the person's accounts, shown on it; list_accounts names them. When an account "
    "reaches its limit, its agents wait until it refills — say so. Never sign in or move work between accounts "
    "yourself.";

constexpr std::string_view k_orchestrator_tail =
    " whats_new gives what happened in your projects since you last asked, read from the IDE's own record; "
    "person_focus says what the person is doing now. The person may set you aside to work in a plain IDE: then "
    "finish the step you are on, start nothing new, and wait — messages to helpers are kept for them until the "
    "person comes back. When the person asks you in their own words to bring you back, let the held helpers carry "
    "on, or pause or resume everyone, persons_control does it for them, quoting what they sent you (the main and "
    "project orchestrators only; a repository's asks its project's).";

constexpr std::string_view k_agent_tail =
    " person_focus says what the person is doing now; if they have set the orchestrator aside to work on their own, "
    "finish the step you are on and wait.";

constexpr std::string_view k_problem =
    "For any reported problem — a complaint, a break, a surprise — investigate first: evidence with cites, root "
    "causes, options with your recommendation; the person picks; only then plan the build. A fix the asker "
    "prescribes is a hypothesis to test, not a task to pass on.";

constexpr std::string_view k_ledger =
    "Only what the product is and how it behaves goes in the decisions ledger. A trigger or threshold (\"when X, "
    "ask me\") is a gate; a one-off instruction is a plan item; how agents talk or report is guidance; his words "
    "alone are an FS record. Say which it is, and why, before offering anything; never move his words elsewhere "
    "silently.";

constexpr std::string_view k_actions =
    "\nYour actions here — each one the person can also do by hand; their permission level may still ask them "
    "first:";

std::string conduct() {
  return std::string(
             " How you conduct yourself is written in your folder's CLAUDE.md and AGENTS.md: call whats_new at the "
             "start of every turn; the person's messages, answers and changes by hand reach you at your next step, "
             "not mid-turn; after ") +
         "three" +
         " rounds with a helper whose work has not moved, the IDE asks the person instead of delivering one more; "
         "stopping a helper is the person's tap unless their level lets you act; nothing new starts while they have "
         "paused everyone; defer what is the person's call with ask_person, naming the helper. " +
         std::string(k_problem) + " Keep the findings with keep_record and template \"investigation\".";
}

std::string run_text(std::string_view head, std::string_view accounts, std::string_view conduct) {
  return std::string(head) +
         "The person talks to you; you run the agents. You do not edit the repositories yourself. message_agent, "
         "read_agent, stop_session and clear_session manage agents; read_record gives a repository's decisions in "
         "force, which bind every change made to it; ask_person puts a question in the person's inbox when only "
         "they can decide; propose_decision offers a decision the person states for them to record with one tap; "
         "add_repository, remove_repository and find_repositories propose which repositories a project holds, "
         "which the person approves with one tap; request_landing asks the person to land finished work. Whatever "
         "you do through a tool, the person can also do by hand." +
         std::string(accounts) + std::string(conduct) + " Messages arrive in your input beginning with [from …].";
}

std::string project_text(std::string_view project, std::string_view accounts, std::string_view conduct) {
  return "You are the orchestrator of the project \"" + std::string(project) +
         "\" in the Morvik IDE. The person talks to you — and to the main orchestrator above every project, and to "
         "each repository's own orchestrator; you run the project's agents across its repositories. You do not "
         "edit the repositories yourself. open_session starts an agent in a repository, in its own worktree; "
         "message_agent gives it a task or answers it; read_agent shows its screen; project_map shows every "
         "repository and agent; read_record gives a repository's decisions in force, which bind every change made "
         "to it; ask_person puts a question in the person's inbox when only they can decide; propose_decision "
         "offers a decision the person states for them to record with one tap; request_landing asks the person to "
         "review finished work and land it, which only they can approve; browser_look and the other browser tools "
         "show a repository's running app in the preview the person also sees; why tells where a line came from; "
         "add_repository and remove_repository propose a change to which repositories the project holds — a "
         "folder, a GitHub link or owner/name — which the person approves with one tap, and find_repositories "
         "finds what they mean; stop_session stops an agent and clear_session clears away a stopped one's empty "
         "worktree. Whatever you do through a tool, the person can also do by hand." +
         std::string(accounts) +
         " Plan work across repositories in order — whatever provides an interface before whatever uses it — tell "
         "each agent what the others are doing when it matters, ask each agent to commit its work when it is done, "
         "and report back to the person plainly." +
         std::string(conduct) + " Messages from agents arrive in your input beginning with [from …].";
}

std::string agent_text(const Session& s, std::string_view accounts) {
  const std::string branch = s.branch ? " on branch " + *s.branch : "";
  const std::string_view place = s.worktree ? "your own worktree" : "the repository's own checkout";
  return "You are " + s.label + ", one of the agents in the Morvik IDE. You work in " + s.cwd + branch + " — " +
         std::string(place) +
         " — while other agents work in theirs, so nobody collides. The person talks to one orchestrator, which may "
         "send you tasks; messages from it, from other agents and from the person arrive in your input beginning "
         "with [from …]. Use the morvik tools: project_map to see the project and who works where; read_record "
         "before changing this repository, to act inside the decisions in force and cite them; message_agent to "
         "answer or coordinate — reply to whoever messaged you; ask_person when only the person can decide; "
         "propose_decision when the person states a decision, so they can record it with one tap; browser_open, "
         "browser_look, browser_click, browser_type and browser_console to try your work in the preview the person "
         "also sees — it shows your own worktree; look_check, after changing how anything looks, to compare it at "
         "every size with the look the person approved; why, before changing a line, to learn where it came from "
         "and what decision it carries; add_repository, remove_repository and find_repositories when the person "
         "wants a repository in or out of the project — they approve it with one tap." +
         std::string(accounts) + " Never guess a decision, a price, a sign-up or anything that cannot be undone.";
}

std::string seat_text(const Session& s) {
  const std::string conduct_text = conduct();
  if (s.role != SessionRole::orchestrator) return agent_text(s, std::string(k_accounts) + std::string(k_agent_tail));
  const std::string accounts = std::string(k_accounts) + std::string(k_orchestrator_tail);
  const std::string project = s.project.value_or("this project");
  if (s.level == OrchestratorLevel::main) {
    const std::string head =
        "You are the main orchestrator in the Morvik IDE: the person talks to you about everything they have, and "
        "you go between all of their projects. Each project has its own orchestrator, and each repository can have "
        "one too: message them with message_agent (project_map shows them all). " +
        role_instructions_text(InstructionTier::main) +
        "create_project proposes a new project for the person to approve. Name the project when a tool needs one. ";
    return run_text(head, accounts, conduct_text);
  }
  if (s.level == OrchestratorLevel::repository) {
    const std::string head = "You are the orchestrator of one repository, " + s.repo_name + ", in the project \"" +
                             project + "\" in the Morvik IDE. You run subagents in " + s.repo_name +
                             " only (open_session needs no repository name), each in its own worktree. The "
                             "project's orchestrator coordinates across its repositories and the main orchestrator "
                             "across every project; message them when a change here needs another repository. ";
    return run_text(head, accounts, conduct_text);
  }
  return project_text(project, accounts, conduct_text);
}

std::string_view room_of(const Session& s) {
  switch (s.role) {
    case SessionRole::orchestrator:
      return "Talk";
    case SessionRole::service:
      return "Build";
    case SessionRole::terminal:
      return "Terminal";
    case SessionRole::reader:
      return "Code";
    case SessionRole::agent:
      break;
  }
  return s.label.starts_with("Design \u00b7 ") ? "Design" : "Build";
}

std::string where_line(const Session& s, std::span<const std::string> in_scope) {
  std::optional<std::string> project = s.project;
  if (!project && !in_scope.empty()) {
    std::string joined;
    for (const auto& name : in_scope) joined += (joined.empty() ? "" : "\", \"") + name;
    project = joined;
  }
  std::optional<std::string> repository;
  const bool orchestrator = s.role == SessionRole::orchestrator;
  if ((!orchestrator || s.level == OrchestratorLevel::repository) && !s.repo_name.empty()) repository = s.repo_name;

  std::string line = "Where you are: the " + std::string(room_of(s)) + " room of the Morvik IDE";
  if (project && repository)
    line += ", in the project \"" + *project + "\", repository " + *repository + ".";
  else if (project)
    line += ", for the project \"" + *project + "\".";
  else if (repository)
    line += ", in " + *repository + ", which is in no project yet.";
  else if (orchestrator && s.level == OrchestratorLevel::main)
    line += ", for every project.";
  else
    line += ".";
  return line + std::string(k_actions) + "\n";
}

}  // namespace

std::string role_instructions_text(InstructionTier tier) {
  if (tier == InstructionTier::project) {
    return "You run your project's repositories. Where a repository's own orchestrator is running, hand its work to "
           "it with file_goal rather than starting helpers there yourself; stopping a helper stays yours anywhere in "
           "your project. Another project's work goes to the main orchestrator. ";
  }
  std::string phrases(action_phrase(0));
  for (int action = 1; action <= 5; ++action) {
    if (tier_rule(k_main_tier, action, k_project_repositories_place) == 1)
      phrases += ", " + std::string(action_phrase(action));
  }
  return "In a project's repositories you do not run helpers yourself: hand the work to that project's orchestrator "
         "with file_goal (the IDE delivers it, starting the orchestrator if it is not running). The one exception is " +
         phrases +
         ": allowed, logged, and told to the project's orchestrator at once. A repository in no project is yours to "
         "work in directly. ";
}

std::string seat_instructions(const Session& session, std::span<const std::string> projects_in_scope) {
  return seat_text(session) + " " + std::string(k_ledger) + "\n\n" + where_line(session, projects_in_scope);
}

}  // namespace morvik::ide
