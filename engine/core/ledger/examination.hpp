#pragma once
// The record examination: every problem a person must be told about the decisions ledger, as one
// flat list of finished findings in a fixed order, for the status and check reports. A repository
// without a brain has nothing to report; a brain whose ledger is gone, unreadable or damaged says
// so before anything is concluded from an empty parse; otherwise the integrity report, the capture
// provenance and the grammar's own diagnostics, each finding with its declared severity.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/js/js_value.hpp"
#include "engine/core/ledger/parse.hpp"

namespace morvik::engine::ledger {

struct LedgerPresence {
  enum class Kind { text, missing, no_brain, unreadable };
  Kind kind = Kind::no_brain;
  std::string error;                             // the short error code (unreadable)
  std::shared_ptr<const DecodedLedger> reading;  // the request's reading of the file (text)
  // The file's bytes when they are not text (the reading's `non_text`), to place the damage in.
  std::shared_ptr<const std::string> bytes;
};
// The presence of a ledger file holding `bytes`.
LedgerPresence ledger_text_presence(std::string bytes);

struct LedgerFinding {
  std::string kind;
  std::string severity;  // "blocking" or "attention"
  std::string detail;
  bool authority = false;     // the detail is already safe for human output
  std::optional<bool> fatal;  // set only on damage that ends the examination
  // Where the damage stands in the file's bytes, for a corrupt ledger ("U+0000 on line 7").
  std::optional<std::string> position;
};

// `label` is the ledger's path as the person reads it; `now` judges end dates; `stamp` is the
// parsed install stamp, or null. Never fails; empty when nothing is wrong.
std::vector<LedgerFinding> examine_ledger_records(const LedgerPresence& presence, std::string_view label,
                                                  std::string_view now, const JsValue* stamp);

}  // namespace morvik::engine::ledger
