#pragma once
// Text operations of the agent surfaces: a managed block read back into the records it presents,
// and a stamp value written the way the kit's scripts turn a value into text.

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/checks/boundaries.hpp"
#include "engine/core/js/js_value.hpp"
#include "engine/core/ledger/span_signature.hpp"

namespace morvik::engine {

// One record as a block presents it.
struct PresentedEntry {
  std::string id;                  // as the entry's line carries it
  std::string key;                 // the canonical decision id, or the id as written
  std::vector<std::string> lines;  // the entry's body, a line each, fixed problem lines left out
  std::vector<ledger::QuotedPassage> quotes;
  bool lapsed = false;  // the body says the record lapsed or is no longer in force
};

struct PresentedBlock {
  std::vector<PresentedEntry> entries;  // in the order of their lines
  std::string leftover;                 // the lines of no entry and of no fixed pattern, joined with LF
  // One "interior-of-record" note per record id met inside a list in an entry's body.
  std::vector<ScanBoundary> notes;
};

// Every line of a block is one of the engine's fixed problem lines (left out), part of one record's
// entry, or left over; a record id written in a list inside an entry is not an entry of its own but
// a note. CR LF and CR read as LF. Accepts any text, markers included or not.
PresentedBlock parse_presented_block(std::string_view block);

// The text JavaScript's String() gives for a JSON value: a string unquoted, numbers as JavaScript
// prints them, an array's elements joined with "," (null as nothing), any object "[object Object]".
std::string value_to_compact_json(const JsValue& value);

}  // namespace morvik::engine
