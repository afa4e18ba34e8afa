/*
 * Checks by example which record id a line presents and which bold lines count as section titles.
 * A table of dressed lines goes through look_alike_record_id first; peeling and the title rule are
 * then checked directly.
 */
#include "engine/core/ledger/subject.hpp"

#include <gtest/gtest.h>

namespace morvik::engine::ledger {
namespace {

// An id starts with "D-", so "none" cannot be mistaken for one.
std::string shown_or_none(const std::optional<Text>& t) { return t ? to_utf8(*t) : "none"; }

TEST(RecordSubject, ReadsTheIdALinePresentsHoweverItIsDressed) {
  // Digits stay text, so "0042" keeps its zeros and thirteen digits cannot overflow. A letter or
  // underscore right after them voids the id, while a full stop, comma or space ends it.
  const std::pair<std::u32string_view, std::string_view> cases[] = {
      {U"- **D-002** \u2014 text", "D-002"},
      {U"1. _D-002_: text", "D-002"},
      {U"> * D-002 text", "D-002"},
      {U"#### D\u2011002", "D-002"},
      {U"## 3) ## D-5 \u2014 x", "D-5"},
      {U"D\u221212", "D-12"},
      {U"D\u201312", "D-12"},
      {U"d-12", "D-12"},
      {U"\uFF24-12", "D-12"},
      {U"D-\u0661\u0662", "D-12"},
      {U"\u2043 \uFF0A D-12", "D-12"},
      {U"D-0042", "D-0042"},
      {U"D-1234567890123", "D-1234567890123"},
      {U"&#68;-020", "D-020"},
      {U"D-12.", "D-12"},
      {U"D-12,", "D-12"},
      {U"D-12 \u2014 x", "D-12"},
      {U"D-12x", "none"},
      {U"D-12_b", "none"},
      {U"D-12\u00E9", "none"},
      {U"D12", "none"},
      {U"D-", "none"},
      {U"\u201CD-5\u201D is what they said", "none"},
      {U"\u0500-5", "none"},
      {U"\u1D05-5", "none"},
      {U"", "none"},
  };
  for (const auto& [line, id] : cases) EXPECT_EQ(shown_or_none(look_alike_record_id(line)), id) << to_utf8(line);
}

TEST(RecordSubject, PeelsToAFixedPointAndTellsSectionTitles) {
  EXPECT_EQ(peel_line_structure(U"1. 2) - *"), U"");
  EXPECT_EQ(peel_line_structure(U"  ## 3) ## D-5 \u2014 x"), U"D-5 \u2014 x");
  EXPECT_EQ(peel_line_structure(U"12 apples"), U"12 apples");  // numbering needs its mark
  for (std::u32string_view title : {U"**Contested**", U"   **Lapsed \u2014 2 commitments**"})
    EXPECT_TRUE(is_section_boundary(title)) << to_utf8(title);
  // Refused in turn: a line presenting an id, a bulleted title, an empty line.
  for (std::u32string_view line : {U"**D-003** \u2014 x", U"- **Contested**", U""})
    EXPECT_FALSE(is_section_boundary(line)) << to_utf8(line);
  // A long run of marks and numbering is peeled in one pass over the line.
  Text noise;
  // Five characters a turn put 100,000 before the id.
  for (int i = 0; i < 20000; ++i) noise += U"1. * ";
  EXPECT_EQ(shown_or_none(look_alike_record_id(noise + U"D-7")), "D-7");
}

}  // namespace
}  // namespace morvik::engine::ledger
