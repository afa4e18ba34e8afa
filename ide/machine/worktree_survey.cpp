/*
 * Decides which linked worktrees under one folder may be removed and which stay, with a reason for
 * each. The survey lists worktrees per repository, probes them with git on up to four threads,
 * passes each probe to `verdict`, and measures only those that may go. Facts that git could not
 * supply stay unset, and `verdict` takes unset as a reason to keep. `recheck_finding` repeats the
 * probe and verdict for a single finding, as its state may have changed since the survey.
 */
#include "ide/machine/worktree_survey.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <set>
#include <thread>

#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/json/value.hpp"
#include "common/text/ascii.hpp"
#include "common/text/lines.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/git/git.hpp"
#include "ide/git/worktrees.hpp"
#include "ide/machine/machine_reach.hpp"
#include "ide/projects/projects_store.hpp"
#include "platform/process.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Limits a single git command, while the deadline limits the whole run.
constexpr auto k_git_cap = std::chrono::seconds(10);
constexpr std::size_t k_ignored_named = 3;

// With 25 seconds left this gives 10, with 4 left it gives 4, and past the deadline it gives 0
// rather than a negative time.
std::chrono::nanoseconds time_left(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  return std::clamp<std::chrono::nanoseconds>(left, std::chrono::nanoseconds(0), k_git_cap);
}

// One reading command of a probe: once one has run out of time, the later ones do not start.
struct TimedGit {
  // Held by reference, so the path must outlive this object; `probe_worktree` keeps it in a local
  // declared just before.
  const stdfs::path& folder;
  Clock::time_point deadline;
  bool timed_out = false;

  // None means either a failed command or no time; `timed_out` tells the two apart.
  std::optional<std::string> operator()(const std::vector<std::string>& args) {
    const auto limit = time_left(deadline);
    if (timed_out || limit <= std::chrono::nanoseconds(0)) {
      timed_out = true;
      return std::nullopt;
    }
    auto out = run_git_timed(folder, args, limit);
    if (!out) {
      // Only a time-out stops the later commands. A command that fails for another reason leaves
      // the flag alone, and the next one still runs.
      if (out.error().find("did not answer within") != std::string::npos) timed_out = true;
      return std::nullopt;
    }
    return std::string(text::trim_white_space(*out));
  }
};

