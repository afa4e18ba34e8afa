/*
 * Feeds headings, prose and table text to the record grammar and compares what each reader
 * returns. `read_record_line` judges a whole heading, `parse_record_id_prefix` takes an id
 * followed by prose, and `capture_record_heading` accepts looser shapes that merely resemble an
 * id. The table tests split rows into raw cells and read ids out of single cells. Input is UTF-32,
 * and results are mostly turned into UTF-8 for comparing and for failure messages.
 */
#include "engine/core/ledger/record.hpp"

#include <gtest/gtest.h>

namespace morvik::engine::ledger {
namespace {

// Joins the entries into one string, so a single comparison checks their text, number and order;
// no entries give an empty string.
std::string variants(const RecordHead& head) {
  std::string out;
  for (const Text& v : head.variant) out += (out.empty() ? "" : ", ") + to_utf8(v);
  return out;
}

TEST(LedgerRecordGrammar, HeadingsReadInLayersAndSayHow) {
  struct Case {
    std::u32string_view heading;
    std::string_view id;
    std::string_view position;
    std::string_view flags;  // n: normalised, i: invisibles, d: decorated, e: encoded
    // Lists each id character that was folded, as its code point and the character itself. A
    // dropped invisible is not listed: it only sets its flag.
    std::string_view variant;
  };
  // Folding changes the characters of an id but not its length in digits: U+0660 U+0661 gives
  // "D-01", zero kept, and twelve digits come back whole. An em dash after a plain id sets no
  // flag, yet after a decorated one it sets `n`. "D&ndash;3" has no such separator and stays at
  // "de", though its decoded dash is listed as a variant.
  for (const Case& c : std::initializer_list<Case>{
           {U"D-014 \u2014 the decision", "D-014", "the decision", "", ""},
           {U"D-014", "D-014", "", "", ""},
           {U"D-014 \u2014", "D-014", "", "", ""},
           {U"D-1 : x", "D-1", "x", "", ""},
           {U"D-1\u2014x", "D-1", "x", "", ""},
           {U"D-1-", "D-1", "", "", ""},
           {U"d-014 \u2014 x", "D-014", "x", "n", "U+0064 \"d\""},
           {U"D-\u200B014 \u2014 x", "D-014", "x", "ni", ""},
           {U"D\u2011014 \u2014 x", "D-014", "x", "n", "U+2011 \"\u2011\""},
           {U"D-\u0660\u0661 \u2014 x", "D-01", "x", "n", "U+0660 \"\u0660\", U+0661 \"\u0661\""},
           {U"\uFF24-7 \u2014 x", "D-7", "x", "n", "U+FF24 \"\uFF24\""},
           {U"**D-014** \u2014 x", "D-014", "x", "nd", ""},  // the folded em dash normalises
           {U"`d-014` \u2014 x", "D-014", "x", "nd", "U+0064 \"d\""},
           {U"[D-014](#d014) \u2014 x", "D-014", "x", "nde", ""},
           {U"D&#45;014 \u2014 x", "D-014", "x", "nde", ""},
           {U"D&ndash;3", "D-3", "", "de", "U+2013 \"\u2013\""},
           {U"D-&#x663;", "D-3", "", "de", "U+0663 \"\u0663\""},
           {U"D-123456789012", "D-123456789012", "", "", ""},
       }) {
    const auto head = read_record_line(c.heading);
    // Stops the test on a failed read, since the lines below dereference `head`.
    ASSERT_TRUE(head) << to_utf8(c.heading);
    EXPECT_EQ(to_utf8(head->id), c.id) << to_utf8(c.heading);
    EXPECT_EQ(to_utf8(head->position), c.position) << to_utf8(c.heading);
    // Letters are added in the fixed order n, i, d, e, so expected strings must keep it.
    std::string flags;
    if (head->normalised) flags += 'n';
    if (head->invisibles) flags += 'i';
    if (head->decorated) flags += 'd';
    if (head->encoded) flags += 'e';
    EXPECT_EQ(flags, c.flags) << to_utf8(c.heading);
    EXPECT_EQ(variants(*head), c.variant) << to_utf8(c.heading);
  }
}

TEST(LedgerRecordGrammar, ProseNeverReadsAsARecord) {
  // Each heading misses one need of the strict grammar: a separator before the text, a dash after
  // the letter, digits with no letter attached, or a real D, for which U+0500 is a Cyrillic
  // lookalike.
  for (std::u32string_view heading : {U"D-14 the decision", U"D 2026 review", U"D_020 \u2014 x", U"D-12a", U"D12",
                                      U"\u0500-12 \u2014 x", U"Decisions", U""}) {
    EXPECT_FALSE(read_record_line(heading)) << to_utf8(heading);
  }
  const auto prefix = parse_record_id_prefix(U"D-14 the decision");
  ASSERT_TRUE(prefix);
  EXPECT_EQ(to_utf8(prefix->id), "D-14");
  EXPECT_EQ(to_utf8(prefix->rest), "the decision");
  // The prefix reader needs text after the id; nothing, or only spaces, is no match.
  EXPECT_FALSE(parse_record_id_prefix(U"D-14"));
  EXPECT_FALSE(parse_record_id_prefix(U"D-14   "));
  EXPECT_FALSE(parse_record_id_prefix(U"D 2026 review"));

  struct Shape {
    std::u32string_view text;
    std::u32string_view shape;  // empty: no match
    std::u32string_view digits;
  };
  // One or two separators may stand between letter and digits, so "D--1" matches and "D---1" does
  // not. The shape and its digits come back as written, without folding.
  for (const Shape& c : std::initializer_list<Shape>{
           {U"D 2026 review", U"D 2026", U"2026"},
           {U"\u0500\u2212\u0663\u0664 x", U"\u0500\u2212\u0663\u0664", U"\u0663\u0664"},
           {U"d \u0304 7", U"d \u0304", U""},
           {U"D\u00B7_5", U"D\u00B7_5", U"5"},
           {U"D--1", U"D--1", U"1"},
           {U"D---1", U"", U""},
           {U"Dx1", U"", U""},
       }) {
    const auto shape = capture_record_heading(c.text);
    if (c.shape.empty() || c.digits.empty()) {
      EXPECT_FALSE(shape) << to_utf8(c.text);
      continue;
    }
    ASSERT_TRUE(shape) << to_utf8(c.text);
    EXPECT_EQ(to_utf8(shape->shape), to_utf8(c.shape));
    EXPECT_EQ(to_utf8(shape->digits), to_utf8(c.digits));
  }
}

TEST(LedgerRecordGrammar, TableRowsAndIdCells) {
  const auto row = parse_table_row(U"   | a | b |");
  ASSERT_TRUE(row);
  // Cells keep their surrounding spaces, and the closing pipe adds no empty cell.
  EXPECT_EQ(*row, (std::vector<Text>{U" a ", U" b "}));
  // Three leading spaces are allowed; a fourth makes the line no row.
  EXPECT_FALSE(parse_table_row(U"    | a |"));
  // An escaped pipe does not split the cell and keeps its backslash, and a row needs no closing
  // pipe.
  EXPECT_EQ(*parse_table_row(U"| a \\| b | c"), (std::vector<Text>{U" a \\| b ", U" c"}));
  EXPECT_EQ(*parse_table_row(U"|"), (std::vector<Text>{U""}));
  // Text after the last pipe is a cell of its own, leading spaces included.
  EXPECT_EQ(*parse_table_row(U"| a | b |  x"), (std::vector<Text>{U" a ", U" b ", U"  x"}));

  struct Cell {
    std::u32string_view cell;
    std::string_view id;  // empty: none
  };
  // A cell must hold exactly one id once decoration, entities and folding are undone, so two ids
  // or a trailing letter give none.
  for (const Cell& c : std::initializer_list<Cell>{
           {U" **D-007** ", "D-007"},
           {U"d\u2011\u0661", "D-1"},
           {U"&#68;-2", "D-2"},
           {U"ID", ""},
           {U"D-7x", ""},
           {U"----", ""},
           {U"D-1 D-2", ""},
       }) {
    // No id becomes an empty string, so one comparison serves both outcomes.
    EXPECT_EQ(to_utf8(read_record_cell(c.cell).value_or(U"")), c.id) << to_utf8(c.cell);
  }
}

}  // namespace
}  // namespace morvik::engine::ledger
