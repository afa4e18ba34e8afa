#pragma once
// The argument contracts of the kit commands the engine answers natively, and the one parser that
// reads any argument list under any contract, the way the kit's Node scripts read their command
// lines. The parser never fails and never stops early: every problem becomes an issue with a
// finished, escaped sentence, and the caller decides what to print and with which exit code.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::engine {

// One declared flag. A flag with a placeholder ("<repo>") takes a value; one whose placeholder ends
// in "...>" takes a list of values; one without is bare (true/false).
struct CommandFlag {
  std::string_view flag;
  std::optional<std::string_view> value;
};

// One declared key of the object a command emits under --json.
struct CommandJsonField {
  std::string_view field;
  std::string_view type;  // "string", "number", "boolean", "object" or "array"
  bool required;
  std::string_view means;
};

struct CommandExit {
  int code;
  std::string_view means;
};

enum class JsonSurface {
  none,          // the command has no --json surface
  fields,        // the keys in `json_fields`
  guard_report,  // the guards' shared report, declared with the guards
};

struct CommandContract {
  std::string_view command;  // "brain:check", "scaffolder"
  std::span<const CommandFlag> flags;
  std::optional<std::size_t> positionals;  // at most this many; nothing means any number
  std::optional<std::string_view> positional_name;
  JsonSurface json = JsonSurface::none;
  std::span<const CommandJsonField> json_fields;
  std::optional<std::span<const CommandExit>> exits;
  int refusal_exit = 1;
};

// Every declared contract, in table order, and the one named `command` (nothing when undeclared).
std::span<const CommandContract> command_contracts();
const CommandContract* command_contract(std::string_view command);

enum class ArgIssueKind { unknown_flag, stray_positional, missing_value, empty_value, repeated_flag, bad_boolean };
// "unknown-flag", "stray-positional", "missing-value", "empty-value", "repeated-flag", "bad-boolean".
std::string_view arg_issue_kind_text(ArgIssueKind kind);

struct CommandArgIssue {
  ArgIssueKind kind;
  std::string token;    // as typed: a flag's name without "=value", or the stray positional
  std::string message;  // the finished sentence, already escaped for printing
};

struct ParsedCommandArgs {
  bool help = false;  // some argument is exactly "-h" or "--help"
  std::vector<CommandArgIssue> issues;
  std::vector<std::string> positionals;  // cut to the declared count
  std::map<std::string, std::string, std::less<>> values;
  std::map<std::string, std::vector<std::string>, std::less<>> lists;
  std::map<std::string, bool, std::less<>> booleans;  // never holds -h or --help
  int refusal_exit = 1;

  // A help request is never refused.
  bool refused() const { return !help && !issues.empty(); }
  std::vector<std::string> problems() const;
  std::vector<std::string> stray_positionals() const;
  bool given(std::string_view name) const;
  std::optional<std::string> value(std::string_view name) const;
  std::string value(std::string_view name, std::string_view fallback) const;
  bool boolean(std::string_view name) const;
  std::vector<std::string> list(std::string_view name) const;
};

// Reads `args` (the arguments after the command's own words) under `contract`.
ParsedCommandArgs parse_flags(const CommandContract& contract, std::span<const std::string> args);

// The edit distance (insertions, deletions, substitutions) between two texts, over UTF-16 code units.
std::size_t utf16_edit_distance(std::string_view a, std::string_view b);

// The candidate closest to `typed` by edit distance over UTF-16 code units (the first wins a tie),
// or the empty text when even that one is further than max(2, its own length / 3).
std::string nearest_from(std::string_view typed, std::span<const std::string_view> candidates);

}  // namespace morvik::engine