// The whole text must be a number that fits 32 bits: `12` and `+12` give 12, while an empty text,
// `12x` and 5000000000 give none. `from_chars` takes no plus sign, so it is stripped first. None
// has to stay distinct from 0, which would read as nothing to lose.
std::optional<std::uint32_t> count_of(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// `verdict` uses this text only after its earlier checks have passed, so each claim here rests on
// one of them. Dropping a check there would make this sentence untrue.
constexpr std::string_view k_clean = "every commit is on origin, nothing uncommitted or untracked, no live session";

// The reason a candidate stays, or none when it may go (then `why` says why).
std::optional<std::string> verdict(const SurveyCandidate& c, const std::optional<WorktreeProbe>& slot,
                                   std::string& why) {
  // Comes first because the probe of a live worktree holds filler values, not readings.
  if (c.live) return "a live session works in it";
  // A probe that ran out of time is refused before its fields are looked at, since some of them
  // may be unset only because their command never started.
  if (!slot || slot->timed_out) return "not read this time: git did not answer before the look's time ran out";
  const WorktreeProbe& p = *slot;
  if (p.head.empty()) return "git could not read it";
  if (p.operation) return *p.operation + " is under way in it";
  // Below zero means the status was not read; only 0 means no changes.
  if (p.changed < 0) return "git could not say whether it has uncommitted changes";
  if (p.changed > 0)
    return plural(static_cast<std::uint64_t>(p.changed), "uncommitted or untracked change",
                  "uncommitted or untracked changes");
  if (!p.ignored) return "git could not say whether it holds files it ignores";
  if (!p.ignored->empty()) return ignored_files_reason(*p.ignored);
  if (!p.unpushed) return "git could not say whether its commits are on origin";
  if (*p.unpushed == 1) return "1 commit is not on origin";
  if (*p.unpushed > 1) return std::to_string(*p.unpushed) + " commits are not on origin";
  // The count against origin starts from HEAD, so it misses commits that a detached HEAD has since
  // moved away from. Those are looked for in the reflog.
  if (!c.branch) {
    if (!p.reflog_only) return "git could not read its reflog";
    if (*p.reflog_only > 0)
      return plural(*p.reflog_only, "commit", "commits") + " made on its detached HEAD " +
             (*p.reflog_only == 1 ? "is" : "are") + " only in its reflog";
  }
  if (p.recent) return "git was worked in there within the hour";
  // A helper needs no further ground to go. A release goes on only when some installed build
  // contains its commit.
  if (!c.release) {
    why = "a stopped helper's worktree: " + std::string(k_clean);
    return std::nullopt;
  }
  // Tested before `held_by_build`, so a release that one install was built from stays even when a
  // newer install contains it.
  if (p.build_at_head)
    return "it is what the install at " + text::lossy_utf8(p.build_at_head->folder.native()) + " was built from";
  if (p.held_by_build) {
    why = "a release superseded by the install at " + text::lossy_utf8(p.held_by_build->folder.native()) +
          " (built from " + p.held_by_build->commit.substr(0, 8) + "): " + std::string(k_clean);
    return std::nullopt;
  }
  return "no installed build supersedes it";
}

// The live folder is tested for lying inside the worktree, not the reverse: a session in
// `/w/a/src` makes `/w/a` live, one in `/w` does not. Both sides must be keys from
// `slash_path_key`.
bool is_live(const std::string& key, const std::vector<std::string>& live_keys) {
  return std::ranges::any_of(live_keys, [&](const std::string& live) { return fs::is_inside(live, key); });
}

}  // namespace

// Names the first three and counts the rest: five files a to e give `a, b, c and 2 more`.
std::string ignored_files_reason(const std::vector<std::string>& ignored) {
  std::string names;
  for (std::size_t i = 0; i < ignored.size() && i < k_ignored_named; ++i) names += (i ? ", " : "") + ignored[i];
  if (ignored.size() > k_ignored_named) names += " and " + std::to_string(ignored.size() - k_ignored_named) + " more";
  return "it holds files git ignores, which may be yours (" + names + ")";
}

// One recent path is enough. A time in the future counts as recent, a path whose time cannot be
// read is passed over, and an age equal to the window is already too old.
bool written_within(const std::vector<stdfs::path>& paths, std::chrono::seconds window) {
  const auto now = stdfs::file_time_type::clock::now();
  return std::ranges::any_of(paths, [&](const stdfs::path& p) {
    std::error_code ec;
    const auto at = stdfs::last_write_time(p, ec);
    return !ec && (at > now || now - at < window);
  });
}

// Makes paths comparable as text: `/w/a/../b/` becomes `/w/b`. The loop is needed because
// normalising keeps a trailing slash, and it stops at one character so that the root stays `/`.
// Links are not resolved.
std::string slash_path_key(std::string_view path) {
  std::string key = stdfs::path(text::lossy_utf8(path)).lexically_normal().generic_string();
  while (key.size() > 1 && key.ends_with('/')) key.pop_back();
  return key;
}

bool never_touched(const stdfs::path& path) {
  for (const stdfs::path& part : path.relative_path())
    if (text::ascii_lower(text::lossy_utf8(part.native())).starts_with("founder-")) return true;
  const auto exe = platform::current_executable();
  if (!exe) return false;
  const std::string folder = exe->parent_path().string();
  const std::string normal = path.lexically_normal().string();
  // Both directions count: a folder that contains the running program's folder is as untouchable
  // as one within it.
  return fs::is_inside(normal, folder) || fs::is_inside(folder, normal);
}

