/*
 * Carries out the single steps a landing is built from, each answering with a value or a sentence
 * that can be shown as it is. Before the merge, land_one asks for the ignored files the branch
 * would meet, reads the words of a check's warning and, when the work keeps pictures, has its look
 * checked. The look check runs the page from a development server, a build or plain files, and
 * every route ends in run_look_check while the page is still being served. The merge undoes itself
 * on conflict, and the remaining functions serve the clearing away of the worktree afterwards.
 */
#include "ide/landing/landing_steps.hpp"

#include <memory>
#include <thread>

#include "common/fs/paths.hpp"
#include "common/text/lines.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/git/changed_paths.hpp"
#include "ide/git/git.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/landing/landing_plan.hpp"
#include "ide/preview/site/site_server.hpp"
#include "ide/preview/start_rules.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/terminal/terminal.hpp"
#include "ide/terminal/terminal_end.hpp"
#include "platform/find_program.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;

std::string comma_joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

}  // namespace

// Answers false when design/look is missing or cannot be read, so such work lands without a look
// check. The ending is compared exactly: "narrow.png" counts, while "narrow.PNG" and a file named
// just ".png" (its dot at position 0) do not.
bool has_look_pictures(const sfs::path& folder) {
  std::error_code ec;
  for (sfs::directory_iterator it(folder / "design" / "look", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.substr(dot + 1) == "png") return true;
  }
  return false;
}

namespace {

// A service program of the look check (a development server, a build) started in the worktree, and
// what is read of it. Stopping it waits until it has gone, or the stop's limit has passed.
class LookService {
 public:
  // Keeps references to `landing` and `wait`, so both must outlive the service; `id` is the
  // session that start_service answered with.
  LookService(LandingContext& landing, const LookServerWait& wait, std::string id)
      : landing_(landing), wait_(wait), id_(std::move(id)) {}
  // Not copyable, because the destructor ends the session: a second copy going out of scope would
  // stop a program still in use.
  LookService(const LookService&) = delete;
  LookService& operator=(const LookService&) = delete;
  ~LookService() { stop(); }

