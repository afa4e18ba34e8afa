#pragma once
// The shared core of every terminal the program runs (agents, shells, service programs): the
// registries that find a session's terminal by session id, the screen record that holds the
// emulated screen with everyone who listens to it, the reader loop that carries the child's output
// into it, and the plain text of a screen.
//
// Locks: each registry has its own lock, held only to look up, insert or take out; the screen
// record has its own lock (the screen lock), under which the emulator, the listeners and the replay
// change together. No code holds a registry lock while it takes a screen lock.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/sync/poisonable.hpp"
#include "ide/terminal/screen.hpp"
#include "ide/terminal/terminal_event.hpp"
#include "ide/terminal/terminal_input.hpp"
#include "platform/job.hpp"
#include "platform/pty.hpp"

namespace morvik::ide {

// Set for a child that resumes an earlier conversation: tells prompts that were on the screen while
// it repainted its start-up screens from later ones.
struct StartupWatch {
  enum class Phase { starting, settled };
  Phase phase = Phase::starting;
  std::uint64_t settled_at_change = 0;  // change_count when it settled
  std::chrono::steady_clock::time_point started_at;
  std::chrono::steady_clock::time_point last_output_at;
  std::set<std::string> prompts_seen;
};

struct ExitStatus {
  bool ended = false;
  std::optional<int> code;  // none when the end was seen without a code
};

// Who is typing into a terminal.
inline constexpr std::uint8_t k_typing_person = 0;
inline constexpr std::uint8_t k_typing_system = 1;
inline constexpr std::uint8_t k_typing_nobody = 255;

// A piece of output kept for a late listener's replay: its "output" event, as it was sent, and the
// length of its text.
struct ReplayPiece {
  std::string event;
  std::size_t text_bytes = 0;
};

// A terminal's screen and listeners. Outlives the child: after the end it still answers replays
// and screen reads until the session is dismissed. Every field is read and written under the
// screen lock only.
struct TerminalScreen {
  TerminalScreen(int rows, int cols) : emulator(rows, cols) {}

  Screen emulator;
  std::optional<StartupWatch> startup_watch;
  std::deque<ReplayPiece> replay;  // output kept for late listeners, oldest first
  std::uint64_t replay_bytes = 0;  // the length of its text
  std::uint64_t change_count = 0;  // saturating: output bytes plus one per resize
  std::optional<TerminalChannel> main_listener;
  std::vector<std::pair<std::uint32_t, TerminalChannel>> watchers;
  std::uint32_t next_watch_number = 1;
  ExitStatus exit_status;
  std::optional<std::string> pending_send;
  std::uint8_t typing_by = k_typing_nobody;
  std::uint64_t typing_since = 0;
  std::uint64_t person_writes = 0;
};

using LockedScreen = sync::Poisonable<TerminalScreen>;
using SharedScreen = std::shared_ptr<LockedScreen>;

// The running side of a terminal: it exists while the child runs. Dropping the last copy ends
// every process still in the job (as closing a job does), then hangs the terminal up so the reader
// sees the end of the output; the input channel goes with it and the writer ends.
struct TerminalProcess {
  // Declared first, dropped last: the terminal stays open until the job has been ended, so its
  // device cannot pass to a new terminal while the job's holders are still looked for.
  std::shared_ptr<platform::PtyMaster> master;
  TerminalInput input;
  std::optional<std::uint32_t> process_id;
  std::shared_ptr<platform::PtyChild> killer;
  class JobHandle;
  std::shared_ptr<JobHandle> job;  // none when the child's process tree could not be grouped

  const platform::Job* job_or_null() const;
};

class TerminalProcess::JobHandle {
 public:
  explicit JobHandle(platform::Job job) : job_(job) {}
  ~JobHandle() { job_.kill_now(); }
  JobHandle(const JobHandle&) = delete;
  JobHandle& operator=(const JobHandle&) = delete;
  const platform::Job& job() const { return job_; }

