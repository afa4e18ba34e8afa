/*
 * Takes checkpoints of a project's folders and keeps their list in one JSON file. A taking picks
 * the folders, snapshots each as a git commit held by a ref, adds a record to the list, drops
 * surplus automatic ones and then records an event. One lock covers the whole taking and guards
 * the last id given out. Ref names are not stored but worked out again from the id and the entry's
 * position, so that order must stay as it was taken.
 */
#include "ide/landing/checkpoints.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "common/fs/file_kind.hpp"
#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "ide/events/event_log.hpp"
#include "ide/git/changed_paths.hpp"
#include "ide/git/git.hpp"
#include "ide/git/proof_run.hpp"
#include "ide/git/temporary_index.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// The milliseconds of an id "c<ms>", 0 for an id of another shape.
std::uint64_t id_millis(std::string_view id) {
  // `c1700` gives 1700. `c17x` gives 0 because parsing stops before the end, and so do a bare `c`
  // and a number too large for 64 bits.
  if (!id.starts_with('c')) return 0;
  std::uint64_t ms = 0;
  const auto [end, error] = std::from_chars(id.data() + 1, id.data() + id.size(), ms);
  return error == std::errc() && end == id.data() + id.size() ? ms : 0;
}

struct Loaded {
  std::vector<Checkpoint> list;
  std::optional<std::string> damaged;  // why, when the file is there but does not read as checkpoints
};

// A file that does not exist means no checkpoints so far and is not damage. Other read or parse
// failures give an empty list with the reason, which create_checkpoint needs to set the file aside
// before it writes.
Loaded load_checkpoints(const std::filesystem::path& file) {
  auto bytes = fs::read_state_file(file, fs::k_state_file_limit);
  if (!bytes) {
    if (bytes.error().kind == fs::ReadError::Kind::missing) return {};
    return {{}, bytes.error().reason};
  }
  auto list = json::read_text<std::vector<Checkpoint>>(*bytes);
  if (!list) return {{}, std::move(list.error())};
  return {std::move(*list), std::nullopt};
}

struct Target {
  std::string folder;
  std::string kind;
};

// The folders a taking snapshots, with notes for those that keep no history; or the refusal.
std::expected<std::vector<Target>, std::string> checkpoint_targets(const LandingContext& landing,
                                                                   const Project& project,
                                                                   std::vector<std::string>& notes) {
  std::vector<Target> targets;
  for (const Repository& repo : project.repositories) {
    if (!fs::is_folder(repo.path)) continue;
    if (!landing_git(repo.path, {"rev-parse", "--show-toplevel"})) {
      notes.push_back(repo.name + ": a plain folder, which keeps no history, so it cannot be gone back to");
      continue;
    }
    // One proof run in flight refuses the whole taking, before a snapshot or ref is made for any
    // folder.
    if (auto busy = proof_run_in_flight(repo.path))
      return std::unexpected(repo.name + " cannot be checkpointed now. " + *busy);
    targets.push_back({repo.path, "checkout"});
    for (const Session& s : sessions_snapshot(*landing.sessions)) {
      if (s.role == SessionRole::agent && s.worktree && fs::same_path_nocase(s.repo_path, repo.path) &&
          fs::is_folder(s.cwd))
        targets.push_back({s.cwd, "worktree"});
    }
  }
  return targets;
}

