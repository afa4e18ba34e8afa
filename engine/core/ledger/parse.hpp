#pragma once
// The ledger parse: reads DECISIONS-LEDGER.md into its records once, for every reader that makes a
// decision about authority, and names every case in which that reading and what a person sees in
// a Markdown renderer could differ. A record the author meant never vanishes in silence, and a
// record nobody can see never binds in silence: each such case becomes a diagnostic with a kind
// and a finished sentence. All operations are pure and never fail; texts are read unchanged
// (callers that must ignore byte-order marks remove them first, except `parse_ledger_fields`).
// The operations whose results view the text keep it: move the text in to spare a copy.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/ledger/document.hpp"
#include "engine/core/ledger/record.hpp"

namespace morvik::engine::ledger {

// Ids and positions are UTF-8, as in `RecordFields` (views of the text `document` keeps, where the
// reading found them there).
struct LedgerRecord {
  FieldText id;
  FieldText position;
  TextView heading;  // the document heading's text, held by `document`
  HeadingKind heading_kind = HeadingKind::atx;
  // The lines from the one after the heading up to the next heading that counts (outside every
  // container and inert region), or to the end of the text; lines of `document`.
  std::span<const DocumentLine> body_lines;
  // Byte offsets of the document's text.
  std::size_t start = 0;
  std::size_t end = 0;  // the end of the last body line; the heading's start when the body is empty
  std::shared_ptr<const DocumentScan> document;  // keeps the body valid for as long as the record lives
};

struct LedgerDiagnostic {
  std::string kind;
  // Absent for "record-heading-not-an-identity"; empty for the document-wide kinds; the id as
  // written for "record-heading-without-separator"; the comparison key otherwise. UTF-8.
  std::optional<std::string> id;
  std::string detail;  // the sentence for the person
};

struct LedgerParse {
  std::vector<InertRegion> inert;
  std::vector<LedgerRecord> records;
  std::vector<LedgerDiagnostic> diagnostics;
  std::vector<BlockKind> block_kinds;  // one per line
  std::optional<FrontMatterFacts> front_matter;
  std::size_t line_count = 0;
  std::size_t heading_count = 0;  // inert headings included
};

struct RecordBody {
  Text id;
  Text position;
  TextView heading;  // held by `document`
  std::span<const DocumentLine> body_lines;
  std::shared_ptr<const DocumentScan> document;  // keeps the body valid
};

struct RecordHeading {
  std::string id;  // UTF-8
  std::string containers;
  std::size_t index = 0;       // where the heading starts (a byte offset)
  std::size_t body_start = 0;  // the end of the heading's last line
  HeadingKind kind = HeadingKind::atx;
};

// The texts are UTF-8; bytes that are not are read as U+FFFD.
LedgerParse parse_ledger(std::string text);

// The visible top-level record headings with their bodies; no diagnostics.
std::vector<RecordBody> collect_ledger_records(std::string text);
// The record headings, also those inside containers; with HonourInert::no, as they would read if
// no region were inert.
std::vector<RecordHeading> parse_ledger_records(std::string_view text, HonourInert honour);
// The same for a text of characters, encoded first.
inline std::vector<RecordHeading> parse_ledger_records(TextView text, HonourInert honour) {
  return parse_ledger_records(to_utf8(text), honour);
}
// Every record: the heading records, then the rows of the decision table, each group in ledger
// order. Leading byte-order marks are ignored.
std::vector<RecordFields> parse_ledger_fields(std::string text);

// One reading of a ledger for a reader that needs several answers about the same text: the parse,
// every record's fields (as `parse_ledger_fields` gives them) and the shown record headings (as
// `parse_ledger_records` with HonourInert::yes gives them), all from one scan. Leading byte-order
// marks are removed first.
struct LedgerReadout {
  LedgerParse parse;
  std::vector<RecordFields> fields;
  std::vector<RecordHeading> headings;
  std::shared_ptr<const DocumentScan> document;  // of the text without its byte-order marks
};
LedgerReadout read_ledger(std::string text);
// The scan `read_ledger` reads a text from (its leading byte-order marks removed), and the readout
// of such a scan: `read_scanned_ledger(scan_ledger(t))` is `read_ledger(t)`, for a caller that asks
// other questions of the same scan.
std::shared_ptr<const DocumentScan> scan_ledger(std::string text);
LedgerReadout read_scanned_ledger(std::shared_ptr<const DocumentScan> document);

// The ledger's bytes decoded (byte-order marks kept, as the damage report reads them) and their
// readout.
struct DecodedLedger {
  LedgerReadout readout;
  std::string with_marks;      // the decoded text, only when it begins with byte-order marks
  std::size_t byte_count = 0;  // of the bytes decoded
  bool non_text = false;       // the text holds a character that leaves the file "ledger-corrupt"
  bool uncommon = false;       // the text holds a character beyond ASCII other than the en and em dashes
  // The decoded text as the file holds it, in UTF-8: the readout's own text (the bytes read, when
  // they are UTF-8) unless marks precede it.
  std::string_view text() const {
    return with_marks.empty() ? std::string_view(readout.document->source->utf8) : std::string_view(with_marks);
  }
};
// One decoding and reading of `bytes` for every step of a request that reads the same ledger: the
// last one made is given again while the bytes are the same.
std::shared_ptr<const DecodedLedger> read_ledger_bytes(std::string_view bytes);
// The same, taking the bytes over: once decoded, before the text is read, they are let go and the
// argument is left empty, unless they are not text (`non_text`): then they are left in the argument,
// to place the damage in.
std::shared_ptr<const DecodedLedger> read_ledger_bytes(std::string&& bytes);
// The reading kept for the next request of the same bytes, if any.
std::shared_ptr<const DecodedLedger> kept_ledger_reading();
// Lets go of the reading kept for the next request of the same bytes, for a step about to read
// other bytes that no longer needs it: the two readings are then not held at once.
void release_kept_reading();

}  // namespace morvik::engine::ledger
