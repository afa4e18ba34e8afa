/*
 * Builds the answer envelope of an engine operation and turns it into JSON text. Tables indexed by
 * enum value supply the words and exit codes. The exit code is derived from the outcome, and the
 * builder also decides whether a result may accompany an outcome that could not run. The
 * serialiser then writes the fields in a fixed order, and the printing function puts out either
 * that text or a short hand-built line when serialising failed.
 */
#include "engine/core/base/envelope.hpp"

#include "engine/core/js/js_text.hpp"

namespace morvik::engine {

// The enum value is the index, so the names must stand in the order of the enumerators.
std::string_view operation_name(EngineOperation operation) {
  static constexpr std::string_view k_names[] = {
      "BrainStatus",     "BrainDecisions", "BrainCapture",       "CheckBrain",       "EngineIdentity",
      "BrainGrants",     "BrainIntent",    "BrainOpenQuestions", "BrainPlanState",   "BrainDescribeProject",
      "BrainFileSource", "BrainInit",      "BrainAdopt",         "BrainCheckUpdates"};
  // Stops the build when a name is missing or surplus. It cannot notice two names in the wrong
  // order.
  static_assert(std::size(k_names) == k_operation_count);
  return k_names[static_cast<int>(operation)];
}

// The same index order holds for the display names, exit codes and ranks below, so a new outcome
// needs an entry in all four tables.
std::string_view outcome_word(EngineOutcome outcome) {
  static constexpr std::string_view k_words[] = {"clean",    "note",          "attention",
                                                 "blocking", "could-not-run", "unchecked"};
  return k_words[static_cast<int>(outcome)];
}

// The JSON writers below use the hyphenated words, not these names.
std::string_view outcome_display_name(EngineOutcome outcome) {
  static constexpr std::string_view k_names[] = {"Clean", "Note", "Attention", "Blocking", "CouldNotRun", "Unchecked"};
  return k_names[static_cast<int>(outcome)];
}

// Blocking exits 1 and attention 2: 0 and 2 are the passes a script may treat as success.
int outcome_exit_code(EngineOutcome outcome) {
  // Clean and note share 0, so the exit code alone cannot tell them apart; the outcome word can.
  static constexpr int k_codes[] = {0, 0, 2, 1, 3, 4};
  return k_codes[static_cast<int>(outcome)];
}

// Agrees with the exit codes 0 and 2. A caller that takes any non-zero code for a failure would
// wrongly count attention as one.
bool outcome_is_pass(EngineOutcome outcome) {
  return outcome == EngineOutcome::Clean || outcome == EngineOutcome::Note || outcome == EngineOutcome::Attention;
}

// Combines two outcomes into the worse one. Clean (5) with Unchecked (3) gives Unchecked, and
// Attention (2) with CouldNotRun (1) gives CouldNotRun. Neither the enum value nor the exit code
// could serve as the rank: Unchecked has the highest of both, yet ranks between Attention and
// Note.
EngineOutcome lower_ranked_outcome(EngineOutcome a, EngineOutcome b) {
  // Worst first; the position of each outcome in this order is its rank.
  static constexpr int k_rank[] = {/*Clean*/ 5,    /*Note*/ 4,        /*Attention*/ 2,
                                   /*Blocking*/ 0, /*CouldNotRun*/ 1,
                                   /*Unchecked*/ 3};
  // The ranks are all different, so a tie means both are the same outcome and returning `a` loses
  // nothing.
  return k_rank[static_cast<int>(b)] < k_rank[static_cast<int>(a)] ? b : a;
}

std::string_view severity_word(FindingSeverity severity) {
  static constexpr std::string_view k_words[] = {"note", "attention", "blocking", "coverage"};
  return k_words[static_cast<int>(severity)];
}

std::string_view severity_display_name(FindingSeverity severity) {
  static constexpr std::string_view k_names[] = {"Note", "Attention", "Blocking", "Coverage"};
  return k_names[static_cast<int>(severity)];
}

// This word becomes "kind" in the error object. The table and the display names below follow the
// same enum order and have to grow together.
std::string_view error_kind_word(EngineErrorKind kind) {
  static constexpr std::string_view k_words[] = {"timeout",
                                                 "cancelled",
                                                 "engine-unavailable",
                                                 "engine-incomplete",
                                                 "engine-failed",
                                                 "unparseable-output",
                                                 "invalid-request",
                                                 "repository-not-found",
                                                 "brain-not-found",
                                                 "unsupported-operation",
                                                 "guard-failed",
                                                 "dependency-unavailable"};
  return k_words[static_cast<int>(kind)];
}

std::string_view error_kind_display_name(EngineErrorKind kind) {
  static constexpr std::string_view k_names[] = {"Timeout",           "Cancelled",
                                                 "EngineUnavailable", "EngineIncomplete",
                                                 "EngineFailed",      "UnparseableOutput",
                                                 "InvalidRequest",    "RepositoryNotFound",
                                                 "BrainNotFound",     "UnsupportedOperation",
                                                 "GuardFailed",       "DependencyUnavailable"};
  return k_names[static_cast<int>(kind)];
}

// Anything other than Native reads as "node-oracle", so a further enumerator would need a branch
// of its own.
std::string_view served_engine_word(ServedEngine served) {
  return served == ServedEngine::Native ? "native" : "node-oracle";
}

std::string_view engine_location_word(EngineLocation location) {
  static constexpr std::string_view k_words[] = {"repository", "provided", "native"};
  return k_words[static_cast<int>(location)];
}

std::string_view check_profile_word(CheckProfile profile) {
  static constexpr std::string_view k_words[] = {"interactive", "pre-commit", "pre-push",
                                                 "ci",          "release",    "deep-audit"};
  return k_words[static_cast<int>(profile)];
}

// Describes a failure once and uses it twice: the message becomes both the summary and the error's
// message, so the two agree.
OperationOutcome could_not_run(EngineErrorKind kind, std::string message, std::optional<std::string> detail) {
  OperationOutcome out;
  // Has to be a copy made before the next statement moves `message` away; in the other order the
  // summary could come out empty.
  out.summary = message;
  out.error = EngineError{.kind = kind, .message = std::move(message), .detail = std::move(detail)};
  out.outcome = EngineOutcome::CouldNotRun;
  return out;
}

// The exit code is worked out here instead of being passed in, so it cannot contradict the
// outcome. Findings are kept whatever the outcome. A CheckBrain answer that could not run, passed
// with a result but no error, ends up with exit 3, no result and an EngineFailed error.
Envelope new_envelope(EngineOperation operation, EngineOutcome outcome, std::string summary, EngineInfo engine,
                      RepositoryInfo repository, std::optional<OperationResult> result,
                      std::vector<EngineFinding> findings, std::optional<EngineError> error, std::uint64_t elapsed_ms) {
  Envelope e;
  e.operation = operation;
  e.outcome = outcome;
  e.exit = outcome_exit_code(outcome);
  e.summary = std::move(summary);
  e.engine = std::move(engine);
  e.repository = std::move(repository);
  e.findings = std::move(findings);
  e.error = std::move(error);
  e.elapsed_ms = elapsed_ms;
  // The exception needs a result to keep: a BrainInit that could not run and has none falls to the
  // next branch and is given an error there. This branch adds no default error.
  if (outcome == EngineOutcome::CouldNotRun && operation == EngineOperation::BrainInit && result) {
    // A scaffold that refused a file still planted the others: its rows say which.
    e.result = std::move(result);
  } else if (outcome == EngineOutcome::CouldNotRun) {
    // An answer that could not run must never look like it carries findings of substance.
    if (!e.error)
      e.error = EngineError{.kind = EngineErrorKind::EngineFailed, .message = "No trustworthy answer was produced."};
  } else {
    // An error passed along with another outcome is left in place beside the result.
    e.result = std::move(result);
  }
  return e;
}

// Outcome and exit change together, so go through here instead of assigning `outcome` alone.
// Nothing else is touched: the summary, result and error stay as they were.
void set_outcome(Envelope& envelope, EngineOutcome outcome) {
  envelope.outcome = outcome;
  envelope.exit = outcome_exit_code(outcome);
}

namespace {

// The key is written even when there is no value, with null in its place, so a reader can count on
// finding it.
void optional_string(json::Writer& w, std::string_view key, const std::optional<std::string>& value) {
  w.key(key);
  if (value) {
    w.string(*value);
  } else {
    w.null();
  }
}

void write_engine(json::Writer& w, const EngineInfo& engine) {
  w.begin_object();
  w.key("served");
  w.string(served_engine_word(engine.served));
  optional_string(w, "contentIdentity", engine.content_identity);
  optional_string(w, "declaredVersion", engine.declared_version);
  optional_string(w, "engineDir", engine.engine_dir);
  w.key("location");
  w.string(engine_location_word(engine.location));
  w.key("bridge");
  // The bridge is an object of its own, which lets it carry a "contentIdentity" beside the
  // engine's without the two keys clashing.
  w.begin_object();
  w.key("name");
  w.string(engine.bridge.name);
  optional_string(w, "contentIdentity", engine.bridge.content_identity);
  w.end_object();
  optional_string(w, "ruleSet", engine.rule_set);
  w.key("profile");
  w.string(check_profile_word(engine.profile));
  w.end_object();
}

void write_repository(json::Writer& w, const RepositoryInfo& repository) {
  w.begin_object();
  w.key("root");
  w.string(repository.root);
  optional_string(w, "head", repository.head);
  w.key("dirty");
  // Tests whether the state is set, not whether it is true: a repository that is not dirty writes
  // false, and an unset state writes null.
  if (repository.dirty) {
    w.boolean(*repository.dirty);
  } else {
    w.null();
  }
  w.end_object();
}

void write_finding(json::Writer& w, const EngineFinding& finding) {
  w.begin_object();
  w.key("code");
  w.string(finding.code);
  w.key("severity");
  w.string(severity_word(finding.severity));
  w.key("message");
  w.string(finding.message);
  // Unlike "path", which becomes null, an absent detail leaves out its key altogether.
  if (finding.detail) {
    w.key("detail");
    w.string(*finding.detail);
  }
  optional_string(w, "path", finding.path);
  w.key("source");
  w.string(finding.source);
  w.end_object();
}

}  // namespace

// Returns the finished text, or the writer's reason for failing. Each key must be followed by
// exactly one value, which is why an absent result or error is written as null instead of being
// skipped.
std::expected<std::string, std::string> envelope_json_text(const Envelope& e) {
  json::Writer w(answer_json_style());
  w.begin_object();
  w.key("contract");
  w.string(e.contract);
  w.key("operation");
  w.string(operation_name(e.operation));
  w.key("outcome");
  w.string(outcome_word(e.outcome));
  w.key("exit");
  w.number(static_cast<std::int64_t>(e.exit));
  w.key("summary");
  w.string(e.summary);
  w.key("engine");
  write_engine(w, e.engine);
  w.key("repository");
  write_repository(w, e.repository);
  w.key("result");
  if (e.result) {
    write_operation_result(w, *e.result);
  } else {
    w.null();
  }
  w.key("findings");
  w.begin_array();
  for (const auto& finding : e.findings) write_finding(w, finding);
  w.end_array();
  w.key("error");
  if (e.error) {
    w.begin_object();
    w.key("kind");
    w.string(error_kind_word(e.error->kind));
    w.key("message");
    w.string(e.error->message);
    optional_string(w, "detail", e.error->detail);
    w.end_object();
  } else {
    w.null();
  }
  w.key("authoritative");
  w.boolean(e.authoritative);
  w.key("elapsedMs");
  w.number(e.elapsed_ms);
  w.end_object();
  // Checked once after the last write, so the calls above need no checks of their own. On failure
  // the partial text is not returned.
  if (w.failure()) return std::unexpected(*w.failure());
  return w.take();
}

// Put together by hand so that it does not depend on the writer that has just failed. The outcome
// word and the 3 repeat what the tables above give for CouldNotRun and must change with them.
std::string envelope_fallback_line(std::string_view reason) {
  std::string line = R"({"contract":"morvik.brain-engine","outcome":"could-not-run","exit":3,"summary":)";
  // The reason can hold quotes or control characters, so it is added as a JSON string instead of
  // being pasted in. The opening text stops right after the "summary" key, so this call has to
  // supply the whole value.
  push_json_string(line, "the response could not be serialised: " + std::string(reason));
  line += "}\n";
  return line;
}

// Writes an answer to `out` in both cases; the return value tells whether it was the envelope
// itself (true) or the fallback line (false).
bool write_envelope_json(const Envelope& envelope, std::FILE* out) {
  auto text = envelope_json_text(envelope);
  if (!text) {
    const std::string line = envelope_fallback_line(text.error());
    std::fwrite(line.data(), 1, line.size(), out);
    return false;
  }
  // The serialised text has no newline added yet, whereas the fallback line brings its own.
  text->push_back('\n');
  std::fwrite(text->data(), 1, text->size(), out);
  return true;
}

}  // namespace morvik::engine
