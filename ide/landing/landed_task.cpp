/*
 * Ticks the plan task a landed session was linked to and words the result as one sentence. The
 * link is removed first and a copy of it drives the rest: finding the task in the home's tasks
 * document, ticking its line and committing that file. Once a link was taken, each return carries
 * a sentence, so failures are told too.
 */
#include "ide/landing/landed_task.hpp"

#include <algorithm>

#include "common/fs/read_file.hpp"
#include "ide/plan/plan_documents.hpp"
#include "ide/plan/plan_tasks.hpp"

namespace morvik::ide {
namespace {

const PlanTask* find_task(const std::vector<PlanTask>& tasks, const Link& link) {
  for (const PlanTask& t : tasks)
    if (t.line == link.line && t.text == link.text) return &t;
  for (const PlanTask& t : tasks)
    if (!t.done && t.text == link.text) return &t;
  for (const PlanTask& t : tasks)
    if (t.text == link.text) return &t;
  return nullptr;
}

}  // namespace

std::optional<std::string> tick_landed_task(const std::filesystem::path& data_folder, std::string_view session) {
  // The link is used up whatever happens next.
  std::optional<Link> used;
  const auto uses = [&](const Link& l) { return l.session && *l.session == session; };
  if (std::ranges::none_of(read_plan_tasks(data_folder), uses)) return std::nullopt;
  (void)change_plan_tasks(data_folder, [&](std::vector<Link>& links) {
    const auto found = std::ranges::find_if(links, uses);
    // Looked up again because the links may have changed since the read above.
    if (found == links.end()) return;
    used = *found;
    links.erase(found);
  });
  if (!used) return std::nullopt;
  const Link link = *used;

  const std::string name = link.label.value_or(std::string(session));
  const std::string quoted = "\u201c" + link.text + "\u201d";
  const std::filesystem::path home = link.home;
  std::vector<PlanTask> tasks;
  if (auto text = fs::read_text_file(*plan_document_path(home, "tasks"), fs::k_state_file_limit))
    tasks = parse_plan_tasks(*text);
  const PlanTask* task = find_task(tasks, link);
  if (!task)
    return name + "'s work landed, but its task " + quoted + " is no longer in the plan, so nothing was ticked.";
  if (task->done) return name + "'s work landed; its task " + quoted + " was already ticked.";

  const std::string rel = std::string(k_plan_folder) + "/tasks.md";
  const std::string message =
      "Plan: " + quoted + " is done\n\nTicked by the Morvik IDE when " + name + "'s work landed.";
  // Asked before the tick, which itself changes the file.
  const auto already_changed = file_already_changed(home, rel);
  if (auto ticked = mark_plan_task(home, task->line, true); !ticked)
    return name + "'s work landed, but its task " + quoted + " could not be ticked: " + ticked.error();
  return "Ticked " + quoted + " in the plan: " + name + "'s work for it landed; " +
         commit_plan_change(home, rel, already_changed, message) + ".";
}

}  // namespace morvik::ide
