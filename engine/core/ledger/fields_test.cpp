/*
 * Checks how the labelled list lines of a record body become values, and how those values are then
 * taken apart. Text goes through `scan_document`, a `RecordBodyReader` is built from the resulting
 * lines, and its answers are compared with literal values or with a slower search, line by line,
 * through `label_value`. The functions that split a value are tested on bare strings, without a
 * reader, in a UTF-8 form and a character form that must agree. The last test covers readers that
 * have been moved.
 */
#include "engine/core/ledger/fields.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>

#include "engine/core/ledger/text_rules.hpp"

namespace morvik::engine::ledger {
namespace {

// The whole document stands for a record body.
struct Body {
  explicit Body(std::string_view utf8) : doc(scan_document(to_text(utf8))), reader(doc.lines) {}
  // `doc` must stay declared before `reader`: members are initialised in declaration order, so
  // swapping them would hand the reader the lines of a document that has not been constructed yet.
  DocumentScan doc;
  RecordBodyReader reader;
};

// An empty expected value stands for a label that finds nothing: another letter case, a line that
// is no list item, a bracketed label, or an empty body. For the value followed by "since May", the
// indented line is joined on with one space and the next bullet ends the value; a code fence ends
// it too.
TEST(LedgerFields, LabelsAreMatchedThroughTheRendering) {
  struct Case {
    std::string_view body;
    std::string_view label;
    std::string_view value;
  };
  // One label is written as two adjacent literals because a hex escape takes in every hex digit
  // after it: without the break, the `d` of "ds until" would become part of the escape.
  for (const Case& c : std::initializer_list<Case>{
           {"- **Holds until:** 2026-01-01", "Holds until", "2026-01-01"},
           {" - **Holds until:** 2026-01-01", "Holds until", "2026-01-01"},
           {"- __Holds until:__ 2026-01-01", "Holds until", "2026-01-01"},
           {"- **Holds until**: 2026-01-01", "Holds until", "2026-01-01"},
           {"- Holds until&#58; 2026-01-01", "Holds until", "2026-01-01"},
           {"- Holds until\\: 2026-01-01", "Holds until", "2026-01-01"},
           {"- **Hol\xE2\x80\x8B"
            "ds until:** 2026-01-01",
            "Holds until", "2026-01-01"},
           {"- **Status: locked", "Status", "locked"},
           {"- **status:** locked", "Status", ""},
           {"- **Status:** locked <!-- was open -->", "Status", "locked"},
           {"- **Status:** locked\n  \xE2\x80\x94 since May\n- **Reason:** x", "Status",
            "locked \xE2\x80\x94 since May"},
           {"- **Status:** locked\n```\nmore\n```", "Status", "locked"},
           {"- **Status:** first\n- **Status:** second", "Status", "first"},
           // Runs of white space inside the value and across its continuation lines become one
           // space, and the joined value is trimmed.
           {"- **Status:**  locked \t for\xC2\xA0\xC2\xA0now\xE2\x80\xA8then \n  next   line  ", "Status",
            "locked for now then next line"},
           {"- **Status:**\n  later on", "Status", "later on"},
           {"Status: locked", "Status", ""},
           {"- [Status]: locked", "Status", ""},
           {"", "Status", ""},
       }) {
    Body body(c.body);
    EXPECT_EQ(to_utf8(body.reader.field_value(to_text(c.label))), c.value) << c.body;
  }
  // With a repeated label, `field_value` answers with the first line, while `field_values` keeps
  // every one in document order, each trimmed.
  Body twice("- **Status:** first\n- **Status:**   second  ");
  EXPECT_EQ(twice.reader.field_values(U"Status"), (std::vector<Text>{U"first", U"second"}));
}

// A labelled line that cannot count as a field is still listed, with the reason, so that it can be
// reported instead of silently dropped.
TEST(LedgerFields, LabelledLinesThatAreNotFieldsSayWhy) {
  // Lines are numbered from 0 and the blank one counts, which puts "Supersedes" at 6. Two lines
  // yield no item at all: "- x", which has no label but gives the nested item its parent, and the
  // last, whose label is too long.
  Body body(
      "- **Status:** locked\n"
      "Warrant: lazy\n"
      "- x\n"
      "  - Holds until: nested\n"
      "> - Now held: quoted\n"
      "\n"
      "Supersedes: plain\n"
      "- [Recorded by]: someone\n"
      "- a label that is far too long to be one, it runs on and on: x\n");
  std::vector<std::string> seen;
  for (const FieldItem& item : body.reader.field_items()) {
    seen.push_back(to_utf8(item.label) + "@" + std::to_string(item.line) + (item.read ? " read" : " | " + item.why));
  }
  // Whole lists are compared, so a missing, extra or reordered item fails, and so does any change
  // to the wording of a reason.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Status@0 read",
                      "Warrant@1 | it continues the paragraph above it, so a reader sees it as part of that value "
                      "rather than as a line of its own",
                      "Holds until@3 | it is nested inside another list item, so a reader sees it as material UNDER a "
                      "field rather than as a field of this record",
                      "Now held@4 | it is nested inside a block quote, so a reader sees it as material UNDER a field "
                      "rather than as a field of this record",
                      "Supersedes@6 | it is not written as a list item, and every governance field of a record is one",
                      "Recorded by@7 | it is a LINK REFERENCE DEFINITION, which Markdown consumes: the bullet renders "
                      "EMPTY, so nobody reading the page sees this field at all. Write the value as ordinary text — "
                      "`- **Recorded by:** …` — rather than as `- [Recorded by]: …`",
                  }));
}

