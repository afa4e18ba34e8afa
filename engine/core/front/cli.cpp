/*
 * Turns a command line into a request, has it answered, and prints the answer as text or as a JSON
 * envelope with an exit code. Two constant tables drive the reading, one for flags and one for
 * commands; both are indexed by enum value, so the order of their rows matters. run_engine_command
 * settles general help first, then reads the request, sets a deadline where the command takes a
 * time-out, lets answer pick the native dispatcher, the Node oracle or the comparison, and prints
 * the outcome. A malformed command line becomes a refusal that carries the operation it named and
 * ends with exit code 3.
 */
#include "engine/core/front/cli.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/adopt/brain_adopt.hpp"
#include "engine/core/base/arg_parse.hpp"
#include "engine/core/base/deadline.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/checks/check_verdict.hpp"
#include "engine/core/front/compare.hpp"
#include "engine/core/front/dispatch.hpp"
#include "engine/core/grants/grant_scope.hpp"
#include "engine/core/setup/brain_init.hpp"
#include "engine/node-bridge/oracle.hpp"

namespace morvik::engine {

// The program prints this text unaltered, and cli_test.cpp compares it with a full copy of its
// own, so an edit here needs the same edit there. A new flag or command in the tables below does
// not show up here by itself.
const std::string_view k_usage =
    "morvik \u2014 the Morvik Brain Kit's headless command (C1 \u00b7 Brain Engine Contract)\n"
    "\n"
    "  morvik brain status    [--json] [--repo <dir>] [--engine native|oracle|compare] [--engines <dir>] [--timeout "
    "<seconds>]\n"
    "  morvik brain decisions [--json] [--repo <dir>] [--engine native|oracle|compare] [--engines <dir>] [--timeout "
    "<seconds>] [--all]\n"
    "  morvik brain capture   [--json] [--repo <dir>] [--engine native|oracle] [--engines <dir>] [--timeout <seconds>] "
    "<capture flags>\n"
    "  morvik check           [--json] [--repo <dir>] [--engine native|oracle] [--engines <dir>] [--timeout "
    "<seconds>]\n"
    "  morvik engine identity [--json] [--repo <dir>] [--engine native|oracle] [--engines <dir>] [--timeout "
    "<seconds>]\n"
    "  morvik brain grants    [--json] [--repo <dir>] [--all] [--class <class> --scope <project[/repository]> "
    "[--normative]]\n"
    "  morvik brain intent    [--json] [--repo <dir>]\n"
    "  morvik brain questions [--json] [--repo <dir>] [--all]\n"
    "  morvik brain plan      [--json] [--repo <dir>] [--project <id>]\n"
    "  morvik brain describe  [--json] [--repo <dir>] --name <name> --what <words> --why <words> [--replace]\n"
    "  morvik brain file-source [--json] [--repo <dir>] --source <file> [--title <title>]\n"
    "  morvik brain init      [--json] [--dry-run] [--repo <dir>] [<targetDir>]\n"
    "  morvik brain adopt     [--json] [--repo <dir>] [--apply] [--include <ids>] [--exclude <ids>]\n"
    "  morvik brain check-updates [--json] [--repo <dir>] [--force] [--quiet]\n"
    "\n"
    "Every command answers natively by default (no Node). One with no native form yet says it could not run \u2014 it "
    "never\n"
    "falls back to Node on its own. --engine oracle asks for the Node engine, and runs only the engines named with\n"
    "--engines, never the repository's own. The last nine have no Node form; describe and file-source write the "
    "brain's\n"
    "intent folder; init plants a brain (the skeleton travels inside this binary), and --dry-run writes nothing; "
    "adopt\n"
    "connects the brain to the agent tools in use (a preview unless --apply); check-updates asks whether a newer "
    "Morvik\n"
    "release is published \u2014 the one command that reaches the network, and only when run.\n"
    "\n"
    "Exit: 0 clean or note \u00b7 2 attention \u00b7 1 blocking \u00b7 3 could not run \u00b7 4 unchecked.\n"
    "0 and 2 are passes. --json prints the C1 envelope; see contracts/brain-engine/README.md.\n";

namespace {

// An enumerator's number is used twice: as the index of its row in k_flags and as its bit position
// in a FlagSet. A new flag therefore needs a row at the same position, a higher k_flag_count and a
// case in store_flag.
enum class Flag {
  Json,
  Repo,
  Engine,
  Engines,
  Timeout,
  All,
  Class,
  Scope,
  Normative,
  Project,
  Name,
  What,
  Why,
  Replace,
  Source,
  Title,
  DryRun,
};
// Has to equal the number of enumerators in Flag. If it were larger than the number of rows, the
// code would still compile, but the spare rows would have an empty name and find_flag would match
// them to an empty argument.
constexpr int k_flag_count = 17;

// takes_value decides whether read_request consumes a value, either after "=" or from the next
// argument. A switch leaves the next argument alone, and text after its "=" is dropped.
struct FlagInfo {
  std::string_view name;
  bool takes_value;
};

// Rows stand in the order of Flag, because find_flag turns a row's index straight into the
// enumerator: "--timeout" is at index 4 and Flag::Timeout is 4. Swapping two rows would silently
// swap the meaning of two flags.
constexpr std::array<FlagInfo, k_flag_count> k_flags = {{
    {"--json", false},
    {"--repo", true},
    {"--engine", true},
    {"--engines", true},
    {"--timeout", true},
    {"--all", false},
    {"--class", true},
    {"--scope", true},
    {"--normative", false},
    {"--project", true},
    {"--name", true},
    {"--what", true},
    {"--why", true},
    {"--replace", false},
    {"--source", true},
    {"--title", true},
    {"--dry-run", false},
}};

using FlagSet = unsigned;
// Flag::Timeout, number 4, becomes 1 << 4 = 16. The 17 flags use bits 0 to 16, which fit in a
// 32-bit unsigned.
constexpr FlagSet bit(Flag f) { return 1u << static_cast<int>(f); }
constexpr FlagSet k_common = bit(Flag::Json) | bit(Flag::Repo);
// The --engine bit also marks a command as having a Node form: has_node_form reads it to route the
// request. Adding --engine to another command's flags thus changes who answers it, not just what
// it accepts.
constexpr FlagSet k_node_form = k_common | bit(Flag::Engines) | bit(Flag::Timeout) | bit(Flag::Engine);

// One command's grammar. With passes_on false, an argument that is not one of its flags refuses
// the request; with true, it is collected in request.arguments in the order given.
struct CommandInfo {
  std::string_view second_word;  // after "brain"; empty for the two that are not brain commands
  EngineOperation operation;
  FlagSet flags;
  bool passes_on;  // arguments that are not its flags go to the operation
};

// Rows must follow the order of EngineOperation, since command_info uses the operation's number as
// the index. The two rows with an empty word are reached through their own tests in
// parse_command_words, not through the search by word.
constexpr std::array<CommandInfo, k_operation_count> k_commands = {{
    {"status", EngineOperation::BrainStatus, k_node_form, false},
    {"decisions", EngineOperation::BrainDecisions, k_node_form | bit(Flag::All), false},
    {"capture", EngineOperation::BrainCapture, k_node_form, true},
    {"", EngineOperation::CheckBrain, k_node_form, false},
    {"", EngineOperation::EngineIdentity, k_node_form, false},
    {"grants", EngineOperation::BrainGrants,
     k_common | bit(Flag::All) | bit(Flag::Class) | bit(Flag::Scope) | bit(Flag::Normative), false},
    {"intent", EngineOperation::BrainIntent, k_common, false},
    {"questions", EngineOperation::BrainOpenQuestions, k_common | bit(Flag::All), false},
    {"plan", EngineOperation::BrainPlanState, k_common | bit(Flag::Project), false},
    {"describe", EngineOperation::BrainDescribeProject,
     k_common | bit(Flag::Name) | bit(Flag::What) | bit(Flag::Why) | bit(Flag::Replace), false},
    {"file-source", EngineOperation::BrainFileSource, k_common | bit(Flag::Source) | bit(Flag::Title), false},
    {"init", EngineOperation::BrainInit, k_common | bit(Flag::DryRun), true},
    {"adopt", EngineOperation::BrainAdopt, k_common, true},
    {"check-updates", EngineOperation::BrainCheckUpdates, k_common, true},
}};

// There is no bounds check: the operation has to be a real enumerator below k_operation_count. The
// reference is to constant static data, so callers may keep it.
const CommandInfo& command_info(EngineOperation operation) { return k_commands[static_cast<int>(operation)]; }

// Derived from the accepted flags rather than stored separately, so the commands that accept
// --engine are exactly those for which answer looks at the mode.
bool has_node_form(EngineOperation operation) { return (command_info(operation).flags & bit(Flag::Engine)) != 0; }

// Compares whole names, so "--engine" does not match "--engines". The caller must already have cut
// off any "=value" part.
std::optional<Flag> find_flag(std::string_view name) {
  for (int i = 0; i < k_flag_count; ++i) {
    if (k_flags[i].name == name) return static_cast<Flag>(i);
  }
  return std::nullopt;
}

// An optional "+" and one or more ASCII digits, fitting 64 bits unsigned, not zero.
std::optional<std::uint64_t> parse_timeout(std::string_view text) {
  // std::from_chars does not accept a leading plus, so one is removed here: "+30" gives 30. A
  // second plus is left in place and fails the digit test below.
  if (text.starts_with('+')) text.remove_prefix(1);
  // The empty test is needed because std::all_of is true for no characters, which is what a lone
  // "+" leaves. The digit test turns away "-5", "1.5" and " 5".
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 64 bits shows up in ec: 18446744073709551615 is accepted, and one more
  // is refused. Zero is refused as well, so a parsed time-out is at least one second.
  if (ec != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

// Stores one flag's value (or switch) into the request; the refusal message when it is malformed.
std::optional<std::string> store_flag(EngineRequest& request, Flag flag, std::string value) {
  RequestOptions& options = request.options;
  // The switch names each flag and has no default, so a compiler that warns about unhandled
  // enumerators can point to a newly added one.
  switch (flag) {
    case Flag::Json:
      request.json = true;
      break;
    case Flag::All:
      request.all = true;
      break;
    case Flag::Normative:
      break;  // read with --class and --scope after the last argument
    case Flag::Replace:
      options.replace = true;
      break;
    case Flag::DryRun:
      options.dry_run = true;
      break;
    case Flag::Repo:
      request.repository = std::move(value);
      break;
    case Flag::Engines:
      request.engines = std::move(value);
      break;
    case Flag::Engine:
      // The mode names are compared exactly, so "Native" is refused. "compare" is accepted here
      // for capture too; that combination is turned down later, by the answer instead of the
      // reader.
      if (value == "oracle") {
        request.mode = EngineMode::Oracle;
      } else if (value == "native") {
        request.mode = EngineMode::Native;
      } else if (value == "compare") {
        request.mode = EngineMode::Compare;
      } else {
        return "--engine takes oracle, native or compare, not " + value;
      }
      break;
    case Flag::Timeout:
      if (const auto seconds = parse_timeout(value)) {
        // Stored as given, even when enormous; run_engine_command caps the value before it sets
        // the deadline.
        request.timeout = *seconds;
      } else {
        return "--timeout takes a whole number of seconds, not " + value;
      }
      break;
    case Flag::Class:
      break;  // kept as given and read after the last argument
    case Flag::Scope:
      break;
    case Flag::Project:
      options.project = std::move(value);
      break;
    case Flag::Name:
      options.name = std::move(value);
      break;
    case Flag::What:
      options.what = std::move(value);
      break;
    case Flag::Why:
      options.why = std::move(value);
      break;
    case Flag::Source:
      options.source = std::move(value);
      break;
    case Flag::Title:
      options.title = std::move(value);
      break;
  }
  return std::nullopt;
}

void append_line_break(std::string& out) { out.push_back('\n'); }

// A value on a human line: it may carry what the person typed (the repository path, a flag's value)
// or what a repository holds, so escape sequences, tabs and other controls never reach the terminal
// as they are. The JSON envelope keeps every value unchanged.
std::string shown(std::string_view value) { return escape_human_text(value, profiles::prose); }

}  // namespace

std::optional<CommandWords> parse_command_words(std::span<const std::string> args) {
  // A lone "brain" fails the size test here and falls through the two tests below to the final
  // nullopt.
  if (args.size() >= 2 && args[0] == "brain") {
    for (const CommandInfo& command : k_commands) {
      // Rows with an empty word are skipped; otherwise `brain ""` would be taken for the check
      // command.
      if (!command.second_word.empty() && command.second_word == args[1]) return CommandWords{command.operation, 2};
    }
    return std::nullopt;
  }
  if (args.size() >= 2 && args[0] == "engine" && args[1] == "identity") {
    return CommandWords{EngineOperation::EngineIdentity, 2};
  }
  // This command is a single word, so its flags start at index 1, not 2, and `used` tells
  // read_request so.
  if (!args.empty() && args[0] == "check") return CommandWords{EngineOperation::CheckBrain, 1};
  return std::nullopt;
}

// Checks run in a fixed order and the first problem is the one reported: text encoding, command
// words, each argument from left to right, flags that depend on each other, and lastly the current
// directory.
std::expected<EngineRequest, CliRefusal> read_request(std::span<const std::string> args) {
  // Parsed before the encoding check so that a refusal for bad bytes can still name the operation
  // the user asked for.
  const auto words = parse_command_words(args);
  const auto refuse = [&](std::string message) {
    return std::unexpected(CliRefusal{std::move(message), words ? words->operation : EngineOperation::BrainStatus});
  };
  // Text from the command line reaches the envelope; bytes that are not UTF-8 cannot be told back.
  if (!std::all_of(args.begin(), args.end(), [](const std::string& a) { return text::is_valid_utf8(a); })) {
    return refuse("an argument is not valid Unicode text");
  }
  if (!words) return refuse("unknown command");

  const CommandInfo& command = command_info(words->operation);
  EngineRequest request;
  request.operation = words->operation;
  // Held apart from the request because --class, --scope and --normative can come in any order and
  // can be judged together only after the loop.
  std::optional<std::string> repo, class_name, scope;
  bool normative = false;
  FlagSet seen = 0;

  for (std::size_t i = static_cast<std::size_t>(words->used); i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Both views point into args[i], which is not changed, so they stay valid when i moves on to a
    // separate value below.
    std::string_view name = arg;
    std::optional<std::string_view> inline_value;
    if (arg.starts_with("--")) {
      // The search starts after the two dashes and stops at the first "=", so "--repo=a=b" gives
      // the name "--repo" and the value "a=b".
      const std::size_t eq = arg.find('=', 2);
      if (eq != std::string::npos) {
        name = std::string_view(arg).substr(0, eq);
        inline_value = std::string_view(arg).substr(eq + 1);
      }
    }
    const std::optional<Flag> flag = find_flag(name);
    // A flag that exists but belongs to another command is treated like an unknown one. For a
    // command that passes arguments on, the whole argument is kept, "=value" included: `brain
    // adopt --include=a,b --apply` hands over both words unchanged.
    if (!flag || (command.flags & bit(*flag)) == 0) {
      if (command.passes_on) {
        request.arguments.push_back(arg);
        continue;
      }
      return refuse(std::string(name) + " is not a flag `morvik` takes here");
    }
    // Repeats are found by flag and not by spelling, so "--all" followed by "--all=no" is refused.
    if (seen & bit(*flag)) return refuse(std::string(name) + " was given twice");
    seen |= bit(*flag);

    std::string value;
    if (k_flags[static_cast<int>(*flag)].takes_value) {
      if (inline_value) {
        value = std::string(*inline_value);
      } else if (i + 1 < args.size()) {
        value = args[++i];  // the next argument is the value, whatever it looks like
      }
      // Catches "--repo=", a "--repo" at the very end, and an empty next argument. Later code can
      // therefore take a flag's value that is present to be non-empty.
      if (value.empty()) return refuse(std::string(name) + " needs a value");
    }
    // These copies have to be made before store_flag, which is given the value by move and may
    // leave it empty.
    switch (*flag) {
      case Flag::Repo:
        repo = value;
        break;
      case Flag::Class:
        class_name = value;
        break;
      case Flag::Scope:
        scope = value;
        break;
      case Flag::Normative:
        normative = true;
        break;
      default:
        break;
    }
    if (auto problem = store_flag(request, *flag, std::move(value))) return refuse(std::move(*problem));
  }

  // True when exactly one of the two was given. After this test, class_name being set means that
  // scope is set too, which the dereference of scope below relies on.
  if (class_name.has_value() != scope.has_value()) {
    return refuse("--class and --scope name a choice together; give both or neither");
  }
  if (!class_name && normative) return refuse("--normative asks about a choice, so it needs --class and --scope");
  if (class_name) {
    const auto parsed = parse_grant_scope(*scope);
    if (!parsed) return refuse("--scope takes project or project/repository, not " + *scope);
    request.choice = ChoiceQuestion{.class_name = *class_name, .scope = *parsed, .normative = normative};
  }
  // Checked after the loop so that the three flags may come in any order.
  if (request.operation == EngineOperation::BrainDescribeProject &&
      (!request.options.name || !request.options.what || !request.options.why)) {
    return refuse("describe needs --name, --what and --why, each in the person's own words");
  }
  if (request.operation == EngineOperation::BrainFileSource && !request.options.source) {
    return refuse("file-source needs --source <file>");
  }

  // The current directory is read only when --repo is absent, so a process whose directory has
  // been removed can still be used with --repo. The error_code overload turns a failure into a
  // refusal instead of an exception.
  if (repo) {
    request.repository = *repo;
  } else {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return refuse("the current directory cannot be read: " + text::os_error_text(ec));
    request.repository = cwd.string();
  }
  return request;
}

// Picks one of several openings, then adds findings, the error and the engine line. An update
// check is the exception: its text is the whole answer and returns at once.
std::string human_text(const Envelope& e) {
  std::string out;
  if (e.result && std::holds_alternative<CheckUpdatesResult>(*e.result)) {
    return std::get<CheckUpdatesResult>(*e.result).text;
  }
  // This flag is read twice: here to print the error's detail as the opening, and below to skip
  // the usual error line, which would repeat that detail.
  const bool own_words = e.operation == EngineOperation::BrainAdopt && !e.result && e.error && e.error->detail;
  if (own_words) {
    // An adoption that ended before a plan speaks in its own lines, shown as written.
    out += *e.error->detail;  // its outside texts were neutralised as the lines were made
    append_line_break(out);
  } else if (e.result && std::holds_alternative<InitResult>(*e.result)) {
    // Added as it is, with no line break after it, so the text must end its own last line. A text
    // of "planted" would give "planted  Engine: ..." on one line.
    out += std::get<InitResult>(*e.result).text;
  } else if (e.result && std::holds_alternative<AdoptResult>(*e.result)) {
    out += std::get<AdoptResult>(*e.result).text;
  } else {
    out += "Morvik \u00b7 ";
    out += outcome_display_name(e.outcome);
    out += " \u2014 ";
    out += shown(e.summary);
    append_line_break(out);
  }
  for (const auto& finding : e.findings) {
    out += "  ";
    out += severity_display_name(finding.severity);
    out += ": ";
    out += shown(finding.message);
    append_line_break(out);
  }
  // With kind GuardFailed, message "g" and detail "d" this prints "  GuardFailed: g (d)".
  if (e.error && !own_words) {
    out += "  ";
    out += error_kind_display_name(e.error->kind);
    out += ": ";
    out += shown(e.error->message);
    if (e.error->detail) out += " (" + shown(*e.error->detail) + ")";
    append_line_break(out);
  }
  out += "  Engine: ";
  out += e.engine.served == ServedEngine::Native ? "native" : "today's Node engine";
  // Engine facts that are absent are printed as "?", "unknown" or "no version", so the line keeps
  // its shape.
  out += " at " + shown(e.engine.engine_dir.value_or("?"));
  out += " \u2014 identity " + shown(e.engine.content_identity.value_or("unknown"));
  out += " (declares " + shown(e.engine.declared_version.value_or("no version")) + ").";
  append_line_break(out);
  return out;
}

namespace {

// Writes by length, since a string_view need not end in a zero byte.
void print(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

// Text refusals go to standard error and JSON ones to standard output, so a caller that asked for
// --json finds an envelope where it reads answers. Both return 3.
int refuse_request(const CliRefusal& refusal, bool json) {
  if (!json) {
    print(stderr,
          "morvik \u2014 " + refusal.message + ". Nothing was done \u2014 this is not a pass. Run `morvik --help`.\n");
    return 3;
  }
  // The same sentence serves as the envelope's summary and as the error's message; the bare reason
  // goes in the error's detail.
  const std::string summary =
      "morvik refused the request: " + refusal.message + ". Nothing was done \u2014 this is not a pass.";
  const Envelope envelope = new_envelope(
      refusal.operation, EngineOutcome::CouldNotRun, summary, refusal_engine_info(native_content_identity()),
      RepositoryInfo{}, std::nullopt, {},
      EngineError{.kind = EngineErrorKind::InvalidRequest, .message = summary, .detail = refusal.message}, 0);
  write_envelope_json(envelope, stdout);
  return 3;
}

Envelope answer(const EngineRequest& request) {
  // For these commands the mode is irrelevant, as read_request refuses or passes on --engine. They
  // are the ones that need the choice and the options.
  if (!has_node_form(request.operation)) return dispatch_operation(request, request.choice, request.options);
  switch (request.mode) {
    case EngineMode::Oracle:
      return run_oracle_request(request, check_verdict);
    case EngineMode::Compare:
      return answer_compared(request);
    case EngineMode::Native:
      break;
  }
  // The commands that reach this point accept no flag that fills the choice or the options, so
  // empty ones are passed.
  return dispatch_operation(request, std::nullopt, RequestOptions{});
}

// The answer of a request that its time-out ended, whatever it was waiting on.
Envelope timed_out(const EngineRequest& request) {
  const std::string message = std::string(operation_name(request.operation)) + " ran out of time after " +
                              std::to_string(request.timeout) +
                              " s. This says nothing about the repository's files: nothing was found wrong, and "
                              "nothing should be deleted or re-created.";
  // The path may come from the current directory, whose bytes were not checked the way arguments
  // are, hence lossy_utf8. The elapsed time is the full allowance in milliseconds: 30 seconds
  // gives 30000.
  return new_envelope(request.operation, EngineOutcome::CouldNotRun, message,
                      native_engine_info(request.native_identity),
                      RepositoryInfo{.root = text::lossy_utf8(request.repository)}, std::nullopt, {},
                      EngineError{.kind = EngineErrorKind::Timeout, .message = message}, request.timeout * 1000);
}

// `code` comes in as the exit code already chosen and is replaced by 3 if the JSON envelope cannot
// be written.
void print_answer(const Envelope& envelope, bool json, int& code) {
  if (json) {
    if (!write_envelope_json(envelope, stdout)) code = 3;
  } else {
    print(stdout, human_text(envelope));
  }
}

// The help `brain init` or `brain adopt` gives when its own reading of its words asks for it, or
// nothing. (With --json the operation answers it in the envelope instead.)
std::optional<std::string> own_help_text(const EngineRequest& request) {
  // Help is recognised by the operation's own flag parser, not by a search for "--help". What
  // command_contract returns is dereferenced at once, so both names used here must be known to it.
  if (request.operation == EngineOperation::BrainInit) {
    const std::vector<std::string> words = init_arguments(request.arguments, request.repository);
    if (parse_flags(*command_contract("scaffolder"), words).help) return init_usage_text() + "\n";
  } else if (request.operation == EngineOperation::BrainAdopt) {
    if (parse_flags(*command_contract("brain:adopt"), request.arguments).help) return adopt_help_text();
  }
  return std::nullopt;
}

// Far beyond any request, and small enough to count in milliseconds.
constexpr std::uint64_t k_longest_timeout_seconds = std::uint64_t{1} << 32;

}  // namespace

int run_engine_command(std::span<const std::string> args) {
  const auto is = [&](std::string_view word) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == word; });
  };
  // `brain init` and `brain adopt` answer their own help.
  const auto words = parse_command_words(args);
  // For these two operations the general usage text is held back, and own_help_text decides after
  // the request has been read. An empty command line still prints the usage.
  const bool own_help =
      words && (words->operation == EngineOperation::BrainInit || words->operation == EngineOperation::BrainAdopt);
  if (args.empty() || (!own_help && (is("--help") || is("-h")))) {
    print(stdout, k_usage);
    return 0;
  }
  // Searched for in the raw arguments because a refused request has no json field to ask. In
  // `check --repo --json --bogus` the word is the value of --repo, yet the refusal is still
  // printed as JSON.
  const bool json_asked = is("--json");
  // The program's digest is worked out while the request is answered; the answer asks for it last.
  begin_native_content_identity();

