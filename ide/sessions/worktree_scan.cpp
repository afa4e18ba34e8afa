#include "ide/sessions/worktree_scan.hpp"

#include <map>
#include <optional>
#include <set>

#include "common/fs/paths.hpp"
#include "common/runtime/runtime.hpp"
#include "common/text/utf8.hpp"
#include "ide/actions/vendor_prefix.hpp"
#include "ide/git/git.hpp"
#include "ide/git/worktrees.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/projects/repository_name.hpp"
#include "ide/sessions/conversation_records.hpp"
#include "ide/sessions/kept_sessions.hpp"
#include "ide/sessions/orchestrator_brief.hpp"
#include "ide/sessions/orchestrator_start.hpp"
#include "ide/sessions/session_life_commands.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/terminal/terminal.hpp"
#include "ide/terminal/terminal_end.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_branch_prefix = "morvik/";
constexpr int k_rows = 30;
constexpr int k_cols = 100;

std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The linked worktrees checked out in the worktree folder, by their repository's top folder (its
// `path_key`, as their records name it).
using FoundCheckouts = std::map<std::string, std::vector<const Checkout*>>;

// The linked worktrees checked out in `root`'s folders and in their folders, where the program makes
// them. None when anything there is not plainly one or a folder holding them (a folder without a
// `.git` below the first level, a record git may read otherwise): then each repository is read.
std::optional<std::vector<Checkout>> checkouts_in(const std::filesystem::path& root) {
  std::vector<Checkout> found;
  // False where the folder leaves the answer to each repository's records.
  const auto take = [&](const std::filesystem::path& folder) {
    Checkout checkout = read_checkout(folder);
    switch (checkout.kind) {
      case Checkout::Kind::linked:
        found.push_back(std::move(checkout));
        return true;
      case Checkout::Kind::other:
        return true;
      case Checkout::Kind::unsure:
        return false;
      case Checkout::Kind::none:
        break;
    }
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    for (const std::filesystem::directory_iterator end; !ec && entries != end; entries.increment(ec)) {
      // A link there is not followed: a worktree reached through it is named by its own path, outside.
      if (!entries->is_directory(ec) || entries->is_symlink(ec)) continue;
      if (Checkout inner = read_checkout(entries->path()); inner.kind == Checkout::Kind::linked) {
        found.push_back(std::move(inner));
      } else if (inner.kind != Checkout::Kind::other) {
        return false;
      }
    }
    return !ec;
  };
  std::error_code ec;
  std::filesystem::directory_iterator entries(root, ec);
  for (const std::filesystem::directory_iterator end; !ec && entries != end; entries.increment(ec)) {
    if (!entries->is_directory(ec) || entries->is_symlink(ec)) continue;
    if (!take(entries->path())) return std::nullopt;
  }
  if (ec) return std::nullopt;
  return found;
}

// The found checkouts by their repository's top folder, each record once; none when one belongs to
// no listed repository by that name (it may be listed by another name): then each repository is read.
std::optional<FoundCheckouts> by_repository(const std::vector<Checkout>& found,
                                            const std::vector<std::filesystem::path>& repositories) {
  std::set<std::string> listed;
  for (const auto& folder : repositories) listed.insert(fs::path_key(text::lossy_utf8(folder.native())));
  FoundCheckouts out;
  std::set<std::string> records;
  for (const Checkout& checkout : found) {
    if (!records.insert(fs::path_key(text::lossy_utf8(checkout.record.native()))).second) continue;
    if (checkout.git_folder.filename() != ".git") continue;  // a bare repository's, which has no top folder
    const std::string top = fs::path_key(text::lossy_utf8(checkout.git_folder.parent_path().native()));
    if (!listed.contains(top)) return std::nullopt;
    out[top].push_back(&checkout);
  }
  return out;
}

