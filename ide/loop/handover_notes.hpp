#pragma once
// The handover notes the orchestrator tiers keep for themselves, and the walk over them that
// decides, seat by seat from the main orchestrator's note down, what to bring back after a restart
// and what to report instead. The program only reads notes; the walk reads them through a
// `NoteSource`, so it runs against any source of notes. Pure apart from the reads.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/mv_door/door_parts.hpp"

namespace morvik::ide {

namespace handover {

// The tier a note is written for (the board's addresses name the same tiers with a type of their
// own, on a floor above).
enum class Tier : std::uint8_t { main, project, repository, agent };

// "main", "project", "repository", "agent".
const json::Words<Tier>& json_codec(json::Tag<Tier>);

// The tier as messages write it: "Main", "Project", "Repository", "Agent".
std::string_view tier_title(Tier tier);

}  // namespace handover

struct ChildRef {
  std::string seat;
  std::string note;  // the file name of the child's own note
};

struct KeptAnswer {
  std::string question;
  std::string answer;
  bool operator==(const KeptAnswer&) const = default;
};

// One seat's note. Read strictly: a member given twice refuses the note.
struct HandoverNote {
  std::string seat;
  handover::Tier tier = handover::Tier::main;
  std::string written_at;
  std::optional<std::string> session;
  std::optional<std::string> branch;
  std::vector<std::string> open_items;
  std::vector<ChildRef> children;
  std::vector<KeptAnswer> answers;
  std::optional<std::string> slot_claim;
};

// The note records as JSON objects ("seat", "tier", "writtenAt", "session", "branch", "openItems",
// "children", "answers", "slotClaim"), or as arrays of their values in that order with the optional
// ones left off at the end.
const json::Record<HandoverNote>& json_codec(json::Tag<HandoverNote>);
const json::Record<ChildRef>& json_codec(json::Tag<ChildRef>);
const json::Record<KeptAnswer>& json_codec(json::Tag<KeptAnswer>);

// Reads a note's whole text by its name: the note's text, or the sentence why not.
using NoteSource = std::function<std::expected<std::string, std::string>(std::string_view name)>;

// The largest note read; a larger file is not read.
inline constexpr std::uint64_t k_note_size_limit = std::uint64_t{1} << 20;

// The note `name` (trimmed) from the first of `roots` whose `notes` folder holds it as a regular
// file (a link is not followed). A name that is not a plain file name (empty, starting with ".", or
// holding "/", "\" or ":") is refused without looking; so is a file larger than
// `k_note_size_limit` or that is not UTF-8.
std::expected<std::string, std::string> read_handover_note(const std::vector<std::filesystem::path>& roots,
                                                           std::string_view name);

// The project slug a seat address names: the rest after "project:" or "design:", the part of the
// rest before its first "/" after "repo:" or "agent:"; none for "main" and any other prefix.
std::optional<std::string> project_of_seat(std::string_view seat);

// What the walk weighs.
struct RecoveryFacts {
  bool memory_check = false;
  std::uint64_t memory_budget_mb = 0;
  std::set<std::string> paused_teams;  // project slugs
  std::uint64_t live_sessions = 0;     // live sessions other than the main orchestrator's
  std::set<std::string> live_claims;   // names holding or claiming the compile slot now
  bool agents = false;                 // whether agents are resumed too
};

// One seat to bring back.
struct RecoveryStep {
  std::string seat;
  std::string note;
  std::vector<std::string> open_items;
  std::vector<KeptAnswer> answers;
  std::optional<std::string> parent;
  std::optional<std::string> session;
  std::optional<std::string> branch;
  handover::Tier tier = handover::Tier::main;
};

enum class Addressee : std::uint8_t { main, project, repository, person };

// A seat that was not brought back, or whose note could not be used, with the report that goes up.
struct RecoveryNotice {
  door::UpReport report;
  std::string seat;
  std::optional<std::string> parent;
  Addressee addressee = Addressee::person;
};

// A child left unvisited because its parent was held back.
struct WaitingChild {
  std::string seat;
  std::string note;
  std::string parent;
};

struct RecoveryPlan {
  std::vector<RecoveryStep> steps;
  std::vector<RecoveryNotice> notices;
  std::vector<RecoveryStep> ready_agents;
  std::vector<WaitingChild> waiting_children;
};

// Each seat is taken to need this much memory.
inline constexpr std::uint64_t k_session_mb = 700;

// Walks the notes breadth first from `main_note`, each seat once (at its first place), and decides
// for each. Never fails: a note that cannot be read, parsed or placed becomes a notice.
RecoveryPlan plan_recovery(std::string_view main_note, const NoteSource& notes, const RecoveryFacts& facts);

}  // namespace morvik::ide