// The reader answers the labels the parse asks for from what it read of each line once; any other
// label is searched line by line. Both must give what `label_value` gives for each field item.
TEST(LedgerFields, KnownLabelsReadAsEveryOtherLabelDoes) {
  // The array size is stated by hand. An extra line without a larger size does not compile, but a
  // larger size without a line adds an empty string to the pool unnoticed.
  const std::array<std::string_view, 19> lines = {"- **Status:** locked",
                                                  "- **Status:**  locked \t now  ",
                                                  "- **Now held:** \xE2\x84\xAA and \xC4\xB0",
                                                  "- **Warrant:** a <!-- c --> b",
                                                  "- **Supersedes:** D-1 \xE2\x80\x94 D-2",
                                                  "- **Applies when:** x\xE2\x80\x8By",
                                                  "- **The product said:** \\*quoted\\*",
                                                  "- **At:**x: y",
                                                  "- **Status: open",
                                                  "- __Holds until__: 2026-01-01",
                                                  "- Recorded by\\: a person",
                                                  "- **Recorded through:** the capture act",
                                                  "- **Reason:** xâ¨y",
                                                  "  more â© text",
                                                  "- **Holâ"
                                                  "ds until:** never",
                                                  "- **At:** noon",
                                                  "- **status:** lower",
                                                  "> - **Warrant:** quoted",
                                                  "- **Now held:**"};
  // Near misses of the known labels: a prefix, another case, a trailing space, or a colon drawn
  // into the label. No answer is assumed for them; `label_value` decides below what each should
  // find.
  const std::array<std::u32string_view, 7> others = {U"Statu", U"Recorded", U"status", U"At:",
                                                     U"At:x",  U"Warrant ", U"x"};
  // The fixed seed makes a failure repeatable with the same standard library. Another library may
  // build other bodies, as the standard does not fix how the distribution maps the engine's
  // output.
  std::mt19937 random(11);
  // Both bounds are inclusive, hence the `- 1`: picks run from 0 to 18 and a body has 1 to 8
  // lines. Lines may repeat, which produces duplicate labels and continuations after varying
  // predecessors.
  std::uniform_int_distribution<std::size_t> pick(0, lines.size() - 1), count(1, 8);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    for (std::size_t n = count(random); n > 0; --n) text += std::string(lines[pick(random)]) + "\n";
    Body body(text);
    // Runs parallel to `body.doc.lines`: entry `k` is the rendering of line `k`, and the searches
    // below index both together.
    const auto& rendered = body.reader.rendered_lines();
    std::vector<TextView> labels;
    for (TextView l : k_binding_labels) labels.push_back(l);
    for (TextView l : k_descriptive_labels) labels.push_back(l);
    for (TextView l : others) labels.push_back(l);
    labels.push_back(U"At");
    const auto shown = [](const std::vector<FieldItem>& items, bool unread_only) {
      std::vector<std::string> out;
      for (const FieldItem& item : items) {
        if (!unread_only || !item.read) out.push_back(to_utf8(item.label) + "@" + std::to_string(item.line) + item.why);
      }
      return out;
    };
    // The list of unread items must be exactly the full list with the read ones left out, in the
    // same order and with the same reasons.
    ASSERT_EQ(shown(body.reader.unread_field_items(), false), shown(body.reader.field_items(), true)) << text;
    const auto counts = body.reader.binding_value_counts();
    const auto separators = body.reader.checked_line_separators();
    // Separators are indexed with the binding labels first and the descriptive ones after them, so
    // index `k_binding_labels.size()` is the first descriptive label. Reordering either table
    // shifts these answers. The counts may be the shorter list, hence the check on `i`.
    for (std::size_t i = 0; i < separators.size(); ++i) {
      const TextView label =
          i < k_binding_labels.size() ? k_binding_labels[i] : k_descriptive_labels[i - k_binding_labels.size()];
      if (i < counts.size()) {
        ASSERT_EQ(counts[i], body.reader.value_count(label)) << text << to_utf8(label);
      }
      ASSERT_EQ(separators[i], body.reader.value_has_line_separator(label)) << text << to_utf8(label);
    }
    for (TextView label : labels) {
      // The slow answer: one trimmed value for each matching field item. It looks at a single line
      // at a time, so `field_values` must leave out continuation lines, unlike `field_value`,
      // which joins them.
      std::vector<Text> expected;
      for (std::size_t k = 0; k < body.doc.lines.size(); ++k) {
        if (!is_field_item(body.doc.lines[k])) continue;
        if (auto value = label_value(to_text(body.doc.lines[k].content()), rendered[k], label)) {
          expected.emplace_back(trim_js(*value));
        }
      }
      ASSERT_EQ(body.reader.field_values(label), expected) << text << to_utf8(label);
      ASSERT_EQ(body.reader.value_count(label), expected.size()) << text << to_utf8(label);
      // The first value as written: its bytes run to the end of its line, and it is the value
      // itself when neither the collapse nor a continuation line changes it.
      std::optional<Text> first;
      // The search goes on past field items with another label, since those leave `first` empty.
      // Nothing is trimmed here, so `value_bytes` has to match what `label_value` gives, outer
      // spaces included.
      for (std::size_t k = 0; k < body.doc.lines.size() && !first; ++k) {
        if (is_field_item(body.doc.lines[k]))
          first = label_value(to_text(body.doc.lines[k].content()), rendered[k], label);
      }
      ASSERT_EQ(body.reader.value_bytes(label), first ? to_utf8(*first) : "") << text << to_utf8(label);
      // True only if both readings leave the value unchanged. A value such as "locked \t now",
      // which `field_value` collapses to "locked now", is therefore not available as written.
      const bool written =
          first && body.reader.field_value(label) == *first && body.reader.uncollapsed_field_value(label) == *first;
      ASSERT_EQ(body.reader.written_value(label), written ? std::optional<TextView>(*first) : std::nullopt)
          << text << to_utf8(label);
      // Its UTF-8, read from the bytes; empty for a label with no value.
      const auto written_bytes = written ? std::optional<std::string>(to_utf8(*first))
                                 : first ? std::nullopt
                                         : std::optional<std::string>("");
      // Three outcomes are kept apart: the bytes for a value that stands as written, no answer for
      // a value that exists but was changed by reading, and an empty string for a label without a
      // value.
      ASSERT_EQ(body.reader.written_bytes(label), written_bytes) << text << to_utf8(label);
      // The check needs the uncollapsed value, because collapsing replaces white space with a
      // plain space and would hide a separator.
      ASSERT_EQ(body.reader.value_has_line_separator(label),
                has_line_separator(body.reader.uncollapsed_field_value(label)))
          << text << to_utf8(label);
    }
  }
}