// The linked worktrees of the repository listed as `folder`, and its top folder as git names it
// (`top`, found when first needed). A repository's top folder (its `.git` a folder) has its
// worktrees read from git's records of them. Any other folder (a `.git` file, or a folder inside a
// repository), or records git may read otherwise, are asked of git. None when git cannot say.
class LinkedWorktrees {
 public:
  static std::optional<LinkedWorktrees> of(const std::filesystem::path& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(folder / ".git", ec))) {
      if (auto recorded = read_linked_worktrees(folder / ".git"))
        return LinkedWorktrees(folder, std::move(*recorded), false);
    }
    auto top = repository_top_folder(folder);
    if (!top) return std::nullopt;
    auto listing = run_git(*top, {"worktree", "list", "--porcelain"});
    if (!listing) return std::nullopt;
    std::vector<Worktree> worktrees = parse_worktree_porcelain(*listing);
    std::erase_if(worktrees, [](const Worktree& worktree) { return worktree.main; });
    return LinkedWorktrees(std::move(*top), std::move(worktrees), true);
  }

  // The linked worktrees of the repository listed as `folder` among those `found` in the worktree
  // folder, in git's order (by path), without reading the repository: for a top folder only.
  static std::optional<LinkedWorktrees> among(const std::filesystem::path& folder, const FoundCheckouts& found) {
    std::vector<Worktree> worktrees;
    const auto at = found.find(fs::path_key(text::lossy_utf8(folder.native())));
    if (at != found.end())
      for (const Checkout* checkout : at->second) worktrees.push_back(checkout->worktree);
    std::ranges::sort(worktrees, {}, &Worktree::path);
    return LinkedWorktrees(folder, std::move(worktrees), false);
  }

  const std::vector<Worktree>& worktrees() const { return worktrees_; }

  // git names a top folder with its links resolved.
  const std::filesystem::path& top() {
    if (!resolved_) {
      std::error_code ec;
      if (auto canonical = std::filesystem::canonical(top_, ec); !ec) top_ = std::move(canonical);
      resolved_ = true;
    }
    return top_;
  }

 private:
  LinkedWorktrees(std::filesystem::path top, std::vector<Worktree> worktrees, bool resolved)
      : top_(std::move(top)), worktrees_(std::move(worktrees)), resolved_(resolved) {}

  std::filesystem::path top_;
  std::vector<Worktree> worktrees_;
  bool resolved_;
};

// The ended orchestrator's note, each line ended by a line feed.
std::string restored_orchestrator_note(std::string_view label) {
  return std::string(label) + " worked in this folder before the IDE last closed.\n" +
         "Its brief and its conversation are kept as they were.\n\n" +
         "Resume starts it here again, continuing its conversation; or dismiss this and the folder stays.\n";
}

// The names in `folder`: none when it is not there, and unknown when it could not be read otherwise.
std::optional<std::set<std::string>> folder_names(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return std::set<std::string>{};
    return std::nullopt;
  }
  std::set<std::string> names;
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(ec)) {
    if (ec) return std::nullopt;
    names.insert(entries->path().filename().native());
  }
  if (ec) return std::nullopt;
  return names;
}

// The seats whose folders may hold an orchestrator's conversation: the main seat, then each project's,
// each followed by its repositories', in the project list's order. A project whose folder the
// projects folder does not hold is left out with its repositories, whose folders lie in it: one
// listing answers for the many projects whose orchestrator never ran, instead of a path and a
// look-up for each of them and their repositories.
std::vector<std::pair<OrchestratorSeat, std::filesystem::path>> orchestrator_seats(const SessionsContext& context) {
  std::vector<std::pair<OrchestratorSeat, std::filesystem::path>> seats;
  if (!context.projects) return seats;
  auto projects = context.projects->projects_snapshot();
  if (!projects) return seats;
  seats.emplace_back(OrchestratorSeat{}, main_orchestrator_folder(context));
  const std::filesystem::path projects_folder = project_folder_path(context.data_folder, "").parent_path();
  const auto made = folder_names(projects_folder);
  for (const Project& project : *projects) {
    if (made && !made->contains(slug_from_name(project.name, "project"))) continue;
    seats.emplace_back(OrchestratorSeat{OrchestratorLevel::project, project.name, std::nullopt, std::nullopt},
                       project_orchestrator_folder(context, project.name));
    for (const Repository& repository : project.repositories) {
      seats.emplace_back(
          OrchestratorSeat{OrchestratorLevel::repository, project.name, repository.path, repository.name},
          repository_orchestrator_folder(context, project.name, repository));
    }
  }
  return seats;
}

}  // namespace

