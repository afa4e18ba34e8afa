#pragma once
// The closed vocabularies of what became of a write: the states a governed write of one file can end
// in, and the verdicts of one target of a managed (adoption) write. Reports read their words,
// grades and sentences from here and never compose their own.

#include <string_view>

namespace morvik::engine {

struct GovernedWriteOutcome {
  std::string_view state;
  std::string_view status;  // "pending", "refused", "succeeded", "not-attempted" or "failed"
  std::string_view grade;   // "clean", "attention" or "blocking"
  std::string_view sentence;
  bool terminal;   // the state ends the write
  bool mutated;    // the target's bytes changed
  bool attempted;  // the write tried to change the target
};

// The row of `state` (exact comparison), or nothing for a word the table does not declare.
const GovernedWriteOutcome* lookup_governed_write_outcome(std::string_view state);

// The outcome word of a governed write's state: the state's own when it is "pending", "refused",
// "succeeded" or "not-attempted", and "failed" for every other word, an undeclared one included.
std::string_view governed_write_outcome_status(std::string_view state);

struct ManagedWriteOutcome {
  std::string_view word;
  std::string_view severity;  // "clean", "attention" or "blocking"
  std::string_view sentence;
  bool mutated;
  bool attempted;
  bool complete;  // the operation did what it set out to do for this target
};

// The verdict row of `word` (exact comparison), or nothing for a word the table does not declare.
const ManagedWriteOutcome* lookup_managed_write_outcome(std::string_view word);

}  // namespace morvik::engine
