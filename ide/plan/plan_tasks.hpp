#pragma once
// The life of a plan task: the links of tasks handed to helpers (`plan-tasks.json` in the data
// folder), the plan read with those links on its open tasks, ticking and reopening one task line in
// place, and committing one changed plan file in a commit of its own (through the landing's
// repository commits).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/plan/plan_documents.hpp"
#include "ide/plan/plan_home.hpp"

namespace morvik::ide {

// One plan task handed to a helper.
struct Link {
  std::string project;
  std::string home;
  std::uint64_t line = 0;  // the task's line when the link was written
  std::string text;
  std::optional<std::uint64_t> sent_at;
  std::optional<std::string> session;  // none until a helper is started for it
  std::optional<std::string> label;
  bool operator==(const Link&) const = default;
};
const json::Record<Link>& json_codec(json::Tag<Link>);

// The links in `plan-tasks.json` of `data_folder`, in file order; empty when the file is missing
// or does not read as a list of links.
std::vector<Link> read_plan_tasks(const std::filesystem::path& data_folder);

// Writes the whole list (indented, one line feed at the end) through a temporary sibling. A file
// that is there but does not read is set aside first (said on standard error), never written over.
// Fails with the write's sentence, or with that of a file that could not be set aside.
std::expected<void, std::string> write_plan_tasks(const std::filesystem::path& data_folder,
                                                  const std::vector<Link>& links);

// Reads the links, lets `change` edit them, and writes them back, with every other change made
// through here in this process waiting its turn, so no writer's change is lost to another's.
// Fails with `write_plan_tasks`'s sentence.
std::expected<void, std::string> change_plan_tasks(const std::filesystem::path& data_folder,
                                                   const std::function<void(std::vector<Link>&)>& change);

// The plan of `home` with each open task's helper, session, liveness and sending time filled in from
// the links of `project` whose home names the same folder and whose text is the task's.
DesignPlan plan_with_links(const PlanReach& reach, std::string_view project, const std::filesystem::path& home);

// Copies of the open tasks on `lines`, in the plan's order, each once.
std::vector<PlanTask> open_tasks_on_lines(std::span<const PlanTask> tasks, std::span<const std::uint64_t> lines);

// Ticks (`done`) or reopens task line `line` of the home's tasks.md in place, its indentation and
// words kept. Fails with "the tasks cannot be read (…)", "there is no line {line} in the tasks",
// "line {line} is not a task that can be ticked" / "… unticked", or "the tasks could not be saved (…)".
std::expected<void, std::string> mark_plan_task(const std::filesystem::path& home, std::uint64_t line, bool done);

// Whether `rel` (relative to the repository, "/"-separated) already has uncommitted changes, or
// git's failure. Ask before changing the file.
std::expected<bool, std::string> file_already_changed(const std::filesystem::path& repository, std::string_view rel);

// Commits `rel` alone with `message` when that is safe, and says in one sentence what happened:
// "committed as {id}", or why the change is left uncommitted (no history, the person's own changes
// to the file, a proof run, a merge or rebase under way, no branch, git's refusal). Never fails.
std::string commit_plan_change(const std::filesystem::path& repository, std::string_view rel,
                               const std::expected<bool, std::string>& already_changed, std::string_view message);

}  // namespace morvik::ide