// Removes the project's oldest automatic checkpoints beyond the number kept, with their refs.
void prune_automatic(std::vector<Checkpoint>& list, std::string_view project) {
  std::vector<const Checkpoint*> automatic;
  for (const Checkpoint& c : list)
    if (c.automatic && c.project == project) automatic.push_back(&c);
  // The return also keeps the subtraction below from wrapping, since sizes are unsigned.
  if (automatic.size() <= k_automatic_checkpoints_kept) return;
  // Oldest first. Takings with equal `at` go by the number in their ids, so `c999` comes before
  // `c1000`; the id's text decides when the numbers are equal too.
  std::ranges::sort(automatic, [](const Checkpoint* x, const Checkpoint* y) {
    if (x->at != y->at) return x->at < y->at;
    return id_millis(x->id) != id_millis(y->id) ? id_millis(x->id) < id_millis(y->id) : x->id < y->id;
  });
  // Ids are copied because `automatic` points into `list`, whose elements move during the erase
  // below.
  std::vector<std::string> gone;
  for (std::size_t i = 0; i < automatic.size() - k_automatic_checkpoints_kept; ++i) {
    const Checkpoint& old = *automatic[i];
    // `n` must count as it did at the taking, since the ref name is built from it. A ref that
    // cannot be deleted does not stop the pruning.
    for (std::size_t n = 0; n < old.entries.size(); ++n) {
      (void)landing_git(old.entries[n].path, {"update-ref", "-d", checkpoint_ref(old.id, n)});
      if (old.entries[n].index)
        (void)landing_git(old.entries[n].path, {"update-ref", "-d", checkpoint_index_ref(old.id, n)});
    }
    gone.push_back(old.id);
  }
  std::erase_if(list, [&](const Checkpoint& c) {
    return c.automatic && c.project == project && std::ranges::find(gone, c.id) != gone.end();
  });
}

}  // namespace

// Id `c1700` with 0 gives `refs/morvik/checkpoints/c1700/0`. A place under `refs/` keeps the
// commit reachable for git's gc. A change of form would cut stored checkpoints off from their
// refs.
std::string checkpoint_ref(std::string_view id, std::size_t n) {
  return "refs/morvik/checkpoints/" + std::string(id) + "/" + std::to_string(n);
}

// A prefix of its own lets the index tree use the same id and number as the snapshot commit
// without a clash of names.
std::string checkpoint_index_ref(std::string_view id, std::size_t n) {
  return "refs/morvik/checkpoint-index/" + std::string(id) + "/" + std::to_string(n);
}

const json::Record<Checkpoint::Entry>& json_codec(json::Tag<Checkpoint::Entry>) {
  static const auto codec = json::Record<Checkpoint::Entry>("Entry")
                                .field("path", &Checkpoint::Entry::path)
                                .field("kind", &Checkpoint::Entry::kind)
                                .field("branch", &Checkpoint::Entry::branch, json::optional)
                                .field("head", &Checkpoint::Entry::head, json::optional)
                                .field("snapshot", &Checkpoint::Entry::snapshot)
                                .field("index", &Checkpoint::Entry::index, json::optional | json::omit_empty);
  return codec;
}

// `passedBy` is left out when empty, so reading has to accept records without it.
const json::Record<Checkpoint>& json_codec(json::Tag<Checkpoint>) {
  static const auto codec = json::Record<Checkpoint>("Checkpoint")
                                .field("id", &Checkpoint::id)
                                .field("project", &Checkpoint::project)
                                .field("label", &Checkpoint::label)
                                .field("automatic", &Checkpoint::automatic)
                                .field("at", &Checkpoint::at)
                                .field("entries", &Checkpoint::entries)
                                .field("passedBy", &Checkpoint::passed_by, json::defaulted | json::omit_empty);
  return codec;
}

std::vector<Checkpoint> read_checkpoints(const std::filesystem::path& file) { return load_checkpoints(file).list; }

std::string serialize_checkpoints(const std::vector<Checkpoint>& list) {
  return json::write_text(list, json::Layout::pretty) + "\n";
}

