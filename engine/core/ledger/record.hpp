#pragma once
// The decision record grammar: what a record id is, how a heading is read as a record (generous
// in what is read, strict about what binds), how a heading that only looks like one is recognised,
// and how a row of the decision table and its id cell are read.

#include <optional>
#include <string>
#include <vector>

#include "engine/core/ledger/end_date.hpp"
#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine::ledger {

// The nine characters that may stand between a record id and its position: em dash, en dash,
// horizontal bar, minus sign, two- and three-em dashes, fullwidth hyphen-minus, "-" and ":".
bool is_separator(char32_t c);

// What `read_record_line` gives for a heading that reads as a record.
struct RecordHead {
  Text id;                    // the comparison key of the id (upper case, folded; leading zeros stay)
  Text position;              // the text after the separator, trimmed; empty when the heading holds only the id
  bool normalised = false;    // the id as written differs from its comparison key
  bool invisibles = false;    // an invisible character stood in the heading
  std::vector<Text> variant;  // each id character that is not "D", "-" or an ASCII digit, named
  bool decorated = false;     // read only after inline markup was resolved
  bool encoded = false;       // more than emphasis and code: a reference, an escape or a link
};

// One record as every later reader receives it (a heading record or a table row). Its texts are
// UTF-8: the characters the reading gave, encoded.
struct RecordFields {
  std::string id;
  std::string position;
  std::string heading_position;
  std::string status;
  std::string warrant;
  std::string when;
  std::string why;
  std::string standing;
  std::string by;
  std::vector<std::string> supersedes;
  std::string until;
  std::string at;
  std::string heading;
  std::string status_raw;
  std::string warrant_raw;
  EndDateKind until_kind = EndDateKind::none;
  bool captured = false;
  bool table_row = false;
};

struct IdAndRest {
  Text id;  // as written
  Text rest;
};

// The strict heading form: "D" or "d", "-", ASCII digits, then the end, or spaces and tabs and the
// end, or a separator and the rest (which holds no line break).
std::optional<IdAndRest> match_record_head(TextView text);
// The record reader for a heading's text, in three layers: as written, through the match key,
// through the rendering.
std::optional<RecordHead> read_record_line(TextView heading_text);
// The near miss of an id followed by text with no separator.
std::optional<IdAndRest> parse_record_id_prefix(TextView text);

struct RecordShape {
  Text shape;
  Text digits;
};
// The near miss of a text shaped like a record id: a D or a letter drawn like one, at most two
// joiners (dashes, connectors, spaces, marks and look-alikes of a dash), then decimal digits.
std::optional<RecordShape> capture_record_heading(TextView text);
// 'U+2011 "‑"' for each character that is not "D", "-" or an ASCII digit, in order.
std::vector<Text> variant_characters(TextView text);

// The cells of a table row, untrimmed, or nothing when the line is no table row.
std::optional<std::vector<Text>> parse_table_row(TextView line);
// The same for a line in UTF-8.
std::optional<std::vector<Text>> parse_table_row(std::string_view line);
// The id a table cell shows, as its comparison key.
std::optional<Text> read_record_cell(TextView cell);

}  // namespace morvik::engine::ledger
