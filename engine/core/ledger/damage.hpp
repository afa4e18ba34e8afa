#pragma once
// The damage report: whether the ledger file is still the decisions record before anything relies
// on what it says. An unreadable, emptied or headless file reads as zero records exactly like a
// young ledger; this tells them apart, and names records that started and stopped or that no
// Markdown reader can see. Pure; never fails.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ledger/parse.hpp"
#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine::ledger {

struct LedgerDamage {
  std::string kind;    // "ledger-corrupt", "ledger-emptied", "ledger-malformed", "ledger-record-incomplete",
                       // "ledger-record-masked"
  std::string detail;  // "In {label}: " and the sentence
  bool fatal = false;  // the container itself cannot be trusted
  // Where "ledger-corrupt" damage stands in the bytes (`non_text_position`), when the bytes were given.
  std::optional<std::string> position;
};

// At most one finding: the first damage found, in a fixed order. `text` is the whole file as read,
// in UTF-8 (byte-order marks included); `label` names the file in the sentence.
std::vector<LedgerDamage> diagnose_ledger_damage(std::string_view text, std::string_view label);
// The same, for a caller that has already read the text (`body` is `read_ledger` of `text`).
std::vector<LedgerDamage> diagnose_ledger_damage(std::string_view text, std::string_view label,
                                                 const LedgerReadout& body);
// The same for a shared reading of the ledger's bytes. The last answer is kept with the reading and
// the label it was given for, so the steps of one request that judge the same reading judge it once.
std::vector<LedgerDamage> diagnose_ledger_damage(const std::shared_ptr<const DecodedLedger>& reading,
                                                 std::string_view label);

// Whether `text` holds a character that makes the file "ledger-corrupt": a control, NUL or U+FFFD.
bool has_non_text(TextView text);
// The same for a text in UTF-8 (bytes that are not UTF-8 count as the U+FFFD they decode to).
bool has_non_text(std::string_view text);
// `has_non_text` of the bytes `text` and, when they have none, `holds_uncommon_characters` of them
// and whether they hold U+2028 or U+2029, found in the one pass (both false when they do).
struct TextLook {
  bool non_text = false;
  bool uncommon = false;
  bool line_separator = false;
};
TextLook look_at_text(std::string_view text);

// Where the first character that makes `bytes` "ledger-corrupt" stands, as the file holds it: the
// character ("U+0085 on line 5", "U+0000 on line 7") or, for bytes that are not UTF-8, the bytes
// themselves ("byte 0xFF on line 2", "bytes 0xE2 0x82 on line 3"). Lines count from 1 at line
// feeds. Absent when nothing in the bytes is damage of that kind.
std::optional<std::string> non_text_position(std::string_view bytes);

// The records of the ledger's `bytes` read once, with the damage that leaves the file no record at all
// when there is (and then no fields, and a corrupt file's position): a reader that answers from the
// records refuses such a file, so every reader gives the verdict status and capture give on the same
// bytes.
struct CheckedLedger {
  std::optional<LedgerDamage> damage;
  std::vector<RecordFields> fields;
};
CheckedLedger read_checked_ledger(std::string_view bytes, std::string_view label);
// The same, taking the bytes over: a ledger that decodes to plain text lets them go before it is
// read, and the argument is left empty.
CheckedLedger read_checked_ledger(std::string&& bytes, std::string_view label);

}  // namespace morvik::engine::ledger
