/*
 * Finds the conversation that belongs to one session and restarts the session on it.
 * choose_conversation takes the id remembered in the session tables or, for Codex, scans the
 * session files by folder and creation time, and returns arguments or a sentence of refusal.
 * relaunch_on_conversation then makes its checks, stops a running session, waits for its end and
 * launches it again; session_model_restart and resume_session_conversation are two ways into that
 * pair. The `conversations` table links the steps: a scan writes to it, the claim check reads it
 * so that two sessions don't take one conversation, and a successful relaunch removes the old id.
 */
#include "ide/sessions/conversation_chooser.hpp"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>

#include "common/clock.hpp"
#include "common/fs/file_kind.hpp"
#include "common/fs/paths.hpp"
#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/sessions/agent_command.hpp"
#include "ide/sessions/agent_command_line.hpp"
#include "ide/sessions/conversation_id.hpp"
#include "ide/sessions/message_queue.hpp"
#include "ide/sessions/session_resume.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/terminal/terminal_end.hpp"
#include "ide/transcripts/line_reader.hpp"
#include "ide/transcripts/transcript_state.hpp"
#include "platform/file_times.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;
// Means that no later session bounds the window; the scan tests for it by name and then skips the
// upper limit.
constexpr std::uint64_t k_no_later_start = std::numeric_limits<std::uint64_t>::max();

// A variable set to nothing counts as unset, so an empty CODEX_HOME still falls through to HOME.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string not_a_conversation(const Session& s) {
  return s.label + " is not a conversation, so it has nothing to continue.";
}

std::string unknown_conversation(AgentKind app) {
  return "The IDE doesn't know which " + std::string(agent_kind_display_name(app)) +
         " conversation is this chat's own, so it can't restart it now without risking another chat's. The new "
         "choice applies when it next starts.";
}

// Without an accounts store the result is empty, and the callers go on to their own defaults.
AccountEnv accounts_of(SessionsContext& context, const Session& session) {
  if (!context.accounts) return {};
  return resolve_session_accounts(*context.accounts, context.projects.get(), session);
}

// The Codex conversation of the session among Codex's session files, when exactly its own can be
// told: no other Codex session started in its folder within 5 seconds of it, and the file was
// begun after it started and before the next such session did.
std::optional<std::string> scan_codex_conversation(SessionsContext& context, const Session& session,
                                                   const sfs::path& codex_home) {
  std::optional<std::uint64_t> next_start;
  for (const Session& other : sessions_snapshot(*context.sessions)) {
    // Ended sessions count as well, since `live` isn't looked at: their files are still in the
    // folder and could be mistaken for this session's.
    if (other.id == session.id || other.agent != AgentKind::codex || !fs::same_path_key(other.cwd, session.cwd))
      continue;
    // The times are unsigned, so the smaller is taken from the larger to avoid wrapping. A gap of
    // 0 to 5 seconds gives up the whole scan; 6 is far enough apart.
    const std::uint64_t a = other.started_at, b = session.started_at;
    if ((a > b ? a - b : b - a) < 6) return std::nullopt;
    // Keeps the earliest start after this one: for a session begun at 1000 with others at 1200 and
    // 1100, it ends as 1100.
    if (a > b && (!next_start || a < *next_start)) next_start = a;
  }
  // Allows a file to be up to 5 seconds older than the recorded start, stopping at 0 instead of
  // wrapping. With a start at 1000 and the next at 1100, files created from 995 up to and
  // including 1094 qualify.
  const std::uint64_t lower = session.started_at > 5 ? session.started_at - 5 : 0;
  // From 5 s before the next start in this folder on, a conversation is that later session's.
  const std::uint64_t upper = next_start ? (*next_start > 5 ? *next_start - 5 : 0) : k_no_later_start;
  std::optional<CodexCandidate> chosen;
  for (CodexCandidate& c : codex_candidates(codex_home, session.started_at)) {
    // The day folders are shared by all projects, so the folder recorded in the file has to match
    // before its time means anything.
    if (!fs::same_path_key(c.cwd, session.cwd) || c.created < lower ||
        (upper != k_no_later_start && c.created >= upper))
      continue;
    if (conversation_claimed_by(context, c.conversation, session.id)) continue;
    // When several files qualify the newest wins, and on equal seconds the one met later in the
    // scan. Moving out of `c` is fine because the list is a temporary that nothing reads
    // afterwards.
    if (!chosen || c.created >= chosen->created) chosen = std::move(c);
  }
  if (!chosen) return std::nullopt;
  // Once stored, the id is found without another scan, and conversation_claimed_by reports it to
  // other sessions. The answer is returned even when the table can't be locked.
  if (auto map = context.session_tables->conversations.lock()) (**map)[session.id] = chosen->conversation;
  return chosen->conversation;
}

