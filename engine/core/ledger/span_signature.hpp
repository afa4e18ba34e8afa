#pragma once
// The signature of one record's span in a managed block, so that a block can be compared with what
// the ledger says it should hold: the apparatus (bullets, labels, dashes, ids, white space) counts
// only in canonical form, the data between the quotes “ and ” counts byte for byte, and the two
// provenance notes an install adds by its own evidence never count. Pure; never fails; each
// operation is one pass over its text.

#include <utility>
#include <vector>

#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine::ledger {

// The text without any exact occurrence of the unwitnessed-capture note or the hand-written note.
Text strip_provenance_notes(TextView text);
// The canonical form of a stretch of apparatus.
Text canon_apparatus(TextView text);
// Parts "a:{canonical apparatus}" and "d:{data as written}" joined by U+0001.
Text span_signature(TextView span);

struct QuotedPassage {
  Text label;  // "position" for the subject line's value; else the label before the quotes, lower-cased
  std::vector<Text> values;
};
// The quoted values of a span by label, labels in the order first met.
std::vector<QuotedPassage> quoted_passages(TextView span);

}  // namespace morvik::engine::ledger
