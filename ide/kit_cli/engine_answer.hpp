#pragma once
// The engine's answer as the desktop program keeps it: the one envelope `morvik` prints for a
// request, read with the desktop program's own defaults, and the answers made up on this side when
// no envelope can be had. The two programs share the JSON form of the envelope, not code.
//
// Everything here is pure computation on values in memory, safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "common/json/read.hpp"

namespace morvik::ide {

// The outcome word of an answer; each stands for an exit code when the envelope gives none.
enum class EngineOutcome { Clean, Note, Attention, Blocking, CouldNotRun, Unchecked };

struct EngineError {
  std::string kind;     // a lower-case hyphenated word ("engine-unavailable", "unparseable-output")
  std::string message;  // one plain sentence for the person
  std::optional<std::string> detail;
  friend bool operator==(const EngineError&, const EngineError&) = default;
};
const json::Record<EngineError>& json_codec(json::Tag<EngineError>);

struct Envelope {
  EngineOutcome outcome = EngineOutcome::CouldNotRun;
  std::int32_t exit = 3;
  std::string summary;
  json::Raw engine;                 // as the engine printed it; null when it printed none
  std::optional<json::Raw> result;  // the operation's result; none when missing or null
  std::optional<EngineError> error;
};

// The lists of a check's result that the desktop program reads.
struct CheckResult {
  std::vector<std::string> blocking;
  std::vector<std::string> attention;
};

// The engine's printed output after it ended. Output that is not exactly one envelope of the
// engine's contract becomes the "unparseable-output" answer, told from standard error's telling line
// and the exit code; no part of a half-read envelope is used. Never fails.
Envelope read_engine_answer(std::string_view standard_output, std::string_view standard_error, std::int32_t exit_code);

// An answer made up on this side: outcome could-not-run, exit 3, the message as summary, no result.
Envelope own_outcome_envelope(std::string kind, std::string message, std::optional<std::string> detail = {});

// "clean", "note", "attention", "blocking" and "unchecked" give their outcome; every other word
// gives CouldNotRun.
EngineOutcome outcome_from_word(std::string_view word);
std::string_view outcome_word(EngineOutcome outcome);
std::int32_t outcome_exit(EngineOutcome outcome);

// The one sentence by which an answer is shown to the person: the error's message (with its detail
// in brackets when it has one), else the summary.
std::string kit_envelope_text(const Envelope& envelope);

// A check's blocking and attention lists, or none when the envelope carries no readable check result.
std::optional<CheckResult> deserialize_check_result(const Envelope& envelope);

// Reads a result of the envelope leniently with `T`'s codec: keys matched exactly, other keys
// skipped, missing fields defaulted; a value of the wrong kind makes the whole result unreadable.
template <class T>
std::optional<T> read_engine_result(const Envelope& envelope) {
  if (!envelope.result) return std::nullopt;
  auto read = json::read_text<T>(envelope.result->text);
  if (!read) return std::nullopt;
  return std::move(*read);
}

}  // namespace morvik::ide