// The readers of a value in UTF-8 decide on its bytes and decode only what lies beyond ASCII; they
// give the bytes of what the readers of its characters give.
TEST(LedgerFields, Utf8ValueReadersAgreeWithTheCharacterReaders) {
  // Many entries differ by one character from a plain list of ids: a trailing or doubled space, a
  // missing space, a lower-case letter, or an id without digits. They probe the places where a
  // decision made on bytes could part from one made on characters.
  const std::string_view values[] = {
      "",
      "locked",
      "locked \xE2\x80\x94 recorded 2026-07-02",
      "  a - b  ",
      "x: y",
      "x:y",
      "a:",
      "a \xE2\x80\x94",
      "a\tb \xE2\x80\x93\tc",
      "a\xC2\xA0\xEF\xBC\x8D\xE3\x80\x80"
      "b",
      "one\xE2\x80\xA8\xE2\x80\x94\xE2\x80\xA9two",
      "\xC2\xA0lead\xE2\x80\x83",
      "\xC4\xB0stanbul \xE2\x84\xAA \xE2\x80\x94 x",
      "in\xE2\x80\x8Bvisible - x",
      "Ana \xE2\x80\x94 **Standing:** Head of Platform",
      "Ana\xE2\x80\x94**Standing:**Head",
      "the data\xE2\x80\x94platform team \xE2\x80\x94 **Standing:** owner",
      "x**Standing:**y **Standing:** z",
      "a - \t**Standing:**\t b\xC2\xA0",
      "D-020 D-022 \xE2\x80\x94 replaces both",
      "d-1, D-2 and D-3; D-4 & D-5",
      "D-1  D-2\tand\x0B D-3",
      "D-004 and the rest",
      "D\xE2\x80\x91"
      "004",
      "d-\xD9\xA0\xD9\xA5",
      "D-1 <!-- c -->",
      "D-2",
      "D-2 D-5 D-11",
      "D-2 ",
      " D-2",
      "D-2  D-5",
      "D-2D-5",
      "D-2x",
      "D-",
      "D-2 -",
      "D-2 d-3",
      "D-2 - note",
      "D-2 D-",
      "D-0012 D-7: why",
      "D-2 and",
  };
  for (const std::string_view value : values) {
    // Held in a variable because the character readers are given a view of it, and their results
    // are used until the end of the iteration.
    const Text chars = to_text(value);
    EXPECT_EQ(before_separator_view(value), to_utf8(before_separator_view(TextView(chars)))) << value;
    const auto [by, standing] = split_recorded_by(value);
    const auto [by_chars, standing_chars] = split_recorded_by(TextView(chars));
    EXPECT_EQ(by, to_utf8(by_chars)) << value;
    EXPECT_EQ(standing, to_utf8(standing_chars)) << value;
    // This shows only that the two forms agree, not that either is right; the literal expectations
    // are in the next test.
    const SupersessionOrder order = supersession_order(value), order_chars = supersession_order(TextView(chars));
    EXPECT_EQ(order.ids, order_chars.ids) << value;
    EXPECT_EQ(order.prose, order_chars.prose) << value;
  }
}

