#include "ide/actions/action_catalog.hpp"

#include <array>

namespace morvik::ide {
namespace {

constexpr std::array<CatalogAction, 107> k_actions{{
    {"repository.add", "Add a folder or a GitHub repository", "add_repository", ActionGate::person_taps},
    {"repository.remove", "Take a repository out of a project", "remove_repository", ActionGate::person_taps},
    {"repository.find", "Find a repository to add", "find_repositories", ActionGate::acts},
    {"project.map", "See the project", "project_map", ActionGate::acts},
    {"project.create", "Start a new project", "create_project", ActionGate::person_taps},
    {"project.remove", "Remove a project", "remove_project", ActionGate::person_taps},
    {"repository.uses", "Record which repository another uses", "link_repositories", ActionGate::person_taps},
    {"project.start", "Start a project from an idea", "", ActionGate::person_only},
    {"history.start", "Start a private history for a plain folder", "", ActionGate::person_only},
    {"template.use", "Start from a template", "", ActionGate::person_taps},
    {"elsewhere.add", "Add code on another machine", "", ActionGate::person_only},
    {"elsewhere.remove", "Take a machine off the list", "", ActionGate::person_only},
    {"elsewhere.terminal", "Open a terminal on another machine", "", ActionGate::person_only},
    {"elsewhere.clone", "Bring a copy of code from another machine here", "", ActionGate::person_only},
    {"projects.all", "See all projects at once", "", ActionGate::acts},
    {"record.read", "Read the decisions in force", "read_record", ActionGate::acts},
    {"record.capture", "Record a decision", "propose_decision", ActionGate::person_taps},
    {"observation.record", "Write down a measurement", "record_observation", ActionGate::acts},
    {"report.send", "Report where a piece of work stands", "report", ActionGate::acts},
    {"observation.read", "Read measurements that were written down", "read_observations", ActionGate::acts},
    {"card.draft", "Draft an answer for a question card", "draft_answer", ActionGate::acts},
    {"machine.status", "This computer's memory, compile slot and compilers", "machine_status", ActionGate::acts},
    {"machine.care", "Look after this computer: disk and memory", "machine_care", ActionGate::acts},
    {"decision.change", "Change a decision", "propose_decision_change", ActionGate::person_taps},
    {"record.check", "Run the record's checks", "check_record", ActionGate::acts},
    {"kit.adopt", "Adopt the Morvik kit", "adopt_kit", ActionGate::person_taps},
    {"kit.survey", "Map the repository into its brain", "", ActionGate::person_only},
    {"why", "Why is this here?", "why", ActionGate::acts},
    {"history.read", "Read a repository's history", "read_history", ActionGate::acts},
    {"record.keep", "Keep a section in the project's records", "keep_record", ActionGate::acts},
    {"file.open", "Open a file in my own editor, or show it in its folder", "", ActionGate::person_only},
    {"session.start", "Start an agent", "open_session", ActionGate::acts},
    {"session.message", "Tell an agent something", "message_agent", ActionGate::acts},
    {"session.read", "See what an agent shows", "read_agent", ActionGate::acts},
    {"board.read", "Read a board", "board_read", ActionGate::acts},
    {"board.add", "Put work on a board", "board_add", ActionGate::acts},
    {"board.assign", "Give work to someone", "board_assign", ActionGate::acts},
    {"board.move", "Move a work item", "board_move", ActionGate::acts},
    {"board.evidence", "Prove a work item", "board_evidence", ActionGate::acts},
    {"goal.file", "Hand work to an orchestrator", "file_goal", ActionGate::acts},
    {"waiver.ask", "Ask to act directly for a while", "ask_waiver", ActionGate::acts},
    {"board.investigate", "Investigate before fixing", "board_investigate", ActionGate::acts},
    {"board.pick", "Record the person's pick", "board_pick", ActionGate::acts},
    {"session.open", "Open an agent's terminal", "", ActionGate::acts},
    {"session.resume", "Resume an agent", "resume_session", ActionGate::acts},
    {"session.stop", "Stop an agent", "stop_session", ActionGate::person_taps},
    {"session.clear", "Clear away a stopped agent's empty worktree", "clear_session", ActionGate::acts},
    {"account.list", "See your accounts", "list_accounts", ActionGate::acts},
    {"account.add", "Add an account and sign in", "", ActionGate::person_only},
    {"models.choose", "Choose each AI app's model and effort", "", ActionGate::person_only},
    {"app.install", "Install an AI app", "", ActionGate::person_only},
    {"account.switch", "Carry an agent on as another account", "switch_account", ActionGate::person_taps},
    {"account.choose", "Choose which account is used where", "choose_account", ActionGate::person_taps},
    {"account.usage", "See how much of each plan is used", "account_usage", ActionGate::acts},
    {"person.ask", "Ask the person", "ask_person", ActionGate::acts},
    {"person.answer", "Read the person's answer", "read_answer", ActionGate::acts},
    {"landing.land", "Land the finished work", "request_landing", ActionGate::person_only},
    {"checkpoint.create", "Checkpoint the project", "checkpoint", ActionGate::acts},
    {"checkpoint.rewind", "Go back to a checkpoint", "request_rewind", ActionGate::person_only},
    {"preview.start", "Preview the app", "browser_open", ActionGate::acts},
    {"preview.look", "Look at the page", "browser_look", ActionGate::acts},
    {"preview.click", "Click on the page", "browser_click", ActionGate::acts},
    {"preview.type", "Type on the page", "browser_type", ActionGate::acts},
    {"preview.console", "Read the page's console", "browser_console", ActionGate::acts},
    {"preview.show", "Show a preview", "", ActionGate::acts},
    {"preview.stop", "Stop a preview", "stop_preview", ActionGate::acts},
    {"preview.point", "Point at something", "", ActionGate::acts},
    {"plan.read", "Read the plan", "read_plan", ActionGate::acts},
    {"plan.write", "Write the plan", "write_plan", ActionGate::acts},
    {"plan.task.mark", "Mark a task done", "", ActionGate::acts},
    {"plan.task.build", "Build a task from the plan", "build_task", ActionGate::acts},
    {"design.open", "Put a repository on the canvas", "open_canvas", ActionGate::acts},
    {"design.close", "Take a repository off the canvas", "", ActionGate::acts},
    {"look.check", "Check the look at every size", "look_check", ActionGate::acts},
    {"depth.go", "Go to a depth", "", ActionGate::acts},
    {"guidance.set", "Change how much the IDE explains", "", ActionGate::acts},
    {"orchestrator.talk", "Talk to an orchestrator", "", ActionGate::acts},
    {"orchestrator.start", "Start a project's orchestrator", "start_orchestrator", ActionGate::acts},
    {"say", "Say something to the orchestrator", "", ActionGate::acts},
    {"team.pause", "Pause everyone", "", ActionGate::person_only},
    {"orchestrator.wake", "Wake an orchestrator when its helpers finish", "", ActionGate::person_only},
    {"inbox.open", "Open the inbox", "", ActionGate::acts},
    {"view.plain", "Set the orchestrator aside — a plain IDE", "", ActionGate::person_only},
    {"person.control", "Do one of the person's controls on their word", "persons_control", ActionGate::acts},
    {"view.catch_up", "What happened while you were away", "whats_new", ActionGate::acts},
    {"card.settle", "Settle or note a card that waits", "settle_card", ActionGate::acts},
    {"person.focus", "What the person is doing", "person_focus", ActionGate::acts},
    {"session.release", "Let held agents carry on", "", ActionGate::person_only},
    {"checks.run", "Run a repository's checks", "", ActionGate::acts},
    {"permissions.change", "Change what agents may do without asking", "", ActionGate::person_only},
    {"recipe.run", "Run a recipe", "run_recipe", ActionGate::acts},
    {"recipe.list", "See the recipes", "list_recipes", ActionGate::acts},
    {"recipe.save", "Save a run of actions as a recipe", "", ActionGate::person_only},
    {"diagnostics.send", "Send diagnostics", "", ActionGate::person_only},
    {"diagnostics.save", "Save diagnostics to a file", "", ActionGate::person_only},
    {"extension.install", "Install a pack", "", ActionGate::person_only},
    {"extension.switch", "Turn an extension on or off", "", ActionGate::person_only},
    {"extension.remove", "Remove an extension", "", ActionGate::person_only},
    {"extension.skills", "Add a pack's skills to a repository, or take them out", "", ActionGate::person_only},
    {"extension.agent", "Start an agent a pack adds", "", ActionGate::acts},
    {"connector.list", "See a project's connectors", "connectors", ActionGate::acts},
    {"connector.connect", "Connect a design service to a project", "connector_connect", ActionGate::person_only},
    {"connector.helpers", "Choose which helpers may use a connector", "connector_helpers", ActionGate::acts},
    {"connector.signin", "Note a connector's sign-in", "connector_signin", ActionGate::acts},
    {"connector.remove", "Take a connector out of a project", "connector_remove", ActionGate::acts},
    {"connector.none", "Stop suggesting connectors, or start again", "no_connectors", ActionGate::acts},
    {"keys.bind", "Change a key", "", ActionGate::acts},
}};

}  // namespace

std::span<const CatalogAction> action_catalog() { return k_actions; }

std::optional<CatalogAction> action_by_id(std::string_view id) {
  for (const CatalogAction& action : k_actions) {
    if (action.id == id) return action;
  }
  return std::nullopt;
}

ActionGate gate_of_action(std::string_view id) {
  const auto action = action_by_id(id);
  return action ? action->gate : ActionGate::person_only;
}

}  // namespace morvik::ide