namespace {

// The screen of an ended session's terminal, registered under `id`; none when the screen list's
// lock is poisoned.
std::optional<SharedScreen> add_blank_terminal(TerminalRegistry& registry, const std::string& id) {
  auto screen = std::make_shared<LockedScreen>(k_rows, k_cols);
  auto screens = registry.screens.lock();
  if (!screens) return std::nullopt;
  (**screens).insert_or_assign(id, screen);
  return screen;
}

// Draws `note` on the screen and announces the end of its program: a pane that watches it already
// is sent both, as a live terminal's output.
void draw_ended(LockedScreen& screen, const std::string& note, std::optional<int> exit_code) {
  feed_terminal_screen(screen, crlf(wrap_at_words(note, k_cols)));
  announce_terminal_exit(screen, exit_code);
}

}  // namespace

bool add_ended_terminal(TerminalRegistry& registry, const std::string& id, const std::string& note,
                        std::optional<int> exit_code) {
  const auto screen = add_blank_terminal(registry, id);
  if (!screen) return false;
  draw_ended(**screen, note, exit_code);
  return true;
}

RestoredKind restored_kind(std::optional<std::string_view> vendor, std::string_view repository_name) {
  const std::string name(repository_name);
  const std::string_view word = vendor.value_or("");
  if (word == "claude") return {AgentKind::claude, "Claude Code \u00b7 " + name, ", continuing its conversation"};
  if (word == "codex") return {AgentKind::codex, "Codex \u00b7 " + name, ""};
  if (word == "gemini") return {AgentKind::gemini, "Gemini CLI \u00b7 " + name, ""};
  if (word == "design") return {AgentKind::shell, "Design \u00b7 " + name, ""};
  return {AgentKind::shell, "Shell \u00b7 " + name, ""};
}

std::string restored_note(const RestoredKind& kind, std::string_view branch, RestoredOffers offers) {
  std::string acts;
  if (offers.resume) acts += "Resume starts it here again" + kind.clause + "; ";
  if (offers.land) acts += "Land takes its work; ";
  acts += acts.empty() ? "Dismiss this and the worktree stays." : "or dismiss this and the worktree stays.";
  return kind.label + " was working here, on " + std::string(branch) + ", when the IDE last closed.\n" +
         (offers.land ? "Its worktree and its work are kept as they were.\n" : "Its worktree is kept as it was.\n") +
         "\n" + acts + "\n";
}

std::string wrap_at_words(std::string_view text, std::size_t columns) {
  std::string out;
  std::size_t line_start = 0;  // in `out`
  std::size_t last_space = std::string::npos;
  std::size_t width = 0;  // code points since the line's start
  for (const char c : text) {
    if (c == '\n') {
      out += c;
      line_start = out.size();
      last_space = std::string::npos;
      width = 0;
      continue;
    }
    const bool starts_code_point = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (starts_code_point && width == columns) {
      if (c == ' ') {  // the line is full up to here: the space itself becomes the break
        out += '\n';
        line_start = out.size();
        last_space = std::string::npos;
        width = 0;
        continue;
      }
      if (last_space != std::string::npos) {
        out[last_space] = '\n';
        line_start = last_space + 1;
      } else {
        out += '\n';
        line_start = out.size();
      }
      last_space = std::string::npos;
      width = 0;
      for (std::size_t i = line_start; i < out.size(); ++i)
        if ((static_cast<unsigned char>(out[i]) & 0xC0) != 0x80) ++width;
    }
    if (c == ' ') last_space = out.size();
    out += c;
    if (starts_code_point) ++width;
  }
  return out;
}

