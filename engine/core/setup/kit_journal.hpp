#pragma once
// The record `brain init` and `brain adopt --apply` keep while they change a repository, so that one
// killed midway is known as such: `tools/brain/.init-journal.json` or `.adopt-journal.json`, written
// at its name before the first change and removed after the last, never through a link. While one stands,
// status and check say which run did not finish and how to finish it (running it again completes
// what it began); an upgrade's journal is its own (kit_readings.hpp).
//
// Also the sweep every request begins with: the temporary files the engine's writers leave beside
// a file when they are killed mid-write, removed once their writer is gone.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/writes/held_folder.hpp"

namespace morvik::engine {

// "init" or "adopt": the journal's name under tools/brain/.
std::string kit_journal_name(std::string_view operation);

struct KitOperationRun {
  std::string operation;   // "init" or "adopt"
  std::string command;     // the words to run it again, e.g. "brain adopt --apply --exclude zed"
  std::string started_at;  // ISO time; empty when the journal could not be read
};

// A journal written, with the folder it was written in held until the run ends it.
struct KitJournal {
  HeldFolder repository;  // the repository's own folder
  HeldFolder kit;         // its tools/brain, as the journal was written in it
  std::string operation;
};

// Writes the journal of `run` into `repository`'s tools/brain/ (made when missing, each folder's
// name flushed into its parent), not through a link at any step: in place where nothing stands at
// its name, else written beside and renamed over what stands there (an earlier run's journal, a
// second name of another file, a link, a pipe), never written through it. The journal, or the
// sentence the run is refused with when it cannot be written (a folder at its name, a kit folder
// that cannot take it), nothing then changed.
std::expected<KitJournal, std::string> begin_kit_operation(const std::filesystem::path& repository,
                                                           const KitOperationRun& run);

// Removes the journal once the operation's last change is made, from the folder it was written in,
// and flushes the folder. Nothing, or the sentence why it stays (tools/brain is no longer the folder
// it was written in, or it could not be removed): the run is then unfinished, and says so.
std::optional<std::string> end_kit_operation(const KitJournal& journal);

// The journals left under `repository`'s tools/brain/, init's first. One that is not a regular file
// or cannot be read still counts, with the operation's plain command and no time; a folder at a
// journal's name does not (no run leaves one, and a run refuses to begin under it).
std::vector<KitOperationRun> unfinished_kit_operations(const std::filesystem::path& repository);

// How status and check word an unfinished run: the finding, its headline clause, and check's
// blocking name ("interrupted-init" or "interrupted-adopt").
std::string unfinished_kit_operation_detail(const KitOperationRun& run);
std::string unfinished_kit_operation_clause(std::string_view operation);
std::string unfinished_kit_operation_block(std::string_view operation);

// Removes from `repository` the temporary files the engine's writers leave when killed mid-write,
// whose writer is gone: ".{name}.morvik-{pid}-{mark}.tmp", "{name}.tmp-{pid}-{mark}" and the journals'
// ".{init|adopt}-journal.{pid}-{count}.part" in the
// repository's own folder, tools/ and tools/brain/, the brain's folders and the agent tools'
// instruction folders, each opened without following a link. Nothing else is touched.
void sweep_kit_leftovers(const std::filesystem::path& repository);

}  // namespace morvik::engine
