#pragma once
// A repository's decisions as the desktop program reads them through the engine (it never parses the
// ledger itself): the engine's decision records, the entries the record views list, and the record
// every view answers. Reading a repository's record for the plain view is here; the other views are
// in record_views.hpp.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

// What became of reading the ledger.
enum class LedgerState { NoBrain, NoneRecordedYet, Recorded, CouldNotBeRead };
const json::Words<LedgerState>& json_codec(json::Tag<LedgerState>);

// How the repository's own kit engines compare with the engine that answered.
struct KitIdentity {
  std::optional<std::string> carried;     // the serving engine's declared kit version
  std::string own = "none";               // "same", "differs" or "none"
  std::optional<std::string> ownVersion;  // the version the repository declares
  std::vector<std::string> differing;     // the first five differing kit files
  std::uint64_t more = 0;                 // how many more differ beyond those five
};
const json::Record<KitIdentity>& json_codec(json::Tag<KitIdentity>);

// The engine's `brain status` result as read (and as `record_health` answers it).
struct StatusResult {
  std::string state;
  std::string summary;
};
const json::Record<StatusResult>& json_codec(json::Tag<StatusResult>);

// One decision of the engine's `brain decisions` result.
struct Decision {
  std::string id;
  std::string position;
  std::string why;
  std::string when;
  std::string until;
  std::string by;
  std::string standing;
  std::string at;
  bool captured = false;
  std::string status;
  std::vector<std::string> supersededBy;
  std::vector<std::string> retiredBy;
  std::string state;
  bool binds = false;
};
const json::Record<Decision>& json_codec(json::Tag<Decision>);

struct DecisionsResult {
  std::vector<Decision> decisions;
};
const json::Record<DecisionsResult>& json_codec(json::Tag<DecisionsResult>);

// One decision as the record views list it.
struct DecisionEntry {
  std::string id;
  std::string position;
  std::string by;
  std::string standing;
  std::string at;
  std::string why;
  std::string when;
  std::string until;
  bool captured = false;
  bool binds = false;
  bool proposed = false;
  std::string supersededBy;  // written only when not empty
  bool retired = false;
};
const json::Record<DecisionEntry>& json_codec(json::Tag<DecisionEntry>);

// What a record view answers about one repository.
struct RepositoryRecord {
  bool hasBrain = false;
  std::optional<std::string> engines;  // the folder of the repository's own kit engine scripts
  std::optional<KitIdentity> kit;
  std::optional<StatusResult> health;  // always none here
  LedgerState ledger = LedgerState::NoBrain;
  std::vector<DecisionEntry> commitments;
  std::vector<std::string> problems;
};
const json::Record<RepositoryRecord>& json_codec(json::Tag<RepositoryRecord>);

// Whether `repository` holds a folder `.ai` (links followed; a file of that name does not count).
bool has_brain_folder(const std::filesystem::path& repository);

// The last component of the path (bytes that are not UTF-8 replaced); the whole path when it has none.
std::string repository_display_name(const std::filesystem::path& repository);

DecisionEntry to_decision_entry(const Decision& decision, bool binds);

// The engine's decisions (`brain decisions`, with "--all" when `all`), or the engine's sentence for
// the person when it could not run, gave no result or one that cannot be read. Blocks while the
// engine runs.
std::expected<std::vector<Decision>, std::string> read_engine_decisions(const std::string& repository, bool all);

// The plain record view: the decisions that bind now. Never fails; what went wrong is in `ledger`
// and `problems`. Blocks while the engine runs (at most twice); logs the decisions run.
RepositoryRecord read_decisions_record(const std::string& repository);

}  // namespace morvik::ide
