/*
 * Finds local candidate branches whose decision ledger holds numbers the current checkout lacks,
 * and words a note about the idle ones. decisions_elsewhere asks git for the branches, drops those
 * that cannot matter, reads each remaining ledger straight from its branch, and dates the line by
 * its newest commit. A git question that fails leaves out a branch or a detail, or gives an empty
 * list, instead of an error. flagged_entry_notes works from the finished list alone.
 */
#include "ide/records/decisions_elsewhere.hpp"

#include <algorithm>
#include <charconv>

#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "ide/git/git.hpp"
#include "ide/git/worktrees.hpp"
#include "ide/records/record_folders.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_candidate = "-candidate";
constexpr std::uint64_t k_day = 86400;

// The lines are views into `text`, which must outlive them. A closing newline adds no empty line,
// and a '\r' before a newline is dropped: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// For team/update-12-candidate the last part has 19 characters, so the digits are 19 - 7 - 10 = 2
// long: "12". A name that does not fit comes back whole, with its folder part.
std::string update_name(const std::string& branch) {
  const auto slash = branch.rfind('/');
  const std::string_view last =
      slash == std::string::npos ? std::string_view(branch) : std::string_view(branch).substr(slash + 1);
  // 17 is the length of "update-" plus "-candidate". The test is needed because "update-candidate"
  // has both ends sharing one hyphen, and its 16 characters would make the unsigned length below
  // wrap around.
  if (last.size() >= 17 && last.starts_with("update-") && last.ends_with(k_candidate)) {
    const std::string_view digits = last.substr(7, last.size() - 7 - k_candidate.size());
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos)
      return "Update " + std::string(digits);
  }
  return branch;
}

// None means either that no worktree has the branch out or that git could not list them.
std::optional<std::string> worktree_of(const std::filesystem::path& repository, const std::string& branch) {
  auto worktrees = list_worktrees(repository);
  if (!worktrees) return std::nullopt;
  for (Worktree& worktree : *worktrees)
    if (worktree.branch == branch) return std::move(worktree.path);
  return std::nullopt;
}

}  // namespace

const json::Record<LineAhead>& json_codec(json::Tag<LineAhead>) {
  static const auto codec = json::record<LineAhead>("LineAhead")
                                .field("branch", &LineAhead::branch)
                                .field("update", &LineAhead::update)
                                .field("ids", &LineAhead::ids)
                                .field("folder", &LineAhead::folder)
                                .field("abandoned", &LineAhead::abandoned)
                                .field("idleDays", &LineAhead::idleDays);
  return codec;
}

// With -q, symbolic-ref fails quietly on a detached HEAD, which becomes the empty name here.
std::string current_branch(const std::filesystem::path& repository) {
  auto branch = run_git(repository, {"symbolic-ref", "--short", "-q", "HEAD"});
  return branch ? std::string(text::trim_white_space(*branch)) : std::string();
}

std::optional<std::uint64_t> commit_time_of(const std::filesystem::path& repository, const std::string& revision) {
  auto out = run_git(repository, {"log", "-1", "--format=%ct", revision});
  if (!out) return std::nullopt;
  std::string_view text = text::trim_white_space(*out);
  if (text.starts_with('+')) text.remove_prefix(1);
  // Only plain digits are accepted, and from_chars reports a number too large for 64 bits, so odd
  // output gives none instead of a wrong time.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<LineAhead> decisions_elsewhere(const std::filesystem::path& repository, std::uint64_t now) {
  std::vector<LineAhead> lines;
  const std::string here = current_branch(repository);
  if (here.empty()) return lines;
  auto ledger = fs::read_text_file(repository / ".ai" / "DECISIONS-LEDGER.md", fs::k_state_file_limit);
  if (!ledger) return lines;
  const auto own = decision_numbers_in(*ledger);
  auto branches = run_git(repository, {"for-each-ref", "--format=%(refname:short)", "refs/heads"});
  if (!branches) return lines;
  // The names are views into `*branches`, so that output has to stay alive through the loop.
  for (std::string_view name : lines_of(*branches)) {
    const std::string branch(name);
    if (branch.size() < k_candidate.size() || !branch.ends_with(k_candidate) || branch == here) continue;
    // Success means the branch's tip is already in HEAD's history, so its numbers are not ahead of
    // this checkout.
    if (run_git(repository, {"merge-base", "--is-ancestor", branch, "HEAD"})) continue;
    // Reads the ledger as committed on the branch, without checking it out. A branch that has no
    // such file is skipped.
    auto theirs = run_git(repository, {"show", branch + ":.ai/DECISIONS-LEDGER.md"});
    if (!theirs) continue;
    LineAhead line;
    for (std::uint32_t n : decision_numbers_in(*theirs))
      if (!own.contains(n)) line.ids.push_back(n);
    if (line.ids.empty()) continue;
    const auto local = commit_time_of(repository, branch);
    const auto remote = commit_time_of(repository, "origin/" + branch);
    // Takes the newer of the local commit and the one known from origin, so work fetched but not
    // yet merged locally counts as movement. If only one has a time, that one is used.
    std::optional<std::uint64_t> newest = local && remote ? std::max(*local, *remote) : local ? local : remote;
    // An unknown time, or one not before `now`, counts as 0 days, which also keeps the unsigned
    // subtraction from wrapping. Days are rounded down: 604800 seconds give 7 and mark the line
    // abandoned, one second less gives 6 and does not.
    line.idleDays = newest && *newest < now ? (now - *newest) / k_day : 0;
    line.branch = branch;
    line.update = update_name(branch);
    line.folder = worktree_of(repository, branch);
    line.abandoned = line.idleDays >= 7;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string decision_range(const std::vector<std::uint32_t>& numbers) {
  if (numbers.empty()) return {};
  if (numbers.size() == 1) return decision_label(numbers.front());
  // Shows the ends only: 3, 9 and 12 become D-003…D-012, though the numbers between are not all
  // held.
  return decision_label(numbers.front()) + "\u2026" + decision_label(numbers.back());
}

std::optional<std::string> flagged_entry_notes(const std::vector<LineAhead>& entries) {
  std::string notes;
  for (const LineAhead& e : entries) {
    if (!e.abandoned) continue;
    if (!notes.empty()) notes += "; ";
    notes += e.branch + " holds " + decision_range(e.ids) + " too, but nothing has moved on it for " +
             std::to_string(e.idleDays) + " days";
  }
  if (notes.empty()) return std::nullopt;
  // The closing clause is added once, after the notes of all abandoned lines have been joined with
  // "; ".
  return notes + ", so it did not stop this.";
}

}  // namespace morvik::ide
