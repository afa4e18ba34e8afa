#pragma once
// The governed field grammar: a heading record carries its fields as the items of a list at the
// top level of its body ('- **Status:** locked'). Labels are matched through the rendering, and
// every labelled line that is not read as a field is listed with the reason, because an end date
// never written and one written but not read call for opposite corrections. Also the readers of
// single values: the part before a reading note, "Recorded by" and "Supersedes".

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/ledger/document.hpp"

namespace morvik::engine::ledger {

// The binding labels, in the order the parse examines them.
inline constexpr std::array<TextView, 7> k_binding_labels = {
    U"Status", U"Warrant", U"Now held", U"Supersedes", U"Recorded by", U"Recorded through", U"Holds until"};
// The descriptive labels whose values are checked for line separators, in order.
inline constexpr std::array<TextView, 5> k_descriptive_labels = {U"Reason", U"Applies when", U"Subject",
                                                                 U"The product said", U"Capture evidence"};

// One labelled line of a body.
struct FieldItem {
  Text label;            // 1 to 48 characters before the first ":" of the rendered line
  std::size_t line = 0;  // index in the body
  bool read = false;
  std::string why;  // empty when read; otherwise the sentence saying why not
};

struct SupersessionOrder {
  std::vector<Text> ids;  // "D-" and ASCII digits, upper case
  Text prose;             // empty when the value is a clean list of ids
};

// The line is the first line of an item of a top-level list.
bool is_field_item(const DocumentLine& line);
// The content renders as nothing because link reference definitions consume all of it.
bool is_link_reference_definition_only(TextView content);
bool is_link_reference_definition_only(std::string_view content);
// The raw value of a field item whose rendered text begins with `label` and ":"; the label is read
// through the rendering, the value is returned as written.
std::optional<Text> label_value(TextView content, TextView rendered, TextView label);

// Reads the fields of one record body, rendering each line once.
class RecordBodyReader {
 public:
  explicit RecordBodyReader(std::span<const DocumentLine> body);
  // Its values view its own texts: it moves, never copies.
  RecordBodyReader(const RecordBodyReader&) = delete;
  RecordBodyReader& operator=(const RecordBodyReader&) = delete;
  RecordBodyReader(RecordBodyReader&&) = default;
  RecordBodyReader& operator=(RecordBodyReader&&) = default;

  // The first value of `label` with its continuation lines joined; empty when there is none.
  Text field_value(TextView label) const;
  // The same value before white space is collapsed: the parts as written, joined by one space.
  // Line separators (U+2028, U+2029) survive here; the collapse turns them into spaces.
  Text uncollapsed_field_value(TextView label) const;
  // The bytes of the line holding the first value of `label`, from where that value starts to the
  // end of the line's content (a view of the body's text), or nothing when there is no value: they
  // begin with the UTF-8 of `field_value` when the value is that line's as written.
  std::string_view value_bytes(TextView label) const;
  // `field_value` of `label` when it is one line's value as written, which needs no joining and no
  // collapsing: a view of this reader's characters. Nothing when there is no value or it is made.
  std::optional<TextView> written_value(TextView label) const;
  // Every value of `label`, in order, without continuation lines.
  std::vector<Text> field_values(TextView label) const;
  // How many values `label` has: the size of `field_values`, without making them.
  std::size_t value_count(TextView label) const;
  // Whether the uncollapsed value of `label` holds U+2028 or U+2029, without joining it.
  bool value_has_line_separator(TextView label) const;
  std::vector<FieldItem> field_items() const;
  // The items of `field_items` that are not read, in order, without making those that are.
  std::vector<FieldItem> unread_field_items() const;
  // `plain_inline_text` of each line's content.
  std::vector<Text> rendered_lines() const;

 private:
  // The value of `label` on line `k` as written: a slice of the line's content. `known` is the
  // label's place among the labels the parse asks for, if it is one.
  std::optional<TextView> value_at(std::size_t k, TextView label, std::size_t known, TextView target_key) const;
  // The first line holding a value of `label`, and that value; the body's size when there is none.
  std::pair<std::size_t, TextView> first_value(TextView label) const;

  std::span<const DocumentLine> body_;
  // Per line, the known label it gives a value of and that value.
  struct KnownValue {
    std::size_t label = static_cast<std::size_t>(-1);
    TextView value;
  };
  // What is read of each line, kept in one list: a field item's content as characters (empty for
  // any other line), the rendering of a paragraph's line and, for a field item, its match key.
  // Neither the rendering nor the key is made for a line in the capture's form, whose known label is
  // read from its content.
  struct Line {
    TextView content;  // a slice of `chars_`
    Text rendered;
    Text key;
    KnownValue known;
    bool field_item = false;
    bool capture_form = false;
  };
  std::vector<Line> lines_;
  // The field items' contents as characters, one after another; never grown once read, so the
  // views of it stay valid (and a move keeps them where they are).
  std::unique_ptr<char32_t[]> chars_;
  // Per known label (in the order of `KnownValue::label`), the first line giving a value of it
  // (the body's size when none does) and how many lines do.
  static constexpr std::size_t k_known_count = k_binding_labels.size() + k_descriptive_labels.size() + 1;
  std::array<std::size_t, k_known_count> first_known_{};
  std::array<std::size_t, k_known_count> known_count_{};
  // Per known label, what the parse asks of its first value, answered once when the body is read:
  // whether it is written (`written_value`), its bytes (`value_bytes`) and whether it holds a line
  // separator (`value_has_line_separator`).
  struct FirstValue {
    std::string_view bytes;
    bool written = false;
    bool line_separator = false;
  };
  std::array<FirstValue, k_known_count> first_{};

  // The item of line `k` when the line shows a label, read or not.
  std::optional<FieldItem> item_at(std::size_t k) const;
  // The parts of `first_value` answered for known labels.
  bool written_at(std::size_t k, TextView value) const;
  std::string_view bytes_at(std::size_t k, TextView value) const;
  // `bytes`: `bytes_at` of the same value.
  bool line_separator_at(std::size_t k, TextView value, std::string_view bytes) const;
};

// One-off forms of the reader's operations (each renders the body once).
std::vector<Text> rendered_lines(std::span<const DocumentLine> body);
Text field_value(std::span<const DocumentLine> body, TextView label);
std::vector<Text> field_values(std::span<const DocumentLine> body, TextView label);
std::vector<FieldItem> field_items(std::span<const DocumentLine> body);

// The text before a value's reading note (a separator between white space, or ": "), trimmed.
Text before_separator(TextView value);
// The same as a slice of `value`.
TextView before_separator_view(TextView value);
// The person and the standing of a "Recorded by" value, split at its first "**Standing:**": slices
// of `value`.
std::pair<TextView, TextView> split_recorded_by(TextView value);
// The ids a "Supersedes" value names, or, when it is anything but a list of ids, its prose.
SupersessionOrder supersession_order(TextView value);
// Where "D-" and an ASCII digit run stand in `text`, as [start, end) character positions.
std::vector<std::pair<std::size_t, std::size_t>> record_id_spans(TextView text);

}  // namespace morvik::engine::ledger
