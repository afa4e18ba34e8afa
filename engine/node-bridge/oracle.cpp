/*
 * Answers an engine request by running the Node scripts of an engines folder the caller names, and
 * wraps what they print in an envelope. A request passes its preconditions first, then git is read
 * on another thread while node reads the serving engines' identity and runs the operation. The
 * decisions read is the exception: its identity comes out of its own printed answer. All child
 * processes draw on one deadline, and each failure along the way becomes an answer of its own,
 * built by the same closing step that collects the git readings.
 */
#include "engine/node-bridge/oracle.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <tuple>
#include <utility>

#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/setup/kit_readings.hpp"
#include "engine/node-bridge/engine_identity.hpp"
#include "engine/node-bridge/oracle_answers.hpp"
#include "engine/node-bridge/oracle_scripts.hpp"
#include "engine/node-bridge/process.hpp"
#include "engine/node-bridge/sorted_json.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// An upper limit for one git call; a request with less time left gives git only that.
constexpr auto k_git_timeout = std::chrono::seconds(15);
constexpr std::string_view k_node_unavailable = "Node could not be started, so today's engine cannot answer.";
constexpr std::string_view k_overflow = "The engine printed more than 32 MiB, so its answer was not read.";

struct OperationRow {
  std::string_view file;
  std::string_view label;
};

// An operation without a row has no script here, and the caller answers it as unsupported. The
// file is also what must exist in the engines folder before anything runs, even for the decisions
// read, which runs an inline script. The identity row has no label because that operation never
// reaches the run whose messages use it.
std::optional<OperationRow> operation_row(EngineOperation operation) {
  switch (operation) {
    case EngineOperation::BrainStatus:
      return OperationRow{"brain-status.mjs", "brain:status"};
    case EngineOperation::BrainDecisions:
      return OperationRow{"brain-correct.mjs", "The decisions read"};
    case EngineOperation::BrainCapture:
      return OperationRow{"brain-correct.mjs", "The capture act"};
    case EngineOperation::CheckBrain:
      return OperationRow{"check-brain.mjs", "brain:check"};
    case EngineOperation::EngineIdentity:
      return OperationRow{"update-check.mjs", ""};
    default:
      return std::nullopt;
  }
}

// Every run of one request shares the request's time-out.
struct Budget {
  Clock::time_point deadline;
  // Clamped at zero, so a run that starts after the deadline is given no time rather than a
  // negative time-out.
  std::chrono::nanoseconds left() const { return std::max(deadline - Clock::now(), Clock::duration::zero()); }
};

// The `-c` setting goes in front of the caller's arguments because git takes it only before the
// subcommand.
ProcessRun run_git(const fs::path& root, std::vector<std::string> args, const Budget& budget) {
  // The repository is not trusted: its configuration may name a file-system monitor to run, and git
  // must not answer for a repository that encloses it.
  args.insert(args.begin(), {"-c", "core.fsmonitor=false"});
  ProcessLimits limits{.timeout = std::min<std::chrono::nanoseconds>(k_git_timeout, budget.left())};
  // With the parent as ceiling, git looks for a repository in `root` but does not climb further:
  // for /a/b the ceiling is /a, so a repository at /a is not taken for the one asked about.
  limits.env = {{"GIT_CEILING_DIRECTORIES", root.parent_path().string()}};
  return run_process("git", args, root, limits);
}

// Empty when git did not finish, failed or printed nothing. A repository without a commit is such
// a case, since `rev-parse HEAD` fails there.
std::optional<std::string> git_head(const fs::path& root, const Budget& budget) {
  const auto run = run_git(root, {"rev-parse", "HEAD"}, budget);
  const auto* finished = std::get_if<ProcessFinished>(&run);
  if (!finished || finished->exit_code != 0) return std::nullopt;
  const std::string_view head = text::trim_white_space(finished->out);
  if (head.empty()) return std::nullopt;
  return std::string(head);
}

// Porcelain status prints nothing for a clean tree, so any text means dirty. A failed run gives no
// value rather than false, which keeps "unknown" apart from "clean".
std::optional<bool> git_dirty(const fs::path& root, const Budget& budget) {
  const auto run = run_git(root, {"status", "--porcelain"}, budget);
  const auto* finished = std::get_if<ProcessFinished>(&run);
  if (!finished || finished->exit_code != 0) return std::nullopt;
  return !text::trim_white_space(finished->out).empty();
}

std::optional<std::string> stderr_line(std::string_view err) {
  std::string line = first_nonblank_line_trimmed(err);
  if (line.empty()) return std::nullopt;
  return line;
}

