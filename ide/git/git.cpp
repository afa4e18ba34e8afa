/*
 * Builds git commands, runs them and boils each finished run down to one text or one error. Runs
 * without a time limit go through `run_git_bytes`, which `run_git` decodes; runs with a limit go
 * through `spawn_child_captured`, and `git_answer` words git's failures for both. `run_git_whole`
 * leaves the judging of the exit code to its caller, which is how `run_git_env` is composed. The
 * budget functions sit on top of `run_git_timed`: they turn a shared deadline into a limit for
 * each step and remember in the caller's `GitBudget` when the series is over.
 */
#include "ide/git/git.hpp"

#include <unistd.h>

#include <algorithm>

#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/git/git_command.hpp"
#include "platform/child_runner.hpp"
#include "platform/process.hpp"

namespace morvik::ide {
namespace {

// A step that hangs is given up after this long, even when the series has more time left.
constexpr std::chrono::seconds k_longest_budget_step{10};

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& arg : args) {
    if (!out.empty()) out += ' ';
    out += arg;
  }
  return out;
}

// What git's exit code and outputs mean, the same for every runner.
std::expected<std::string, std::string> git_answer(std::uint32_t status, std::string_view out, std::string_view err,
                                                   const std::vector<std::string>& args) {
  if (status != 0) {
    std::string message(text::trim_white_space(text::lossy_utf8(err)));
    // Some failures come without a word from git, so the error names the command instead of being
    // empty: {"diff", "--quiet"} gives "git diff --quiet failed".
    if (message.empty()) return std::unexpected("git " + joined(args) + " failed");
    return std::unexpected(std::move(message));
  }
  // Only the end is trimmed because leading spaces can carry meaning: in " M README.md" from
  // `status --porcelain` the first column is a space.
  return std::string(text::trim_white_space_end(text::lossy_utf8(out)));
}

}  // namespace

std::string git_program_entry(std::uint32_t pid) {
  return std::string(k_git_program_variable) + "=" + std::to_string(pid);
}

platform::Command git_command(std::vector<std::string> args) {
  platform::Command command;
  command.program = "git";
  command.args = std::move(args);
  command.env_set.emplace_back(k_git_no_optional_locks);
  // Read at every run: a forked child is a program of its own.
  command.env_set.emplace_back(std::string(k_git_program_variable), std::to_string(::getpid()));
  return command;
}

platform::Command git_command(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  std::vector<std::string> all;
  all.reserve(args.size() + 2);
  // git takes "-C" only ahead of the subcommand, so the folder goes in front: {"status"} for /r
  // runs "git -C /r status".
  all.push_back("-C");
  all.push_back(folder.string());
  all.insert(all.end(), args.begin(), args.end());
  return git_command(std::move(all));
}

std::expected<std::string, std::string> run_git(const std::filesystem::path& folder,
                                                const std::vector<std::string>& args) {
  auto bytes = run_git_bytes(folder, args);
  if (!bytes) return bytes;
  return std::string(text::trim_white_space_end(text::lossy_utf8(*bytes)));
}

std::expected<std::string, std::string> run_git_bytes(const std::filesystem::path& folder,
                                                      const std::vector<std::string>& args) {
  auto command = git_command(folder, args);
  // With no time limit here, a git that waited for input could block the caller for good; a null
  // input gives it end of file at once.
  command.in = platform::Stdio::null();
  auto run = platform::run_captured(std::move(command));
  if (!run) return std::unexpected("could not run git: " + text::os_error_text(run.error().error));
  // Only failures go to `git_answer`: its success branch decodes the output and would replace the
  // bytes that this function has to keep.
  if (run->status != 0) return git_answer(static_cast<std::uint32_t>(run->status), run->out, run->err, args);
  std::string out = std::move(run->out);
  // Trimming by byte cannot cut a character in half, since none of these four values occurs inside
  // a multi-byte UTF-8 sequence. Output that ends in NUL, as with `-z`, stays whole.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '\t'))
    out.pop_back();
  return out;
}

