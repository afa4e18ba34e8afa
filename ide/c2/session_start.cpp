/*
 * Starts Claude Code as a child process that speaks JSON lines over pipes, and follows it until it
 * has ended. A start request is read through the codecs, its place is resolved to a folder or a
 * worktree, the profile is written there, and the child is spawned and registered as a session.
 * Two detached threads then take over: one keeps the last error line, the other reads the output,
 * waits for the exit and records the end. The session object is shared between the registry and
 * the reading thread, and it must be registered before its first event is told.
 */
#include "ide/c2/session_start.hpp"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "common/runtime/detached_work.hpp"
#include "common/text/utf8.hpp"
#include "ide/agents/agent_program_env.hpp"
#include "ide/c2/route_reader.hpp"
#include "ide/c2/session_control.hpp"
#include "ide/c2/session_id.hpp"
#include "ide/c2/session_listing.hpp"
#include "ide/command/registry.hpp"
#include "ide/projects/repository_name.hpp"
#include "ide/sessions/claude_version.hpp"
#include "ide/sessions/models.hpp"
#include "ide/terminal/terminal_end.hpp"
#include "platform/find_program.hpp"
#include "platform/line_reader.hpp"
#include "platform/process.hpp"
#include "platform/process_table.hpp"

namespace morvik::ide {

namespace stdfs = std::filesystem;
using json::optional;

const json::Words<Billing>& json_codec(json::Tag<Billing>) {
  static const json::Words<Billing> codec(
      "Billing",
      {{"subscription", Billing::subscription}, {"apiKey", Billing::api_key}, {"unknown", Billing::unknown}});
  return codec;
}

const json::Words<RouteKind>& json_codec(json::Tag<RouteKind>) {
  static const json::Words<RouteKind> codec(
      "Route", {{"interactive", RouteKind::interactive}, {"structured", RouteKind::structured}});
  return codec;
}

const json::Words<StartRole>& json_codec(json::Tag<StartRole>) {
  static const json::Words<StartRole> codec("Role", {{"agent", StartRole::agent},
                                                     {"orchestrator", StartRole::orchestrator},
                                                     {"reader", StartRole::reader},
                                                     {"designer", StartRole::designer}});
  return codec;
}

const json::Newtype<NamedAccount, std::string>& json_codec(json::Tag<NamedAccount>) {
  static const auto codec = json::newtype(&NamedAccount::name);
  return codec;
}

// No tag in the JSON tells the two forms apart: a bare string is an account's name, and an object
// gives name and billing.
const json::Union<StartAccount>& json_codec(json::Tag<StartAccount>) {
  static const auto codec = json::Union<StartAccount>::untagged("Either").newtype<NamedAccount>("Text").fields(
      "Full", json::Record<FullAccount>::variant("Either", "Full")
                  .field("name", &FullAccount::name)
                  .field("billing", &FullAccount::billing));
  return codec;
}

// The single key names the kind of place and its value holds the fields, as in {"folder": {"path":
// "/work/x"}}.
const json::Union<C2Place>& json_codec(json::Tag<C2Place>) {
  static const auto codec =
      json::Union<C2Place>::external("Place")
          .fields(
              "ownWorktree",
              json::Record<OwnWorktreePlace>::variant("Place", "OwnWorktree").field("repo", &OwnWorktreePlace::repo))
          .fields("sharedWorktree", json::Record<SharedWorktreePlace>::variant("Place", "SharedWorktree")
                                        .field("repo", &SharedWorktreePlace::repo)
                                        .field("group", &SharedWorktreePlace::group))
          .fields("checkout", json::Record<CheckoutPlace>::variant("Place", "Checkout")
                                  .field("repo", &CheckoutPlace::repo)
                                  .field("readOnly", &CheckoutPlace::read_only))
          .fields("folder", json::Record<FolderPlace>::variant("Place", "Folder").field("path", &FolderPlace::path));
  return codec;
}

const json::Record<ProfileProjection>& json_codec(json::Tag<ProfileProjection>) {
  static const auto codec = json::record<ProfileProjection>("Projection")
                                .field("path", &ProfileProjection::path)
                                .field("contents", &ProfileProjection::contents);
  return codec;
}

const json::Record<StartProfile>& json_codec(json::Tag<StartProfile>) {
  static const auto codec = json::record<StartProfile>("Profile")
                                .field("id", &StartProfile::id)
                                .field("projection", &StartProfile::projection);
  return codec;
}

// Vendor, autonomy, place, role and label have to be given; the fields marked optional may be left
// out.
const json::Record<StartRequest>& json_codec(json::Tag<StartRequest>) {
  static const auto codec = json::record<StartRequest>("StartRequest")
                                .field("vendor", &StartRequest::vendor)
                                .field("account", &StartRequest::account, optional)
                                .field("model", &StartRequest::model, optional)
                                .field("effort", &StartRequest::effort, optional)
                                .field("autonomy", &StartRequest::autonomy)
                                .field("place", &StartRequest::place)
                                .field("brief", &StartRequest::brief, optional)
                                .field("role", &StartRequest::role)
                                .field("openedBy", &StartRequest::opened_by, optional)
                                .field("route", &StartRequest::route, optional)
                                .field("profile", &StartRequest::profile, optional)
                                .field("label", &StartRequest::label)
                                .field("branch", &StartRequest::branch, optional)
                                .field("project", &StartRequest::project, optional);
  return codec;
}

namespace {

// The longest single wait for the exit under the process lock in `run_session`, and so about the
// longest that a stop has to wait for that lock.
constexpr auto k_exit_poll = std::chrono::milliseconds(100);
// Bounds the wait for the last error line. A process started by the agent can keep the error pipe
// open after the agent's own end, so waiting for the pipe to close could take as long as that
// process runs.
constexpr auto k_error_wait = std::chrono::milliseconds(500);
// Counted in bytes, so the cut can fall inside a character; the conversion to valid UTF-8 comes
// after the cut for that reason.
constexpr std::size_t k_error_line_limit = 500;

RouteError vendor_error(std::string text) { return {"vendor-error", std::move(text)}; }

// The place is asked first, then the role, and only then the autonomy: a reader allowed to do
// everything unasked still gets "plan". `c2_start` and `structured_agent_arguments` both ask here,
// so arguments and environment agree.
std::string permission_mode(const StartRequest& request) {
  if (const auto* checkout = std::get_if<CheckoutPlace>(&request.place); checkout && checkout->read_only) return "plan";
  // A reader reads: it plans and changes nothing, whatever it may do unasked.
  if (request.role == StartRole::reader) return "plan";
  switch (request.autonomy) {
    case PermissionLevel::every_step:
      return "default";
    case PermissionLevel::when_it_matters:
      return "acceptEdits";
    case PermissionLevel::within_budget:
      return "auto";
    case PermissionLevel::dont_ask:
      return "bypassPermissions";
  }
  // Reached only by a value outside the enumerators, which then gets the mode of `every_step`.
  return "default";
}

// Follows symbolic links in the part of the path that exists and removes "." and "..". If that
// fails, the text is used as it was given.
stdfs::path absolute_folder(const std::string& text) {
  std::error_code error;
  stdfs::path path = stdfs::weakly_canonical(stdfs::path(text), error);
  return error ? stdfs::path(text) : path;
}

// An existing folder, or why the place cannot be used.
std::expected<stdfs::path, RouteError> existing_folder(const std::string& text, std::string_view what) {
  std::error_code error;
  // Checked on the text as given, because making a relative path canonical would silently resolve
  // it against the program's own working directory.
  if (text.empty() || !stdfs::path(text).is_absolute())
    return std::unexpected(vendor_error(std::string(what) + " `" + text + "` is not an absolute path"));
  const stdfs::path folder = absolute_folder(text);
  // With an error code passed in, a folder that cannot be looked at counts as no folder instead of
  // throwing.
  if (!stdfs::is_directory(folder, error))
    return std::unexpected(vendor_error(std::string(what) + " `" + text + "` is not a folder"));
  return folder;
}

// What `resolve_place` found or made, before any session exists. A place that is used as it is has
// the same folder in `path` and `repository`, and neither branch nor key.
struct ResolvedPlace {
  stdfs::path path;
  std::optional<std::string> branch;  // the branch a worktree made for the session is on
  // Set only for a shared worktree: the key under which `c2_start` records the session as holder
  // of its group.
  std::optional<std::string> holds;   // what the session holds from now on
  // The listing takes the repository's name and path from here, so that a session in a worktree is
  // still shown under its repository.
  stdfs::path repository;             // the repository it works for, or its folder
  bool worktree = false;              // `path` is a worktree made for it
};

std::expected<AgentWorktree, RouteError> make_worktree(C2State& state, const stdfs::path& repository) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  auto made = create_agent_worktree(state.worktrees, repository, "claude", static_cast<std::uint64_t>(now.count()));
  if (!made) return std::unexpected(vendor_error("could not make the session's worktree (" + made.error() + ")"));
  return std::move(*made);
}

// Folders and checkouts are used as they are, and an own worktree is made on each call. A shared
// one is looked up by repository and group first, and is made only when no registered session
// holds it. The folder named by the request is checked before anything is made.
std::expected<ResolvedPlace, RouteError> resolve_place(C2State& state, const C2Place& place) {
  if (const auto* folder = std::get_if<FolderPlace>(&place)) {
    auto found = existing_folder(folder->path, "the folder");
    if (!found) return std::unexpected(found.error());
    return ResolvedPlace{*found, std::nullopt, std::nullopt, *found};
  }
  if (const auto* checkout = std::get_if<CheckoutPlace>(&place)) {
    auto found = existing_folder(checkout->repo, "the repository");
    if (!found) return std::unexpected(found.error());
    return ResolvedPlace{*found, std::nullopt, std::nullopt, *found};
  }
  if (const auto* own = std::get_if<OwnWorktreePlace>(&place)) {
    auto repository = existing_folder(own->repo, "the repository");
    if (!repository) return std::unexpected(repository.error());
    auto made = make_worktree(state, *repository);
    if (!made) return std::unexpected(made.error());
    return ResolvedPlace{made->path, made->branch, std::nullopt, *repository, true};
  }
  const auto& shared = std::get<SharedWorktreePlace>(place);
  auto repository = existing_folder(shared.repo, "the repository");
  if (!repository) return std::unexpected(repository.error());
  // Built from the canonical path, so that two spellings of the same repository lead to the same
  // group.
  const std::string key = "shared-worktree " + repository->string() + " " + shared.group;
  std::optional<std::string> holder;
  // The id is copied out and the lock released before the session registry is asked, so the two
  // locks are not held together here.
  if (auto holders = state.holders.lock()) {
    if (auto it = (*holders)->find(key); it != (*holders)->end()) holder = it->second;
  }
  if (holder) {
    // A holder no longer in the registry gives no folder to share, and a new worktree is made
    // below. A registered one lends its path and branch, and no worktree is made.
    if (auto found = find_c2_session(state.sessions, *holder))
      return ResolvedPlace{(*found)->path, (*found)->branch, key, *repository, true};
  }
  auto made = make_worktree(state, *repository);
  if (!made) return std::unexpected(made.error());
  return ResolvedPlace{made->path, made->branch, key, *repository, true};
}

// Writes the profile's projection into the session's folder: its path, relative and inside the
// folder, holds its contents. A path that would leave the folder is refused and nothing is written.
std::expected<void, RouteError> write_projection(const stdfs::path& folder, const ProfileProjection& projection) {
  // Normalised as text before it is judged: "a/../b" becomes "b" and is accepted, while
  // "a/../../b" becomes "../b" and is refused by its first component.
  const stdfs::path relative = stdfs::path(projection.path).lexically_normal();
  // "." is refused as well, since it names the folder itself and not a file in it.
  const bool inside = !projection.path.empty() && relative.is_relative() && !relative.has_root_name() &&
                      !relative.empty() && *relative.begin() != ".." && relative != ".";
  if (!inside)
    return std::unexpected(vendor_error("the profile's projection `" + projection.path +
                                        "` does not name a file inside the session's folder"));
  const stdfs::path file = folder / relative;
  // Folders that exist already are no error here; only a real failure sets the code.
  std::error_code made;
  stdfs::create_directories(file.parent_path(), made);
  if (made)
    return std::unexpected(vendor_error("could not create " + text::lossy_utf8(file.parent_path().native()) + " (" +
                                        made.message() + ")"));
  auto written = fs::write_file_atomic(file, projection.contents);
  if (!written) return std::unexpected(vendor_error(written.error().sentence()));
  return {};
}

std::string new_session_id(C2State& state) {
  // With the clock at 1700000000, process 42 and the counter at 0, the id is the prefix followed
  // by 1700000000-42-1. The atomic counter keeps apart starts that happen in the same second.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // Digits and dashes only: a permission id is found again by its last ".p". The process id keeps
  // apart the sessions of two programs started in the same second (their processes are told apart
  // by it).
  return std::string(k_structured_session_prefix) + std::to_string(seconds.count()) + "-" + std::to_string(::getpid()) +
         "-" + std::to_string(state.started.fetch_add(1) + 1);
}

// The last line Claude Code wrote on its error output, read on a thread of its own; told when it
// ends with a failure, so that a session that could not run says why.
struct ErrorTail {
  // Guards `last` and `done`, which the error reader writes and `run_session` reads.
  std::mutex lock;
  std::condition_variable done_changed;
  std::string last;
  // Set once the error pipe has ended, also when no line came, so that a silent agent does not
  // cost the full wait.
  bool done = false;
};

// Reads to the end even though one line is kept, because an error pipe that nobody empties would
// fill up and block the agent. The tail is shared, as this thread can outlive the session's own.
void read_error_tail(const std::shared_ptr<ErrorTail>& tail, platform::UniqueFd errors) {
  platform::read_lines(std::move(errors), [&](std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    // Blank lines are passed over, so a trailing empty line does not replace the message before
    // it.
    if (line.empty()) return true;
    const std::scoped_lock hold(tail->lock);
    tail->last = text::lossy_utf8(line.substr(0, k_error_line_limit));
    return true;
  });
  const std::scoped_lock hold(tail->lock);
  // Set under the lock, so that the waiting thread cannot test it and then miss the wake-up.
  tail->done = true;
  tail->done_changed.notify_all();
}

// Where a session's end is told beside its journal: the event log and the session list's listeners.
struct EndTold {
  std::shared_ptr<EventLog> events;
  std::function<void()> sessions_changed;
};

// Copies both out of the state, so that the session's thread need not reach back into it when the
// end comes. What is not set stays empty, and `run_session` skips it.
EndTold end_told(C2State& state) {
  EndTold told;
  if (const auto* events = state.events.get()) told.events = *events;
  if (const auto* changed = state.sessions_changed.get()) told.sessions_changed = *changed;
  return told;
}

// Reads Claude Code's output until it ends, then waits for the process and journals its end. The
// process lock is let go between looks, so that a stop can kill what does not end.
void run_session(std::shared_ptr<StructuredSession> session, platform::UniqueFd output, std::shared_ptr<ErrorTail> tail,
                 const EndTold& told) {
  // Returns at the end of the output, which need not be the end of the process: it may have closed
  // its output and still be running, hence the loop below.
  read_route_output(*session, std::move(output));
  std::optional<int> code;
  bool reaped = false;
  while (!reaped) {
    // Taken anew on each pass and released at its end. A poisoned lock or an empty process slot
    // ends the loop without a code, which is told as not known further down.
    auto process = session->process.lock();
    if (!process || !**process) break;
    platform::Child& child = ***process;
    // Whoever held the lock between two looks may have reaped the child already; its code is then
    // there to take, and no second wait is made.
    if (child.exit_code()) {
      code = child.exit_code();
      reaped = true;
    } else if (auto waited = child.wait_until(std::chrono::steady_clock::now() + k_exit_poll); !waited) {
      // A failed wait would fail again on the next pass, so the loop gives up without a code. A
      // wait that only ran out of time goes round again.
      break;
    } else if (*waited) {
      code = *waited;
      reaped = true;
    }
  }
  // Read after the loop, so that a stop asked for while the process was ending is still seen.
  bool stopped = false;
  if (auto route = session->route.lock()) stopped = (*route)->stop_requested;
  // A stopped session's agent that ended by itself at the end of its input may have left what it
  // started in its group running; it goes now, while the group's number is still held by it.
  if (stopped && reaped) {
    if (auto process = session->process.lock(); process && **process) (void)(**process)->signal_group(SIGKILL);
  }
  // A code of 0, a code that could not be read and an end asked for by a stop give no error event;
  // the exit event below is recorded in each case.
  if (code && *code != 0 && !stopped) {
    std::unique_lock hold(tail->lock);
    // Returns at once when the error reader is already done. Otherwise it waits up to half a
    // second for the last line and then goes on with what has been read so far.
    tail->done_changed.wait_for(hold, k_error_wait, [&] { return tail->done; });
    // With code 1 and the last line "not signed in" this reads "Claude Code ended with exit code
    // 1: not signed in"; without a line it ends in a full stop.
    std::string text = "Claude Code ended with exit code " + std::to_string(*code);
    text += tail->last.empty() ? "." : ": " + tail->last;
    // Released before the event is recorded, because recording runs the sink.
    hold.unlock();
    record_route_event(*session, c2::Error{"agent-exited", std::move(text), false});
  }
  // Empty when `c2_start` made no entry for the process, and then there is nothing to remove.
  if (session->at_work) session->at_work->remove(session->id);
  // Stored before the exit event and the listing, so that whoever looks at the session on hearing
  // of its end finds the code already there.
  if (auto route = session->route.lock()) (*route)->exit_code = code;
  c2::Exited exited;
  exited.code = code ? Knowable<std::int32_t>::of(*code)
                     : Knowable<std::int32_t>::not_known("Claude Code's exit code could not be read");
  record_route_event(*session, std::move(exited));
  // Its end is told as a terminal session's: in the event log, and to the session list.
  if (told.events)
    record_event(*told.events, structured_end_event(listed_session(*session), code, stopped, program_ending()));
  if (told.sessions_changed) told.sessions_changed();
}

}  // namespace