// The time left is taken at the call, so the operation's run gets only what the identity read
// before it has not used.
ProcessRun run_node(const fs::path& root, std::vector<std::string> args, const Budget& budget) {
  return run_process("node", std::move(args), root, ProcessLimits{.timeout = budget.left()});
}

struct ServingIdentity {
  std::optional<std::string> identity;
  json manifest;
};

// The identity read of the serving engines, or the answer that ends the request.
std::variant<ServingIdentity, OperationOutcome> read_serving_identity(const fs::path& root, const fs::path& engines,
                                                                      const Budget& budget) {
  // The engines folder travels as an argument after the script, not inside its source, so no
  // character in the path needs escaping there.
  const auto run =
      run_node(root, {"--input-type=module", "-e", identity_script(), text::lossy_utf8(engines.string())}, budget);
  if (std::holds_alternative<ProcessTimedOut>(run)) {
    return could_not_run(EngineErrorKind::Timeout, "Reading the engine's identity ran out of time.");
  }
  if (const auto* not_started = std::get_if<ProcessNotStarted>(&run)) {
    return could_not_run(EngineErrorKind::EngineUnavailable, std::string(k_node_unavailable), not_started->reason);
  }
  if (std::holds_alternative<ProcessOverflowed>(run)) {
    return could_not_run(EngineErrorKind::EngineFailed, std::string(k_overflow));
  }
  const auto& finished = std::get<ProcessFinished>(run);
  if (finished.exit_code != 0) {
    return could_not_run(EngineErrorKind::EngineFailed, "The engine's identity could not be read.",
                         stderr_line(finished.err));
  }
  // Output that does not parse is read as null instead of ending the request. An identity that is
  // missing, not a string or not 64 hex digits is left empty, and the final answer then carries a
  // finding about it.
  const json value = parse_sorted_json_text(text::trim_white_space(finished.out)).value_or(json());
  const json* identity = json_at(value, "/identity");
  const json* manifest = json_at(value, "/manifest");
  return ServingIdentity{
      .identity = sha256_identity_label(identity && identity->is_string() ? std::optional(identity->get<std::string>())
                                                                          : std::nullopt),
      .manifest = manifest ? *manifest : json()};
}

// The repository's own engines set against the serving ones: own identity and files read natively.
OperationOutcome compare_identities(const fs::path& root, const ServingIdentity& serving) {
  const fs::path folder = own_engines_dir(root);
  // When this yields an answer, there is nothing to compare and that answer ends the operation.
  if (auto none = no_own_engines(folder)) return std::move(*none);
  const std::vector<KitFileRecord> files = sorted_folder_entries(folder);
  const std::string own_identity = own_engines_identity(folder, files);
  json own_manifest = json::object();
  for (const KitFileRecord& file : files) own_manifest[file.name] = file.digest;
  // A manifest that is no object counts as empty, so every own file but the stamp is then listed
  // as differing.
  const json serving_manifest = serving.manifest.is_object() ? serving.manifest : json::object();
  // The union of both name lists, so a file held by only one side is seen too. With own files a
  // and b, and serving files b and c, the names are a, b, c. Sorting has to come before
  // `std::unique`, which drops only neighbouring duplicates, and it also gives the result a stable
  // order.
  std::vector<std::string> names;
  for (const auto& [name, _] : own_manifest.items()) names.push_back(name);
  for (const auto& [name, _] : serving_manifest.items()) names.push_back(name);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<std::string> differing;
  for (const std::string& name : names) {
    // The stamp is left out of the list of differing files; whether the engines differ as a whole
    // is decided below from the identities, not from this list.
    if (name == "brain-kit.json") continue;
    const auto a = own_manifest.find(name);
    const auto b = serving_manifest.find(name);
    // The two end checks must come first, because the iterators may be dereferenced only when both
    // sides have the name.
    if (a == own_manifest.end() || b == serving_manifest.end() || *a != *b) differing.push_back(name);
  }
  // An empty serving identity compares unequal to any string, so engines that cannot state their
  // identity are reported as different.
  return engines_compared(folder, own_identity, serving.identity != own_identity, std::move(differing));
}