std::expected<std::string, std::string> run_git_timed(const std::filesystem::path& folder,
                                                      const std::vector<std::string>& args,
                                                      std::chrono::nanoseconds limit) {
  auto run = platform::spawn_child_captured(git_command(folder, args), limit);
  // The runner's words are passed on unchanged because `run_git_within_budget` recognises a
  // timeout by them.
  if (!run) return std::unexpected("git " + joined(args) + ": " + run.error());
  return git_answer(run->status, run->stdout_bytes, run->stderr_bytes, args);
}

std::expected<GitRun, std::string> run_git_whole(const std::filesystem::path& folder,
                                                 const std::vector<std::string>& args,
                                                 const std::vector<std::pair<std::string, std::string>>& env,
                                                 std::chrono::nanoseconds limit) {
  auto command = git_command(folder, args);
  command.env_set.emplace_back("GIT_TERMINAL_PROMPT", "0");
  command.env_set.insert(command.env_set.end(), env.begin(), env.end());
  auto run = platform::spawn_child_captured(std::move(command), limit);
  if (!run) return std::unexpected("git " + joined(args) + ": " + run.error());
  return GitRun{run->status, std::move(run->stdout_bytes), std::move(run->stderr_bytes)};
}

// `args` only word the error, so pass the ones the run was started with.
std::expected<std::string, std::string> git_run_answer(const GitRun& run, const std::vector<std::string>& args) {
  return git_answer(run.status, run.out, run.err, args);
}

std::expected<std::string, std::string> run_git_env(const std::filesystem::path& folder,
                                                    const std::vector<std::string>& args,
                                                    const std::vector<std::pair<std::string, std::string>>& env,
                                                    std::chrono::nanoseconds limit) {
  auto run = run_git_whole(folder, args, env, limit);
  if (!run) return std::unexpected(std::move(run.error()));
  return git_run_answer(*run, args);
}

std::expected<std::filesystem::path, std::string> repository_top_folder(const std::filesystem::path& folder) {
  auto top = run_git(folder, {"rev-parse", "--show-toplevel"});
  if (!top) return std::unexpected(std::move(top.error()));
  return std::filesystem::path(std::move(*top));
}

std::chrono::nanoseconds budget_step_limit(const GitBudget& budget, std::chrono::steady_clock::time_point now) {
  // The flag counts even when the deadline is still ahead, so moving the deadline does not revive
  // a spent series. A `now` equal to the deadline is spent too, which keeps the difference below
  // above zero and leaves zero to mean "spent".
  if (budget.out_of_time || now >= budget.deadline) return std::chrono::nanoseconds::zero();
  // The type is spelled out because the two durations differ in type and `std::min` could not
  // deduce one.
  return std::min<std::chrono::nanoseconds>(budget.deadline - now, k_longest_budget_step);
}

std::expected<std::string, std::string> run_git_within_budget(GitBudget& budget, const std::vector<std::string>& args) {
  // The clock is read anew for each step, so time the caller spends between steps counts against
  // the deadline.
  const auto limit = budget_step_limit(budget, std::chrono::steady_clock::now());
  if (limit == std::chrono::nanoseconds::zero()) {
    budget.out_of_time = true;
    return std::unexpected("out of time");
  }
  auto output = run_git_timed(budget.folder, args, limit);
  if (!output) {
    // This phrase is the only sign of a timeout, so it must match the runner's wording. An
    // ordinary failure, such as a non-zero exit code, leaves the budget open for the next step.
    if (output.error().find("did not answer within") != std::string::npos) budget.out_of_time = true;
    return output;
  }
  // The front is trimmed here as well, so " M README.md" arrives as "M README.md" and porcelain
  // columns cannot be read by position.
  return std::string(text::trim_white_space(*output));
}

}  // namespace morvik::ide