// Searches PATH when the route is given no finder of its own. A version that cannot be told
// becomes an empty string and does not prevent the start.
std::expected<StructuredAgent, std::string> find_claude_code_agent() {
  auto claude = platform::resolve_program("claude", {});
  if (!claude)
    return std::unexpected(
        "Claude Code is not installed on this machine (no `claude` on PATH). Install it from its vendor and sign in "
        "there; the IDE never signs in on its behalf.");
  return StructuredAgent{std::move(claude->program), std::move(claude->args), claude_code_version().value_or("")};
}

// Derives the whole command line from the request alone, without starting anything: stream and
// permission arguments first, then model and effort, then the brief.
std::vector<std::string> structured_agent_arguments(const StartRequest& request) {
  const std::string mode = permission_mode(request);
  std::vector<std::string> args = claude_stream_json_arguments(mode);
  // Tied to the resulting mode and not to the autonomy asked for, so a reader or a read-only
  // checkout does not get it even with `dont_ask`.
  if (mode == "bypassPermissions") args.emplace_back("--allow-dangerously-skip-permissions");
  // Only a model name and an effort level Claude Code knows are passed on.
  for (std::string& arg : model_arguments(AgentKind::claude, ModelEffort{request.model, request.effort}))
    args.push_back(std::move(arg));
  // The brief is added to Claude Code's own system prompt and does not replace it. It is one
  // argument of its own, so its spaces and quotes need no escaping.
  if (request.brief) args.insert(args.end(), {"--append-system-prompt", *request.brief});
  return args;
}

