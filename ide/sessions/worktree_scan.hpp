#pragma once
// Giving back, as ended agent sessions, the worktrees that agents left in the worktree folder when
// the program last closed: every worktree of the given repositories on a "morvik/" branch, inside
// the worktree folder, where no agent session works now, is listed as an ended session with a
// terminal whose screen says what was being done there and what the person can do next; each
// reads as ended by the program's closing. Nothing changes on disk or in git.
//
// And giving back, as ended orchestrator sessions, the orchestrators that kept a Claude Code
// conversation in their seat's folder: the main seat's, each project's and each repository's
// folder that exists, has a conversation record and where no session works now.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/agents/agent_kind.hpp"

namespace morvik::ide {

struct SessionsContext;
struct TerminalRegistry;

// What a restored session is called and how its note ends, from the vendor word of its folder or
// branch: claude → Claude Code (and its conversation goes on), codex, gemini, design → a shell
// labelled Design, anything else → Shell.
struct RestoredKind {
  AgentKind agent;
  std::string label;   // "<name> · <repository>"
  std::string clause;  // ", continuing its conversation" for Claude Code, else empty
};
RestoredKind restored_kind(std::optional<std::string_view> vendor, std::string_view repository_name);

// What can still be done with a restored worktree's session, which its note offers.
struct RestoredOffers {
  bool resume = true;  // Resume would start it again
  bool land = true;    // its worktree holds work that is not on the repository's own branch
};

// The four lines of the restored terminal's note, each ended by a line feed: what it was doing,
// then only the acts `offers` holds, and Dismiss.
std::string restored_note(const RestoredKind& kind, std::string_view branch, RestoredOffers offers = {});

// `text` with every line longer than `columns` code points broken at the last space that lets it
// fit (a word longer than a line is cut where the line ends), so a terminal of that width shows
// no word split over two rows.
std::string wrap_at_words(std::string_view text, std::size_t columns);

// Registers under `id` the terminal of a session given back ended: a screen of 30 rows and 100
// columns showing `note` (lines ended by line feeds), its program's end already announced with
// `exit_code`. False when the screen list's lock is poisoned.
bool add_ended_terminal(TerminalRegistry& registry, const std::string& id, const std::string& note,
                        std::optional<int> exit_code = 0);

// Whether a scan is to stop before its next repository or seat (the program is ending, say).
using ScanStop = std::function<bool()>;

// The scan over `repositories` (folders, in the caller's order). Calls the sessions notifier once
// when it restored at least one session. Never fails; reads git's records, may run git, and so blocks.
void scan_ide_worktrees(SessionsContext& context, const std::vector<std::filesystem::path>& repositories,
                        const ScanStop& stop = {});

// The scan of the seats of the project list, in its order after the main seat, with the
// conversation records of `sessions_folder`. Calls the sessions notifier once when it restored at
// least one session. Never fails.
void scan_orchestrator_folders(SessionsContext& context, const std::filesystem::path& sessions_folder,
                               const ScanStop& stop = {});

// Start-up's bringing back of the sessions the last run left behind: both scans above, in that
// order, then `then` (what else brings sessions back, which needs what the scans found), on a
// thread of their own, so that the start and the commands that do not take the session list go on
// meanwhile. Until they are done, whoever takes the session list waits (see `SessionRegistry`).
// The notes of the worktrees' sessions, which ask git what each worktree holds, are drawn on their
// terminals after that, so that the list does not wait for git; a reader of a screen waits for them
// (`PendingNotes`). The program's end stops the scans before their next repository or seat, and the
// notes before the next note.
void bring_back_sessions_left_behind(std::shared_ptr<SessionsContext> context,
                                     std::vector<std::filesystem::path> repositories,
                                     std::filesystem::path sessions_folder, std::function<void()> then = {});

}  // namespace morvik::ide
