/*
 * Keeps goals as one JSON list and hands each to the orchestrator in its seat. A delivery pass
 * takes the goals lock, reads the list, looks up a live session for each undelivered goal, sends
 * the message, marks the goal in memory and saves the list once at the end. The lock and the
 * waiting flag are shared by the whole process, whichever data folder is used. Listing a project's
 * goals only reads the file and does not take the lock.
 */
#include "ide/board/goals.hpp"

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/context/folders.hpp"
#include "ide/diagnostics/ideas.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {
namespace {

std::filesystem::path goals_file(const std::filesystem::path& data_folder) { return data_folder / "goals.json"; }

// Reading and saving both judge the file by this one parse, so a file that reads as no goals
// because it is malformed is also the one set aside before a save. One bad goal fails the whole
// list.
std::expected<std::vector<Goal>, std::string> parse_goals(std::string_view text) {
  return json::read_text<std::vector<Goal>>(text);
}

}  // namespace

// Fields without flags are required. The three optional ones are left out of the text when empty
// and read as none when absent.
const json::Record<Goal>& json_codec(json::Tag<Goal>) {
  static const auto codec = json::Record<Goal>("Goal")
                                .field("id", &Goal::id)
                                .field("at", &Goal::at)
                                .field("from", &Goal::from)
                                .field("fromSigned", &Goal::from_signed)
                                .field("project", &Goal::project)
                                .field("repository", &Goal::repository, json::defaulted | json::omit_empty)
                                .field("title", &Goal::title)
                                .field("doneWhen", &Goal::done_when)
                                .field("deliveredTo", &Goal::delivered_to, json::defaulted | json::omit_empty)
                                .field("deliveredAt", &Goal::delivered_at, json::defaulted | json::omit_empty);
  return codec;
}

std::mutex& goals_lock() {
  static std::mutex lock;
  return lock;
}

// Starts true because goals filed in an earlier run may still be in the file; the first pass finds
// out.
std::atomic<bool>& goals_waiting() {
  static std::atomic<bool> waiting{true};
  return waiting;
}

std::vector<Goal> read_goals(const std::filesystem::path& data_folder) {
  const auto text = fs::read_state_file(goals_file(data_folder), fs::k_state_file_limit);
  if (!text) return {};
  return parse_goals(*text).value_or(std::vector<Goal>{});
}

std::expected<void, std::string> save_goals(const std::filesystem::path& data_folder, const std::vector<Goal>& goals) {
  const auto file = goals_file(data_folder);
  // This must come before the write, which would otherwise replace text that might still be
  // repaired by hand.
  auto kept = keep_unreadable_file(file, [](std::string_view t) { return parse_goals(t).has_value(); });
  if (!kept) return std::unexpected("the goals could not be kept (" + kept.error() + ")");
  if (auto written = fs::write_file_atomic(file, json::write_text(goals, json::Layout::pretty)); !written)
    return std::unexpected("the goals could not be kept (" + written.error().sentence() + ")");
  return {};
}

// Searches a snapshot, so the session returned is a copy and may have ended by the time it is
// used.
std::optional<Session> orchestrator_session_for_goal(SessionRegistry& sessions, const Goal& goal) {
  for (Session& s : sessions_snapshot(sessions)) {
    if (!s.live || s.role != SessionRole::orchestrator || s.project != goal.project) continue;
    const auto seat = orchestrator_seat_of_session(s);
    if (!seat) continue;
    // A goal without a repository goes only to a project-level seat, and one with a repository
    // only to the repository-level seat at the same path; neither falls back to the other.
    if (!goal.repository && seat->level == OrchestratorLevel::project) return s;
    if (goal.repository && seat->level == OrchestratorLevel::repository &&
        fs::same_path_nocase(s.repo_path, *goal.repository))
      return s;
  }
  return std::nullopt;
}

std::expected<Delivery, std::string> deliver_goal(const SendToSession& send, Goal& goal, const Session& session) {
  const std::string message = "[goal " + goal.id + " from " + goal.from_signed + "] " + goal.title +
                              "\nDone when: " + goal.done_when +
                              "\nIt is yours to run with your own helpers; when it is done, or if it cannot be, tell " +
                              goal.from_signed + " with message_agent (session " + goal.from + ").";
  auto delivered = send(goal.from, goal.from_signed, session, message);
  // A failed send leaves both delivery fields unset, so the next pass tries the goal again.
  if (!delivered) return delivered;
  goal.delivered_to = session.id;
  goal.delivered_at = now_secs();
  return delivered;
}

std::size_t deliver_waiting_goals(const GoalsReach& reach) {
  // The caller must not hold the goals lock already: a `std::mutex` cannot be taken twice by one
  // thread.
  const std::lock_guard held(goals_lock());
  std::vector<Goal> goals = read_goals(reach.data_folder);
  std::size_t delivered = 0;
  for (Goal& goal : goals) {
    if (goal.delivered_to) continue;
    const auto session = orchestrator_session_for_goal(*reach.sessions, goal);
    if (session && deliver_goal(reach.send, goal, *session)) ++delivered;
  }
  // Worked out from the marks in memory; a failed save below overrides it.
  bool still_waiting = std::ranges::any_of(goals, [](const Goal& g) { return !g.delivered_to; });
  // Goals delivered but not kept as delivered would be delivered again by the next pass; that is
  // better than losing them, so the pass keeps trying until the list is saved.
  if (delivered > 0 && !save_goals(reach.data_folder, goals)) still_waiting = true;
  goals_waiting() = still_waiting;
  return delivered;
}

std::vector<Goal> goals_of_project(const std::filesystem::path& data_folder, std::string_view project) {
  std::vector<Goal> found;
  for (Goal& goal : read_goals(data_folder)) {
    // Moving is fine here: the list was read for this call alone.
    if (goal.project == project) found.push_back(std::move(goal));
  }
  // New goals stand later in the file, so reversing gives newest first; `at` is not compared.
  std::ranges::reverse(found);
  return found;
}

namespace {

struct GoalsListArgs {
  std::string project;
};

const json::Record<GoalsListArgs>& json_codec(json::Tag<GoalsListArgs>) {
  static const auto codec = json::Record<GoalsListArgs>("GoalsListArgs").field("project", &GoalsListArgs::project);
  return codec;
}

std::expected<std::vector<Goal>, std::string> goals_list_command(const GoalsListArgs& a, CommandContext& ctx) {
  auto folders = ctx.state<Folders>();
  // Without a data folder the answer is an empty list, not an error.
  if (!folders) return std::vector<Goal>{};
  return goals_of_project(folders->data, a.project);
}

}  // namespace

void register_goals_commands(CommandRegistry& commands) {
  commands.add("goals_list", goals_list_command, {.work = Work::blocking});
}

}  // namespace morvik::ide
