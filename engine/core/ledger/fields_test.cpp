#include "engine/core/ledger/fields.hpp"

#include <gtest/gtest.h>

namespace morvik::engine::ledger {
namespace {

std::string show(TextView text) { return to_utf8(text); }

// The whole document stands for a record body.
struct Body {
  explicit Body(std::string_view utf8) : doc(scan_document(to_text(utf8))), reader(doc.lines) {}
  DocumentScan doc;
  RecordBodyReader reader;
};

TEST(LedgerFields, LabelsAreMatchedThroughTheRendering) {
  struct Case {
    std::string_view body;
    std::string_view label;
    std::string_view value;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"- **Holds until:** 2026-01-01", "Holds until", "2026-01-01"},
           {" - **Holds until:** 2026-01-01", "Holds until", "2026-01-01"},
           {"- __Holds until:__ 2026-01-01", "Holds until", "2026-01-01"},
           {"- **Holds until**: 2026-01-01", "Holds until", "2026-01-01"},
           {"- Holds until&#58; 2026-01-01", "Holds until", "2026-01-01"},
           {"- Holds until\\: 2026-01-01", "Holds until", "2026-01-01"},
           {"- **Hol\xE2\x80\x8B" "ds until:** 2026-01-01", "Holds until", "2026-01-01"},
           {"- **Status: locked", "Status", "locked"},
           {"- **status:** locked", "Status", ""},
           {"- **Status:** locked <!-- was open -->", "Status", "locked"},
           {"- **Status:** locked\n  \xE2\x80\x94 since May\n- **Reason:** x", "Status", "locked \xE2\x80\x94 since May"},
           {"- **Status:** locked\n```\nmore\n```", "Status", "locked"},
           {"- **Status:** first\n- **Status:** second", "Status", "first"},
           {"Status: locked", "Status", ""},
           {"- [Status]: locked", "Status", ""},
           {"", "Status", ""},
       }) {
    Body body(c.body);
    EXPECT_EQ(show(body.reader.field_value(to_text(c.label))), c.value) << c.body;
  }
  Body twice("- **Status:** first\n- **Status:**   second  ");
  EXPECT_EQ(twice.reader.field_values(U"Status"), (std::vector<Text>{U"first", U"second"}));
}

TEST(LedgerFields, LabelledLinesThatAreNotFieldsSayWhy) {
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
    seen.push_back(show(item.label) + "@" + std::to_string(item.line) + (item.read ? " read" : " | " + item.why));
  }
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

TEST(LedgerFields, ValueReaders) {
  struct Split {
    std::u32string_view value;
    std::u32string_view before;
  };
  for (const Split& c : std::initializer_list<Split>{
           {U"D-020 D-022 \u2014 replaces both", U"D-020 D-022"},
           {U"locked \u2014 recorded 2026-07-02", U"locked"},
           {U"x: y", U"x"},
           {U"x:y", U"x:y"},
           {U"a-b", U"a-b"},
           {U"  a - b  ", U"a"},
       }) {
    EXPECT_EQ(show(before_separator(c.value)), show(c.before)) << show(c.value);
  }

  struct By {
    std::u32string_view value;
    std::u32string_view by;
    std::u32string_view standing;
  };
  for (const By& c : std::initializer_list<By>{
           {U"a person - **Standing:** platform lead", U"a person", U"platform lead"},
           {U"a person", U"a person", U""},
           {U"the data\u2014platform team \u2014 **Standing:** owner", U"the data\u2014platform team", U"owner"},
           {U"x**Standing:**y **Standing:** z", U"x", U"y **Standing:** z"},
       }) {
    const auto [by, standing] = split_recorded_by(c.value);
    EXPECT_EQ(show(by), show(c.by)) << show(c.value);
    EXPECT_EQ(show(standing), show(c.standing)) << show(c.value);
  }

  struct Order {
    std::u32string_view value;
    std::vector<Text> ids;
    std::u32string_view prose;
  };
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
    EXPECT_EQ(order.ids, c.ids) << show(c.value);
    EXPECT_EQ(show(order.prose), show(c.prose)) << show(c.value);
  }
}

}  // namespace
}  // namespace morvik::engine::ledger