  // A session the registry no longer knows counts as ended, so the loops that wait on this cannot
  // hang on a missing one.
  bool live() const {
    const auto found = find_session(*landing_.sessions, id_);
    return found && found->live;
  }
  std::string screen() const {
    if (landing_.terminals)
      if (const auto terminal = find_terminal(*landing_.terminals, id_)) return terminal_screen_text(**terminal, 200);
    return {};
  }
  // Runs its work once: look_over_build calls it early and the destructor calls it again to no
  // effect. Asking the terminal to end does not mean the program has gone, hence the wait; past
  // stop_limit it returns even if the session is still live.
  void stop() {
    if (stopped_) return;
    stopped_ = true;
    if (landing_.terminals) (void)stop_session_terminal(*landing_.terminals, id_);
    const auto stopping = std::chrono::steady_clock::now();
    while (live() && std::chrono::steady_clock::now() - stopping < wait_.stop_limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

 private:
  LandingContext& landing_;
  const LookServerWait& wait_;
  std::string id_;
  bool stopped_ = false;
};

// The program is looked up first, so a missing one is reported before the worktree is touched, and
// node_modules is linked before the start because the script may need its packages at once.
// BROWSER=none keeps development tools that heed it from opening a browser window.
std::expected<std::unique_ptr<LookService>, std::string> start_look_service(LandingContext& landing,
                                                                            const LandingPlanEntry& entry,
                                                                            const sfs::path& worktree,
                                                                            const DevServerCommand& command,
                                                                            const LookServerWait& wait) {
  const auto program = platform::resolve_program(command.program, command.args);
  if (!program) return std::unexpected("`" + command.program + "` is not installed on this machine.");
  link_node_modules(entry.repository_path, worktree);
  if (!landing.start_service) return std::unexpected(std::string("the session list is unavailable"));
  auto server = landing.start_service(entry.repository_path, worktree, "Look check \u00b7 " + entry.repository,
                                      program->program, program->args, {{"BROWSER", "none"}});
  if (!server) return std::unexpected(std::move(server.error()));
  return std::make_unique<LookService>(landing, wait, std::move(*server));
}

// The look over the worktree's development server, once it has said its loopback address.
std::expected<Report, std::string> look_over_dev_server(LandingContext& landing, const LandingPlanEntry& entry,
                                                        const sfs::path& worktree, const DevServerCommand& command,
                                                        const LookServerWait& wait) {
  // Owns the server for the whole function: each return, also the one that runs the look check,
  // has its value ready before the destructor stops the server.
  auto server = start_look_service(landing, entry, worktree, command, wait);
  if (!server) return std::unexpected(std::move(server.error()));
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    // The screen is searched before liveness and the time limit are tested, so an address already
    // printed is used even on the pass where the limit runs out.
    if (const auto address = find_localhost_url((*server)->screen()))
      return run_look_check(landing.data_folder, entry.repository, worktree, *address, std::nullopt);
    if (!(*server)->live())
      return std::unexpected(entry.repository + "'s development server stopped before its look could be checked.");
    if (std::chrono::steady_clock::now() - began > wait.limit)
      return std::unexpected(entry.repository + "'s development server did not start within two minutes.");
    std::this_thread::sleep_for(wait.poll);
  }
}

// The look over a folder of static files, served as the Look room's preview serves them.
std::expected<Report, std::string> look_over_site(LandingContext& landing, const LandingPlanEntry& entry,
                                                  const sfs::path& worktree, const sfs::path& site) {
  auto served = serve_site_folder(site);
  if (!served) return std::unexpected(std::move(served.error()));
  // The report is held in a variable so that the server is stopped only after the check has
  // finished reading pages from it.
  auto report = run_look_check(landing.data_folder, entry.repository, worktree, (*served)->address(), std::nullopt);
  (*served)->stop();
  return report;
}

// The look over the worktree's built site: its build script run in a terminal session of its own,
// its fresh output served. An output folder the build made is taken away again, so the worktree is
// left as the work left it.
std::expected<Report, std::string> look_over_build(LandingContext& landing, const LandingPlanEntry& entry,
                                                   const sfs::path& worktree, const LookServerWait& wait) {
  // Notes which output folders are absent before the build; only those are removed at the end.
  // With dist/ already there and the build writing out/, out/ goes and dist/ stays. symlink_status
  // does not follow links, so a link whose target is missing still counts as present.
  std::vector<sfs::path> made;
  for (const char* name : {"dist", "build", "out"}) {
    std::error_code ec;
    if (!sfs::exists(sfs::symlink_status(worktree / name, ec))) made.push_back(worktree / name);
  }
  auto build = start_look_service(landing, entry, worktree, DevServerCommand{"npm", {"run", "build"}}, wait);
  if (!build) return std::unexpected(std::move(build.error()));
  const auto began = std::chrono::steady_clock::now();
  bool timed_out = false;
  // Waits for the build's session to end; whether it produced a site is judged afterwards by its
  // output.
  while ((*build)->live()) {
    if (std::chrono::steady_clock::now() - began > wait.build_limit) {
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(wait.poll);
  }
  // Read before the stop, while the terminal is still there to read from; the failure texts below
  // quote its last lines.
  const std::string output = (*build)->screen();
  (*build)->stop();
  // A placeholder that each of the three branches below replaces. They assign rather than return,
  // so the clean-up of `made` runs whatever the outcome.
  std::expected<Report, std::string> report = std::unexpected(std::string());
  if (timed_out) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(wait.build_limit).count();
    report = std::unexpected(entry.repository + "'s build did not finish within " + std::to_string(minutes) +
                             " minutes, so it was stopped and its look could not be checked:\n" + last_lines(output));
  } else if (const auto site = fresh_build_output(worktree, std::chrono::steady_clock::now() - began)) {
    report = look_over_site(landing, entry, worktree, *site);
  } else {
    report = std::unexpected(entry.repository +
                             "'s build left no fresh index.html in dist/, build/, out, so its look could not be "
                             "checked:\n" +
                             last_lines(output));
  }
  for (const sfs::path& folder : made) {
    std::error_code ec;
    sfs::remove_all(folder, ec);
  }
  return report;
}

}  // namespace

std::expected<Report, std::string> look_check_for_landing(LandingContext& landing, const LandingPlanEntry& entry,
                                                          const sfs::path& worktree, const LookServerWait& wait) {
  // The page is run as the Look room's preview ran it when the pictures were approved: by the
  // development server when there is one, else built, else the folder's own index.html.
  if (const auto command = dev_server_command(worktree))
    return look_over_dev_server(landing, entry, worktree, *command, wait);
  // A folder with no known mode is treated as live, and live without a development server command
  // has nothing to run, so it ends in the error below.
  switch (preview_mode_of(worktree).value_or(PreviewMode::live)) {
    case PreviewMode::built:
      return look_over_build(landing, entry, worktree, wait);
    case PreviewMode::plain:
      return look_over_site(landing, entry, worktree, worktree);
    case PreviewMode::live:
      break;
  }
  return std::unexpected(entry.repository +
                         " keeps approved pictures of its look but has no dev or start script to run it by.");
}

// Three dots compare the branch with its merge base, so files added on HEAD since then do not
// appear. --no-renames reports a renamed file as an addition under its new name, which is the path
// that could meet an ignored file. -z keeps unusual names unquoted.
std::expected<std::vector<std::string>, std::string> ignored_files_in_the_way(const sfs::path& checkout,
                                                                              std::string_view branch) {
  // What the branch brings that HEAD does not track: only those can meet an ignored file.
  auto brought = landing_git(
      checkout, {"diff", "-z", "--name-only", "--no-renames", "--diff-filter=AR", "HEAD..." + std::string(branch)});
  if (!brought) return std::unexpected(brought.error());
  std::vector<std::string> paths = text::nul_entries(*brought);
  // Must return here: ls-files with nothing after "--" would list every ignored file in the
  // checkout, and the work would be refused for files it does not bring.
  if (paths.empty()) return paths;
  std::vector<std::string> args = {"ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--"};
  // The literal prefix turns off pattern matching, so a path such as "a[1].txt" matches only
  // itself and not "a1.txt".
  for (const auto& p : paths) args.push_back(":(literal)" + p);
  auto ignored = landing_git(checkout, args);
  if (!ignored) return std::unexpected(ignored.error());
  return text::nul_entries(*ignored);
}

std::string ignored_files_refusal(std::string_view label, const std::vector<std::string>& files) {
  return std::string(label) + "'s work brings " + comma_joined(files) +
         ", which your checkout keeps as ignored files of yours; merging it would write over them, so nothing was "
         "merged. Move them aside, or ask it to leave them out.";
}

// --no-ff makes a merge commit even where the branch could simply be fast-forwarded, so the
// landing has a commit of its own carrying `message`. Answers that commit's short hash.
std::expected<std::string, std::string> merge_landing_branch(const sfs::path& checkout, std::string_view branch,
                                                             std::string_view message) {
  auto merged =
      landing_git(checkout, {"merge", "--no-ff", "--no-edit", "-m", std::string(message), std::string(branch)});
  if (merged) return landing_git(checkout, {"rev-parse", "--short", "HEAD"});
  // The conflicted paths have to be listed before the abort, which clears the unmerged entries
  // they are read from. When none are found, the merge failed for another reason and git's own
  // error is passed on.
  std::vector<std::string> conflicted;
  if (auto listed = landing_git(checkout, {"diff", "-z", "--name-only", "--diff-filter=U"}))
    conflicted = text::nul_entries(*listed);
  (void)landing_git(checkout, {"merge", "--abort"});
  if (!conflicted.empty()) return std::unexpected("it conflicts with the checkout in " + comma_joined(conflicted));
  return std::unexpected(merged.error());
}

// `error` is a clause without its full stop, added here: "it conflicts with the checkout in a.cpp,
// b.cpp" becomes "work-1 did not land: it conflicts with the checkout in a.cpp, b.cpp."
std::string branch_not_landed_text(std::string_view branch, std::string_view error) {
  return std::string(branch) + " did not land: " + std::string(error) + ".";
}

// A "to look at: " line wins wherever it stands; the first line that is not blank is only the
// fallback. From "2 tests ran\r\nto look at: slow start\r\n" the answer is "slow start", as 12 is
// the length of that opening.
std::string check_warning_words(std::string_view output) {
  std::optional<std::string> first;
  while (!output.empty()) {
    // A last line without a newline gives npos, brought down to the size here; the min at the
    // loop's end likewise keeps remove_prefix from going past the end.
    const std::size_t end = std::min(output.find('\n'), output.size());
    std::string_view line = output.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("to look at: ")) return std::string(text::trim_white_space(line.substr(12)));
    if (!first && !text::trim_white_space(line).empty()) first = std::string(text::trim_white_space(line));
    output.remove_prefix(std::min(end + 1, output.size()));
  }
  return first.value_or("the checks gave a warning but named nothing");
}

// Ended sessions are passed over even when their folder matches. land_one repeats this on fresh
// snapshots while it waits for a preview to leave the worktree.
bool live_session_in_folder(const std::vector<Session>& sessions, std::string_view folder) {
  return std::ranges::any_of(sessions, [&](const Session& s) { return s.live && fs::same_path_nocase(s.cwd, folder); });
}

// Both texts open with "Landed" because removal comes after the merge: a failure here leaves
// something behind but does not undo the landing.
std::string worktree_not_removed_text(const RemovalFailure& failure, std::string_view branch) {
  if (failure.worktree_gone)
    return "Landed, and its worktree is gone, but its branch " + std::string(branch) +
           " could not be removed: " + failure.error;
  return "Landed, but its worktree could not be removed: " + failure.error;
}

}  // namespace morvik::ide
