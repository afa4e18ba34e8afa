/*
 * Turns the output of an ended engine into an Envelope. read_engine_answer parses standard output
 * into PrintedEnvelope, checks the contract, and only then maps the outcome word and fills in the
 * exit. When parsing or that check fails, unreadable_answer builds a could-not-run envelope from
 * standard error and the exit code instead. An operation's result stays raw JSON until a caller
 * reads it with a codec of its own, as deserialize_check_result does.
 */
#include "ide/kit_cli/engine_answer.hpp"

#include <array>

#include "common/text/utf8.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_contract = "morvik.brain-engine";

// The envelope as printed; the contract and outcome stay words until they are judged.
struct PrintedEnvelope {
  std::string contract;
  std::string outcome;
  // None stands for an exit left out or given as null; a printed 0 is a value and must stay
  // distinct from it.
  std::optional<std::int32_t> exit;
  std::string summary;
  json::Raw engine;
  std::optional<json::Raw> result;
  std::optional<EngineError> error;
};

// The order of the fields is part of the format, because the array form is read by position:
// contract, outcome, exit, summary, engine, result, error. With every field defaulted, an envelope
// without a contract still parses and is refused later by the comparison with k_contract.
const json::Record<PrintedEnvelope>& printed_envelope_codec() {
  static const auto codec = json::record<PrintedEnvelope>("Envelope")
                                .field("contract", &PrintedEnvelope::contract, json::defaulted)
                                .field("outcome", &PrintedEnvelope::outcome, json::defaulted)
                                .field("exit", &PrintedEnvelope::exit, json::defaulted)
                                .field("summary", &PrintedEnvelope::summary, json::defaulted)
                                .field("engine", &PrintedEnvelope::engine, json::defaulted)
                                .field("result", &PrintedEnvelope::result, json::defaulted)
                                .field("error", &PrintedEnvelope::error, json::defaulted)
                                .array_form();
  return codec;
}

// Unlike the envelope's codec, this one accepts a repeated key and keeps the later list.
const json::Record<CheckResult>& check_result_codec() {
  static const auto codec = json::record<CheckResult>("CheckResult")
                                .field("blocking", &CheckResult::blocking, json::defaulted)
                                .field("attention", &CheckResult::attention, json::defaulted)
                                .array_form()
                                .last_wins();
  return codec;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The returned view points into the caller's text and must not outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// A line that names a thrown error: the text before its first colon begins with "Error [" or is one
// word ending in "Error".
bool tells_an_error(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view head = line.substr(0, colon);
  if (head.starts_with("Error [")) return true;
  return head.ends_with("Error") && head.find(' ') == std::string_view::npos;
}

// Gives the first line that names an error, else the first line that is not blank, so a warning
// printed earlier does not hide the error. None when all lines are blank.
std::optional<std::string> telling_line(std::string_view standard_error) {
  // The views in `kept` point into this string, so it must live to the end of the function and the
  // answer is returned as a copy.
  const std::string text = text::lossy_utf8(standard_error);
  std::vector<std::string_view> kept;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line may lack a line break. Without the check, npos + 1 would wrap to 0 and the
    // loop would start over forever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    line = trim(line);
    if (!line.empty()) kept.push_back(line);
  }
  for (std::string_view line : kept)
    if (tells_an_error(line)) return std::string(line);
  if (kept.empty()) return std::nullopt;
  return std::string(kept.front());
}

// Clean and note both exit with 0, so 0 reads back as "clean"; 3 and any code not listed here read
// as "could-not-run".
std::string_view exit_word(std::int32_t code) {
  switch (code) {
    case 0:
      return "clean";
    case 1:
      return "blocking";
    case 2:
      return "attention";
    case 4:
      return "unchecked";
    default:
      return "could-not-run";
  }
}

// The exit code goes into the detail only. Even exit 0 gives could-not-run here, since a good exit
// without a readable envelope proves nothing.
Envelope unreadable_answer(std::string_view standard_error, std::int32_t exit_code) {
  std::string message = "Zuv Izive Kit's engine gave no answer it could read";
  if (auto line = telling_line(standard_error)) message += ": " + *line;
  message += ".";
  std::string detail = "exit " + std::to_string(exit_code) + ", which would say " + std::string(exit_word(exit_code));
  return own_outcome_envelope("unparseable-output", std::move(message), std::move(detail));
}

}  // namespace

