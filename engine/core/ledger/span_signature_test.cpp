/*
 * Checks the signature by rewriting one sample span and comparing results: changes of presentation
 * must leave it equal, changes of wording or data must not. Further cases pin exact signatures,
 * canonical ids and the grouping of quoted values by label.
 */
#include "engine/core/ledger/span_signature.hpp"

#include <gtest/gtest.h>

namespace morvik::engine::ledger {
namespace {

// Holds two values under one label, which the grouping test below relies on.
const Text k_span =
    U"- **D-002** \u2014 \u201CUse one database\u201D\n  - **Because:** \u201Ccost\u201D\n"
    U"  - **Because:** \u201Cspeed\u201D\n  - **Applies when:** \u201Calways\u201D\n";

// A separate copy of the note in span_signature.cpp, with an LF after each line. The two must
// change together, or the provenance case below fails.
const Text k_unwitnessed =
    U"  - *Says it was recorded through the capture act \u2014 but this install holds no matching witness for it,*\n"
    U"    so the product does not vouch for it: a record captured in another clone, on another machine, edited\n"
    U"    after capture, or typed in by hand looks the same from here. Treat the attribution above as what the\n"
    U"    file says, not something the product observed.\n";

// Replaces every occurrence and resumes after the inserted text, so a replacement that contains
// the search text, such as LF to CR LF, still ends. The search text must not be empty, or the loop
// would not end.
Text replaced(Text text, TextView from, TextView to) {
  for (std::size_t at = text.find(from); at != Text::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(SpanSignature, PresentationDoesNotCountAndDataDoes) {
  const Text signature = span_signature(k_span);
  const Text same[] = {
      replaced(k_span, U"- **", U"* "),                  // another bullet, no bold
      replaced(k_span, U"\n", U"\r\n"),                  // CR LF
      replaced(k_span, U"D-002", U"d\u20112"),           // another form of the id
      replaced(k_span, U":**", U"**"),                   // no colons
      replaced(k_span, U"  - **Applies", U"- Applies"),  // indentation
      replaced(k_span, U"  - **Because:** \u201Ccost\u201D\n",
               U"  - **Because:** \u201Ccost\u201D\n" + k_unwitnessed),  // the provenance note
  };
  for (const Text& s : same) EXPECT_EQ(span_signature(s), signature) << to_utf8(s);
  // The ">" is not among the removed marks, and a note with one word changed is no longer an exact
  // match, so both show in the signature.
  const Text different[] = {
      replaced(k_span, U"cost", U"Cost"),
      replaced(k_span, U"- **D-002**", U"> - **D-002**"),
      replaced(k_span, U"  - **Because:** \u201Ccost\u201D\n",
               U"  - **Because:** \u201Ccost\u201D\n" + replaced(k_unwitnessed, U"clone", U"copy")),
      replaced(k_span, U"Applies when", U"Applies unless"),
  };
  for (const Text& s : different) EXPECT_NE(span_signature(s), signature) << to_utf8(s);
  EXPECT_EQ(span_signature(U""), U"");
  EXPECT_EQ(span_signature(U"a \u201Cx\u201D"), U"a:a\u0001d:x");
  EXPECT_EQ(span_signature(U"a \u201Cx"), U"a:a\u0001a:x");
}

TEST(SpanSignature, CanonicalIdsAndLabels) {
  // In order: zeros dropped, all zeros, a letter before the id, a letter after it, and marks
  // around it.
  const std::pair<std::u32string_view, std::u32string_view> ids[] = {
      {U"D-007 x", U"D7x"}, {U"d-000", U"D0"}, {U"xd-12", U"xd12"}, {U"d-12a", U"d12a"}, {U"(D-010).", U"D10"}};
  for (const auto& [in, out] : ids) EXPECT_EQ(canon_apparatus(in), out) << to_utf8(in);

  const auto passages = quoted_passages(replaced(k_span, U"Applies when", U"Applies   when"));
  // ASSERT stops the test here on a wrong count, before the indexing below could run out of range.
  ASSERT_EQ(passages.size(), 3u);
  EXPECT_EQ(passages[0].label, U"position");
  EXPECT_EQ(passages[0].values, std::vector<Text>{U"Use one database"});
  EXPECT_EQ(passages[1].label, U"because");
  EXPECT_EQ(passages[1].values, (std::vector<Text>{U"cost", U"speed"}));
  EXPECT_EQ(passages[2].label, U"applies when");
  // Only marks stand before the second quote, so its label is empty; the unclosed third quote
  // yields no passage.
  const auto bare = quoted_passages(U"\u201Cp\u201D **:** \u201Cq\u201D and \u201Cunclosed");
  ASSERT_EQ(bare.size(), 2u);
  EXPECT_EQ(bare[1].label, U"");
}

}  // namespace
}  // namespace morvik::engine::ledger