TEST(LedgerFields, ValueReaders) {
  struct Split {
    std::u32string_view value;
    std::u32string_view before;
  };
  // A colon or hyphen cuts the value only with white space beside it: "x: y" gives "x", while
  // "x:y" and "a-b" stay whole.
  for (const Split& c : std::initializer_list<Split>{
           {U"D-020 D-022 \u2014 replaces both", U"D-020 D-022"},
           {U"locked \u2014 recorded 2026-07-02", U"locked"},
           {U"x: y", U"x"},
           {U"x:y", U"x:y"},
           {U"a-b", U"a-b"},
           {U"  a - b  ", U"a"},
       }) {
    EXPECT_EQ(to_utf8(before_separator(c.value)), to_utf8(c.before)) << to_utf8(c.value);
  }

  struct By {
    std::u32string_view value;
    std::u32string_view by;
    std::u32string_view standing;
  };
  // The split falls at the first standing marker, so a second one stays in the standing text. The
  // dash just before the marker is dropped, but a dash inside the name, as in the third case, is
  // kept.
  for (const By& c : std::initializer_list<By>{
           {U"a person - **Standing:** platform lead", U"a person", U"platform lead"},
           {U"a person", U"a person", U""},
           {U"the data\u2014platform team \u2014 **Standing:** owner", U"the data\u2014platform team", U"owner"},
           {U"x**Standing:**y **Standing:** z", U"x", U"y **Standing:** z"},
       }) {
    const auto [by, standing] = split_recorded_by(c.value);
    EXPECT_EQ(to_utf8(by), to_utf8(c.by)) << to_utf8(c.value);
    EXPECT_EQ(to_utf8(standing), to_utf8(c.standing)) << to_utf8(c.value);
  }

  struct Order {
    std::u32string_view value;
    std::vector<Text> ids;
    std::u32string_view prose;
  };
  // The result is ids or prose, not both. Any word that is neither an id nor a joiner turns the
  // whole value into upper-case prose, even where ids occur in it; "band" is not read as "and".
  // Ids are normalised but keep their leading zeros: the third case gives "D-04". A lone dash
  // gives neither.
  for (const Order& c : std::initializer_list<Order>{
           {U"D-004 D-011 \u2014 replaces both", {U"D-004", U"D-011"}, U""},
           {U"d-004, D-011 and D-012", {U"D-004", U"D-011", U"D-012"}, U""},
           {U"D\u2011\u0660\u0664 & D-5;", {U"D-04", U"D-5"}, U""},
           {U"D-004 (but not D-002, which stands)", {}, U"D-004 (BUT NOT D-002, WHICH STANDS)"},
           {U"D-4 band", {}, U"D-4 BAND"},
           {U"\u2014", {}, U""},
           {U"", {}, U""},
       }) {
    const SupersessionOrder order = supersession_order(c.value);
    EXPECT_EQ(order.ids, c.ids) << to_utf8(c.value);
    EXPECT_EQ(to_utf8(order.prose), to_utf8(c.prose)) << to_utf8(c.value);
  }
}