namespace {

// Whether the worktree holds work of its own: changes not committed, or commits the repository's
// checked-out branch does not have. What git cannot tell is taken for work (Land then says why not).
bool holds_work(const std::filesystem::path& worktree, const std::filesystem::path& top) {
  const auto status = run_git(worktree, {"status", "--porcelain"});
  if (!status || !status->empty()) return true;
  // A repository's top folder is its main worktree, whose HEAD a linked worktree names as
  // `main-worktree/HEAD`: one run of git fewer. Any other folder's HEAD is asked of it.
  std::string base = "main-worktree/HEAD";
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(top / ".git", ec))) {
    const auto head = run_git(top, {"rev-parse", "HEAD"});
    if (!head) return true;
    base = *head;
  }
  const auto ahead = run_git(worktree, {"rev-list", "--count", "HEAD", "^" + base});
  return !ahead || *ahead != "0";
}

// A session given back whose note is still to be drawn on its terminal.
struct NoteToDraw {
  std::string id;
  RestoredKind kind;
  std::string branch;
  std::filesystem::path worktree;
  std::filesystem::path top;
  SharedScreen screen;
};
using NotesToDraw = std::vector<NoteToDraw>;

// Each note offers only what its session's pane will: Resume as the pane would (asked of the
// session as the list holds it now, with what else the start gave back to it), Land only for work
// of the worktree's own. Stops before the next note when `stop` says so.
void draw_notes(SessionsContext& context, const NotesToDraw& notes, const ScanStop& stop) {
  for (const NoteToDraw& note : notes) {
    if (stop && stop()) break;
    const auto session = find_session(*context.sessions, note.id);
    const RestoredOffers offers{session && !why_not_resumed(context, *session), holds_work(note.worktree, note.top)};
    draw_ended(*note.screen, restored_note(note.kind, note.branch, offers), 0);
  }
}

// The scans themselves: how many sessions each gave back, the notifier left to the caller.
int restore_orchestrators(SessionsContext& context, const std::filesystem::path& sessions_folder,
                          const ScanStop& stop) {
  std::vector<std::string> taken;
  for (const Session& session : sessions_snapshot(*context.sessions)) taken.push_back(fs::path_key(session.cwd));
  int restored = 0;
  for (const auto& [seat, folder] : orchestrator_seats(context)) {
    if (stop && stop()) break;
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec))) continue;
    const std::string cwd = text::lossy_utf8(folder.native());
    if (std::find(taken.begin(), taken.end(), fs::path_key(cwd)) != taken.end()) continue;
    if (context.kept && context.kept->is_dismissed(cwd)) continue;
    if (!read_conversation_record(sessions_folder, cwd)) continue;
    auto session = orchestrator_record(seat, folder, AgentKind::claude);
    if (!session) continue;
    session->id = context.next_session_id();
    session->started_at = 0;
    session->live = false;
    session->ended_by = SessionEnd::closing;
    if (!context.terminals ||
        !add_ended_terminal(*context.terminals, session->id, restored_orchestrator_note(session->label)))
      continue;
    auto sessions = context.sessions->lock();
    if (!sessions) continue;
    (**sessions).push_back(std::move(*session));
    ++restored;
  }
  return restored;
}

