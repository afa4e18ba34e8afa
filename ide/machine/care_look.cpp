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

void strings(json::Writer& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const std::string& s : list) w.string(s);
  w.end_array();
}

template <class T>
void number_or_null(json::Writer& w, const std::optional<T>& value) {
  if (value)
    w.number(*value);
  else
    w.null();
}

void text_or_null(json::Writer& w, const std::optional<std::string>& value) {
  if (value)
    w.string(*value);
  else
    w.null();
}

}  // namespace

void CareLookCodec::write(json::Writer& w, const CareLook& x) const {
  w.begin_object();
  w.key("freeDiskMb");
  number_or_null(w, x.free_disk_mb);
  w.key("freeMemoryMb");
  number_or_null(w, x.free_memory_mb);
  w.key("orphans");
  w.begin_array();
  for (const CacheOrphan& o : x.orphans) {
    w.begin_object();
    w.key("dir");
    w.string(o.dir);
    w.key("workspaces");
    strings(w, o.workspaces);
    w.key("bytes");
    w.number(o.bytes);
    w.end_object();
  }
  w.end_array();
  w.key("kept");
  strings(w, x.kept);
  w.key("npmCache");
  text_or_null(w, x.npm_cache);
  w.key("npmBytes");
  number_or_null(w, x.npm_bytes);
  w.key("leftovers");
  w.begin_array();
  for (const Leftover& l : x.leftovers) json::write(w, l);
  w.end_array();
  w.key("runningKept");
  strings(w, x.running_kept);
  w.key("runningUnread");
  text_or_null(w, x.running_unread);
  w.key("floorMb");
  w.number(x.floor_mb);
  w.key("worktrees");
  w.begin_array();
  for (const WorktreeFinding& f : x.worktrees) {
    w.begin_object();
    w.key("path");
    w.string(f.path);
    w.key("repository");
    w.string(f.repository);
    w.key("branch");
    text_or_null(w, f.branch);
    w.key("kind");
    w.string(f.kind);
    w.key("bytes");
    w.number(f.bytes);
    w.key("measured");
    w.boolean(f.measured);
    w.key("why");
    w.string(f.why);
    w.end_object();
  }
  w.end_array();
  w.key("worktreesKept");
  strings(w, x.worktrees_kept);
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
  if (x.job)
    json::write(w, *x.job);
  else
    w.null();
  w.key("unread");
  strings(w, x.unread);
  w.end_object();
}

const CareLookCodec& json_codec(json::Tag<CareLook>) {
  static const CareLookCodec codec;
  return codec;
}

std::optional<std::string> unread_entries_sentence(const std::vector<std::string>& worktrees_kept,
                                                   const std::vector<std::string>& kept) {
  const auto not_read = [](const std::string& note) { return note.find("not read this time") != std::string::npos; };
  const auto n =
      static_cast<std::size_t>(std::ranges::count_if(worktrees_kept, not_read) + std::ranges::count_if(kept, not_read));
  if (n == 0) return std::nullopt;
  return std::to_string(n) + (n == 1 ? " worktree or cache entry" : " worktrees or cache entries") +
         " not read before the look's 15 s ran out: kept this time, read on the next look";
}

void LastCareLook::store(std::vector<WorktreeFinding> findings) {
  const std::scoped_lock hold(lock_);
  at_ = std::chrono::steady_clock::now();
  findings_ = std::move(findings);
}

std::optional<std::vector<WorktreeFinding>> LastCareLook::fresh(std::chrono::steady_clock::duration fresh) const {
  const std::scoped_lock hold(lock_);
  if (!at_ || std::chrono::steady_clock::now() - *at_ >= fresh) return std::nullopt;
  return findings_;
}

CareLook take_care_look(const MachineReach& reach, const platform::EnvReader& env, const CareLookInputs& in) {
  CareLook look;
  LookBudget budget;
  budget.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);

  const MachineSnapshot snapshot = machine_snapshot(reach.data_folder, env, care_free_disk_mb(env));
  look.free_memory_mb = snapshot.free_mb;
  look.free_disk_mb = snapshot.free_disk_mb;

  const RunningCensus census = running_census(reach);
  look.leftovers = census.leftovers;
  look.running_kept = census.running_kept;
  look.running_unread = census.running_unread;

  if (in.npm_cache) {
    const Measurement m = measure_folder(budget, *in.npm_cache);
    look.npm_cache = text::lossy_utf8(in.npm_cache->native());
    look.npm_bytes = m.bytes;
    if (!m.complete) look.unread.emplace_back("npm's cache: measured only in part (at least the size shown)");
  }

  const OwnTempFolders temp = own_temp_folders(in.temp_folder, std::chrono::system_clock::now());
  look.temp_count = temp.old.size();
  look.temp_recent = temp.recent;
  for (const stdfs::path& folder : temp.old) {
    const Measurement m = measure_folder(budget, folder);
    look.temp_bytes += m.bytes;
    look.temp_measured = look.temp_measured && m.complete;
  }

  WorktreeSurvey survey = survey_worktrees(reach, env, budget);
  look.worktrees = std::move(survey.findings);
  look.worktrees_kept = std::move(survey.kept);
  if (const auto home = cargo_home(env)) {
    std::vector<std::string> live;
    for (const Session& s : reach.live_sessions()) live.push_back(s.cwd);
    LeftBuilds left = list_left_builds(*home, live, budget);
    look.orphans = std::move(left.orphans);
    look.kept = std::move(left.kept);
  }

  look.yours = in.yours(env, budget);

  if (auto sentence = unread_entries_sentence(look.worktrees_kept, look.kept)) look.unread.push_back(*sentence);
  if (reach.jobs) look.job = reach.jobs->shown();
  if (reach.last_look) reach.last_look->store(look.worktrees);
  return look;
}

}  // namespace morvik::ide
