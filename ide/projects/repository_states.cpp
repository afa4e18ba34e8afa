/*
 * Builds the projects answer by looking at each stored repository on disk and through git, then
 * joining the results to the stored names, uses and accounts. project_repository_states flattens
 * the repositories of all projects into one list, lets worker threads run repository_state on
 * them, and deals the results back out in stored order. A folder that is missing or that git
 * cannot read still gives an entry, with its fields left at their defaults. The codecs at the end
 * fix the JSON keys and their order.
 */
#include "ide/projects/repository_states.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/git/git.hpp"
#include "ide/git/git_command.hpp"
#include "platform/process.hpp"

namespace morvik::ide {
namespace stdfs = std::filesystem;

namespace {

// Paths relative to the repository folder; one file carrying the block is enough for the agents to
// count as connected.
constexpr std::array<std::string_view, 9> k_instruction_files = {
    "AGENTS.md",    "AGENT.md",       "CLAUDE.md",   "GEMINI.md", ".github/copilot-instructions.md",
    ".cursorrules", ".windsurfrules", ".clinerules", ".rules"};

constexpr std::string_view k_adapter_mark = "<!-- brain:adapter:start -->";

// Far above what an instructions file holds.
constexpr std::uint64_t k_instructions_limit = std::uint64_t{16} << 20;

// A file that cannot be read, or whose text is not valid UTF-8, counts as having no block, even if
// the mark's bytes are in it. The mark may stand anywhere in the text but must match in case.
bool carries_adapter_block(const stdfs::path& file) {
  const auto text = morvik::fs::read_file(file, k_instructions_limit);
  return text && text::is_valid_utf8(*text) && text->find(k_adapter_mark) != std::string::npos;
}

bool agents_unconnected(const stdfs::path& folder) {
  std::error_code error;
  // Without a ledger file there is nothing to connect to, so the answer is false and no
  // instruction file is read. The error code overload keeps a missing or unreadable path from
  // throwing.
  if (!stdfs::is_regular_file(folder / ".ai" / "DECISIONS-LEDGER.md", error)) return false;
  for (std::string_view name : k_instruction_files) {
    if (carries_adapter_block(folder / name)) return false;
  }
  return true;
}

// Whether a folder lies in a work tree (git's `rev-parse --show-toplevel` succeeds there) and the
// branch its HEAD names (what `symbolic-ref --short -q HEAD` answers), from one git run where one
// can tell both: rev-parse prints the top folder, then HEAD's branch shortened as symbolic-ref
// shortens it ("HEAD" when it is detached). Where that run fails (an unborn branch, a bare
// repository, a folder outside git) symbolic-ref is asked on its own; a top folder printed before
// the failure still counts as the work tree's.
struct WorkTreeAndBranch {
  bool in_work_tree = false;
  std::optional<std::string> branch;
};

WorkTreeAndBranch work_tree_and_branch(const stdfs::path& folder) {
  // With "loose", a branch x beside refs/remotes/x/HEAD still prints as "x" and not as "heads/x".
  // The order of the arguments is the order of the output, which the parsing below relies on.
  platform::Command command = git_command(folder, {"rev-parse", "--show-toplevel", "--abbrev-ref=loose", "HEAD"});
  command.in = platform::Stdio::null();
  const auto run = platform::run_captured(std::move(command));
  if (!run) return {};  // git cannot be started
  const std::string_view out = text::trim_white_space_end(run->out);
  WorkTreeAndBranch found;
  if (run->status == 0) {
    // For "/work/app\nmain" the text after the last line break is the branch. Searching from the
    // end keeps this right even if the folder's own path contains a line break.
    const std::size_t last_line = out.rfind('\n');
    if (last_line != std::string_view::npos) {
      found.in_work_tree = true;
      const std::string branch = text::lossy_utf8(out.substr(last_line + 1));
      if (branch != "HEAD") found.branch = branch;
      return found;
    }
  }
  // An unborn branch prints the top folder before HEAD fails to resolve, so the output is not
  // empty; in a bare repository the first question already fails and nothing is printed.
  found.in_work_tree = !out.empty();
  if (auto branch = run_git(folder, {"symbolic-ref", "--short", "-q", "HEAD"}); branch && !branch->empty())
    found.branch = std::move(*branch);
  return found;
}

// Runs `work(i)` for every i below `count` on a few worker threads.
template <class Work>
void run_in_parallel(std::size_t count, Work work) {
  if (count == 0) return;
  // No more threads than items: 3 repositories get 3 threads, 40 share 16.
  const std::size_t workers = std::min<std::size_t>(count, 16);
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // fetch_add hands each index to exactly one worker, so slow folders hold up one thread while
    // the others go on taking work.
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
  };
  // Declared after the counter and the lambda that the threads use by reference, so it is
  // destroyed first; the jthread destructors join, and the function returns only when all the work
  // is done.
  std::vector<std::jthread> threads;
  threads.reserve(workers);
  for (std::size_t w = 0; w < workers; ++w) threads.emplace_back(worker);
}

}  // namespace