std::expected<Checkpoint, std::string> create_checkpoint(LandingContext& landing, std::string_view project,
                                                         std::string_view label, bool automatic, const Clock& clock) {
  if (!landing.checkpoints) return std::unexpected("checkpoints are unavailable");
  const std::filesystem::path& file = landing.checkpoints->file;
  // Held until the function returns. Two takings at once could otherwise load the same list, and
  // the later write would lose the other's record.
  auto lock = landing.checkpoints->taking.lock();
  if (!lock) return std::unexpected("checkpoints are unavailable");
  std::uint64_t& last_id = **lock;

  if (!landing.projects) return std::unexpected(std::string(k_project_list_unavailable));
  auto projects = landing.projects->projects_snapshot();
  if (!projects) return std::unexpected(projects.error());
  const auto found = std::ranges::find(*projects, project, &Project::name);
  if (found == projects->end()) return std::unexpected(no_project_called(project));

  Loaded stored = load_checkpoints(file);
  // Ids only ever grow: past the clock, past every stored id and past every id this run gave out,
  // so a ref name is never used twice even when the clock steps back.
  const auto since = clock.wall_now().time_since_epoch();
  // A time before the clock's epoch counts as 0, as a negative count would wrap to a huge unsigned
  // value. With the clock at 5000, a stored `c7000` and a last id of 7003, the steps give 5000,
  // 7001 and then 7004.
  std::uint64_t millis = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  for (const Checkpoint& c : stored.list) millis = std::max(millis, id_millis(c.id) + 1);
  millis = std::max(millis, last_id + 1);
  // Noted before the snapshots, so a taking that fails later still uses up its id and a retry gets
  // fresh ref names.
  last_id = millis;
  Checkpoint checkpoint;
  checkpoint.id = "c" + std::to_string(millis);
  checkpoint.project = found->name;
  checkpoint.label = std::string(label);
  checkpoint.automatic = automatic;
  const std::string message = "Morvik checkpoint " + checkpoint.id + ": " + checkpoint.label;

  auto targets = checkpoint_targets(landing, *found, checkpoint.passed_by);
  if (!targets) return std::unexpected(targets.error());
  // Folders without history end the taking when no other folder can be snapshotted; otherwise they
  // stay as notes in `passed_by`.
  if (targets->empty() && !checkpoint.passed_by.empty())
    return std::unexpected("Nothing in " + found->name +
                           " keeps a history, so there is nothing to checkpoint. Start a private history for a "
                           "folder to be able to go back.");

  // Each round adds one entry or ends the taking, so `entries[n]` and the refs numbered `n` belong
  // together. prune_automatic relies on that.
  for (std::size_t n = 0; n < targets->size(); ++n) {
    const Target& target = (*targets)[n];
    auto snapshot =
        snapshot_worktree_commit(target.folder, message, Seed::from_index, Dated::now, {}, IndexTree::write);
    if (!snapshot) return std::unexpected(target.folder + " could not be checkpointed: " + snapshot.error());
    if (auto ref = landing_git(target.folder, {"update-ref", checkpoint_ref(checkpoint.id, n), snapshot->commit}); !ref)
      return std::unexpected(ref.error());
    // The staged versions live only in the index: without a ref of their own a gc could take them.
    if (snapshot->index_tree) {
      if (auto ref =
              landing_git(target.folder, {"update-ref", checkpoint_index_ref(checkpoint.id, n), *snapshot->index_tree});
          !ref)
        return std::unexpected(ref.error());
    }
    std::optional<std::string> branch;
    // With a detached HEAD git exits with an error, quietly because of `-q`, and the branch stays
    // empty.
    if (auto named = landing_git(target.folder, {"symbolic-ref", "--short", "-q", "HEAD"}); named && !named->empty())
      branch = std::move(*named);
    checkpoint.entries.push_back(
        {target.folder, target.kind, std::move(branch), snapshot->head, snapshot->commit, snapshot->index_tree});
  }
  checkpoint.at = now_secs(clock);

  // A file that is there but does not read is kept aside rather than written over.
  if (auto aside = fs::set_aside_unread(file, stored.damaged, "checkpoints"); !aside)
    return std::unexpected(aside.error() + " No checkpoint was stored.");
  // Added before the pruning so that a new automatic checkpoint counts towards the number kept.
  stored.list.push_back(checkpoint);
  prune_automatic(stored.list, checkpoint.project);
  if (auto written = fs::write_file_atomic(file, serialize_checkpoints(stored.list), {.temp_suffix = "json.saving"});
      !written)
    return std::unexpected(written.error().sentence());

  // Recorded after the list is stored, so a failed write leaves no event. Automatic takings carry
  // no person's name, and without an event log the checkpoint is still returned.
  Event event = event_with_project(
      new_event("checkpoint", checkpoint.project + " checkpointed: " + checkpoint.label + ".", clock),
      checkpoint.project);
  if (!automatic) event = event_with_by(std::move(event), person_name(landing.data_folder));
  if (landing.events) record_event(*landing.events, event);
  return checkpoint;
}

}  // namespace morvik::ide
