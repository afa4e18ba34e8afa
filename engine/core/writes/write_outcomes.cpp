/*
 * Holds two fixed tables, one row for each word a write can end in, and finds rows by comparing
 * the word exactly from the top. The lookups hand out pointers into these tables, which live as
 * long as the program and must not be freed, and null for an undeclared word.
 * `governed_write_outcome_status` builds on the governed lookup and reduces a state to one of five
 * status words, so it gives an answer even where the lookup finds nothing.
 */
#include "engine/core/writes/write_outcomes.hpp"

#include <array>

namespace morvik::engine {
namespace {

// Rows are filled by position: state, status, grade, sentence, then terminal, mutated, attempted.
// Three neighbouring flags make a swap easy to miss. The size must match the rows: a larger one
// would add rows with an empty state, which a lookup of the empty word would then find. The
// pending rows are exactly those that are not terminal. "rolled-back" is attempted but not
// mutated, because the target has its earlier bytes again.
constexpr std::array<GovernedWriteOutcome, 13> k_governed{{
    {"inspected", "pending", "clean", "the target's bytes were read and recorded; nothing has been decided yet.", false,
     false, false},
    {"unsupported-encoding", "refused", "attention",
     "this file's bytes could not be decoded and given back unchanged, so Morvik cannot edit it without risking the "
     "parts it does not govern. Nothing was written.",
     true, false, false},
    {"unchanged", "not-attempted", "clean",
     "the target already holds exactly the bytes this run would have written, so nothing was written.", true, false,
     false},
    {"candidate-created", "pending", "clean",
     "a candidate file was written beside the target and its bytes verified; the target is untouched.", false, false,
     false},
    {"planned", "pending", "clean",
     "the target was read and each check before the write held, so a write is authorised; this was a dry run and "
     "nothing was written.",
     false, false, false},
    {"write-refused", "refused", "attention",
     "this run declined to write to the target, and the target was not opened for writing.", true, false, false},
    {"write-failed", "failed", "blocking",
     "the candidate file could not be written, so the target was never reached and is unchanged.", true, false, true},
    {"replacement-failed", "failed", "blocking",
     "the candidate was ready and could not be moved over the target, so the target is unchanged.", true, false, true},
    {"concurrent-change", "failed", "attention",
     "the target changed on disk between the moment it was read and the moment it would have been replaced, so this "
     "run's edit was built from bytes that are no longer there and was abandoned.",
     true, false, true},
    {"completed", "pending", "clean", "the replacement landed on the target; the result has not been read back yet.",
     false, true, true},
    {"verified", "succeeded", "clean",
     "the replacement landed and the target was read back and matches the bytes this run intended.", true, true, true},
    {"rolled-back", "failed", "attention",
     "the write did not hold, and the target was restored to the exact bytes it had before this run.", true, false,
     true},
    {"partial", "failed", "blocking",
     "the target was changed and the result does not match what this run intended, and it could not be restored. The "
     "file needs a person to look at it.",
     true, true, true},
}};

// The flags here are mutated, attempted, complete, so a row cannot be copied over from the table
// above as it stands. Complete goes with the four clean verdicts, including "preserved" and
// "skipped", where leaving the target alone is the right result.
constexpr std::array<ManagedWriteOutcome, 9> k_managed{{
    {"written", "clean", "the target was written and read back, and holds what this run intended.", true, true, true},
    {"unchanged", "clean", "the target already held what this run would have written, so nothing was written.", false,
     false, true},
    {"preserved", "clean",
     "the target is the customer's \u2014 its managed block was edited, or its ownership was never recorded \u2014 so "
     "it was left exactly as it was.",
     false, false, true},
    {"skipped", "clean", "the customer opted out of this target and that decision is honoured: nothing was written.",
     false, false, true},
    {"refused", "attention", "this run declined to write the target, and the target was never opened for writing.",
     false, false, false},
    {"failed", "attention", "the write was attempted and did not land; the target is unchanged.", false, true, false},
    {"unresolved", "blocking",
     "the target changed and does not hold what this run intended, and it could not be put back. A person must look "
     "at it.",
     true, true, false},
    {"invalid", "attention",
     "the requested identifier is not one this product could read as a target, so nothing was resolved and nothing "
     "was written.",
     false, false, false},
    {"unknown", "attention",
     "the requested identifier is well-formed and names no target this product knows, so nothing was written.", false,
     false, false},
}};

}  // namespace

// Takes states, not status words: "write-refused" has a row, while "refused" gives null.
const GovernedWriteOutcome* lookup_governed_write_outcome(std::string_view state) {
  for (const GovernedWriteOutcome& row : k_governed)
    if (row.state == state) return &row;
  return nullptr;
}

// The two vocabularies overlap only in part: "unchanged" is in both tables with different flags,
// and "verified" is a governed state that gives null here.
const ManagedWriteOutcome* lookup_managed_write_outcome(std::string_view word) {
  for (const ManagedWriteOutcome& row : k_managed)
    if (row.word == word) return &row;
  return nullptr;
}

// For example "verified" gives "succeeded", "rolled-back" gives "failed", and a misspelt state
// also gives "failed", so an unknown word is never reported as a success.
std::string_view governed_write_outcome_status(std::string_view state) {
  const GovernedWriteOutcome* row = lookup_governed_write_outcome(state);
  if (!row) return "failed";
  const std::string_view status = row->status;
  // A new status word in the table has to be added here too, or it comes out as "failed".
  if (status == "pending" || status == "refused" || status == "succeeded" || status == "not-attempted") return status;
  return "failed";
}

}  // namespace morvik::engine
