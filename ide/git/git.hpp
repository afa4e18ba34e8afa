#pragma once
// Asking git about a repository folder: "git -C <folder> <arguments>", one text back or one error
// fragment that callers place inside their own sentences. git is the person's own, found on PATH;
// every run carries GIT_OPTIONAL_LOCKS=0 so that reading a repository never takes its index lock.
//
// All functions block the calling thread while git runs (call them from worker threads) and keep no
// state; any number may run at once.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace morvik::ide {

// Runs git without a time limit. Exit code 0: standard output (invalid UTF-8 replaced by U+FFFD)
// with trailing white space removed and leading white space kept. Another exit code: standard error
// trimmed at both ends, or "git {arguments} failed" when that is empty. git not startable: "could
// not run git: " + the system's error. Arguments are joined by single spaces in these texts, without
// "-C" and the folder.
std::expected<std::string, std::string> run_git(const std::filesystem::path& folder,
                                                const std::vector<std::string>& args);

// Like `run_git`, with standard output as git wrote it, bytes that are not UTF-8 kept (line feeds,
// spaces and tabs at its end removed): for output that names files, whose names may be any bytes.
std::expected<std::string, std::string> run_git_bytes(const std::filesystem::path& folder,
                                                      const std::vector<std::string>& args);

// Like `run_git`, with the child stopped once `limit` has passed. When git cannot be started,
// cannot be waited for or runs out of time the error is "git {arguments}: " + the runner's fragment,
// e.g. "git worktree list --porcelain: it did not answer within 10 s, so it was stopped".
std::expected<std::string, std::string> run_git_timed(const std::filesystem::path& folder,
                                                      const std::vector<std::string>& args,
                                                      std::chrono::nanoseconds limit);

// Like `run_git_timed`, with `env` added to the inherited environment and GIT_TERMINAL_PROMPT=0,
// so a missing credential fails at once instead of waiting at a prompt nobody sees. Success: the
// standard output with trailing white space removed, as `run_git` answers.
std::expected<std::string, std::string> run_git_env(const std::filesystem::path& folder,
                                                    const std::vector<std::string>& args,
                                                    const std::vector<std::pair<std::string, std::string>>& env,
                                                    std::chrono::nanoseconds limit);

// Both outputs of one git run and its exit code, for callers that read what git printed on
// failure too (a push's porcelain status). Undecoded bytes.
struct GitRun {
  std::uint32_t status = 0;
  std::string out;
  std::string err;
};

// Runs git like `run_git_env` and hands back the whole run whatever its exit code; fails only when
// git cannot be started, waited for or answered in time ("git {arguments}: " + the runner's
// fragment).
std::expected<GitRun, std::string> run_git_whole(const std::filesystem::path& folder,
                                                 const std::vector<std::string>& args,
                                                 const std::vector<std::pair<std::string, std::string>>& env,
                                                 std::chrono::nanoseconds limit);

// What `run_git` would answer for a finished run of `args`: the trimmed output on exit code 0, else
// the trimmed error output or "git {arguments} failed".
std::expected<std::string, std::string> git_run_answer(const GitRun& run, const std::vector<std::string>& args);

// The top folder of the work tree that holds `folder` (a linked worktree answers its own), or
// git's own message when it lies in none.
std::expected<std::filesystem::path, std::string> repository_top_folder(const std::filesystem::path& folder);

// A series of git steps that share one deadline, owned by the caller and used from one thread.
struct GitBudget {
  std::chrono::steady_clock::time_point deadline;
  bool out_of_time = false;  // set once the budget is spent; never cleared
  std::filesystem::path folder;
};

// The limit one budgeted step may take at `now`: the time left, at most 10 s; zero once spent.
std::chrono::nanoseconds budget_step_limit(const GitBudget& budget, std::chrono::steady_clock::time_point now);

// Runs one step of the series with `run_git_timed` in the budget's folder, limited to
// `budget_step_limit`. Answers "out of time" without running git when the budget is spent (and
// marks it so). A step that times out marks the budget spent, so every later step answers "out of
// time" at once. Success: the output trimmed at both ends.
std::expected<std::string, std::string> run_git_within_budget(GitBudget& budget, const std::vector<std::string>& args);

}  // namespace morvik::ide
