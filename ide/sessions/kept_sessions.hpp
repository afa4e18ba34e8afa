#pragma once
// The sessions the program knew, kept over a restart. The session list lives in memory; a copy of it
// is kept in `sessions-kept.json` in the data folder, rewritten whole on its own thread whenever the
// list changes, and no longer once the program begins to close (so the sessions it ends then are
// kept as they were, at work). At the next start, after the scans that find leftover worktrees and
// orchestrator folders, the kept records give those sessions back their start time, their project
// and their accounts, and every kept session no scan found comes back as ended, with a note on its
// terminal. A session at work when the program closed reads as ended by the closing.
//
// Beside the list the file keeps the folders of the sessions the person dismissed whose folder
// stays (a helper's worktree, an orchestrator's seat): the scans do not give those back as
// sessions again.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ide/agents/session_record.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

struct SessionsContext;

inline constexpr std::string_view k_kept_sessions_file = "sessions-kept.json";

struct KeptSessions {
  std::vector<Session> sessions;       // in the list's order
  std::vector<std::string> dismissed;  // the dismissed sessions' folders that were still there
  // Why the file could not be used, as one sentence, when it was there and could not be read or
  // parsed; it has then been set aside, or, when even that failed, `writable` is false.
  std::optional<std::string> problem;
  bool writable = true;  // false: what stands at the file's name must not be written over
};

// Reads the kept file of `data_folder`: nothing kept for a missing file. A file that cannot be read
// (a link, a folder, bytes that are not UTF-8) or does not parse is set aside whole and reads as
// nothing kept, with the sentence that says where it went. Never throws.
KeptSessions read_kept_sessions(const std::filesystem::path& data_folder);

// The file's text for `sessions`: an object whose `sessions` array holds one session record a line,
// then the `dismissed` folders, when there are any.
std::string kept_sessions_text(const std::vector<Session>& sessions, const std::vector<std::string>& dismissed = {});

// Gives the kept sessions back into the session list, after the start-up scans. A kept session is
// the one a scan restored when both have the same role and working folder (path key): that one takes
// the kept start time, project, opener and accounts, and the kept end when it had ended before the
// close. Every other kept session whose id the list does not hold comes back under its id, ended,
// with an ended terminal saying so. Calls the sessions notifier once when anything came back or
// changed. Never fails.
void restore_kept_sessions(SessionsContext& context, const std::vector<Session>& kept);

// Keeps the file in step with the session list. `changed` is cheap and safe from any thread (a
// listener of `sessions-changed` calls it); the writing happens on the writer's own thread, the
// latest list written once however many changes came meanwhile. `freeze` writes what is still due
// and then stops for good: call it when the program begins to close, before it ends any session.
// `also` gives the sessions kept after the registry's (the step-by-step ones); none keeps the
// registry's alone.
class KeptSessionsWriter {
 public:
  KeptSessionsWriter(std::filesystem::path data_folder, std::shared_ptr<SessionRegistry> sessions, bool writable,
                     std::vector<std::string> dismissed = {}, std::function<std::vector<Session>()> also = {});
  ~KeptSessionsWriter();  // freezes
  KeptSessionsWriter(const KeptSessionsWriter&) = delete;
  KeptSessionsWriter& operator=(const KeptSessionsWriter&) = delete;

  void changed();
  void freeze();

  // The person dismissed a session whose folder `cwd` stays: it is kept, and written with the
  // next change. A folder a session kept in the file works in is no longer read as dismissed.
  void dismissed(const std::string& cwd);
  // Whether the folder `cwd` is one the person dismissed (same path key). Safe from any thread.
  bool is_dismissed(std::string_view cwd);

 private:
  void run();
  void write_now();

  const std::filesystem::path file_;
  const std::shared_ptr<SessionRegistry> sessions_;
  const std::function<std::vector<Session>()> also_;
  const bool writable_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool due_ = false;
  bool frozen_ = false;
  std::string written_;                 // the text last written, by the writer's thread and then by `freeze`
  std::vector<std::string> dismissed_;  // under `mutex_`
  std::thread thread_;
};

}  // namespace morvik::ide
