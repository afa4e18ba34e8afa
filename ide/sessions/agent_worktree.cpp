#include "ide/sessions/agent_worktree.hpp"

#include <chrono>
#include <cstdio>
#include <limits>
#include <system_error>

#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "ide/git/git.hpp"
#include "ide/git/proof_run.hpp"
#include "ide/projects/repository_name.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// Each round draws a new suffix from the clock; a bound keeps a clock that stands still (or a folder
// crowded with every suffix) from holding the lock forever.
constexpr int k_max_naming_rounds = 1000;

bool something_at(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::symlink_status(path, ec).type() != stdfs::file_type::not_found && !ec;
}

bool branch_exists(const stdfs::path& repository, const std::string& name) {
  return run_git(repository, {"show-ref", "--verify", "--quiet", "refs/heads/morvik/" + name}).has_value();
}

std::uint32_t subsecond_nanos(const Clock& clock) {
  const auto since_epoch = clock.wall_now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch) -
                     std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  return static_cast<std::uint32_t>(nanos.count() < 0 ? nanos.count() + 1'000'000'000 : nanos.count());
}

}  // namespace

std::string repository_key(std::string_view path_text) {
  std::uint16_t state = 0x9DC5;
  for (const char c : path_text) {
    state = static_cast<std::uint16_t>((state ^ static_cast<unsigned char>(c)) * 0x0193u);
  }
  char text[8];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(state));
  return text;
}

std::string worktree_stamp(std::uint64_t unix_seconds) {
  using namespace std::chrono;
  // Far-future times are clamped rather than wrapped; a start time is "now" in practice.
  const auto clamped = std::min<std::uint64_t>(unix_seconds, 253402300799ULL);  // 9999-12-31 23:59:59
  const sys_seconds at{seconds{static_cast<std::int64_t>(clamped)}};
  const auto day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{at - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u-%02d%02d%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::string worktree_suffix(std::uint32_t subsecond_nanos) {
  char text[8];
  std::snprintf(text, sizeof text, "%03x", static_cast<unsigned>(subsecond_nanos % 4095));
  return text;
}

std::expected<AgentWorktree, std::string> create_agent_worktree(AgentWorktrees& worktrees,
                                                                const stdfs::path& repository, std::string_view prefix,
                                                                std::uint64_t start_time, const Clock& clock) {
  if (auto refusal = proof_run_in_flight(repository)) return std::unexpected(std::move(*refusal));

  auto held = worktrees.lock.lock();
  if (!held) return std::unexpected("worktrees are unavailable");

  const std::string repository_text = text::lossy_utf8(repository.native());
  const stdfs::path repository_folder =
      worktrees.folder / (repository_name_of_path(repository) + "-" + repository_key(repository_text));
  std::error_code ec;
  stdfs::create_directories(repository_folder, ec);
  if (ec) {
    return std::unexpected("could not create " + repository_folder.string() + " (" + text::os_error_text(ec) + ")");
  }

  const std::string first = std::string(prefix) + "-" + worktree_stamp(start_time);
  std::string candidate = first;
  for (int round = 0;; ++round) {
    if (!something_at(repository_folder / candidate) && !branch_exists(repository, candidate)) break;
    if (round + 1 == k_max_naming_rounds) {
      return std::unexpected("no free worktree name was found for " + first + " in " + repository_folder.string());
    }
    candidate = first + "-" + worktree_suffix(subsecond_nanos(clock));
  }

  AgentWorktree made{repository_folder / candidate, "morvik/" + candidate};
  auto added = run_git(repository, {"worktree", "add", "-b", made.branch, made.path.string()});
  if (!added) return std::unexpected(std::move(added.error()));
  return made;
}

}  // namespace morvik::ide