// An empty `paths` selects all findings. Otherwise both sides are compared as keys, so a trailing
// slash makes no difference, and a path that matches no finding is ignored.
std::vector<WorktreeFinding> findings_at_paths(const std::vector<WorktreeFinding>& findings,
                                               const std::vector<std::string>& paths) {
  std::vector<WorktreeFinding> out;
  std::set<std::string> keys;
  for (const std::string& p : paths) keys.insert(slash_path_key(p));
  for (const WorktreeFinding& f : findings)
    if (paths.empty() || keys.contains(slash_path_key(f.path))) out.push_back(f);
  return out;
}

WorktreeProbe probe_worktree(const SurveyCandidate& worktree, std::chrono::seconds window, Clock::time_point deadline,
                             const std::vector<InstalledBuild>& builds) {
  WorktreeProbe p;
  // Reads `p.head` when called, not when defined, so it may be called only after the head is set.
  const auto at_head = [&] {
    for (const InstalledBuild& b : builds)
      if (b.commit == p.head) return std::optional<InstalledBuild>(b);
    return std::optional<InstalledBuild>();
  };
  if (worktree.live) {
    // No git runs in a live worktree; these values merely fill the probe.
    p.head = "live";
    p.changed = 0;
    p.ignored.emplace();
    p.unpushed = 0;
    p.build_at_head = at_head();
    return p;
  }
  const stdfs::path folder(worktree.folder);
  TimedGit git{folder, deadline};
  const auto git_folder = git({"rev-parse", "--absolute-git-dir"});
  p.head = git({"rev-parse", "HEAD"}).value_or("");
  if (auto status = git({"status", "--porcelain", "--untracked-files=all"})) {
    p.changed = 0;
    for (std::string_view line : text::split_lines(*status))
      if (line.size() >= 4) ++p.changed;
  }
  // An engaged but empty list means git found no ignored files; an unset one means it could not
  // say.
  if (auto ignored = git({"ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory"})) {
    p.ignored.emplace();
    for (std::string_view name : text::nul_entries(*ignored))
      if (!name.empty()) p.ignored->push_back(text::lossy_utf8(name));
  }
  // Compares with the remote-tracking branches as last fetched, so no network is needed.
  if (auto count = git({"rev-list", "--count", "HEAD", "--not", "--remotes=origin"})) p.unpushed = count_of(*count);
  if (!worktree.branch) {
    // A commit made on a detached HEAD that was then moved on lives only in this worktree's reflog.
    if (auto reflog = git({"log", "-g", "--format=%H", "HEAD"})) {
      std::vector<std::string> args{"rev-list", "--count"};
      std::set<std::string> seen;
      // A reflog repeats a commit each time HEAD returns to it: A, B, A passes on only A and B.
      for (std::string_view id : text::split_lines(*reflog))
        if (!id.empty() && seen.insert(std::string(id)).second) args.emplace_back(id);
      // Whatever a branch, tag or remote still reaches is subtracted, leaving the commits that
      // only the reflog holds.
      args.insert(args.end(), {"--not", "--branches", "--tags", "--remotes"});
      if (seen.empty())
        p.reflog_only = 0;
      else if (auto count = git(args))
        p.reflog_only = count_of(*count);
    }
  }
  // Without the git folder its times cannot be read, so the worktree is taken as recently used and
  // stays.
  if (!git_folder) {
    p.recent = true;
  } else {
    // For a linked worktree this is its own folder within the repository's git data, so an
    // operation under way in another worktree does not show here.
    const stdfs::path gf(*git_folder);
    for (const auto& [entry, name] :
         {std::pair{"MERGE_HEAD", "a merge"}, std::pair{"rebase-merge", "a rebase"},
          std::pair{"rebase-apply", "a rebase"}, std::pair{"CHERRY_PICK_HEAD", "a cherry-pick"},
          std::pair{"REVERT_HEAD", "a revert"}}) {
      std::error_code ec;
      if (stdfs::exists(stdfs::symlink_status(gf / entry, ec))) {
        p.operation = name;
        break;
      }
    }
    p.recent = written_within({gf / "index", gf / "logs" / "HEAD", gf / "HEAD"}, window);
  }
  // Copied after the last command run through `git`. The ancestor checks below do not go through
  // it and cannot set the flag.
  p.timed_out = git.timed_out;
  p.build_at_head = at_head();
  if (!p.timed_out && !p.head.empty())
    for (const InstalledBuild& b : builds) {
      const auto limit = time_left(deadline);
      // Git counts a commit as its own ancestor, so an equal commit is skipped here and left to
      // `build_at_head`.
      if (p.head == b.commit || limit <= std::chrono::nanoseconds(0)) continue;
      // Success means the head is contained in the build's commit. A failure or time-out counts as
      // not contained, which keeps a release.
      if (run_git_timed(worktree.repository, {"merge-base", "--is-ancestor", p.head, b.commit}, limit)) {
        p.held_by_build = b;
        break;
      }
    }
  return p;
}

