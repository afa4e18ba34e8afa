#pragma once
// The next record identity of the decisions ledger. The series moves only at the places where the
// ledger declares an identity (a record heading or a decision-table row that readers see), and it
// steps over every identity the raw file spells anywhere, fenced or commented out, so a new record
// never collides with a name a reader can find. It refuses, rather than mints, an identity the
// ledger grammar could not read back. Pure; never fails.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ledger/document.hpp"
#include "engine/core/ledger/parse.hpp"
#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine {

inline constexpr double k_record_id_ceiling = 999999999;

// "D-" and the next number, padded to three digits, or the sentence refusing to mint one. `ledger`
// names the file in the sentence.
std::expected<std::string, std::string> next_decision_id(ledger::TextView text, std::string_view ledger);
// The same from the ledger's scan (`ledger::scan_ledger` of the text), for a caller that reads
// the same scan otherwise too.
std::expected<std::string, std::string> next_decision_id(const ledger::DocumentScan& scan, std::string_view ledger);
// The same for the part of the scanned text before the offset `limit`: what the scan of that part
// alone would give, for a caller holding the scan of a text that goes on after it with a blank line
// and a block no earlier line is read differently for.
std::expected<std::string, std::string> next_decision_id(const ledger::DocumentScan& scan, std::size_t limit,
                                                         std::string_view ledger);
// The same from the readout of that scan, whose shown record headings are not read again.
std::expected<std::string, std::string> next_decision_id(const ledger::LedgerReadout& readout, std::size_t limit,
                                                         std::string_view ledger);
// A quick guess at `next_decision_id` from the bytes alone, right for a ledger whose record
// headings and table rows are spelled plainly: a caller that must know the identity before reading
// the ledger with its new record in it guesses, then checks the guess against that reading.
std::string likely_next_decision_id(std::string_view text);

// The numbers at which the ledger declares a record: visible record headings and visible table rows.
std::vector<double> conferred_record_numbers(ledger::TextView body);
// Every record number the raw file spells: record headings, near-miss headings and table rows,
// inert or not.
std::vector<double> reserved_record_numbers(ledger::TextView body);
// The canonical id (else the comparison key) of every record heading of the raw text, in order.
std::vector<ledger::Text> parse_decision_id_list(ledger::TextView body);
// The record id in the first cell of a table row, as its comparison key.
std::optional<ledger::Text> table_row_record_id(ledger::TextView line);
std::optional<ledger::Text> table_row_record_id(std::string_view line);
// The number after the first two characters of an id, when it has digits there and is finite.
std::optional<double> record_number(ledger::TextView id);

}  // namespace morvik::engine