 private:
  platform::Job job_;
};

// The three tables shared by the main state and the launcher.
struct TerminalRegistry {
  sync::Poisonable<std::map<std::string, TerminalProcess, std::less<>>> terminals;
  sync::Poisonable<std::map<std::string, SharedScreen, std::less<>>> screens;
  // Sessions whose stop was asked for and whose end has not been noted yet.
  sync::Poisonable<std::set<std::string, std::less<>>> stopping;
  // Session id → the lock the system's typist holds while it types into that session (typing.hpp).
  sync::Poisonable<std::map<std::string, std::shared_ptr<std::mutex>, std::less<>>> typing_locks;
};

// The session's screen, or none when absent or when the screen list's lock is poisoned.
std::optional<SharedScreen> find_terminal(TerminalRegistry& registry, std::string_view session_id);

// The plain text of the last `lines` lines of the visible screen, ending with the last line that is
// not blank: soft-wrapped rows run on into one line, trailing white space is trimmed, lines are
// joined with line feeds. Empty when every line is blank or the screen lock is poisoned.
std::string terminal_screen_text(LockedScreen& screen, std::size_t lines);
// The same, of an emulator the caller already holds.
std::string screen_text(const Screen& emulator, std::size_t lines);

// The last 40 rows of the session's screen, ending with the last row that is not blank, each row
// its own line (wrapped rows are not joined), trailing white space trimmed. Fails with
// "there is no session {id}" when the session has no screen; empty when the screen lock is poisoned.
std::expected<std::string, std::string> screen_tail_text(TerminalRegistry& registry, std::string_view session_id);

// The ids of the processes that belong to the session: the job's processes (at most 1,024) and the
// child's own id. Empty when the session has no terminal or the terminal list's lock is poisoned.
std::vector<std::uint32_t> session_process_ids(TerminalRegistry& registry, std::string_view session_id);

// Takes one piece of output, of whole characters, into the screen: the emulator, the listeners
// ("output", its data the text with bytes that are not UTF-8 read as U+FFFD, written on the
// emulator's pass; a watcher whose send fails is dropped, the main listener never is), the change
// count, the start-up watch and the replay (trimmed to 512 KiB of text, always keeping the newest
// piece). Dropped when the screen lock is poisoned.
void feed_terminal_output(LockedScreen& screen, std::string_view text,
                          std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// The same of a text the caller holds.
void feed_terminal_screen(LockedScreen& screen, std::string text,
                          std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Settles a start-up watch that is still starting when output has been quiet for 1.5 s (after some
// arrived) or 30 s have passed since the start; a clock that reads earlier counts as no time passed.
// The caller holds the screen lock.
void settle_startup_when_quiet(TerminalScreen& screen, std::chrono::steady_clock::time_point now);

// Records the end and sends "exit" to the main listener and every watcher.
void announce_terminal_exit(LockedScreen& screen, std::optional<int> code);

// Makes `channel` the screen's main listener in place of the old one, after sending it the replay
// and, when the child has ended, the exit. Send failures are ignored; nothing happens when the screen
// lock is poisoned.
void attach_terminal_listener(LockedScreen& screen, TerminalChannel channel);

// Adds a watcher (the newest 8 are kept) after sending it what `attach_terminal_listener` sends;
// gives its watch number (never 0), or none when the screen lock is poisoned.
std::optional<std::uint32_t> terminal_watch(LockedScreen& screen, TerminalChannel channel);

// The same, with the screen's size read under the same hold of the lock.
struct TerminalWatchStart {
  std::uint32_t watch = 0;
  std::uint16_t rows = 0;
  std::uint16_t cols = 0;
};
std::optional<TerminalWatchStart> start_terminal_watch(LockedScreen& screen, TerminalChannel channel);

// Drops every watcher with this number (its channel goes with it). Nothing happens for a number
// that is not watching or when the screen lock is poisoned.
void end_terminal_watch(LockedScreen& screen, std::uint32_t watch);

// Resizes the session's terminal and its screen (one change). Fails with "session {id} has ended"
// when it has no running terminal, or "the terminal list is unavailable".
std::expected<void, std::string> resize_terminal(TerminalRegistry& registry, std::string_view session_id,
                                                 platform::PtySize size);

// The body of a terminal's reader thread: reads the child's output in 16 KiB pieces until it ends,
// answers the first cursor-position query near the start through `input` (then lets `input` go),
// and feeds the decoded text into the screen from a second thread while it reads on, taking all
// that has come at once; returns when the output has ended and all of it is in the screen.
void pump_terminal_output(std::optional<TerminalInput> input, platform::PtyReader reader, SharedScreen screen);

}  // namespace morvik::ide
