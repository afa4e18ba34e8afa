/*
 * Holds the command-line contract of each command as constant tables, and reads an argument list
 * against one of them. A parse walks the arguments once from left to right, sorts them into
 * values, booleans, lists and positionals, and records each fault as an issue without stopping.
 * Positionals are judged at the end, when their number is known. A refused flag leaves no entry in
 * the result, so a caller must look at the issues before it takes a missing entry for an absent
 * flag. The nearest-name search behind the suggestions sits here too, with the edit distance it
 * uses.
 */
#include "engine/core/base/arg_parse.hpp"

#include <algorithm>
#include <array>

#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/js/js_text.hpp"

namespace morvik::engine {
namespace {

using namespace std::string_view_literals;

// A flag whose second member is empty is a bare switch; the others need a value, and the text in
// angle brackets is both the placeholder shown in messages and what marks them as taking one.
constexpr std::array<CommandFlag, 6> k_adopt_flags{{
    {"--apply", {}},
    {"--json", {}},
    {"--exclude", "<ids>"},
    {"--include", "<ids>"},
    {"--root", "<repo>"},
    {"--allow-foreign-root", {}},
}};
constexpr std::array<CommandFlag, 3> k_updates_flags{{{"--json", {}}, {"--quiet", {}}, {"--force", {}}}};
constexpr std::array<CommandFlag, 2> k_check_flags{{{"--json", {}}, {"--quiet", {}}}};
constexpr std::array<CommandFlag, 2> k_record_flags{{{"--json", {}}, {"--root", "<repo>"}}};
constexpr std::array<CommandFlag, 1> k_json_only{{{"--json", {}}}};
constexpr std::array<CommandFlag, 3> k_references_flags{
    {{"--json", {}}, {"--registry", "<path>"}, {"--roots", "<a,b,c>"}}};
constexpr std::array<CommandFlag, 3> k_router_flags{{{"--json", {}}, {"--roots", "<a,b>"}, {"--repo-only", {}}}};

// The third member is false for a field that may be left out, as `error` is when the adoption ran.
// The array size is written by hand: a size larger than the rows would compile and leave blank
// rows at the end.
constexpr std::array<CommandJsonField, 7> k_adopt_json{{
    {"operation", "object", true, "the governed operation this run performed or planned, with its outcome"},
    {"repoRoot", "string", true, "the repository folder the adoption read and, with --apply, wrote"},
    {"entries", "array", true,
     "one entry per agent tool surface: what it is, where it lives and what adoption does to it"},
    {"willWrite", "array", true, "the files this run writes with --apply, or would write without it"},
    {"skipped", "array", true, "the files left out because a selector excluded them or they need nothing"},
    {"preserved", "array", true,
     "the files that stay exactly as they are because they are yours or cannot be read as ours"},
    {"error", "string", false, "why the adoption could not run at all; absent when it ran"},
}};

// The fields marked true are there whatever the answer was; the rest depend on how far the look-up
// got.
constexpr std::array<CommandJsonField, 17> k_updates_json{{
    {"state", "string", true, "the answer of the update check in one word, such as `current`, `behind` or `no-slug`"},
    {"offline", "boolean", true,
     "true when the check did not reach the network and answered from what it already held"},
    {"attempted", "boolean", true,
     "true when a release look-up was tried at all — false means nothing was asked of the network"},
    {"authority", "object", true, "where the kit's release source and version were read from"},
    {"cached", "boolean", false, "true when the answer came from the cached release look-up"},
    {"cacheSuspect", "boolean", false, "true when the cache could not be trusted and was not used as an answer"},
    {"current", "string", false, "the kit version this repository holds, when it could be read"},
    {"latest", "string", false, "the newest stable release, when one could be established"},
    {"behind", "boolean", false, "true when the latest release is newer than the version held here"},
    {"stale", "boolean", false, "true when the cached answer is older than the check allows"},
    {"slug", "string", false, "the owner/name of the release source that was asked"},
    {"authenticated", "boolean", false, "true when the release look-up carried a token"},
    {"status", "number", false, "the HTTP status of the release look-up"},
    {"rateLimited", "boolean", false, "true when the release source refused the look-up for its rate limit"},
    {"rateLimitEvidenced", "boolean", false,
     "true when the rate limit was read from the source's own headers, not guessed"},
    {"resetAt", "string", false, "when the release source's rate limit resets, as the source gave it"},
    {"proxy", "string", false, "the proxy the look-up went through, when one was configured"},
}};

// `exit` repeats the process exit code, and notes are given as a count while blocking and
// attention findings are listed.
constexpr std::array<CommandJsonField, 16> k_check_json{{
    {"ok", "boolean", true,
     "true when this gate passed — a note is never a gate state, so a run with notes is still ok"},
    {"severity", "string", true, "the grade this run reached: `clean`, `note`, `attention` or `blocking`"},
    {"exit", "number", true, "the exit code this run ends with, the same number the shell sees"},
    {"certification", "object", true,
     "whether this run's clean verdict could be certified, and why not when it could not"},
    {"blocking", "array", true, "the findings that fail the gate, each with its guard and its place"},
    {"attention", "array", true, "the findings that need a look but do not fail the gate"},
    {"notes", "number", true, "how many notes the guards made that need no action"},
    {"guards", "array", true, "one entry per guard that ran, with its verdict and what it could not examine"},
    {"installIntegrity", "object", true,
     "whether the kit files here match the install manifest they were installed with"},
    {"upgradeUnresolved", "object", true, "an upgrade of the kit that was left unfinished, when there is one"},
    {"authorityUnwired", "array", true, "the agent surfaces that do not point at this brain's record"},
    {"declaredFilesAbsent", "array", true, "the kit files the manifest declares that are missing"},
    {"unrecognisedFilesPresent", "array", true,
     "the files in the kit's folder that belong to no class the kit declares"},
    {"retiredFilesPresent", "array", true, "the files of an earlier kit version that should have been removed"},
    {"coverage", "object", true, "what the guards examined and what they left out, counted"},
    {"trustedBoot", "object", true, "whether the files an agent reads first were checked before anything else"},
}};

constexpr std::array<CommandJsonField, 7> k_record_json{{
    {"blocking", "array", true, "the findings that fail the gate"},
    {"attention", "array", true, "the findings that do not"},
    {"witnessCoverage", "object", true, "whether what is in force reaches an agent surface, and how that is known"},
    {"checkedAt", "object", true, "when this run read the record"},
    {"extent", "object", true, "what this run examined \u2014 the denominator every other figure is over"},
    {"coverage", "object", true, "how much of that extent the verdict actually covers"},
    {"projectionHealth", "object", true, "the state of the projections onto agent surfaces, with its reason code"},
}};

// Code 1 is also the refusal exit in the scaffolder's contract row, so refused arguments and a
// refused destination end the same way.
constexpr std::array<CommandExit, 3> k_scaffolder_exits{{
    {0, "scaffolded, and nothing needs your attention"},
    {1,
     "refused: input this command will not accept, or a destination it will not write to for safety (each one named)"},
    {2,
     "scaffolded, and something needs your attention (each one named): the package.json scripts could not be wired, a "
     "file of yours stands where one of this kit's engines belongs, or the recorded version could not be advanced to "
     "this kit's"},
}};

// Each row gives the command, its flags, how many positionals it takes, their name, the kind of
// JSON it prints with its fields, its exit codes and the exit code for refused arguments. A
// positional count of `nullopt` means no limit, while 0 means flags only. The refusal exit is 1
// except for `brain:check:updates`, where it is 3. The rows hold spans over the static arrays
// above, so they stay valid for the whole run.
const std::array<CommandContract, 9> k_contracts{{
    {"scaffolder", {}, 1, "<targetDir>", JsonSurface::none, {}, std::span<const CommandExit>(k_scaffolder_exits), 1},
    {"brain:adopt", k_adopt_flags, 0, {}, JsonSurface::fields, k_adopt_json, {}, 1},
    {"brain:check:updates", k_updates_flags, 0, {}, JsonSurface::fields, k_updates_json, {}, 3},
    {"brain:check", k_check_flags, 0, {}, JsonSurface::fields, k_check_json, {}, 1},
    {"brain:check:record", k_record_flags, 0, {}, JsonSurface::fields, k_record_json, {}, 1},
    {"brain:check:structure", k_json_only, std::nullopt, "<brainRoot>", JsonSurface::guard_report, {}, {}, 1},
    {"brain:check:references", k_references_flags, 0, {}, JsonSurface::guard_report, {}, {}, 1},
    {"brain:check:no-versioning", k_json_only, std::nullopt, "<root>", JsonSurface::guard_report, {}, {}, 1},
    {"brain:check:skills-router", k_router_flags, 0, {}, JsonSurface::guard_report, {}, {}, 1},
}};

// The parser adds the two help flags to each contract itself, so the tables above leave them out.
constexpr CommandFlag k_help_short{"-h", {}};
constexpr CommandFlag k_help_long{"--help", {}};

// A lone "-" or "--" counts as an ordinary word, so "--" does not end the flags here. An empty
// argument is a word too, which lets an empty value be told from a missing one.
bool is_flag_token(std::string_view arg) { return !arg.empty() && arg[0] == '-' && arg != "-" && arg != "--"; }

// The placeholder's ending decides: `<x...>` would take several words, while `<a,b>` takes a
// single word and its commas stay in the value.
bool is_list_flag(const CommandFlag& row) { return row.value && row.value->ends_with("...>"); }

// A token the person typed, as a sentence shows it: inert and bounded.
std::string shown(std::string_view token) { return escape_human_text(token, profiles::label, 200); }

// Every piece that goes into a sentence passes the label profile once more.
std::string piece(std::string_view text) { return escape_human_text(text, profiles::label, 1000); }

// Gives the flag as a usage line would, such as "--root <repo>".
std::string spelling(const CommandFlag& row) {
  std::string s(row.flag);
  if (row.value) {
    s.push_back(' ');
    s += *row.value;
  }
  return s;
}

// Characters above U+FFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
// bits give 0xD83D and lower ten bits 0xDE00. Distances and lengths then count in the same units
// as JavaScript strings.
std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const text::Utf8Char d = text::decode_utf8_at(text, i);
    if (d.value >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((d.value - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((d.value - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(d.value));
    }
    i += d.length;
  }
  return out;
}

// Counts the insertions, deletions and substitutions that turn one text into the other, with a
// single row in place of the full table. After step `i`, `row[j]` is the distance between the
// first `i` units of `a` and the first `j` of `b`. For "zd" and "zed" the row goes from 0 1 2 3 to
// 1 0 1 2 and then 2 1 1 1, so the distance is 1.
std::size_t edit_distance(const std::u16string& a, const std::u16string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old `row[j]` is saved before it is overwritten, because the next column needs it as
      // its diagonal.
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Reads one argument list against one contract, and serves for one run, since `run` moves the
// result out. It refers to the contract and the arguments without copying them, so both must
// outlive it.
class Parser {
 public:
  Parser(const CommandContract& contract, std::span<const std::string> args) : contract_(contract), args_(args) {
    rows_.assign(contract.flags.begin(), contract.flags.end());
    rows_.push_back(k_help_short);
    rows_.push_back(k_help_long);
    result_.refusal_exit = contract.refusal_exit;
  }

  ParsedCommandArgs run() {
    // Looked up in the raw arguments before anything is parsed, so a request for help is seen
    // whatever else is wrong on the line.
    result_.help =
        std::any_of(args_.begin(), args_.end(), [](const std::string& a) { return a == "-h" || a == "--help"; });
    // Each reader returns an index past the argument it was given, which is what makes this loop
    // end.
    std::size_t i = 0;
    while (i < args_.size()) i = read_at(i);
    refuse_stray_positionals();
    return std::move(result_);
  }

 private:
  // A following word that starts with a dash is taken for a flag and not a value, so such a value
  // has to be attached, as in `--root=-x`.
  bool next_is_value(std::size_t i) const { return i + 1 < args_.size() && !is_flag_token(args_[i + 1]); }

  // Reads the argument at `i` and gives the index of the next one to read.
  std::size_t read_at(std::size_t i) {
    const std::string_view arg = args_[i];
    if (!is_flag_token(arg)) {
      result_.positionals.emplace_back(arg);
      return i + 1;
    }
    // Split at the first equals sign, so `--root=a=b` carries the value "a=b". With nothing after
    // the sign, `attached` holds an empty text, which is not the same as no attached value.
    const std::size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    std::optional<std::string_view> attached;
    if (eq != std::string_view::npos) attached = arg.substr(eq + 1);

    const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const CommandFlag& r) { return r.flag == name; });
    if (row == rows_.end()) {
      refuse_unknown(name);
      // The word after a mistyped flag was meant as its value, so it is not a stray positional.
      return !attached && next_is_value(i) ? i + 2 : i + 1;
    }
    // Counts known names alone, as an unknown one has returned already. The first occurrence is
    // the one that is read; each later one adds an issue with the running count, and a word meant
    // as its value is skipped so that it is not reported as a stray positional as well.
    const std::size_t count = ++occurrences_[std::string(name)];
    if (count > 1) {
      add(ArgIssueKind::repeated_flag, name,
          shown_piece(name) + " was given " + piece(std::to_string(count)) + " times; it takes exactly one value.");
      return row->value && !attached && next_is_value(i) ? i + 2 : i + 1;
    }
    // `run` has dealt with help already; returning here keeps the help flags out of `booleans`, so
    // `given` does not report them.
    if (name == "-h" || name == "--help") return i + 1;
    if (!row->value) {
      // The next word is left alone: `--json true` sets the switch and leaves "true" as a
      // positional. A switch takes a value when it is attached.
      read_bare(name, attached);
      return i + 1;
    }
    if (is_list_flag(*row)) return read_list(*row, attached, i);
    return read_single(*row, attached, i);
  }

  // An explicit false is stored and not dropped, so `--json=no` makes `given` true and `boolean`
  // false. An attached but empty value matches neither group and is refused.
  void read_bare(std::string_view name, std::optional<std::string_view> attached) {
    if (!attached) {
      result_.booleans[std::string(name)] = true;
      return;
    }
    const std::string v = text::ascii_lower(*attached);
    if (v == "true" || v == "1" || v == "yes" || v == "on") {
      result_.booleans[std::string(name)] = true;
    } else if (v == "false" || v == "0" || v == "no" || v == "off") {
      result_.booleans[std::string(name)] = false;
    } else {
      // Quoted as a JSON string first, so the reader sees where an odd or empty value begins and
      // ends.
      std::string literal;
      push_json_string(literal, *attached);
      const std::string t = shown_piece(name);
      add(ArgIssueKind::bad_boolean, name,
          t + " was given the value " + piece(shown(literal)) + ", which is neither true nor false. Use " + t +
              " on its own, or omit it.");
    }
  }

  // Takes the words up to the next flag, so a positional has to stand before a list flag or after
  // another flag. An attached value comes first in the list; an empty one is passed over.
  std::size_t read_list(const CommandFlag& row, std::optional<std::string_view> attached, std::size_t i) {
    std::vector<std::string> values;
    if (attached && !attached->empty()) values.emplace_back(*attached);
    std::size_t j = i + 1;
    while (j < args_.size() && !is_flag_token(args_[j])) values.push_back(args_[j++]);
    if (values.empty()) {
      add(ArgIssueKind::missing_value, row.flag, spelling(row) + " needs at least one value, but got none.");
    } else {
      result_.lists[std::string(row.flag)] = std::move(values);
    }
    return j;
  }

  // An attached value wins over the next word, which is then left to be read on its own. Missing
  // and empty values are separate issues, and neither stores anything.
  std::size_t read_single(const CommandFlag& row, std::optional<std::string_view> attached, std::size_t i) {
    std::string value;
    std::size_t next = i + 1;
    if (attached) {
      value = *attached;
    } else if (next_is_value(i)) {
      value = args_[i + 1];
      next = i + 2;
    } else {
      // There is a next argument here only if it is a flag, and just its name is shown: `--root
      // --json=1` got the flag '--json'. That flag is not consumed and is read in its own turn.
      const std::string what =
          i + 1 < args_.size() ? "the flag '" + shown(flag_name(args_[i + 1])) + "'" : std::string("nothing");
      add(ArgIssueKind::missing_value, row.flag, spelling(row) + " needs a value, but got " + piece(what) + ".");
      return next;
    }
    if (value.empty()) {
      add(ArgIssueKind::empty_value, row.flag,
          spelling(row) +
              " was given an empty value. An empty value is not an absent flag \u2014 supply the value, or drop the "
              "flag.");
    } else {
      result_.values[std::string(row.flag)] = std::move(value);
    }
    // An empty word that was taken as the value is stepped over too, so it does not turn up again
    // as a positional.
    return next;
  }

  static std::string_view flag_name(std::string_view token) { return token.substr(0, token.find('=')); }

  // Suggestions come from this command's own flags and the two for help, not from those of other
  // commands.
  void refuse_unknown(std::string_view name) {
    std::vector<std::string_view> candidates;
    for (const CommandFlag& r : rows_) candidates.push_back(r.flag);
    const std::string near = nearest_from(name, candidates);
    std::string message = shown_piece(name) + " is not a flag this command has.";
    if (!near.empty()) message += " " + piece("Did you mean " + near + "?");
    add(ArgIssueKind::unknown_flag, name, std::move(message));
  }

  // Runs after the whole list is read, because a contract limits the number of positionals and not
  // their place. With a limit of 1 and the words a, b and c, a is kept and b and c each get an
  // issue.
  void refuse_stray_positionals() {
    if (!contract_.positionals || result_.positionals.size() <= *contract_.positionals) return;
    const std::size_t n = *contract_.positionals;
    for (std::size_t k = n; k < result_.positionals.size(); ++k) {
      const std::string& token = result_.positionals[k];
      std::string message;
      if (n == 0) {
        message = shown_piece(token) + " is not an argument this command takes; it takes flags only.";
      } else {
        const std::string count = n == 1 ? "one" : std::to_string(n);
        message = shown_piece(token) + " is one argument too many \u2014 this command takes " + piece(count) + " " +
                  std::string(contract_.positional_name.value_or("argument")) + ".";
      }
      add(ArgIssueKind::stray_positional, token, std::move(message));
    }
    // The surplus is cut after its issues are made; `add` has copied each token, so
    // `stray_positionals` can still give them back.
    result_.positionals.resize(n);
  }

  static std::string shown_piece(std::string_view token) { return piece(shown(token)); }

  void add(ArgIssueKind kind, std::string_view token, std::string message) {
    result_.issues.push_back(CommandArgIssue{kind, std::string(token), std::move(message)});
  }

  const CommandContract& contract_;
  std::span<const std::string> args_;
  // The contract's flags followed by the help flags, in the order that settles a tie between
  // suggestions.
  std::vector<CommandFlag> rows_;
  // Keyed by the name without its attached value, so `--root=a` and `--root b` count as the same
  // flag.
  std::map<std::string, std::size_t, std::less<>> occurrences_;
  ParsedCommandArgs result_;
};

}  // namespace

std::span<const CommandContract> command_contracts() { return k_contracts; }

// Matches the full name exactly and gives null for an unknown command; the pointer leads into the
// static table and is not the caller's to free.
const CommandContract* command_contract(std::string_view command) {
  for (const CommandContract& c : k_contracts)
    if (c.command == command) return &c;
  return nullptr;
}

// These words are stable text for each kind. The switch has no default, so a compiler can warn
// about a kind that was added without one; the last return covers a value outside the enumeration.
std::string_view arg_issue_kind_text(ArgIssueKind kind) {
  switch (kind) {
    case ArgIssueKind::unknown_flag:
      return "unknown-flag";
    case ArgIssueKind::stray_positional:
      return "stray-positional";
    case ArgIssueKind::missing_value:
      return "missing-value";
    case ArgIssueKind::empty_value:
      return "empty-value";
    case ArgIssueKind::repeated_flag:
      return "repeated-flag";
    case ArgIssueKind::bad_boolean:
      return "bad-boolean";
  }
  return "unknown-flag";
}

// In the order the faults were found, with stray positionals last because they are judged last.
std::vector<std::string> ParsedCommandArgs::problems() const {
  std::vector<std::string> out;
  for (const CommandArgIssue& issue : issues) out.push_back(issue.message);
  return out;
}

// Read from the issues, since `positionals` no longer holds the refused words.
std::vector<std::string> ParsedCommandArgs::stray_positionals() const {
  std::vector<std::string> out;
  for (const CommandArgIssue& issue : issues)
    if (issue.kind == ArgIssueKind::stray_positional) out.push_back(issue.token);
  return out;
}

// True for a flag whose reading was stored, so one typed without its value counts as not given.
bool ParsedCommandArgs::given(std::string_view name) const {
  return values.contains(name) || booleans.contains(name) || lists.contains(name);
}

std::optional<std::string> ParsedCommandArgs::value(std::string_view name) const {
  const auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

// The fallback stands in for a flag that was absent or refused; an empty value is not stored and
// so does not come back from here.
std::string ParsedCommandArgs::value(std::string_view name, std::string_view fallback) const {
  return value(name).value_or(std::string(fallback));
}

// An absent switch and one set to false look alike here; `given` tells them apart.
bool ParsedCommandArgs::boolean(std::string_view name) const {
  const auto it = booleans.find(name);
  return it != booleans.end() && it->second;
}

std::vector<std::string> ParsedCommandArgs::list(std::string_view name) const {
  const auto it = lists.find(name);
  return it == lists.end() ? std::vector<std::string>{} : it->second;
}

// The parser is a temporary that lives for this one call; the result owns its strings and does not
// depend on `args` afterwards.
ParsedCommandArgs parse_flags(const CommandContract& contract, std::span<const std::string> args) {
  return Parser(contract, args).run();
}

std::size_t utf16_edit_distance(std::string_view a, std::string_view b) {
  return edit_distance(to_utf16(a), to_utf16(b));
}

// Gives the closest candidate, the earlier one on a tie, or an empty string when there are none or
// the closest is too far away. The limit grows with the length of the candidate and not of the
// typed word, unlike `nearest_tool_id`.
std::string nearest_from(std::string_view typed, std::span<const std::string_view> candidates) {
  const std::u16string t = to_utf16(typed);
  std::optional<std::size_t> best;
  std::size_t best_distance = 0;
  std::size_t best_length = 0;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const std::u16string c = to_utf16(candidates[k]);
    const std::size_t d = edit_distance(t, c);
    if (!best || d < best_distance) {
      best = k;
      best_distance = d;
      best_length = c.size();
    }
  }
  // `--exclude` has 9 units and may be 3 away, so `--excldue` finds it at distance 2, two swapped
  // letters counting as two substitutions. A short candidate still gets a margin of 2.
  if (!best || best_distance > std::max<std::size_t>(2, best_length / 3)) return {};
  return std::string(candidates[*best]);
}

}  // namespace morvik::engine
