#pragma once
// What machine care reads of the running program: the data folder, the agents' worktree folder,
// the project list, the session list and the sessions' terminals. Start-up registers one. The
// session list comes through a callback start-up fills, because the sessions call machine care
// (removing a worktree with its build caches) and machine care must not include them in turn.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/sync/once_slot.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/machine/care_checks.hpp"
#include "ide/machine/care_jobs.hpp"

namespace morvik::ide {

class EventLog;
class LastCareLook;
class ProjectsStore;
struct TerminalRegistry;

// What the window is asked to let go of: the screens of ended helpers, and of helpers quiet for
// `quiet_minutes`, that are not on screen, on `by`'s word.
struct LetGoRequest {
  std::string by;
  std::uint64_t quiet_minutes = 30;
};
// Hands the request to the window; false when it could not be delivered.
using LetGoHook = std::function<bool(const LetGoRequest&)>;

// One session of the structured route: its id, its label, the folder it works in, and its agent
// program's process while the session holds one.
struct StructuredHelper {
  std::string id;
  std::string label;
  std::string folder;
  std::optional<std::uint32_t> pid;
};

struct MachineReach {
  std::filesystem::path data_folder;
  std::filesystem::path worktree_folder;
  std::shared_ptr<ProjectsStore> projects;  // none: no session is given a project
  // Copies of the session records in registry order; none set reads as no sessions.
  std::function<std::vector<Session>()> sessions;
  std::shared_ptr<TerminalRegistry> terminals;  // none: no session is known by a process
  // The structured route's sessions in its registry order. Start-up fills it once the route exists;
  // unset, nothing running is looked at (its helpers cannot be told from leftovers) and the survey
  // goes on without their folders.
  std::function<std::vector<StructuredHelper>()> structured_helpers;
  // Where the program's own temporary folders are looked for; empty: the system's temporary folder.
  // Tests running side by side each give their own.
  std::filesystem::path temp_folder;
  std::shared_ptr<EventLog> events;         // none: care lines are kept in their jobs only
  std::shared_ptr<CareJobs> jobs;           // none: no act can run
  std::shared_ptr<LastCareLook> last_look;  // none: every clearing surveys afresh
  // Posts a question card from the asking session to the person, offering `answer`: the card's id,
  // or the inbox's refusal. Start-up fills it over the inbox; unset, agents cannot ask.
  std::function<std::expected<std::string, std::string>(const CareAsker& asker, const std::string& question,
                                                        const std::string& answer)>
      ask_person;
  FindTapCard find_card;  // unset: no card is found
  // Filled once by the shell when the main window exists; empty, there is no window to ask.
  std::shared_ptr<sync::OnceSlot<LetGoHook>> let_go = std::make_shared<sync::OnceSlot<LetGoHook>>();

  // The structured helpers whose program runs now, in registry order; none while unset.
  std::vector<StructuredHelper> running_structured_helpers() const {
    std::vector<StructuredHelper> running = structured_helpers ? structured_helpers() : std::vector<StructuredHelper>{};
    std::erase_if(running, [](const StructuredHelper& h) { return !h.pid; });
    return running;
  }

  // The live sessions among them, in registry order.
  std::vector<Session> live_sessions() const {
    std::vector<Session> live = sessions ? sessions() : std::vector<Session>{};
    std::erase_if(live, [](const Session& s) { return !s.live; });
    return live;
  }
};

}  // namespace morvik::ide