// Gathers candidate folders from three places: entries beside the worktree folder whose names
// start with the prefix, the folder named by the environment, and the running program's own. Only
// those whose build file gives a commit as a string are returned, so a folder listed in vain costs
// nothing but the read.
std::vector<InstalledBuild> installed_builds(const stdfs::path& worktree_folder, const platform::EnvReader& env) {
  std::vector<stdfs::path> candidates;
  const auto entries_starting = [&](const stdfs::path& folder, std::string_view prefix) {
    std::error_code ec;
    // An error ends the listing quietly, and the entries found before it are kept.
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (text::ascii_lower(text::lossy_utf8(it->path().filename().native())).starts_with(prefix))
        candidates.push_back(it->path());
  };
  if (worktree_folder.has_parent_path()) entries_starting(worktree_folder.parent_path(), "founder-");
  if (auto home = env("MORVIK_FOUNDER_HOME"); home && !home->empty()) candidates.emplace_back(*home);
  if (auto exe = platform::current_executable()) candidates.push_back(exe->parent_path());
  // `unique` drops only neighbouring repeats, so the sort has to come first.
  std::ranges::sort(candidates);
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::vector<InstalledBuild> builds;
  for (const stdfs::path& folder : candidates) {
    auto text = fs::read_text_file(folder / "founder-build.json", 1 << 20);
    if (!text) continue;
    const auto document = json::parse(*text, json::Keys::last_wins);
    const json::Value* commit = document ? document->root().find("commit") : nullptr;
    if (commit && commit->is_string()) builds.push_back({folder, std::string(commit->string())});
  }
  return builds;
}

// None means the worktree may still go. The candidate is rebuilt from the finding, with `release`
// recovered from the kind text that the survey wrote, so the two spellings must stay the same.
std::optional<std::string> recheck_finding(const WorktreeFinding& finding, const std::vector<std::string>& live_folders,
                                           const std::vector<InstalledBuild>& builds) {
  std::vector<std::string> live_keys;
  for (const std::string& f : live_folders) live_keys.push_back(slash_path_key(f));
  const SurveyCandidate c{
      finding.path,   finding.repository,        text::lossy_utf8(std::string(fs::last_component(finding.path))),
      finding.branch, finding.kind == "release", is_live(slash_path_key(finding.path), live_keys)};
  std::error_code ec;
  // A link put in the folder's place is not followed and counts as gone.
  if (!stdfs::is_directory(stdfs::symlink_status(c.folder, ec))) return "it is no longer there";
  if (c.live) return "a live session works in it now";
  // A fresh 30 seconds for the whole probe, independent of the survey's budget.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  std::string why;
  return verdict(c, probe_worktree(c, std::chrono::seconds(3600), deadline, builds), why);
}