// Gives the sessions back with their terminals, whose notes are left to `draw_notes`.
int restore_ide_worktrees(SessionsContext& context, const std::vector<std::filesystem::path>& repositories,
                          const ScanStop& stop, NotesToDraw& notes) {
  std::vector<std::string> live;
  for (const Session& session : sessions_snapshot(*context.sessions))
    if (!is_service_or_terminal(session.role)) live.push_back(fs::path_key(session.cwd));
  const std::string root = text::lossy_utf8(context.worktrees.folder.native());
  // Every worktree given back lies inside the worktree folder and exists: without that folder
  // there is nothing to find.
  std::error_code ec;
  if (!std::filesystem::is_directory(context.worktrees.folder, ec)) return 0;

  // The few checkouts in the worktree folder are read instead of every repository's records.
  const auto checkouts = checkouts_in(context.worktrees.folder);
  const auto found = checkouts ? by_repository(*checkouts, repositories) : std::nullopt;

  int restored = 0;
  for (const auto& folder : repositories) {
    if (stop && stop()) break;
    const bool top_folder = std::filesystem::is_directory(std::filesystem::symlink_status(folder / ".git", ec));
    auto linked = found && top_folder ? LinkedWorktrees::among(folder, *found) : LinkedWorktrees::of(folder);
    if (!linked) continue;
    for (const Worktree& worktree : linked->worktrees()) {
      if (!worktree.branch || worktree.branch->empty()) continue;
      const std::string& branch = *worktree.branch;
      if (!branch.starts_with(k_branch_prefix)) continue;
      const std::string key = fs::path_key(worktree.path);
      if (!fs::is_inside(worktree.path, root)) continue;
      if (std::find(live.begin(), live.end(), key) != live.end()) continue;
      // What the person dismissed stays dismissed.
      if (context.kept && context.kept->is_dismissed(worktree.path)) continue;
      if (!std::filesystem::is_directory(worktree.path, ec)) continue;
      const std::filesystem::path& top = linked->top();
      const std::string repository = repository_name_of_path(top);

      auto vendor = vendor_prefix(fs::last_component(worktree.path));
      if (!vendor) vendor = vendor_prefix(std::string_view(branch).substr(k_branch_prefix.size()));
      const RestoredKind kind = restored_kind(vendor, repository);

      Session session;
      session.id = context.next_session_id();
      session.role = SessionRole::agent;
      session.repo_path = text::lossy_utf8(top.native());
      session.repo_name = repository;
      session.agent = kind.agent;
      session.label = kind.label;
      session.cwd = worktree.path;
      session.branch = branch;
      session.worktree = true;
      session.started_at = 0;
      session.live = false;
      session.ended_by = SessionEnd::closing;
      if (!context.terminals) continue;
      auto screen = add_blank_terminal(*context.terminals, session.id);
      if (!screen) continue;
      auto sessions = context.sessions->lock();
      if (!sessions) continue;
      notes.push_back({session.id, kind, branch, worktree.path, top, std::move(*screen)});
      (**sessions).push_back(std::move(session));
      ++restored;
    }
  }
  return restored;
}

void tell_restored(SessionsContext& context, int restored) {
  if (restored > 0 && context.sessions_changed) context.sessions_changed();
}

}  // namespace

void scan_ide_worktrees(SessionsContext& context, const std::vector<std::filesystem::path>& repositories,
                        const ScanStop& stop) {
  NotesToDraw notes;
  const int restored = restore_ide_worktrees(context, repositories, stop, notes);
  draw_notes(context, notes, {});
  tell_restored(context, restored);
}

void scan_orchestrator_folders(SessionsContext& context, const std::filesystem::path& sessions_folder,
                               const ScanStop& stop) {
  tell_restored(context, restore_orchestrators(context, sessions_folder, stop));
}

void bring_back_sessions_left_behind(std::shared_ptr<SessionsContext> context,
                                     std::vector<std::filesystem::path> repositories,
                                     std::filesystem::path sessions_folder, std::function<void()> then) {
  // Shared, for the thread's job must be copyable; let go when the job is done, or dropped unrun.
  auto hold = std::make_shared<SessionRegistry::RestoreHold>(context->sessions->hold_until_restored());
  context->pending_notes.begin();
  auto notes_due = std::shared_ptr<void>(nullptr, [context](void*) { context->pending_notes.drawn(); });
  runtime::spawn_thread("sessions-back",
                        [context, repositories = std::move(repositories), sessions_folder = std::move(sessions_folder),
                         then = std::move(then), hold, notes_due]() mutable {
                          hold->bring_back_here();
                          // Let go however the job ends, while the list it holds is surely still there.
                          struct LetGoAtEnd {
                            SessionRegistry::RestoreHold& hold;
                            ~LetGoAtEnd() { hold.let_go(); }
                          } at_end{*hold};
                          const ScanStop stop = [] { return program_ending(); };
                          NotesToDraw notes;
                          int restored = restore_ide_worktrees(*context, repositories, stop, notes);
                          restored += restore_orchestrators(*context, sessions_folder, stop);
                          if (then) then();
                          // Told once the list is open to all: whoever the news reaches may take it at once.
                          hold->let_go();
                          tell_restored(*context, restored);
                          // The notes need git, which the list does not wait for.
                          draw_notes(*context, notes, stop);
                          notes_due.reset();
                        });
}

}  // namespace morvik::ide
