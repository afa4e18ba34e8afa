/*
 * Fills one CareLook step by step and writes it out as JSON. A single LookBudget passes through
 * the worktree survey, the cargo builds, npm's cache, the temporary folders and the person's own
 * places, so what an early step uses is gone for the later ones. The worktree findings are also
 * left in LastCareLook, where a later act can fetch them while they are recent. Entries the budget
 * did not reach are counted from their notes at the end and become one sentence in `unread`.
 */
#include "ide/machine/care_look.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "common/text/utf8.hpp"
#include "ide/machine/cargo_cache.hpp"
#include "ide/machine/left_builds.hpp"
#include "ide/machine/machine_reach.hpp"
#include "ide/machine/machine_snapshot.hpp"
#include "ide/machine/worktree_survey.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

}  // namespace

const json::Record<CacheOrphan>& json_codec(json::Tag<CacheOrphan>) {
  static const auto codec = json::Record<CacheOrphan>("CacheOrphan")
                                .field("dir", &CacheOrphan::dir)
                                .field("workspaces", &CacheOrphan::workspaces)
                                .field("bytes", &CacheOrphan::bytes);
  return codec;
}

const json::Record<WorktreeFinding>& json_codec(json::Tag<WorktreeFinding>) {
  static const auto codec = json::Record<WorktreeFinding>("WorktreeFinding")
                                .field("path", &WorktreeFinding::path)
                                .field("repository", &WorktreeFinding::repository)
                                .field("branch", &WorktreeFinding::branch)
                                .field("kind", &WorktreeFinding::kind)
                                .field("bytes", &WorktreeFinding::bytes)
                                .field("measured", &WorktreeFinding::measured)
                                .field("why", &WorktreeFinding::why);
  return codec;
}

// Written by hand, key by key, so a field added to CareLook reaches the JSON only when it is added
// here too. Each key must be followed by exactly one value, and the order is part of the format.
void CareLookCodec::write(json::Writer& w, const CareLook& x) const {
  w.begin_object();
  w.key("freeDiskMb");
  json::write(w, x.free_disk_mb);
  w.key("freeMemoryMb");
  json::write(w, x.free_memory_mb);
  w.key("orphans");
  json::write(w, x.orphans);
  w.key("kept");
  json::write(w, x.kept);
  w.key("npmCache");
  json::write(w, x.npm_cache);
  w.key("npmBytes");
  json::write(w, x.npm_bytes);
  w.key("leftovers");
  json::write(w, x.leftovers);
  w.key("runningKept");
  json::write(w, x.running_kept);
  w.key("runningUnread");
  json::write(w, x.running_unread);
  w.key("floorMb");
  w.number(x.floor_mb);
  w.key("worktrees");
  json::write(w, x.worktrees);
  w.key("worktreesKept");
  json::write(w, x.worktrees_kept);
  w.key("tempCount");
  w.number(x.temp_count);
  w.key("tempBytes");
  w.number(x.temp_bytes);
  w.key("tempMeasured");
  w.boolean(x.temp_measured);
  w.key("tempRecent");
  w.number(x.temp_recent);
  w.key("yours");
  w.begin_array();
  for (const YoursPlace& y : x.yours) {
    w.begin_object();
    w.key("label");
    w.string(y.label);
    w.key("path");
    w.string(y.path.native());
    w.key("bytes");
    w.number(y.bytes);
    w.key("measured");
    w.boolean(y.measured);
    w.end_object();
  }
  w.end_array();
  w.key("job");
  json::write(w, x.job);
  w.key("unread");
  json::write(w, x.unread);
  w.end_object();
}

const CareLookCodec& json_codec(json::Tag<CareLook>) {
  static const CareLookCodec codec;
  return codec;
}

std::optional<std::string> unread_entries_sentence(const std::vector<std::string>& worktrees_kept,
                                                   const std::vector<std::string>& kept) {
  // Entries are recognised by this phrase in their note. The code that words those notes must keep
  // it, or the count falls to 0 and the sentence disappears.
  const auto not_read = [](const std::string& note) { return note.find("not read this time") != std::string::npos; };
  const auto n =
      static_cast<std::size_t>(std::ranges::count_if(worktrees_kept, not_read) + std::ranges::count_if(kept, not_read));
  if (n == 0) return std::nullopt;
  // Two worktree notes and one cache note give "3 worktrees or cache entries". The 15 s is fixed
  // text and has to change together with the deadline set in take_care_look.
  return std::to_string(n) + (n == 1 ? " worktree or cache entry" : " worktrees or cache entries") +
         " not read before the look's 15 s ran out: kept this time, read on the next look";
}