WorktreeSurvey survey_worktrees(const SurveyInputs& in, LookBudget& budget) {
  WorktreeSurvey survey;
  std::vector<std::string> live_keys;
  for (const std::string& f : in.live_folders) live_keys.push_back(slash_path_key(f));
  std::vector<std::string> repositories = in.repositories;
  std::ranges::sort(repositories, {}, [](const std::string& r) { return stdfs::path(r); });
  // A repository given twice would have its worktrees listed, probed and reported twice.
  repositories.erase(std::unique(repositories.begin(), repositories.end()), repositories.end());
  // The closing slash keeps siblings out: `/w/trees/` matches `/w/trees/a` but not
  // `/w/trees-old/a`.
  const std::string prefix = slash_path_key(in.worktree_folder.string()) + "/";

  std::vector<SurveyCandidate> candidates;
  for (const std::string& repository : repositories) {
    // At least one second is granted even when the budget is spent, so worktrees are still listed
    // and then reported as not read.
    const auto limit = std::max<std::chrono::nanoseconds>(time_left(budget.deadline), std::chrono::seconds(1));
    auto list = run_git_timed(repository, {"worktree", "list", "--porcelain"}, limit);
    if (!list) continue;
    for (const Worktree& w : parse_worktree_porcelain(*list)) {
      if (w.main || w.path.empty()) continue;
      const std::string key = slash_path_key(w.path);
      if (!key.starts_with(prefix)) continue;
      const std::string name = text::lossy_utf8(std::string(fs::last_component(w.path)));
      // Comes after the prefix test, so only worktrees under the surveyed folder are reported as
      // kept.
      if (never_touched(w.path)) {
        survey.kept.push_back(name + ": on the never-touched list");
        continue;
      }
      std::error_code ec;
      if (!stdfs::is_directory(w.path, ec)) continue;
      candidates.push_back({w.path, repository, name, w.branch, text::ascii_lower(name).starts_with("release-"),
                            is_live(key, live_keys)});
    }
  }

  // One slot per candidate keeps results in candidate order, whichever worker finishes first.
  std::vector<std::optional<WorktreeProbe>> slots(candidates.size());
  std::vector<std::mutex> locks(candidates.size());
  std::atomic<std::size_t> next{0};
  {
    // The threads join when this block closes, so the slots are complete before the loop below
    // reads them.
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < std::min<std::size_t>(candidates.size(), 4); ++i)
      workers.emplace_back([&] {
        // `fetch_add` hands each index to one worker only, so no worktree is probed twice.
        for (std::size_t n = next.fetch_add(1); n < candidates.size(); n = next.fetch_add(1)) {
          WorktreeProbe p = probe_worktree(candidates[n], std::chrono::seconds(3600), budget.deadline, in.builds);
          const std::scoped_lock lock(locks[n]);
          slots[n] = std::move(p);
        }
      });
  }

  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const SurveyCandidate& c = candidates[i];
    std::string why;
    if (auto reason = verdict(c, slots[i], why)) {
      survey.kept.push_back(c.name + ": " + *reason);
      continue;
    }
    // Only worktrees that may go are measured, which saves the budget for sizes that matter. A
    // measurement cut short is passed on through `m.complete`.
    const Measurement m = measure_folder(budget, c.folder);
    survey.findings.push_back(
        {c.folder, c.repository, c.branch, c.release ? "release" : "helper", m.bytes, m.complete, why});
  }
  // Largest first; equal sizes keep their candidate order.
  std::ranges::stable_sort(survey.findings, std::greater{}, &WorktreeFinding::bytes);
  return survey;
}

WorktreeSurvey survey_worktrees(const MachineReach& reach, const platform::EnvReader& env, LookBudget& budget) {
  SurveyInputs in;
  in.worktree_folder = reach.worktree_folder;
  // Without a project store or a readable snapshot the repository list stays empty, and the survey
  // then finds nothing.
  if (reach.projects)
    if (auto projects = reach.projects->projects_snapshot())
      for (const Project& project : *projects)
        for (const Repository& r : project.repositories) in.repositories.push_back(r.path);
  for (const Session& s : reach.live_sessions()) in.live_folders.push_back(s.cwd);
  for (const StructuredHelper& h : reach.running_structured_helpers()) in.live_folders.push_back(h.folder);
  in.builds = installed_builds(reach.worktree_folder, env);
  return survey_worktrees(in, budget);
}

}  // namespace morvik::ide