// The Claude Code projects folder of the session: its account's, else the default home's.
std::optional<sfs::path> claude_projects_of(SessionsContext& context, const Session& session) {
  if (auto projects = accounts_of(context, session).claude_projects) return projects;
  if (context.transcripts && context.transcripts->default_homes.claude)
    return *context.transcripts->default_homes.claude / "projects";
  return std::nullopt;
}

// Works in UTC and rounds down to the day: 86399 gives "1970/01/01" and 86400 gives "1970/01/02".
std::string date_folder(std::uint64_t seconds) {
  const std::chrono::sys_days day{std::chrono::floor<std::chrono::days>(
      std::chrono::sys_seconds{std::chrono::seconds{static_cast<std::int64_t>(seconds)}})};
  const std::chrono::year_month_day ymd{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d/%02u/%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return text;
}

std::optional<CodexCandidate> read_candidate(const sfs::path& file) {
  // The first line names the conversation; one past 16 MiB names none.
  const auto line = read_first_line(file, std::size_t{16} << 20);
  if (!line || line->empty()) return std::nullopt;
  const auto parsed = json::parse(text::trim_white_space(*line), json::Keys::last_wins);
  // Each lookup is tried only if the one before found something, so a line that isn't JSON or has
  // no payload ends as null pointers and is refused below.
  const json::Value* payload = parsed ? parsed->root().find("payload") : nullptr;
  const json::Value* id = payload ? payload->find("id") : nullptr;
  const json::Value* cwd = payload ? payload->find("cwd") : nullptr;
  // The id later becomes a command-line argument of the app, so only text in the form of a
  // conversation id gets through.
  if (!id || !id->is_string() || !is_conversation_id(id->string()) || !cwd || !cwd->is_string()) return std::nullopt;
  // The creation time comes from the file system, not from the line. A file without one can't be
  // placed in the scan's window, and one from before 1970 would not fit the unsigned seconds.
  const auto created = platform::file_created_at(file);
  if (!created || *created < std::chrono::system_clock::time_point{}) return std::nullopt;
  return CodexCandidate{std::string(id->string()), std::string(cwd->string()), unix_seconds(*created)};
}

}  // namespace

std::optional<sfs::path> session_codex_home(SessionsContext& context, const Session& session) {
  for (const auto& [name, value] : accounts_of(context, session).set)
    if (name == "CODEX_HOME") return sfs::path(value);
  if (auto home = env_text("CODEX_HOME")) return sfs::path(*home);
  if (auto home = env_text("HOME")) return sfs::path(*home) / ".codex";
  return std::nullopt;
}

std::optional<std::string> conversation_claimed_by(SessionsContext& context, std::string_view conversation,
                                                   std::string_view session_id) {
  std::vector<std::string> holders;
  {
    // The ids are copied out first so that this lock is released before the registry is searched
    // below.
    auto map = context.session_tables->conversations.lock();
    if (!map) return std::nullopt;
    for (const auto& [id, held] : **map)
      if (id != session_id && held == conversation) holders.push_back(id);
  }
  // An entry can outlast its session; a holder that is no longer in the registry doesn't block the
  // conversation.
  for (const std::string& id : holders)
    if (find_session(*context.sessions, id)) return id;
  return std::nullopt;
}

