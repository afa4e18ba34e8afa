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

// The labels the parse asks for, by their place among the binding labels, the descriptive labels
// and "At", in that order.
enum class KnownLabel : std::size_t {
  status,
  warrant,
  now_held,
  supersedes,
  recorded_by,
  recorded_through,
  holds_until,
  reason,
  applies_when,
  subject,
  product_said,
  capture_evidence,
  at,
};
constexpr TextView known_label_text(KnownLabel label) {
  const auto i = static_cast<std::size_t>(label);
  if (i < k_binding_labels.size()) return k_binding_labels[i];
  if (i < k_binding_labels.size() + k_descriptive_labels.size())
    return k_descriptive_labels[i - k_binding_labels.size()];
  return U"At";
}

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
  RecordBodyReader(RecordBodyReader&& other) noexcept;
  RecordBodyReader& operator=(RecordBodyReader&& other) noexcept;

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
  // collapsing. Nothing when there is no value or it is made.
  std::optional<Text> written_value(TextView label) const;
  // The UTF-8 of `written_value` of `label` (its `value_bytes`, read without decoding them), or
  // nothing where that is nothing because the value is made; empty when there is no value.
  std::optional<std::string_view> written_bytes(TextView label) const;
  // The same for a known label, which is not looked for.
  std::optional<std::string_view> written_bytes(KnownLabel label) const {
    const auto i = static_cast<std::size_t>(label);
    if (first_known_[i] == body_.size()) return std::string_view{};
    if (!first_[i].written) return std::nullopt;
    return first_[i].bytes;
  }
  // Every value of `label`, in order, without continuation lines.
  std::vector<Text> field_values(TextView label) const;
  // How many values `label` has: the size of `field_values`, without making them.
  std::size_t value_count(TextView label) const;
  // Whether the uncollapsed value of `label` holds U+2028 or U+2029, without joining it.
  bool value_has_line_separator(TextView label) const;
  // What the field check asks of every record, answered at once: `value_count` of each binding
  // label, in the order of `k_binding_labels`, and `value_has_line_separator` of each binding label
  // and then each descriptive label.
  std::array<std::size_t, k_binding_labels.size()> binding_value_counts() const;
  std::array<bool, k_binding_labels.size() + k_descriptive_labels.size()> checked_line_separators() const;
  std::vector<FieldItem> field_items() const;
  // The items of `field_items` that are not read, in order, without making those that are.
  std::vector<FieldItem> unread_field_items() const;
  // `plain_inline_text` of each line's content.
  std::vector<Text> rendered_lines() const;

 private:
  // A value as written: its characters and its UTF-8, which runs to the end of its line's content.
  struct Value {
    TextView chars;
    std::string_view bytes;
  };
  // The value of `label` on line `k` as written: a slice of the line's content. `known` is the
  // label's place among the labels the parse asks for, if it is one. The characters of a line in
  // the capture's form, which are not kept, are made into `room`.
  std::optional<Value> value_at(std::size_t k, TextView label, std::size_t known, TextView target_key,
                                Text& room) const;
  // The first line holding a value of `label`, and that value; the body's size when there is none.
  std::pair<std::size_t, Value> first_value(TextView label, Text& room) const;

  std::span<const DocumentLine> body_;
  // Per line, the known label it gives a value of and that value.
  struct KnownValue {
    std::size_t label = static_cast<std::size_t>(-1);
    TextView value;          // not kept for a line in the capture's form
    std::string_view bytes;  // the UTF-8 of the value, a view of the line's content
  };
  // What is read of each line, kept in one list: a field item's content as characters (empty for
  // any other line and for one in the capture's form, whose known label and value are read from
  // its bytes), the rendering of a paragraph's line and, for a field item, its match key. Neither
  // the rendering nor the key is made for a line in the capture's form.
  struct Line {
    TextView content;   // a slice of `chars_`
    TextView rendered;  // a text of `made_`, like `key`
    TextView key;
    KnownValue known;
    bool field_item = false;
    bool capture_form = false;
  };
  // One for each line of the body: in the reader itself for a body of the usual length, else in
  // `long_lines_`. A line holds views and flags alone, so the lines are made and moved as bytes.
  static constexpr std::size_t k_inline_lines = 16;
  alignas(Line) unsigned char inline_lines_[k_inline_lines * sizeof(Line)];
  std::unique_ptr<Line[]> long_lines_;
  Line* lines_ = nullptr;
  // The renderings and keys the lines view; never grown once read, as `chars_`.
  std::vector<Text> made_;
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
  // The parts of `first_value` answered for known labels; `bytes` are the value's.
  bool written_at(std::size_t k, std::string_view bytes) const;
  bool line_separator_at(std::size_t k, std::string_view bytes) const;
  // The bytes of `value`, a slice of `chars`, which `bytes` decode to.
  static std::string_view bytes_of(TextView chars, std::string_view bytes, TextView value);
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
// The same for a value in UTF-8 (which must be valid): a slice of its bytes.
std::string_view before_separator_view(std::string_view value);
// The person and the standing of a "Recorded by" value, split at its first "**Standing:**": slices
// of `value`.
std::pair<TextView, TextView> split_recorded_by(TextView value);
// The same for a value in valid UTF-8: slices of its bytes.
std::pair<std::string_view, std::string_view> split_recorded_by(std::string_view value);
// The ids a "Supersedes" value names, or, when it is anything but a list of ids, its prose.
SupersessionOrder supersession_order(TextView value);
// The same for a value in valid UTF-8.
SupersessionOrder supersession_order(std::string_view value);
// Where "D-" and an ASCII digit run stand in `text`, as [start, end) character positions.
std::vector<std::pair<std::size_t, std::size_t>> record_id_spans(TextView text);

}  // namespace morvik::engine::ledger