  auto request = read_request(args);
  if (!request) return refuse_request(request.error(), json_asked);
  if (!request->json)
    if (const auto help = own_help_text(*request)) {
      print(stdout, *help);
      return 0;
    }
  // The other engines are handed the digest with the request.
  if (request->mode != EngineMode::Native) request->native_identity = native_content_identity();

  // A request that takes a time-out is answered within it, whatever it finds on the way.
  std::optional<RequestDeadline> deadline;
  // Depends on whether the command accepts --timeout, not on whether it was given, so without the
  // flag the request's default time-out applies.
  if (command_info(request->operation).flags & bit(Flag::Timeout)) {
    // The cap of 2^32 seconds is 4294967296000 milliseconds, well inside 64 bits, so even the
    // largest accepted time-out can be converted.
    const std::uint64_t seconds = std::min(request->timeout, k_longest_timeout_seconds);
    // The callback holds its own copy of the request and so does not touch the one that answer is
    // using. It fills in the identity itself, because in native mode that field has not been set
    // above.
    deadline.emplace(
        std::chrono::seconds(seconds),
        [late = *request]() mutable {
          int ignored = 0;
          late.native_identity = native_content_identity();
          print_answer(timed_out(late), late.json, ignored);
        },
        3);
  }

  const Envelope envelope = answer(*request);
  // The claim comes after the answer is ready and before it is printed. The deadline's callback
  // writes to the same standard output, which should hold one answer.
  if (deadline) deadline->claim();
  int code = envelope.exit;
  print_answer(envelope, request->json, code);
  // The system keeps only the low eight bits of an exit status, so 256 would arrive as 0 and read
  // as a pass. Values out of range become 3 instead.
  return code >= 0 && code <= 255 ? code : 3;
}

}  // namespace morvik::engine
