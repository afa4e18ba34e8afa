#pragma once
// The decision record grammar: what a record id is, how a heading is read as a record (generous
// in what is read, strict about what binds), how a heading that only looks like one is recognised,
// and how a row of the decision table and its id cell are read.

#include <algorithm>
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// A text of a record, in UTF-8: a view of the ledger text its record keeps alive
// (`RecordFields::text`) where the reading found the value's own bytes there, or bytes of its own
// where the reading rewrote them (and wherever a text is given to it, as a test or a capture makes a
// record by hand). It reads as a `std::string_view`; a copy of a view views the same bytes.
class FieldText {
 public:
  FieldText() noexcept = default;
  FieldText(std::string_view text) { own(text); }
  FieldText(const std::string& text) { own(text); }
  FieldText(const char* text) { own(text); }
  // A view of `text`, which must outlive this text and every copy of it: the reading gives a record
  // views of the text that record keeps.
  static FieldText viewing(std::string_view text) noexcept {
    FieldText out;
    out.data_ = text.data();
    out.size_ = static_cast<std::uint32_t>(text.size());
    return out;
  }
  FieldText(const FieldText& other) {
    if (other.owned_) {
      own(other.view());
    } else {
      data_ = other.data_;
      size_ = other.size_;
    }
  }
  FieldText(FieldText&& other) noexcept : data_(other.data_), size_(other.size_), owned_(other.owned_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.owned_ = false;
  }
  FieldText& operator=(const FieldText& other) {
    if (this != &other) {
      FieldText copy(other);
      swap(copy);
    }
    return *this;
  }
  FieldText& operator=(FieldText&& other) noexcept {
    if (this == &other) return *this;
    if (owned_) delete[] data_;
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    owned_ = std::exchange(other.owned_, false);
    return *this;
  }
  ~FieldText() {
    if (owned_) delete[] data_;
  }

  std::string_view view() const noexcept { return {data_, size_}; }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }
  const char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const char* begin() const noexcept { return data_; }
  const char* end() const noexcept { return data_ + size_; }
  // Whether the text is a view of bytes it does not own.
  bool is_view() const noexcept { return !owned_ && size_ > 0; }

  friend bool operator==(const FieldText& a, std::string_view b) noexcept { return a.view() == b; }
  friend auto operator<=>(const FieldText& a, std::string_view b) noexcept { return a.view() <=> b; }
  friend std::ostream& operator<<(std::ostream& out, const FieldText& text);

 private:
  void own(std::string_view text) {
    if (text.empty()) return;
    char* bytes = new char[text.size()];
    std::copy(text.begin(), text.end(), bytes);
    data_ = bytes;
    size_ = static_cast<std::uint32_t>(text.size());
    owned_ = true;
  }
  void swap(FieldText& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(owned_, other.owned_);
  }

  const char* data_ = nullptr;
  std::uint32_t size_ = 0;
  bool owned_ = false;
};

// One record as every later reader receives it (a heading record or a table row). Its texts are
// UTF-8: the characters the reading gave, encoded; a record read from a ledger views that ledger's
// text, which it keeps.
struct RecordFields {
  FieldText id;
  FieldText position;
  FieldText heading_position;
  FieldText status;
  FieldText warrant;
  FieldText when;
  FieldText why;
  FieldText standing;
  FieldText by;
  std::vector<std::string> supersedes;
  FieldText until;
  FieldText at;
  FieldText heading;
  FieldText status_raw;
  FieldText warrant_raw;
  // What the views among the texts point into; empty for a record whose texts are all its own.
  std::shared_ptr<const void> text;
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
