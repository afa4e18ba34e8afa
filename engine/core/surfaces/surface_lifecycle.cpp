/*
 * Keeps two fixed tables, the states a surface can be in and the moves between them, and answers
 * questions about them by linear search. A state is found by its word. A move is found by the
 * state it starts from and the action planned, where a row for that very state wins over a "*" row
 * for any state. Both lookups return pointers into the tables, which last as long as the program,
 * so a caller frees nothing and must expect null when no row fits.
 */
#include "engine/core/surfaces/surface_lifecycle.hpp"

#include <array>

namespace morvik::engine {
namespace {

// Shared by the rows whose action writes a file or a block, so that they all name the same
// performer. Rows that leave the file alone name the planner instead.
constexpr std::string_view k_write_txn = "applyAdapters via the one write transaction";

// The first column is the key and the first match wins, so a second row with the same word would
// never be found. The array size has to follow the rows: more than ten do not compile, but fewer
// do, and leave blank entries at the end. "removed" and "absent" can describe the same empty path;
// what parts them is the record saying that this install once wrote there.
const std::array<WiringState, 10> k_states = {{
    {"absent", "no managed block stands at this path (the file may exist and be the customer's)",
     "adopt \u2014 wiring is the adopt command's to offer and the customer's to accept"},
    {"present-unwired", "the customer's file exists and carries no governing managed region", "adopt"},
    {"wired", "the governing region is exactly what this install would write today", "none \u2014 current"},
    {"wired-stale", "the governing region is this install's own writing and has fallen behind the record",
     "adopt/capture \u2014 refresh; consent-aware (an excluded tool is not refreshed)"},
    {"wired-diverged", "the customer edited the governing region, so it is theirs and is never touched",
     "customer \u2014 delete the block and re-adopt if the current projection is wanted"},
    {"wired-unknown", "a governing region stands and no record says who wrote it, so nothing is claimed",
     "customer \u2014 delete the block and re-adopt to restore recorded provenance"},
    {"wired-ineligible",
     "this install adopted the surface and its managed structure no longer governs where an agent reads (or more "
     "than one region governs)",
     "check:record \u2014 the structural finding names the exact placement fact and its remedy"},
    {"removed",
     "this install adopted the surface and what it wrote there no longer stands: the record says it was wired, and "
     "either the file is gone or the managed block is gone from a file that remains",
     "adopt \u2014 re-run the adopt command to put it back, or exclude that tool; a capture refreshes what stands, "
     "and nothing this install wrote does"},
    {"unreadable",
     "something stands at the declared path and could not be read as a surface (a directory, a permission failure)",
     "customer \u2014 restore a readable file at the path; nothing is read, written or claimed meanwhile"},
    {"out-of-bounds", "the declared path resolves outside this repository",
     "customer \u2014 remove the link or point it inside the repository"},
}};

// One state can have several rows, told apart by action: "absent" goes to "wired" by "create-file"
// when there is no file and by "add-block" when there is one. Among rows with an action no pair of
// state and action repeats. The last six have none, since they tell of changes that no planned
// action makes, such as a customer's edit or a record that moved on. "*" and "(unchanged)" are not
// states and have no row in the table above, so a target state read from here cannot always be
// looked up there.
const std::array<LifecycleTransition, 22> k_transitions = {{
    {"absent", "wired", "the surface does not exist, so adopting it writes the file and its governing region together",
     "create-file", "adopt --apply", k_write_txn, "written file read back + digest recorded in the stamp"},
    {"absent", "wired", "the file is there and carries no governing region, so adopting it splices one in", "add-block",
     "adopt --apply", k_write_txn, "spliced block read back + digest recorded in the stamp"},
    {"present-unwired", "wired", "the customer's own file carries no governing region, so adopting it splices one in",
     "add-block", "adopt --apply", k_write_txn, "spliced block read back + digest recorded in the stamp"},
    {"wired", "wired", "the region is already exactly what this install would write, so adoption has nothing to do",
     "already-wired", "none", "planAdapters", "derivation unchanged"},
    {"wired-stale", "wired", "the record has moved on, so the block is rewritten to say what the record now says",
     "refresh-block", "adopt --apply / capture refresh", k_write_txn, "refreshed block read back + digest re-recorded"},
    {"wired-diverged", "wired-diverged",
     "the block differs from what was recorded, so it is left exactly as the customer left it", "preserve-yours",
     "none \u2014 the block is the customer's", "planAdapters", "digest mismatch retained"},
    {"wired-unknown", "wired-unknown", "nothing records who wrote this block, so it is left alone rather than claimed",
     "preserve-unrecorded", "none \u2014 provenance unrecorded", "planAdapters", "absent digest retained"},
    {"wired-ineligible", "wired-ineligible",
     "the structure stops the grammar governing this region, and naming that is the finding's work", "preserve-damaged",
     "none \u2014 structure is the finding's to name", "planAdapters", "grammar verdict retained"},
    {"removed", "wired", "the file this install wrote is gone, so adopting it writes the file back", "create-file",
     "adopt --apply", k_write_txn, "written file read back + digest recorded in the stamp"},
    {"removed", "wired",
     "the block this install wrote is gone from a file that remains, so adopting it splices the block back in",
     "add-block", "adopt --apply", k_write_txn, "spliced block read back + digest recorded in the stamp"},
    {"removed", "removed", "a refresh writes into what stands, and nothing this install wrote stands here", "refused",
     "capture refresh \u2014 what this install wrote is gone, and a refresh writes into what stands",
     "planAdapters (surface-present precondition)", "the failed precondition on the ledger row, naming the path"},
    {"unreadable", "unreadable", "the path cannot be read, so there is nothing here to act on", "refused",
     "none \u2014 nothing readable to act on", "planAdapters (readable-surface precondition)",
     "graded read on the ledger row"},
    {"out-of-bounds", "out-of-bounds", "the path lies outside what this install is permitted to touch", "refused",
     "none \u2014 containment law", "planAdapters (contained precondition)", "containment refusal on the ledger row"},
    {"*", "(unchanged)", "the customer excluded this surface, and consent is not a change of state", "skip-excluded",
     "consent \u2014 the customer opted out", "planAdapters reading the recorded consent",
     "surfacesExcluded + surfaceConsent in the stamp"},
    {"*", "(unchanged)", "a capture refresh does not decide adoption, so it plans nothing at this surface",
     "not-adopted", "capture refresh \u2014 adoption is not the capture act's to decide",
     "planAdapters under refreshOnly", "ledger row, planned none"},
    {"*", "(unchanged)", "a precondition did not hold, and a refusal leaves the state exactly where it was", "refused",
     "a precondition failed", "planTarget (governed-operation)", "the failed precondition on the ledger row"},
    {"wired", "wired-diverged", "the customer edited the governing region, so what stands there is theirs",
     std::nullopt, "the customer edits the managed region", "the customer", "recorded digest no longer matches"},
    {"wired", "wired-stale", "a new commitment means the block no longer says what the record says", std::nullopt,
     "the record advances (a new commitment)", "brain-correct capture",
     "canonical projection differs from the current block"},
    {"wired", "removed", "the managed block is gone while the customer's file remains", std::nullopt,
     "the managed block is deleted", "the customer", "stamp digest with no governing region; reconciler reports it"},
    {"wired", "removed", "the file this install wrote is gone entirely", std::nullopt, "the file is deleted",
     "the customer", "stamp digest with nothing at the path; the record guard reports surface-block-removed"},
    {"wired", "wired-ineligible", "a wrapper or a second region stops the grammar governing what is there",
     std::nullopt, "structure stops governing (a wrapper, a second region)", "the customer",
     "grammar verdict beside recorded adoption evidence"},
    {"*", "unreadable", "the path stopped being a readable file", std::nullopt, "the path stops being a readable file",
     "the customer / the filesystem", "graded read"},
}};

}  // namespace

// Compares the whole word, case included. An unknown word gives null, and so do "*" and
// "(unchanged)" from the transition table.
const WiringState* lookup_wiring_state(std::string_view state) {
  for (const WiringState& s : k_states)
    if (s.state == state) return &s;
  return nullptr;
}

// "removed" with "refused" finds its own row, about a refresh having nothing to write into.
// "wired" with "refused" has none and gets the "*" row about a failed precondition. "wired" with
// "create-file" matches neither and gives null. The state is not checked against the state table,
// so an unknown one still gets the "*" row for an action that has one.
const LifecycleTransition* lifecycle_transition_for(std::string_view state, std::string_view action) {
  const LifecycleTransition* any = nullptr;
  for (const LifecycleTransition& row : k_transitions) {
    // The test for a missing action must come first, because reading an empty optional is
    // undefined. It also means that rows without an action are never returned.
    if (!row.action || *row.action != action) continue;
    if (row.from == state) return &row;
    // Remembers the first "*" row and searches on, because a row for the exact state may still
    // follow. The answer therefore does not depend on whether "*" rows stand before or after the
    // others.
    if (row.from == "*" && !any) any = &row;
  }
  return any;
}

}  // namespace morvik::engine