// The answer of the operation's own node run; `printed` keeps what it printed on standard output.
OperationOutcome run_operation(const EngineRequest& request, const fs::path& root, const fs::path& engines,
                               const OperationRow& row, const Budget& budget, CheckVerdict check_verdict,
                               std::string& printed) {
  const std::string engines_text = text::lossy_utf8(engines.string());
  const std::string file = text::lossy_utf8((engines / row.file).string());
  std::vector<std::string> args;
  switch (request.operation) {
    case EngineOperation::BrainDecisions:
      args = {"--input-type=module", "-e", decisions_script(), engines_text, text::lossy_utf8(root.string())};
      break;
    case EngineOperation::BrainCapture:
      // The request's arguments are passed on as separate words in their given order, with
      // `--json` last.
      args = {file};
      args.insert(args.end(), request.arguments.begin(), request.arguments.end());
      args.emplace_back("--json");
      break;
    default:
      args = {file, "--json"};
      break;
  }
  const auto run = run_node(root, std::move(args), budget);
  if (std::holds_alternative<ProcessTimedOut>(run)) {
    // The message names the request's whole time-out, though the run itself was stopped a little
    // earlier and shared that time with the identity read.
    return could_not_run(EngineErrorKind::Timeout,
                         std::string(row.label) + " ran out of time after " + std::to_string(request.timeout) +
                             " s. This says nothing about the repository's files: nothing was found wrong, and "
                             "nothing should be deleted or re-created.");
  }
  if (const auto* not_started = std::get_if<ProcessNotStarted>(&run)) {
    return could_not_run(EngineErrorKind::EngineUnavailable, std::string(k_node_unavailable), not_started->reason);
  }
  if (std::holds_alternative<ProcessOverflowed>(run)) {
    return could_not_run(EngineErrorKind::EngineFailed, std::string(k_overflow));
  }
  const auto& finished = std::get<ProcessFinished>(run);
  // Kept before the answer is read, because the caller takes the decisions identity from this
  // text. On the earlier returns it stays empty, which gives no identity.
  printed = finished.out;
  // Only the capture reader is given the exit code. The other answers are judged by what was
  // printed, so a non-zero exit does not by itself make them failures here.
  switch (request.operation) {
    case EngineOperation::BrainStatus:
      return read_status_answer(finished.out, finished.err);
    case EngineOperation::BrainDecisions:
      return read_decisions_answer(finished.out, finished.err, request.all);
    case EngineOperation::BrainCapture:
      return read_capture_answer(finished.exit_code, finished.out, finished.err);
    default:
      return read_check_answer(finished.out, finished.err, check_verdict);
  }
}

// The identity the decisions script printed of the serving engines.
std::optional<std::string> decisions_identity(std::string_view printed) {
  // Text that does not parse, a missing field or a value that is no string all give no identity,
  // and the request goes on without one.
  const auto value = parse_sorted_json_text(text::trim_white_space(printed));
  const json* identity = value ? json_at(*value, "/engine/identity") : nullptr;
  if (!identity || !identity->is_string()) return std::nullopt;
  return sha256_identity_label(identity->get<std::string>());
}

}  // namespace

std::string engine_dir_display(const std::string& engines, const std::string& repository) {
  const fs::path folder(engines);
  const fs::path base(repository);
  std::string shown = engines;
  // Paths are compared component by component, not as text. With the repository at /r/app, engines
  // at /r/app/tools/brain show as tools/brain, while /r/app2/brain keeps its full path because
  // app2 is a different component.
  const auto [end, _] = std::mismatch(base.begin(), base.end(), folder.begin(), folder.end());
  if (end == base.end() && !base.empty()) shown = folder.lexically_relative(base).generic_string();
  // The repository folder itself comes out as "."; it is cleared here and put back at the return,
  // so an empty path and the repository root are shown alike.
  if (shown == ".") shown.clear();
  std::replace(shown.begin(), shown.end(), '\\', '/');
  return shown.empty() ? "." : text::lossy_utf8(shown);
}