// Vendor, agent, place, account and profile are settled before the spawn, so a refusal there
// leaves no process behind. After it the order is fixed: the pipes and the process go into the
// session, the session into the registry, then its first event is recorded, and only then do the
// reading threads start.
std::expected<std::shared_ptr<StructuredSession>, RouteError> c2_start(C2State& state, const StartRequest& request) {
  if (request.vendor != AgentVendor::claude)
    return std::unexpected(vendor_error("Only Claude Code runs on the structured route."));
  // A finder set in the state takes the place of the search on PATH.
  std::expected<StructuredAgent, std::string> agent =
      state.agent.get() ? (*state.agent.get())() : find_claude_code_agent();
  if (!agent) return std::unexpected(vendor_error(std::move(agent.error())));
  auto place = resolve_place(state, request.place);
  if (!place) return std::unexpected(place.error());

  std::optional<stdfs::path> account_home;
  if (request.account) {
    if (const auto* home = state.account_home.get(); home && *home) {
      // Both forms of an account have a name. The visitor's written return type keeps this a
      // reference into the request instead of a copy that would be gone at once.
      const std::string& name =
          std::visit([](const auto& a) -> const std::string& { return a.name; }, *request.account);
      auto found = (*home)(name);
      if (!found) return std::unexpected(vendor_error(std::move(found.error())));
      account_home = std::move(*found);
    }
  }
  // Written before the spawn, so that the agent finds the file when it starts.
  if (request.profile) {
    if (auto projected = write_projection(place->path, request.profile->projection); !projected)
      return std::unexpected(projected.error());
  }

  auto session = std::make_shared<StructuredSession>();
  session->id = new_session_id(state);
  session->label = request.label;
  session->path = place->path;
  // A branch named in the request goes before the one the worktree was made on.
  session->branch = request.branch ? request.branch : place->branch;
  if (request.profile) session->profile = request.profile->id;
  const auto* checkout = std::get_if<CheckoutPlace>(&request.place);
  // The same test as the first rule of `permission_mode`, so a confined session also runs in the
  // "plan" mode.
  session->confined = checkout != nullptr && checkout->read_only;
  // The list has no role of its own for a designer here, so a designer is shown as an agent.
  session->listing.role = request.role == StartRole::orchestrator ? SessionRole::orchestrator
                          : request.role == StartRole::reader     ? SessionRole::reader
                                                                  : SessionRole::agent;
  session->listing.repo_path = text::lossy_utf8(place->repository.native());
  session->listing.repo_name = repository_name_of_path(place->repository);
  session->listing.worktree = place->worktree;
  // A clock set before 1970 gives a negative count, which would turn into a huge number as
  // unsigned; it is held at 0 instead.
  session->listing.started_at = static_cast<std::uint64_t>(std::max<std::int64_t>(
      0,
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()));
  session->listing.project = request.project;
  session->listing.opened_by = request.opened_by;
  session->route_info = C2Route{AgentVendor::claude, RouteKind::structured, agent->version};
  // Set before the first event is recorded, so that the sink hears of the session from its start
  // on.
  session->sink = state.sink;

  platform::Command command;
  command.program = agent->program.string();
  command.args = agent->args;
  for (std::string& arg : structured_agent_arguments(request)) command.args.push_back(std::move(arg));
  command.cwd = session->path;
  scrub_child_env(command);
  command.env_set.emplace_back("MORVIK_SESSION", session->id);
  // Sends Claude Code to the account's own configuration folder. Without an account home this
  // variable is not set here.
  if (account_home) command.env_set.emplace_back("CLAUDE_CONFIG_DIR", account_home->string());
  // As root Claude Code skips its prompts only when told it runs in a sandbox.
  if (permission_mode(request) == "bypassPermissions" && ::geteuid() == 0)
    command.env_set.emplace_back("IS_SANDBOX", "1");
  command.in = platform::Stdio::pipe();
  command.out = platform::Stdio::pipe();
  command.err = platform::Stdio::pipe();
  // A group of its own, so that a stop ends what it started with it.
  command.grouping = platform::Grouping::new_process_group;
  auto child = platform::spawn(command);
  if (!child)
    return std::unexpected(vendor_error("Claude Code could not be started (" + child.error().message() + ")"));
  // Each of the two pipes goes to the thread that reads it, while the input stays with the
  // session, where later messages are written under its own lock.
  platform::UniqueFd output = std::move(child->stdout_pipe());
  platform::UniqueFd errors = std::move(child->stderr_pipe());
  *session->input.pipe.lock_anyway() = std::move(child->stdin_pipe());
  // Kept for the next start while its process is unreaped, so its start time is still there to read.
  if (state.at_work) {
    const auto pid = static_cast<std::uint32_t>(child->pid());
    // If the process cannot be read, no entry is made and the session's `at_work` stays empty, so
    // its end does not try to remove one.
    if (const auto process = platform::read_process(pid)) {
      session->at_work = state.at_work;
      state.at_work->add({session->id, session->label, pid, pid, process->started});
    }
  }
  *session->process.lock_anyway() = std::move(*child);
  // A Claude Code that ended before it could be written to has its end and its last error line
  // told by the session's reading; its input is closed, so that nothing waits on it.
  if (!write_process_session_line(session->input, k_claude_initialize_line)) session->input.pipe.lock_anyway()->reset();
  // Registered before anything is told of it: a window that acts on the session's first event
  // (sends to it, stops it) finds it.
  if (place->holds) {
    // An entry that is already there is kept: a session that joins a group does not take the place
    // of its holder.
    if (auto holders = state.holders.lock()) (*holders)->try_emplace(*place->holds, session->id);
  }
  if (auto registry = state.sessions.lock()) (*registry)->emplace(session->id, session);
  record_route_event(*session, c2::Starting{request.place, text::lossy_utf8(session->path.native()), request.branch});
  // Recorded before its reading starts, which records its end.
  const EndTold told = end_told(state);
  if (told.events) record_event(*told.events, structured_start_event(listed_session(*session)));
  // Creating a thread throws when the system cannot give one. Nobody would then take the agent's
  // output or record its end, so the handler stops the agent and takes back what was registered.
  try {
    // Shared between both threads, so it lives until the later of the two has finished with it.
    auto tail = std::make_shared<ErrorTail>();
    std::thread(read_error_tail, tail, std::move(errors)).detach();
    // Its reading tells the windows of the session's end, so the program's end waits for it.
    std::thread([work = runtime::detached_work().hold(), session, output = std::move(output), tail = std::move(tail),
                 told]() mutable {
      run_session(session, std::move(output), std::move(tail), told);
    }).detach();
  } catch (const std::system_error& error) {
    (void)c2_stop(session, std::chrono::milliseconds(0));
    // `run_session` did not run, so the end is recorded here, with no exit code and as stopped, to
    // match the start already in the event log.
    if (told.events)
      record_event(*told.events, structured_end_event(listed_session(*session), std::nullopt, true, false));
    if (session->at_work) session->at_work->remove(session->id);
    if (auto registry = state.sessions.lock()) (*registry)->erase(session->id);
    // Removes only what this session holds; a group held by another session keeps its entry.
    if (auto holders = state.holders.lock())
      std::erase_if(**holders, [&](const auto& held) { return held.second == session->id; });
    return std::unexpected(vendor_error(std::string("Claude Code's output could not be read (") + error.what() + ")"));
  }
  // Called last, when the session is registered and being read, so that a listener asking for the
  // list finds it there.
  if (const auto* changed = state.sessions_changed.get(); changed && *changed) (*changed)();
  return session;
}

namespace {

struct StartArgs {
  StartRequest request;
};
const json::Record<StartArgs>& json_codec(json::Tag<StartArgs>) {
  static const auto codec = json::record<StartArgs>("StartArgs").field("request", &StartArgs::request);
  return codec;
}

// Answers with the session's summary, already written as JSON text and passed on raw. A failure
// goes back as the route error's JSON text, as with the other commands of the route.
std::expected<json::Raw, std::string> start_command(const StartArgs& args, CommandContext& ctx) {
  auto c2 = ctx.state<C2State>();
  if (!c2) return std::unexpected(route_error_text(vendor_error("the structured route is unavailable")));
  auto started = c2_start(*c2, args.request);
  if (!started) return std::unexpected(route_error_text(started.error()));
  json::Writer w;
  summarize_c2_session(**started, w);
  return json::Raw{w.take()};
}

}  // namespace

void register_session_start_commands(CommandRegistry& commands) {
  // Marked as blocking work, unlike sending and reading events: a start looks at folders, may make
  // a worktree, writes files and spawns a process.
  commands.add("c2_start", start_command, {.work = Work::blocking});
}

}  // namespace morvik::ide
