#pragma once
// Checkpoints: moments of a project the person can go back to. A checkpoint records, for each
// checkout of the project's repositories and each agent worktree of them, the branch, the HEAD
// commit and a snapshot commit of the whole working tree (tracked, changed and untracked files),
// made through a temporary index and kept alive by the ref refs/morvik/checkpoints/<id>/<n>, and a
// tree of its index (what was staged) kept by refs/morvik/checkpoint-index/<id>/<n>. The list lives
// in `checkpoints.json` in the data folder, oldest first.
//
// The repository's index, branches and working tree are never changed by taking one.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "common/json/fwd.hpp"
#include "ide/git/snapshot_commit.hpp"

namespace morvik::ide {

struct LandingContext;

struct Checkpoint {
  // One folder of a checkpoint.
  struct Entry {
    std::string path;                   // the repository's stored path, or the agent session's working folder
    std::string kind;                   // "checkout" or "worktree"
    std::optional<std::string> branch;  // none when HEAD was detached
    std::optional<std::string> head;    // none in a repository without commits
    std::string snapshot;
    // A tree of the folder's index at the taking, what was staged; none in checkpoints taken before
    // it was kept, or when the index could not be written as a tree (unmerged entries), and then
    // going back leaves the index at HEAD. Left out of the JSON when none.
    std::optional<std::string> index;
    bool operator==(const Entry&) const = default;
  };

  std::string id;  // "c" + Unix milliseconds; always larger than every id taken before it
  std::string project;
  std::string label;
  bool automatic = false;
  std::uint64_t at = 0;  // Unix seconds
  std::vector<Entry> entries;
  std::vector<std::string> passed_by;  // folders that keep no history; "passedBy", left out when empty
  bool operator==(const Checkpoint&) const = default;
};

const json::Record<Checkpoint::Entry>& json_codec(json::Tag<Checkpoint::Entry>);
const json::Record<Checkpoint>& json_codec(json::Tag<Checkpoint>);

// How many automatic checkpoints a project keeps; a later taking removes the oldest beyond it.
inline constexpr std::size_t k_automatic_checkpoints_kept = 50;

// "refs/morvik/checkpoints/{id}/{n}": the ref that keeps entry `n` of checkpoint `id` alive.
std::string checkpoint_ref(std::string_view id, std::size_t n);

// "refs/morvik/checkpoint-index/{id}/{n}": the ref that keeps the index tree of entry `n` alive.
std::string checkpoint_index_ref(std::string_view id, std::size_t n);

// The stored checkpoints of `file`, oldest first; empty when the file is absent, unreadable or not
// a JSON array of checkpoints. Takes no lock: the file is only ever replaced whole.
std::vector<Checkpoint> read_checkpoints(const std::filesystem::path& file);

// The file's text for `list`: two-space indentation, one line feed at the end.
std::string serialize_checkpoints(const std::vector<Checkpoint>& list);

// Takes a checkpoint of the project named `project` (exact name): snapshots every checkout and agent
// worktree, writes their refs, appends the record to the file (set aside first, said on standard
// error, when it is there but does not read), prunes the project's automatic checkpoints beyond 50 with their refs, and
// records a "checkpoint" event. Serialised with every other taking by the checkpoints store's lock. Fails with a
// sentence, before anything is stored: "checkpoints are unavailable", the project list's failure, "There is no project
// called …", "{repo} cannot be checkpointed now. …", "Nothing in {project} keeps a history, …", "{folder} could not be
// checkpointed: …", git's text of update-ref, the sentence of a file that could not be set aside followed by "No
// checkpoint was stored.", or the file's write failure. Blocks while git runs.
std::expected<Checkpoint, std::string> create_checkpoint(LandingContext& landing, std::string_view project,
                                                         std::string_view label, bool automatic,
                                                         const Clock& clock = real_clock());

}  // namespace morvik::ide