std::optional<std::string> sha256_identity_label(const std::optional<std::string>& text) {
  // Exactly 64 hex digits of either case are accepted, the length of a SHA-256 digest; anything
  // else gives no label.
  if (!text || text->size() != 64) return std::nullopt;
  const bool hex = std::all_of(text->begin(), text->end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  if (!hex) return std::nullopt;
  return sha256_digest_label(*text);
}

Envelope run_oracle_request(const EngineRequest& request, CheckVerdict check_verdict) {
  const auto started = Clock::now();
  // The program's own deadline for the request falls at the time-out itself; the runs end a little
  // before it, so that a stopped run is answered as what it was, and nothing is left running.
  const auto whole = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::seconds(request.timeout));
  // The margin is one second or a quarter of the time-out, whichever is shorter. A time-out of 60
  // s ends the runs at 59 s, and one of 2 s ends them at 1.5 s, so a short request keeps most of
  // its time.
  const Budget budget{started + whole - std::min<std::chrono::nanoseconds>(std::chrono::seconds(1), whole / 4)};
  const std::string root_text = repository_root(request.repository);
  const fs::path root(root_text);
  EngineInfo engine{.served = ServedEngine::NodeOracle,
                    .location = EngineLocation::Provided,
                    .bridge = {.name = "morvik", .content_identity = request.native_identity},
                    .profile = CheckProfile::Interactive};
  RepositoryInfo repository{.root = text::lossy_utf8(root_text)};
  // git's two readings of the repository, asked beside the engines' own runs and taken to answer.
  std::future<std::pair<std::optional<std::string>, std::optional<bool>>> git_readings;
  // Each path out of the function goes through here once, since it moves the engine and repository
  // data away. The future is valid only if git was started, so earlier refusals leave head and
  // dirty state empty. Waiting for git comes before the clock is read, so the reported time
  // includes that wait.
  const auto answer_with = [&](OperationOutcome outcome) {
    if (git_readings.valid()) std::tie(repository.head, repository.dirty) = git_readings.get();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    return new_envelope(request.operation, outcome.outcome, std::move(outcome.summary), std::move(engine),
                        std::move(repository), std::move(outcome.result), std::move(outcome.findings),
                        std::move(outcome.error), static_cast<std::uint64_t>(elapsed.count()));
  };

  if (!request.engines) {
    return answer_with(could_not_run(EngineErrorKind::EngineUnavailable,
                                     "No serving engines were named: the Node oracle runs only the engines it is given "
                                     "(`--engines <dir>`), never the repository's own. Ask morvik natively (the "
                                     "default), or name the engines to run."));
  }
  const fs::path engines(repository_root(*request.engines));
  // Filled in before the remaining checks, so that their refusals also say which engines were
  // named; the missing-script message below reads `engine_dir` directly.
  engine.declared_version = declared_kit_version(engines);
  engine.engine_dir = engine_dir_display(engines.string(), root_text);
  const auto row = operation_row(request.operation);
  if (!row) {
    return answer_with(could_not_run(EngineErrorKind::UnsupportedOperation,
                                     std::string(operation_name(request.operation)) +
                                         " is served natively only; ask morvik, not the Node engines."));
  }
  std::error_code ec;
  // The error-code form makes a path that cannot be examined count as no directory instead of
  // throwing.
  if (!fs::is_directory(root, ec)) {
    return answer_with(could_not_run(EngineErrorKind::RepositoryNotFound,
                                     "No repository at " + text::lossy_utf8(request.repository) + "."));
  }
  if (!fs::is_regular_file(engines / row->file, ec)) {
    return answer_with(
        could_not_run(EngineErrorKind::EngineUnavailable,
                      "No Morvik engine at " + *engine.engine_dir + " (" + std::string(row->file) + " is missing)."));
  }
  // The head and the dirty state are read while node starts and answers, so the request waits for
  // the longer of the two rather than for both in turn.
  git_readings = std::async(std::launch::async, [&root, &budget] {
    // The two git calls run one after the other on this thread. The lambda holds `root` and
    // `budget` by reference; both are declared before the future, so they outlive it, and the
    // destructor of a future from `std::async` waits for the thread.
    auto head = git_head(root, budget);
    return std::pair{std::move(head), git_dirty(root, budget)};
  });

  // Stays empty for the decisions read, which saves it a node run. The identity comparison below
  // may dereference it because that operation always fills it here or has already returned.
  std::optional<ServingIdentity> serving;
  if (request.operation != EngineOperation::BrainDecisions) {
    auto read = read_serving_identity(root, engines, budget);
    if (auto* failed = std::get_if<OperationOutcome>(&read)) return answer_with(std::move(*failed));
    serving = std::move(std::get<ServingIdentity>(read));
    engine.content_identity = serving->identity;
  }
  std::string printed;
  OperationOutcome outcome = request.operation == EngineOperation::EngineIdentity
                                 ? compare_identities(root, *serving)
                                 : run_operation(request, root, engines, *row, budget, check_verdict, printed);
  if (request.operation == EngineOperation::BrainDecisions) engine.content_identity = decisions_identity(printed);
  // An operation that could not run makes no claim to attribute, so the finding is added only to
  // real answers. The outcome is then combined with Attention, so the missing identity counts in
  // the overall result as well as in the findings.
  if (!engine.content_identity && outcome.outcome != EngineOutcome::CouldNotRun) {
    outcome.findings.push_back({.code = "engine-identity-unavailable",
                                .severity = FindingSeverity::Attention,
                                .message = "This engine cannot state its content identity, so this answer cannot be "
                                           "attributed to an exact engine build.",
                                .source = "identity"});
    outcome.outcome = lower_ranked_outcome(outcome.outcome, EngineOutcome::Attention);
  }
  return answer_with(std::move(outcome));
}

}  // namespace morvik::engine
