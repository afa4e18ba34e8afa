#pragma once
// The pieces every native guard answers with: its report composed into the JSON result with a
// verdict and exit code, the answer of a guard that could not run, and the bounding of every text
// and of the nesting depth, so repository content in a path or a matched string cannot forge
// structure in output that an agent parses.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/base/arg_parse.hpp"
#include "engine/core/checks/check_aggregate.hpp"

namespace morvik::engine {

// The findings of one guard run, each an object with "severity" and "detail": every one made and
// kept for a whole answer; for the check, only those of severity "coverage", the others counted.
class GuardFindings {
 public:
  explicit GuardFindings(GuardAnswer answer = GuardAnswer::whole) : answer_(answer) {}
  // Findings made already, every one kept (the verdict counts their severity texts).
  GuardFindings(std::vector<nlohmann::json> findings);  // NOLINT: a list of findings is one

  // One finding of `severity`; `rest` makes its other members as an object, only when it is kept.
  template <class Rest>
  void add(std::string_view severity, Rest&& rest) {
    count(severity);
    if (keeps(severity)) keep(severity, std::forward<Rest>(rest)());
  }

  std::uint64_t blocking() const { return blocking_; }
  std::uint64_t attention() const { return attention_; }
  // The findings kept, in the order they were added.
  const std::vector<nlohmann::json>& kept() const { return kept_; }
  std::vector<nlohmann::json> take() { return std::move(kept_); }

 private:
  void count(std::string_view severity);
  bool keeps(std::string_view severity) const { return answer_ == GuardAnswer::whole || severity == "coverage"; }
  void keep(std::string_view severity, nlohmann::json rest);

  GuardAnswer answer_;
  std::uint64_t blocking_ = 0, attention_ = 0;
  std::vector<nlohmann::json> kept_;
};

// What a guard found, before it is composed.
struct GuardReport {
  std::optional<std::uint64_t> skipped;        // places not read: boundaries crossed or ground unreadable
  std::optional<std::uint64_t> coverage_lost;  // of those, the ones that could not be read
  std::optional<std::uint64_t> enrolled;       // skills enrolled in routing (skills-router guard)
  GuardFindings findings;
  std::optional<std::vector<std::string>> names;
  std::optional<nlohmann::json> categories;
  std::string unit;  // what `count` counts: "brains", "documents", "roots" or "skills"
  std::uint64_t count = 0;
  bool blocked = false;  // the guard could not establish its answer: the verdict is blocking
};

// The guard's JSON result: verdict "blocking" on a blocking finding or when blocked, else
// "attention" on an attention finding, else "clean"; exit 1, 2 or 0; every text bounded. Its
// "findings" are those the report's findings kept.
nlohmann::json compose_guard_result(const std::string& command, GuardReport report);

// The answer of a guard that could not run: exit 1, and in JSON the verdict "could-not-run" with
// the failure kind ("guard-runtime-failed" for a kind that is not one of the known three).
GuardRun guard_failure(const std::string& command, const std::string& kind,
                       const std::optional<std::pair<std::string, nlohmann::json>>& extra, const std::string& message,
                       bool json, std::vector<std::string> lines);

// `value` with every text made safe and cut to `limit` UTF-16 units, keys to 200, and every array
// or object nested deeper than 40 below the start replaced by null. Callers start at depth 0.
nlohmann::json clip_json_value(const nlohmann::json& value, std::size_t limit, int depth);

// Makes `value` what clip_json_value(value, limit, depth) gives, in place: the texts and containers
// that stay are not copied.
void clip_json_in_place(nlohmann::json& value, std::size_t limit, int depth);

// How a guard words the problems of a refused command line: a stray positional is shown between
// `stray_before` and `stray_after` (made safe, at most 200 units); a flag's missing or empty value
// and every other problem carry the problem's own sentence; the last names the flags it takes.
struct RefusalWording {
  std::string_view stray_before, stray_after;
  std::string_view value_before, value_after;
  std::string_view other_before;
  std::string_view flags;
};

// One line per problem, in order, then "  NOTHING was checked — this is not a pass.".
std::vector<std::string> refused_command_lines(const ParsedCommandArgs& parsed, const RefusalWording& wording);

// A path or value made safe for a guard's line of output and bounded to 80 UTF-16 units: how the
// guards show the values of a refused brain-root setting.
std::string refusal_path_label(std::string_view text);

}  // namespace morvik::engine