std::vector<CodexCandidate> codex_candidates(const sfs::path& codex_home, std::uint64_t started_at) {
  std::vector<CodexCandidate> found;
  // Starting on the 10th, this reads the folders of the 9th, 10th, 11th and 12th. The range only
  // limits which folders are opened; the caller narrows the candidates by creation time.
  for (int offset : {-1, 0, 1, 2}) {
    const std::int64_t at = static_cast<std::int64_t>(started_at) + offset * 86'400;
    // The sum is signed so that the day before a start near 0 comes out negative and is held at 0.
    const sfs::path folder = codex_home / "sessions" / date_folder(at < 0 ? 0 : static_cast<std::uint64_t>(at));
    std::error_code ec;
    // With the error code nothing is thrown: a day folder that doesn't exist skips the loop, and a
    // failing step ends that folder alone, as `ec` is new for each day.
    for (sfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const sfs::path& file = it->path();
      if (file.extension() != ".jsonl" || file.stem().empty()) continue;
      if (auto candidate = read_candidate(file)) found.push_back(std::move(*candidate));
    }
  }
  return found;
}

std::expected<std::vector<std::string>, std::string> choose_conversation(SessionsContext& context,
                                                                         const Session& session) {
  if (is_service_or_terminal(session.role)) return std::unexpected(not_a_conversation(session));
  // The remembered id comes first; the scan is a fallback for Codex alone, and the other apps get
  // no guess.
  auto conversation = remembered_conversation(context.session_tables->conversations, session.id);
  if (!conversation && session.agent == AgentKind::codex) {
    if (auto home = session_codex_home(context, session))
      conversation = scan_codex_conversation(context, session, *home);
  }
  // A remembered id is checked too, since it goes onto a command line and, for Claude Code, into a
  // file name.
  const bool named = conversation && is_conversation_id(*conversation);
  switch (session.agent) {
    case AgentKind::codex:
      if (named) return std::vector<std::string>{"resume", *conversation};
      return std::unexpected(unknown_conversation(AgentKind::codex));
    case AgentKind::gemini:
    case AgentKind::shell:
      // Both answers refuse; knowing an id changes only the sentence.
      if (named)
        return std::unexpected(std::string(agent_kind_display_name(session.agent)) +
                               " has no conversation to continue.");
      return std::unexpected(unknown_conversation(session.agent));
    // Claude Code leaves the switch because a known id isn't enough: its file must exist as well.
    case AgentKind::claude:
      break;
  }
  if (!named) return std::unexpected(unknown_conversation(AgentKind::claude));
  if (const auto projects = claude_projects_of(context, session)) {
    // claude_projects_folder takes the home and not its "projects" folder, hence the step up to
    // the parent. The error-code form below makes a file that can't be examined count as not
    // saved.
    const sfs::path file = claude_projects_folder(session.cwd, projects->parent_path()) / (*conversation + ".jsonl");
    std::error_code ec;
    if (sfs::is_regular_file(file, ec)) return std::vector<std::string>{"--resume", *conversation};
  }
  return std::unexpected("This chat's own conversation (" + *conversation +
                         ") isn't saved where Claude Code keeps it, so there's nothing to continue now. The new "
                         "choice applies when it next starts.");
}