RepositoryState repository_state(const Repository& repository) {
  RepositoryState state{.name = repository.name,
                        .path = repository.path,
                        .uses = repository.uses,
                        .accounts = repository.accounts,
                        .history = std::string(k_history_none)};
  const stdfs::path folder(repository.path);
  std::error_code error;
  // The stored fields are already filled in, so a missing folder, or a path that names a file,
  // still comes back with its name, uses and accounts. Git is not started for it.
  if (!stdfs::is_directory(folder, error)) return state;
  state.present = true;
  WorkTreeAndBranch git = work_tree_and_branch(folder);
  state.branch = std::move(git.branch);
  state.has_brain = stdfs::is_directory(folder / ".ai", error);
  state.agents_unconnected = agents_unconnected(folder);
  // Comes after the branch and brain fields are set, because a bare repository has a branch and a
  // plain folder may have a brain, yet both keep the history "none".
  if (!git.in_work_tree) return state;
  auto remotes = run_git(folder, {"remote"});
  // One remote name in the output is enough for "shared". If the command fails, the history is
  // given as "private".
  const bool shared = remotes && remotes->find_first_not_of(" \t\r\n") != std::string::npos;
  state.history = std::string(shared ? k_history_shared : k_history_private);
  return state;
}

ProjectsAnswer project_repository_states(const stdfs::path& file,
                                         const std::expected<std::vector<Project>, std::string>& projects) {
  ProjectsAnswer answer{.file = text::lossy_utf8(file.string())};
  if (!projects) {
    answer.problem = projects.error();
    return answer;
  }
  // Pointers into the caller's list, which stays alive and unchanged during the call because the
  // workers are joined before it returns.
  std::vector<const Repository*> all;
  for (const Project& p : *projects) {
    answer.projects.push_back({.name = p.name, .accounts = p.accounts, .archived = p.archived});
    for (const Repository& r : p.repositories) all.push_back(&r);
  }
  // Sized before the threads start: each worker writes only its own element, so no lock is needed
  // and nothing is reallocated under them.
  std::vector<RepositoryState> states(all.size());
  run_in_parallel(all.size(), [&](std::size_t i) { states[i] = repository_state(*all[i]); });
  // Walks the flat list in the order it was filled: with 7 repositories in each project, the
  // second project's first state is number 7.
  std::size_t next = 0;
  for (std::size_t i = 0; i < projects->size(); ++i) {
    for (std::size_t k = 0; k < (*projects)[i].repositories.size(); ++k) {
      answer.projects[i].repositories.push_back(std::move(states[next++]));
    }
  }
  return answer;
}

// The codec is built on first use and shared by later calls. The order of the fields is the order
// of the keys in the written text.
const json::Record<RepositoryState>& json_codec(json::Tag<RepositoryState>) {
  static const auto codec = json::Record<RepositoryState>("RepositoryState")
                                .field("name", &RepositoryState::name)
                                .field("path", &RepositoryState::path)
                                .field("present", &RepositoryState::present)
                                .field("branch", &RepositoryState::branch)
                                .field("hasBrain", &RepositoryState::has_brain)
                                .field("agentsUnconnected", &RepositoryState::agents_unconnected)
                                .field("uses", &RepositoryState::uses)
                                .field("accounts", &RepositoryState::accounts)
                                .field("history", &RepositoryState::history);
  return codec;
}

const json::Record<ProjectState>& json_codec(json::Tag<ProjectState>) {
  // A project that is not archived has no "archived" key at all, unlike "problem" in the answer,
  // which is written as null when unset.
  static const auto codec = json::Record<ProjectState>("ProjectState")
                                .field("name", &ProjectState::name)
                                .field("repositories", &ProjectState::repositories)
                                .field("accounts", &ProjectState::accounts)
                                .field("archived", &ProjectState::archived, json::optional | json::omit_empty);
  return codec;
}

const json::Record<ProjectsAnswer>& json_codec(json::Tag<ProjectsAnswer>) {
  static const auto codec = json::Record<ProjectsAnswer>("ProjectsAnswer")
                                .field("file", &ProjectsAnswer::file)
                                .field("projects", &ProjectsAnswer::projects)
                                .field("problem", &ProjectsAnswer::problem);
  return codec;
}

const json::Record<ProjectsAndArrival>& json_codec(json::Tag<ProjectsAndArrival>) {
  static const auto codec = json::Record<ProjectsAndArrival>("ProjectsAndArrival")
                                .field("projects", &ProjectsAndArrival::projects)
                                .field("arrival", &ProjectsAndArrival::arrival);
  return codec;
}

}  // namespace morvik::ide
