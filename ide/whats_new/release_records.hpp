#pragma once
// The program's release notes as data: one JSON file per change in the folder `changes` beside the
// program's resources, named after the change's id, with the pictures and clips that show it lying
// in the same folder. Nothing is cached: every reader lists and reads the folder again.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

// Where the change came from; at least one of the three is given.
struct ReleaseWhy {
  std::optional<std::string> item;
  std::optional<std::string> report;
  std::optional<std::string> decision;
  bool operator==(const ReleaseWhy&) const = default;
};

// A picture or clip that shows the change: `file` is relative to the `changes` folder, and only
// verified evidence lists a record or is served.
struct ReleaseEvidence {
  std::string kind;
  std::string file;
  bool verified = false;
  std::string from;
  bool operator==(const ReleaseEvidence&) const = default;
};

struct ReleaseShowMe {
  std::string room;
  std::string point;
  bool operator==(const ReleaseShowMe&) const = default;
};

struct ReleaseHero {
  std::string headline;
  std::string line;
  bool operator==(const ReleaseHero&) const = default;
};

struct ReleaseShipped {
  std::string version;
  std::optional<std::string> label;
  std::string at;
  std::string commit;
  bool operator==(const ReleaseShipped&) const = default;
};

struct ReleaseCredit {
  std::optional<std::string> name;  // only with the tester's consent
  bool consented = false;
  bool operator==(const ReleaseCredit&) const = default;
};

struct ReleaseRecord {
  std::string id;
  std::string kind;  // "added", "fixed" or "changed"
  std::string title;
  std::vector<std::string> for_whom;  // `for`
  ReleaseWhy why;
  std::vector<ReleaseEvidence> evidence;
  std::optional<ReleaseShowMe> show_me;
  std::vector<std::string> limits;
  std::vector<std::string> detail;
  std::optional<ReleaseHero> hero;
  std::optional<ReleaseShipped> shipped;
  ReleaseCredit credit;
  bool operator==(const ReleaseRecord&) const = default;
};

// The record's JSON form: unknown keys passed over, a repeated key refusing the file; written in
// the declared key order, with absent `showMe`, `shipped` and optional texts as null, and `detail`
// (when empty), `hero` and `shipped.label` (when absent) left out.
const json::Record<ReleaseRecord>& json_codec(json::Tag<ReleaseRecord>);

// `changes` in the program's resource folder; empty when there is none, so that nothing is found.
std::filesystem::path changes_folder(const std::optional<std::filesystem::path>& resource_folder);

// The accepted records of `folder` in byte order of their file names. Never fails: a missing
// folder, an unreadable or malformed file and a record that breaks a rule only leave records out.
std::vector<ReleaseRecord> load_release_records(const std::filesystem::path& folder);

// Shipped, with at least one verified piece of evidence: what the person is shown.
bool is_listed(const ReleaseRecord& record);

// The first three numbers of a version text split at '.', '-' and '+'; a missing or malformed one
// counts 0 ("1.4.2-beta.3" is 1, 4, 2; "1.x.3" is 1, 0, 3).
using VersionKey = std::array<std::uint64_t, 3>;
VersionKey version_key(std::string_view version);

// Older release first; within one release, by id. Both records must be shipped.
bool release_order(const ReleaseRecord& a, const ReleaseRecord& b);

}  // namespace morvik::ide
