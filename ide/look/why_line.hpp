#pragma once
// Why a line of a file (or a whole file) reads as it does: the commit that last wrote it (or the
// file's latest commits), the merge through which each landed, the decisions of the repository's
// record those commits and merges cite by id, and one paragraph saying it all that can be shown as
// it is. Read from git and the record; nothing is written.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/records/repository_record.hpp"

namespace morvik::ide {

// The merge commit that brought a commit onto the checked-out branch.
struct LineLanding {
  std::string hash;
  std::string date;  // year-month-day
  std::string summary;
  bool operator==(const LineLanding&) const = default;
};

struct LineOrigin {
  std::string hash;
  std::string date;
  std::string author;
  std::string summary;
  std::optional<LineLanding> landing;
  bool operator==(const LineOrigin&) const = default;
};

struct Explanation {
  std::string file;  // as asked, "\" made "/"
  std::optional<std::uint64_t> line;
  std::string found_by;
  std::vector<LineOrigin> origins;
  std::vector<DecisionEntry> decisions;         // cited and in force, in the record's order
  std::vector<std::string> cited_not_in_force;  // sorted as text, each once
  std::string says;
};
const json::Record<LineLanding>& json_codec(json::Tag<LineLanding>);
const json::Record<LineOrigin>& json_codec(json::Tag<LineOrigin>);
// Keys file, line (null for the whole file), foundBy, origins, decisions, citedNotInForce, says.
const json::Record<Explanation>& json_codec(json::Tag<Explanation>);

// Explains `file` (relative to `repository`; "\" read as "/") at `line`, or as a whole without
// one: for a line, the commit git blame names (a line not committed yet says so and reads nothing
// more); for a file, its three latest commits. A commit or merge cites a decision by "D-" and at
// least three ASCII digits, not directly after an ASCII letter or digit. Fails with "{file} is not a file in this
// repository." for a path that names no regular file inside the repository, and with git's
// sentence when the blame or the file's log fails. Blocks while git and the record's engine run.
std::expected<Explanation, std::string> explain_line(const std::filesystem::path& repository, std::string_view file,
                                                     std::optional<std::uint64_t> line, std::string found_by);

// What the agents' `why` tool answers: `says`, then a line per origin with its short hash, subject,
// author and date, and where it landed.
std::string why_text(const Explanation& explanation);

}  // namespace morvik::ide
