// read_plan: the whole of a project's plan as one text, with the state of every document and task.
#include "common/text/unicode.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/plan/plan_home.hpp"
#include "ide/plan/plan_tasks.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide::tool_bodies {
namespace {

// Any state but absent gets the empty-file wording, so plan_text deals with written documents
// before it asks here.
std::string unwritten(DocumentState state) {
  return state == DocumentState::absent ? "not written yet (no file)" : "not written yet (the file is empty)";
}

// The order of the checks decides the answer: a ticked task reads "done" even when a helper is
// linked to it, and sent_at matters only while there is no helper session.
std::string task_state(const PlanTask& task) {
  if (task.done) return "done";
  if (!task.helper_session) return task.sent_at ? "sent to the orchestrator by the person; no helper yet" : "open";
  // The argument of value_or is evaluated even when helper is set, so this dereference relies on
  // the return above having dealt with an empty helper_session.
  return "being built by " + task.helper.value_or(*task.helper_session) +
         (task.helper_live ? " (running)" : " (stopped; not landed yet)");
}

}  // namespace

std::string plan_text(std::string_view project, const DesignPlan& plan) {
  std::string text = std::string(project) + "'s plan, in " + plan.home +
                     "/design/plan/ — plain files the person reads and edits in Design › Plan.\n";
  for (const PlanDocument& document : plan.documents) {
    // These two get sections of their own at the end, built from their parsed entries; without the
    // skip they would appear twice.
    if (document.kind == "references" || document.kind == "tasks") continue;
    text += "\n## " + document.kind + " (" + document.rel + ") — " + document.about + "\n";
    text += (document.state == DocumentState::written ? document.text.value_or("") : unwritten(document.state)) + "\n";
  }
  for (const PlanCollection& collection : plan.collections) {
    text += "\n## " + collection.kind + " (" + collection.rel + "/) — " + collection.about + "\n";
    if (collection.entries.empty()) text += unwritten(collection.state) + "\n";
    for (const PlanEntry& entry : collection.entries) {
      const bool has_content = entry.state == DocumentState::written;
      // A mock is listed by name and path only, so its markup stays out of the answer, while
      // entries of other collections are given with their text.
      if (collection.kind == "mock") {
        text += "- " + entry.name + " (" + entry.rel + ")" + (has_content ? "" : " — empty") + "\n";
      } else {
        // Trimming leaves one newline after each entry: "The front page.  \n\n" ends as "The front
        // page.\n". An entry of nothing but white space therefore reads "(empty)".
        const std::string content(text::trim_white_space_end(entry.text));
        text += "### " + entry.name + " (" + entry.rel + ")\n" + (content.empty() ? "(empty)" : content) + "\n";
      }
    }
  }
  text += "\n## references (design/plan/references.md)\n";
  for (const PlanReference& reference : plan.references) {
    text += "- " + reference.label;
    // A link whose label is its own address is printed once, without the angle brackets.
    if (reference.target && *reference.target != reference.label) text += " <" + *reference.target + ">";
    if (reference.note) text += " — " + *reference.note;
    text += "\n";
  }
  if (plan.references.empty()) text += "none yet\n";
  text += "\n## tasks (design/plan/tasks.md) — give build_task the line\n";
  // The line number is printed because it is what the heading tells the reader to give build_task.
  for (const PlanTask& task : plan.tasks)
    text += "- line " + std::to_string(task.line) + ": [" + (task.done ? "x" : " ") + "] " + task.text +
            (task.repository ? " (" + *task.repository + ")" : "") + " — " + task_state(task) + "\n";
  if (plan.tasks.empty()) text += "none yet\n";
  return text;
}

namespace {

// The project, its plan repository and the PlanReach state are needed in that order, and the first
// one lacking ends the call with its own refusal.
Answer read_plan(const InProjectArgs& a, const ToolCallContext& call) {
  auto project = session_project(call.scope(), a.project);
  if (!project) return std::unexpected(std::move(project.error()));
  const auto home = plan_home_repository(project->repositories);
  if (!home) return std::unexpected(project->name + " has no repository yet, so it has no plan.");
  const auto reach = call.state<PlanReach>();
  if (!reach) return std::unexpected(std::string(k_project_list_unavailable));
  return plan_text(project->name, plan_with_links(*reach, project->name, home->path));
}

}  // namespace

Answer read_plan(const ToolCallContext& call) { return with_arguments(call, read_plan); }

}  // namespace morvik::ide::tool_bodies
