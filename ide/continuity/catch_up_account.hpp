#pragma once
// What changed in a project while its orchestrator was set aside, read from the record rather than
// from anyone's recollection: the project's journal since the set-aside (files touched, commits,
// check runs, agents' states), each working tree compared with the set-aside checkpoint, where
// agents' work overlaps the person's edits, the cards kept for the person's return, and what could
// not be found out. Also that account told as lines, and the message an orchestrator gets when the
// person comes back to it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/checks/check_runs.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/overlap.hpp"
#include "ide/inbox/stored_card.hpp"
#include "ide/projects/set_aside.hpp"
#include "ide/review/checkpoint_versus_now.hpp"

namespace morvik::ide {

struct ContinuityReach;

// The payloads the catch-up look writes into "files-changed" and "commits" records.
struct ChangedFile {
  std::string path;
  std::string status;
  bool operator==(const ChangedFile&) const = default;
};
struct FilesChanged {
  std::string place;  // "checkout" or "worktree"
  std::vector<ChangedFile> files;
};
// One commit as the catch-up look logged it (`Commit` in the records it writes).
struct DigestCommit {
  std::string hash;
  std::string subject;
  bool operator==(const DigestCommit&) const = default;
};
struct Commits {
  std::optional<std::string> branch;
  std::optional<std::string> from;
  std::string to;
  std::vector<DigestCommit> commits;
  bool operator==(const Commits&) const = default;
};
// Objects with these members (others passed over, a repeated one refused) or arrays of them in
// order; an optional member may be missing or null.
const json::Record<ChangedFile>& json_codec(json::Tag<ChangedFile>);
const json::Record<FilesChanged>& json_codec(json::Tag<FilesChanged>);
const json::Record<DigestCommit>& json_codec(json::Tag<DigestCommit>);
const json::Record<Commits>& json_codec(json::Tag<Commits>);

// One (who, repository, place) that changed files, in order of first appearance.
struct TouchedEntry {
  std::string who;  // "you", "an agent" or the session's label
  std::string repository;
  std::string place;
  std::vector<ChangedFile> files;  // a file changed again keeps its place with its latest status
  bool operator==(const TouchedEntry&) const = default;
};
struct CommitsEntry {
  std::string repository;
  std::string who;
  Commits commits;
  bool operator==(const CommitsEntry&) const = default;
};
struct ChecksEntry {
  std::string repository;
  std::uint64_t at = 0;
  Checks checks;
  bool operator==(const ChecksEntry&) const = default;
};
struct AgentEntry {
  std::string session;
  std::string label;
  bool live = false;
  bool held = false;
  std::string state;  // "held", "working", "waiting" or "ended"
  std::uint64_t queued = 0;
  bool operator==(const AgentEntry&) const = default;
};

struct CatchUpAccount {
  std::string project;
  std::optional<SetAsideMarker> marker;  // the current set-aside, else the last one brought back
  bool aside = false;
  std::uint64_t until = 0;  // when the account was made
  std::vector<TouchedEntry> touched;
  std::vector<CommitsEntry> commits;
  std::vector<ChecksEntry> checks;
  std::vector<AgentEntry> agents;
  std::vector<CheckpointPlace> places;
  std::vector<Stored> waiting;
  std::vector<Overlap> overlaps;
  std::vector<Event> journal;  // the project's records since the set-aside, oldest first
  std::vector<std::string> problems;
};

// The account as the catch-up answer carries it (`catchUp`): every key always written, in order; a
// check run's outcome is left out when it has none. Written only.
std::string serialize_catch_up_account(const CatchUpAccount& account);

// The account of the project named exactly `project`. Fails only with the project look-up's
// sentences; what cannot be read becomes a problem or an empty part. A project never set aside has
// no marker and an empty journal. Blocks while git compares the checkpoint with now.
std::expected<CatchUpAccount, std::string> what_changed_while_set_aside(const ContinuityReach& reach,
                                                                        std::string_view project,
                                                                        const Clock& clock = real_clock());

// The account told as plain lines for the person and the orchestrator; `sessions` (the registry's
// copy) names the agents whose worktrees were compared.
std::vector<std::string> what_changed_lines(const CatchUpAccount& account, const std::vector<Session>& sessions);
inline std::vector<std::string> what_changed_while_aside(const CatchUpAccount& account,
                                                         const std::vector<Session>& sessions) {
  return what_changed_lines(account, sessions);
}

// The message for the orchestrator when the person comes back: to carry on ("continue") or, for any
// other purpose, to tell the person what happened and wait; then the person's note and the account's
// lines.
std::string coming_back_message(const CatchUpAccount& account, const std::vector<Session>& sessions,
                                std::string_view purpose, std::string_view note);

}  // namespace morvik::ide