std::expected<Session, std::string> relaunch_on_conversation(SessionsContext& context, std::string_view id,
                                                             const std::vector<std::string>& continue_args,
                                                             AccountEnv account_env, std::uint16_t cols,
                                                             std::uint16_t rows,
                                                             std::optional<TerminalChannel> channel) {
  const auto session = find_session(*context.sessions, id);
  if (!session) return std::unexpected("there is no session " + std::string(id));
  if (is_service_or_terminal(session->role)) return std::unexpected(not_a_conversation(*session));
  // This and the checks down to the command come before the stop, so a refusal here leaves a
  // running session untouched.
  if (!resumes_named_conversation(session->agent, continue_args)) {
    return std::unexpected(session->label +
                           " is only restarted on its own conversation, named by its id; it was not stopped.");
  }
  if (!fs::is_folder(session->cwd))
    return std::unexpected(session->label + "'s folder is gone, so there is nothing to continue.");
  auto command = relaunch_command(*session);
  if (!command) return std::unexpected(std::move(command.error()));
  // Noted before the stop, because launch_again is told whether the session was stopped for this
  // restart.
  const bool was_live = session->live;
  if (was_live) {
    if (auto stopped = stop_session_terminal(*context.terminals, session->id); !stopped)
      return std::unexpected(std::move(stopped.error()));
    // The steady clock keeps the limit at 15 seconds even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
      const auto now = find_session(*context.sessions, id);
      // A session that has left the registry counts as stopped, just like one marked as no longer
      // live.
      if (!now || !now->live) break;
      if (std::chrono::steady_clock::now() > deadline)
        return std::unexpected(session->label + " did not stop, so it was not restarted.");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  auto relaunched = launch_again(context, *session, std::move(*command), continue_args, cols, rows, std::move(channel),
                                 std::move(account_env), was_live ? StoppedForRestart::yes : StoppedForRestart::no);
  if (relaunched) {
    // The old id's entry goes only after a successful launch. If the launch fails it stays, so
    // another try can still find the conversation.
    if (auto map = context.session_tables->conversations.lock()) (*map)->erase(session->id);
  }
  return relaunched;
}

std::expected<Session, std::string> session_model_restart(SessionsContext& context, std::string_view id,
                                                          bool stop_turn) {
  const auto session = find_session(*context.sessions, id);
  if (!session) return std::unexpected("there is no session " + std::string(id));
  if (!session_pair_lookup(context.models.waiting_models, id))
    return std::unexpected("No new model is waiting for " + session->label + ".");
  // A session that has ended has no turn to lose and skips this check. For a live one, a missing
  // turn view is treated like a turn in progress.
  if (session->live && !stop_turn) {
    const auto turn = build_turn_view(context, id);
    if (!turn || !turn->between_steps) {
      return std::unexpected(session->label +
                             " is in the middle of a turn. Restarting now would stop it, so it wasn't restarted; "
                             "choose \"Stop the turn and restart\" to do that, or leave the change for its next "
                             "start.");
    }
  }
  // The conversation is settled while the session still runs, so a refusal costs the person
  // nothing.
  auto args = choose_conversation(context, *session);
  if (!args) return std::unexpected(std::move(args.error()));
  return relaunch_on_conversation(context, id, *args, accounts_of(context, *session), 120, 36, std::nullopt);
}

// The outer optional says whether this resume took the case on; the inner result says how the
// relaunch went.
std::optional<std::expected<Session, std::string>> resume_session_conversation(SessionsContext& context,
                                                                               const Session& session,
                                                                               AccountEnv account_env,
                                                                               std::uint16_t cols, std::uint16_t rows,
                                                                               std::optional<TerminalChannel> channel) {
  if (session.live || session.agent != AgentKind::codex || session.role != SessionRole::agent || !session.worktree ||
      !fs::is_folder(session.cwd))
    return std::nullopt;
  auto args = choose_conversation(context, session);
  // The chooser's sentence is dropped here: no value tells the caller to resume some other way.
  // From the relaunch on, failures are returned as the answer.
  if (!args) return std::nullopt;
  return relaunch_on_conversation(context, session.id, *args, std::move(account_env), cols, rows, std::move(channel));
}

}  // namespace morvik::ide