// A reader moved into a new one, or over another, reads as the one it came from: for a body whose
// lines the reader holds in itself and for one too long for that.
TEST(LedgerFields, AMovedReaderReadsAsTheOneItCameFrom) {
  // The two sizes give bodies of 5 and 34 lines, to reach both ways of holding lines.
  for (const int subjects : {1, 30}) {
    std::string text = "- **Status:** locked\n- Reason: the review\n  agreed\n";
    for (int n = 0; n < subjects; ++n) text += "- **Subject:** item " + std::to_string(n) + "\n";
    text += "- **Holds until:** 2027-01-31\n";
    const DocumentScan doc = scan_document(std::string(text));
    const RecordBodyReader original(doc.lines);
    // Each kind of move gets a source of its own, so neither test reads a reader that has already
    // been moved from; `original` stays untouched for comparison.
    RecordBodyReader source(doc.lines), other(doc.lines);
    RecordBodyReader moved(std::move(source));
    // Starts out with only the first line, so the assignment has different contents to replace.
    // Anything left over would show, as that line has no "Reason" or "Subject".
    RecordBodyReader assigned(std::span<const DocumentLine>(doc.lines).first(1));
    assigned = std::move(other);
    for (const RecordBodyReader* reader : {&moved, &assigned}) {
      for (const TextView label :
           {TextView(U"Status"), TextView(U"Reason"), TextView(U"Subject"), TextView(U"Holds until")}) {
        EXPECT_EQ(reader->field_value(label), original.field_value(label)) << subjects << to_utf8(label);
        EXPECT_EQ(reader->field_values(label), original.field_values(label)) << subjects << to_utf8(label);
        EXPECT_EQ(reader->written_bytes(label), original.written_bytes(label)) << subjects << to_utf8(label);
      }
      // Literal checks beside the comparisons, which would also pass if the original and the moved
      // readers were wrong in the same way.
      EXPECT_EQ(to_utf8(reader->field_value(U"Reason")), "the review agreed");
      EXPECT_EQ(reader->value_count(U"Subject"), static_cast<std::size_t>(subjects));
    }
  }
}

}  // namespace
}  // namespace morvik::engine::ledger