void LastCareLook::store(std::vector<WorktreeFinding> findings) {
  // The time and the findings change under one lock, so a reader cannot pair a new time with an
  // old list.
  const std::scoped_lock hold(lock_);
  at_ = std::chrono::steady_clock::now();
  findings_ = std::move(findings);
}

std::optional<std::vector<WorktreeFinding>> LastCareLook::fresh(std::chrono::steady_clock::duration fresh) const {
  const std::scoped_lock hold(lock_);
  // None means no look yet or one too old, and an age of exactly `fresh` is already too old. An
  // empty list is a different answer: a recent look found nothing. The steady clock keeps ages
  // right when the system time is changed.
  if (!at_ || std::chrono::steady_clock::now() - *at_ >= fresh) return std::nullopt;
  return findings_;
}

CareLook take_care_look(const MachineReach& reach, const platform::EnvReader& env, const CareLookInputs& in) {
  // Every measurement spends the one budget, in this order: what can be cleared of the program's
  // own work (the stopped helpers' worktrees, cargo's left-behind builds) is read before npm's
  // cache and the temporary folders, which a large cache could otherwise leave no time for.
  CareLook look;
  LookBudget budget;
  budget.entry_limit = in.entry_limit;
  // A fixed moment, not an allowance per step: if the worktrees take 12 s, about 3 s remain for
  // everything after them.
  budget.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);

  const MachineSnapshot snapshot = machine_snapshot(reach.data_folder, env, care_free_disk_mb(env));
  look.free_memory_mb = snapshot.free_mb;
  look.free_disk_mb = snapshot.free_disk_mb;
  std::vector<std::string> live;
  for (const Session& s : reach.live_sessions()) live.push_back(s.cwd);

  WorktreeSurvey survey = survey_worktrees(reach, env, budget);
  look.worktrees = std::move(survey.findings);
  look.worktrees_kept = std::move(survey.kept);
  // Copied, as the look still reports the findings itself. An empty list is stored too and
  // replaces what an older look found.
  if (reach.last_look) reach.last_look->store(look.worktrees);
  // Without a cargo home, `orphans` and `kept` simply stay empty.
  if (const auto home = cargo_home(env)) {
    LeftBuilds left = list_left_builds(*home, live, budget);
    look.orphans = std::move(left.orphans);
    look.kept = std::move(left.kept);
  }

  // Takes no budget, so the census is still asked for when the folders have used it all up.
  const RunningCensus census = running_census(reach);
  look.leftovers = census.leftovers;
  look.running_kept = census.running_kept;
  look.running_unread = census.running_unread;

  // With no known cache, path and size both stay null and no sentence is added to `unread`.
  if (in.npm_cache) {
    const Measurement m = measure_folder(budget, *in.npm_cache);
    // A path may hold bytes that are not valid UTF-8, which JSON text cannot carry.
    look.npm_cache = text::lossy_utf8(in.npm_cache->native());
    look.npm_bytes = m.bytes;
    if (!m.complete) look.unread.emplace_back("npm's cache: measured only in part (at least the size shown)");
  }

  // Folders touched too recently are only counted; just the old ones are measured below.
  const OwnTempFolders temp = own_temp_folders(in.temp_folder, std::chrono::system_clock::now(), budget);
  look.temp_count = temp.old.size();
  look.temp_recent = temp.recent;
  for (const stdfs::path& folder : temp.old) {
    const Measurement m = measure_folder(budget, folder);
    look.temp_bytes += m.bytes;
    // One incomplete folder turns the whole total into a lower bound, and later folders cannot
    // undo that. With no old folders it stays true.
    look.temp_measured = look.temp_measured && m.complete;
  }

  // A plain function pointer called without a test, so the inputs must not set it to null. It
  // comes last and gets what is left of the budget.
  look.yours = in.yours(env, budget);

  // Has to wait until both kept lists are filled, for it counts the notes in them.
  if (auto sentence = unread_entries_sentence(look.worktrees_kept, look.kept)) look.unread.push_back(*sentence);
  // Read at the end, so the look shows the job's state after the measuring, not before it.
  if (reach.jobs) look.job = reach.jobs->shown();
  return look;
}

}  // namespace morvik::ide
