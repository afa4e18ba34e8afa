/*
 * Looks up a write's final state word in the declared outcome table to fill a complete result, and
 * a managed write's word in another to rank it by severity; a word its table lacks counts as
 * blocking.
 */
#include "engine/core/writes/governed_write.hpp"

#include "engine/core/writes/write_outcomes.hpp"

namespace morvik::engine {
namespace {

bool is_grade(std::string_view word) { return word == "clean" || word == "attention" || word == "blocking"; }

int managed_rank(const std::optional<std::string>& word) {
  if (!word) return 2;
  const ManagedWriteOutcome* row = lookup_managed_write_outcome(*word);
  if (!row) return 2;
  if (row->severity == "clean") return 0;
  if (row->severity == "attention") return 1;
  if (row->severity == "blocking") return 2;
  // A declared word with a severity outside the three grades sorts ahead even of blocking.
  return 3;
}

}  // namespace

GovernedWriteResult governed_write_result(const WriteDescriptor& descriptor, std::string_view state,
                                          const WriteFacts& facts) {
  GovernedWriteResult r;
  r.state = std::string(state);
  if (const GovernedWriteOutcome* row = lookup_governed_write_outcome(state)) {
    r.reason = std::string(row->sentence);
    r.terminal = row->terminal;
    r.mutated = row->mutated;
    r.attempted = row->attempted;
    // A grade outside the three words becomes "blocking", so a result carries no other
    // consequence.
    r.consequence = is_grade(row->grade) ? std::string(row->grade) : "blocking";
  } else {
    r.reason = "this write reached a state the product does not declare (" + std::string(state) +
               "), which is a fault in Morvik.";
    r.terminal = false;
    r.mutated = true;
    r.attempted = true;
    r.consequence = "blocking";
  }
  r.outcome = std::string(governed_write_outcome_status(state));
  r.target = descriptor.target;
  r.custody = descriptor.custody;
  r.write_class = descriptor.write_class;
  // Evidence the caller left out becomes a default one with present false, so both sides are
  // filled in each result.
  r.before = facts.before.value_or(WriteEvidence{});
  r.after = facts.after.value_or(WriteEvidence{});
  r.detail = facts.detail;
  r.preserved = facts.preserved;
  r.residue = facts.residue;
  r.postcondition = facts.postcondition;
  return r;
}

bool managed_write_before(const std::optional<std::string>& first, const std::optional<std::string>& second) {
  // Strictly greater, as a sort needs: equal ranks give false both ways. A missing word (2)
  // precedes a clean one (0), not the reverse.
  return managed_rank(first) > managed_rank(second);
}

}  // namespace morvik::engine
