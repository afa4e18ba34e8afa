#pragma once
// Two pieces of the native capture path that read and write no file: reading the words of a
// `brain capture` request (or saying, in one sentence, what the native engine does not read), and
// the record lookup, which observes one record in a ledger text exactly as every later reader will.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/ledger/parse.hpp"
#include "engine/core/ledger/record.hpp"

namespace morvik::engine::ledger {

// A new record's flags, each empty when not given.
struct CaptureRequest {
  std::string source, about, product_said, now, why, when, by, standing, supersedes, until, effort, useful;
  std::string at;  // --at, else the request instant
  bool separate_act = false;
  // Which flags were given at all (an absent flag and an empty one read alike later on).
  std::vector<std::string> given;
};

// The return of a recorded commitment.
struct ReturnedRequest {
  std::string returned;
  std::string at;  // always the request instant
  std::string accepted;
  std::string by;
};

struct CaptureRefusal {
  std::string sentence;
};

using NativeCaptureRequest = std::variant<CaptureRefusal, CaptureRequest, ReturnedRequest>;

// Reads the request's own words (after the command words and the engine's flags).
NativeCaptureRequest check_native_capture_request(std::span<const std::string> words, const std::string& now);

// A grammar diagnostic of the ledger parse, as the lookup reads it.
struct LedgerDiagnosticRef {
  std::string kind;
  std::optional<std::string> id;  // UTF-8
  std::string detail;
};

struct RecordProblem {
  std::string kind;
  std::string detail;
};

struct RecordLookup {
  std::vector<RecordProblem> problems;
  std::optional<RecordFields> record;  // when exactly one record carries the identity
  bool ok = false;
  bool binding = false;
};

// One reading of a ledger text, for several lookups (and counts) over the same bytes.
struct LedgerReading {
  std::vector<LedgerDiagnosticRef> diagnostics;

  LedgerReading() = default;
  LedgerReading(LedgerReading&&) = default;
  LedgerReading& operator=(LedgerReading&&) = default;
  // A copy works its binding set out afresh: the one kept points into the original's fields.
  LedgerReading(const LedgerReading& other)
      : diagnostics(other.diagnostics),
        raw_heading_keys_(other.raw_heading_keys_),
        own_fields_(other.own_fields_),
        shared_(other.shared_) {}
  LedgerReading& operator=(const LedgerReading& other) {
    if (this != &other) *this = LedgerReading(other);
    return *this;
  }

  // Every record's fields: the shared reading's own when the reading was made from one.
  const std::vector<RecordFields>& fields() const { return shared_ ? shared_->readout.fields : own_fields_; }
  // The binding set of `fields` at `now`, worked out once per instant asked. Not thread-safe.
  const std::vector<const RecordFields*>& binding_at(TextView now) const;
  // How many record headings of the raw text (regions read as if none were inert) have the identity
  // key `key` (UTF-8).
  std::size_t raw_headings_of_identity(std::string_view key) const;

 private:
  friend LedgerReading read_ledger_for_lookup(Text&& ledger);
  friend LedgerReading read_ledger_for_lookup(std::shared_ptr<const DecodedLedger> ledger);
  // The identity keys of the raw text's record headings, in UTF-8; nothing when they are those of
  // the shared reading's scan (which opened no region and no front matter), read from it when asked.
  std::optional<std::vector<std::string>> raw_heading_keys_;
  std::vector<RecordFields> own_fields_;
  std::shared_ptr<const DecodedLedger> shared_;
  mutable std::optional<std::pair<Text, std::vector<const RecordFields*>>> binding_;
};
LedgerReading read_ledger_for_lookup(TextView ledger);
LedgerReading read_ledger_for_lookup(Text&& ledger);
// The same from the one reading of a ledger's bytes the request's other steps share, which it keeps
// instead of copying its records.
LedgerReading read_ledger_for_lookup(std::shared_ptr<const DecodedLedger> ledger);

// What every later reader will see of the record `id` in `ledger` at `now`, with `rendered_until`
// the end date written into it (empty for none). Never fails: a malformed ledger gives problems.
RecordLookup lookup_decision_record(TextView ledger, TextView id, TextView rendered_until, TextView now);
RecordLookup lookup_decision_record(const LedgerReading& ledger, TextView id, TextView rendered_until, TextView now);

}  // namespace morvik::engine::ledger