const json::Record<EngineError>& json_codec(json::Tag<EngineError>) {
  static const auto codec = json::record<EngineError>("EngineError")
                                .field("kind", &EngineError::kind, json::defaulted)
                                .field("message", &EngineError::message, json::defaulted)
                                .field("detail", &EngineError::detail, json::defaulted)
                                .array_form();
  return codec;
}

EngineOutcome outcome_from_word(std::string_view word) {
  if (word == "clean") return EngineOutcome::Clean;
  if (word == "note") return EngineOutcome::Note;
  if (word == "attention") return EngineOutcome::Attention;
  if (word == "blocking") return EngineOutcome::Blocking;
  if (word == "unchecked") return EngineOutcome::Unchecked;
  // An unknown word counts as could-not-run, so it can never pass for a clean answer.
  return EngineOutcome::CouldNotRun;
}

std::string_view outcome_word(EngineOutcome outcome) {
  // Indexed by the enumerator's value, so this table and the one in outcome_exit must follow the
  // order of EngineOutcome. Blocking is 3, giving "blocking" here and exit 1 there.
  static constexpr std::array<std::string_view, 6> words{"clean",    "note",          "attention",
                                                         "blocking", "could-not-run", "unchecked"};
  return words[static_cast<std::size_t>(outcome)];
}

std::int32_t outcome_exit(EngineOutcome outcome) {
  static constexpr std::array<std::int32_t, 6> exits{0, 0, 2, 1, 3, 4};
  return exits[static_cast<std::size_t>(outcome)];
}

Envelope own_outcome_envelope(std::string kind, std::string message, std::optional<std::string> detail) {
  Envelope envelope;
  envelope.outcome = EngineOutcome::CouldNotRun;
  envelope.exit = 3;
  // A copy, taken before the message is moved into the error below; swapping the two lines would
  // leave the summary without its text.
  envelope.summary = message;
  envelope.error = EngineError{std::move(kind), std::move(message), std::move(detail)};
  return envelope;
}

Envelope read_engine_answer(std::string_view standard_output, std::string_view standard_error, std::int32_t exit_code) {
  auto printed = json::read_text(printed_envelope_codec(), standard_output);
  // The contract must match byte for byte; a capital letter or a trailing space is enough to
  // refuse the envelope.
  if (!printed || printed->contract != k_contract) return unreadable_answer(standard_error, exit_code);
  Envelope envelope;
  envelope.outcome = outcome_from_word(printed->outcome);
  // A printed exit wins even when it disagrees with the outcome: "blocking" with exit 0 keeps 0,
  // while "blocking" without one gets 1.
  envelope.exit = printed->exit ? *printed->exit : outcome_exit(envelope.outcome);
  envelope.summary = std::move(printed->summary);
  envelope.engine = std::move(printed->engine);
  if (printed->result && !printed->result->is_null()) envelope.result = std::move(printed->result);
  envelope.error = std::move(printed->error);
  return envelope;
}

// "It failed." with the detail "  why  " gives "It failed. (why)", and a blank detail adds no
// brackets. An empty message drops the detail as well and falls back to the summary.
std::string kit_envelope_text(const Envelope& envelope) {
  if (envelope.error && !envelope.error->message.empty()) {
    if (envelope.error->detail) {
      const std::string_view detail = trim(*envelope.error->detail);
      if (!detail.empty()) return envelope.error->message + " (" + std::string(detail) + ")";
    }
    return envelope.error->message;
  }
  return envelope.summary;
}

// None covers both no result and an unreadable one. A result that reads well but names no lists
// gives two empty lists instead.
std::optional<CheckResult> deserialize_check_result(const Envelope& envelope) {
  if (!envelope.result) return std::nullopt;
  auto read = json::read_text(check_result_codec(), envelope.result->text);
  if (!read) return std::nullopt;
  return std::move(*read);
}

}  // namespace morvik::ide
