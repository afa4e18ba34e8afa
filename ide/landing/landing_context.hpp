#pragma once
// What landing, checkpoints and going back reach: the data folder, the project list, the sessions
// and their terminals, the inbox cards they report on, the event log and the interface; the
// landing's own state (the checkpoints and the locks that keep two landings into one checkout
// apart); and the services of the inbox and of the set-aside projects it calls. The composition
// root fills one at start-up; tests fill their own.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/sync/poisonable.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {

class EventLog;
class ProjectsStore;
struct InboxStore;
struct TerminalRegistry;

// The checkpoints of every project: `checkpoints.json`, read anew whenever it is asked for, and the
// lock every taking holds from start to end, git runs included.
struct CheckpointsStore {
  explicit CheckpointsStore(std::filesystem::path file) : file(std::move(file)) {}
  const std::filesystem::path file;
  // Holds the milliseconds of the last checkpoint id given out this run.
  sync::Poisonable<std::uint64_t> taking{std::uint64_t{0}};
};

// One lock per checkout (by its canonical path), made when a landing first asks for it and gone
// once no landing holds it. Safe from any thread.
class LandingLocks {
 public:
  std::shared_ptr<std::mutex> of(const std::filesystem::path& checkout);

 private:
  std::mutex guard_;
  std::map<std::string, std::weak_ptr<std::mutex>, std::less<>> locks_;
};

struct LandingContext {
  std::filesystem::path data_folder;
  std::shared_ptr<ProjectsStore> projects;  // null: the list is unavailable
  std::shared_ptr<SessionRegistry> sessions = std::make_shared<SessionRegistry>();
  std::shared_ptr<TerminalRegistry> terminals;    // null: no terminal runs
  std::shared_ptr<InboxStore> inbox;              // null: no card is raised or told
  std::shared_ptr<EventLog> events;               // null: nothing is recorded
  std::shared_ptr<Emitter> emitter;               // null: the interface is not told
  std::shared_ptr<CheckpointsStore> checkpoints;  // null: checkpoints are unavailable
  std::shared_ptr<LandingLocks> locks = std::make_shared<LandingLocks>();
  // Tells the interface the session list changed; empty: it is not told.
  Notifier sessions_changed;
  // Starts a service program (the look check's development server) in `folder`, a worktree of
  // `repository`, in a terminal session labelled `label` with `env` added; answers the session's
  // id, or the starter's sentence. Empty: no service can start.
  std::function<std::expected<std::string, std::string>(
      const std::filesystem::path& repository, const std::filesystem::path& folder, const std::string& label,
      const std::filesystem::path& program, const std::vector<std::string>& args,
      const std::vector<std::pair<std::string, std::string>>& env)>
      start_service;
  // Ends every preview served from `folder` (its server, windows and what it holds), each as
  // stopping it by hand does; blocks while their terminals stop. Empty: no preview runs.
  std::function<void(std::string_view folder)> end_previews_in;
  // Hands `words` to the session `session` as a message from `from`, as the inbox delivers an
  // answer; failures are the inbox's to note. Empty: nobody is told.
  std::function<void(std::string_view session, std::string_view from, std::string_view words)> tell_session;
  // The files, in order, where the work of `session` changes the same lines the person changed in
  // the project's checkouts since its orchestrator was set aside; none when it is not set aside.
  // Empty: nothing is compared.
  std::function<std::vector<std::string>(std::string_view project, std::string_view session)> same_lines_as_person;
};

}  // namespace morvik::ide
