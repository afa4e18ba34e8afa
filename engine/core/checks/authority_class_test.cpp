/*
 * Runs tables of declared values through check_authority_class and compares the whole reading that
 * comes back: state, governing class, note classes and the values themselves. A second table sends
 * each plain ASCII row through twice, once as written and once with an underscore added, and holds
 * the two readings equal. The last test takes the steps beneath a reading singly, normalising,
 * folding and cutting into words, so that a wrong row above can be traced to its step.
 */
#include "engine/core/checks/authority_class.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvik::engine {
namespace {

// One row: `values` goes in, and the other three members are the reading expected back. `name`
// stays empty for the states in which no class governs, such as conflicting or unknown.
struct AuthorityCase {
  std::vector<std::string> values;
  HeaderState state;
  std::optional<std::string> name;
  std::vector<std::string> note_classes;
};

// The declared values as the header reader gives them (asterisks already dropped).
TEST(AuthorityClass, EachWayOfWritingAClassReadsAsThePersonMeantIt) {
  using S = HeaderState;
  const std::string fullwidth =
      "\xEF\xBC\xA3\xEF\xBC\xA1\xEF\xBC\xAE\xEF\xBC\xAF\xEF\xBC\xAE\xEF\xBC\xA9\xEF\xBC\xA3"
      "\xEF\xBC\xA1\xEF\xBC\xAC";  // CANONICAL in fullwidth letters
  // Position and company decide a row. DERIVED alone after the dash is a second declaration and
  // conflicts, but with "pages must cite this" behind it the same word is part of a note, so
  // CANONICAL governs and the state is ambiguous. The fullwidth word is unknown when it leads, yet
  // after a plain CANONICAL it counts as the same class again and gives duplicate_identical.
  // U+042C is a letter, so it joins CANONICAL into one longer word that names no class.
  const std::vector<AuthorityCase> cases{
      {{"WITNESS \u2014 findings and warrant, never authority"}, S::valid, "WITNESS", {}},
      {{"CANONICAL WITNESS"}, S::conflicting, std::nullopt, {}},
      {{"CANONICAL\u2014WITNESS"}, S::conflicting, std::nullopt, {}},
      {{"CANONICAL / WITNESS"}, S::conflicting, std::nullopt, {}},
      {{"CANONICAL \u2014 DERIVED"}, S::conflicting, std::nullopt, {}},
      {{"CANONICAL&nbsp;WITNESS"}, S::conflicting, std::nullopt, {}},
      {{"CANONICAL&numsp;WITNESS"}, S::conflicting, std::nullopt, {}},
      {{"CANONICAL \u2014 DERIVED pages must cite this"}, S::ambiguous, "CANONICAL", {"DERIVED"}},
      {{"CANONICAL \u2014 supersedes the DERIVED page it replaces"}, S::ambiguous, "CANONICAL", {"DERIVED"}},
      {{"CANONICAL \u2014 the canonical rules"}, S::valid, "CANONICAL", {}},
      {{"DERIVED", "derived"}, S::duplicate_identical, "DERIVED", {}},
      {{" \tcanonical\t - witness notes"}, S::ambiguous, "CANONICAL", {"WITNESS"}},
      {{"DERIVED", "BANANA"}, S::conflicting, std::nullopt, {}},
      {{"BANANA"}, S::unknown, std::nullopt, {}},
      {{"---"}, S::malformed, std::nullopt, {}},
      {{}, S::missing, std::nullopt, {}},
      {{fullwidth}, S::unknown, std::nullopt, {}},
      {{"CANONICAL " + fullwidth}, S::duplicate_identical, "CANONICAL", {}},
      {{"canonical, see " + fullwidth}, S::duplicate_identical, "CANONICAL", {}},
      {{"WIT\u200BNESS"}, S::valid, "WITNESS", {}},
      {{"__CANONICAL__"}, S::valid, "CANONICAL", {}},
      {{"_canonical_"}, S::valid, "CANONICAL", {}},
      {{"&#67;ANONICAL"}, S::valid, "CANONICAL", {}},
      {{"&#x57;ITNESS"}, S::valid, "WITNESS", {}},
      {{"CANONICAL\u042C"}, S::unknown, std::nullopt, {}},
      {{"PROPOSED\u00A0\u3000\u2014 not settled"}, S::valid, "PROPOSED", {}},
  };
  for (const AuthorityCase& c : cases) {
    // front() on an empty vector is undefined, and the row for the missing state has no values.
    const std::string shown = c.values.empty() ? "(none)" : c.values.front();
    const HeaderReading r = check_authority_class(c.values);
    EXPECT_EQ(r.state, c.state) << shown;
    EXPECT_EQ(r.name, c.name) << shown;
    EXPECT_EQ(r.note_classes, c.note_classes) << shown;
    // The values come back as declared, not normalised: the row with tabs around "canonical" must
    // still have them.
    EXPECT_EQ(r.values, c.values) << shown;
  }
}

// Plain ASCII is read without the general normalisation; a lone "_" at the end sends the same
// words down the general road, so both must read alike.
TEST(AuthorityClass, PlainAsciiReadsAsTheGeneralReadingDoes) {
  // Every row holds at least one value, because the expectations below call front(). In the row
  // with \x1f the escape ends before the "w", which is no hexadecimal digit, so a control
  // character stands between the two words.
  const std::vector<std::vector<std::string>> cases{
      {"DERIVED"},
      {" \t derived \r"},
      {"Canonical - the rules"},
      {"CANONICAL WITNESS"},
      {"CANONICAL, WITNESS and DERIVED"},
      {"WITNESS notes: CANONICAL"},
      {"CANONICAL2"},
      {"2CANONICAL"},
      {"-- CANONICAL"},
      {"witness\x1fwitness"},
      {"DERIVED", "derived"},
      {"DERIVED", "PROPOSED"},
      {"BANANA"},
      {"***"},
  };
  for (const std::vector<std::string>& values : cases) {
    std::vector<std::string> general = values;
    for (std::string& v : general) v += "_";
    const HeaderReading plain = check_authority_class(values);
    const HeaderReading other = check_authority_class(general);
    // `values` is left out of the comparison, since the two readings differ there by the added
    // underscore.
    EXPECT_EQ(plain.state, other.state) << values.front();
    EXPECT_EQ(plain.name, other.name) << values.front();
    EXPECT_EQ(plain.note_classes, other.note_classes) << values.front();
    EXPECT_EQ(recognise_authority_class(values.front()), recognise_authority_class(general.front())) << values.front();
  }
}

TEST(AuthorityClass, CharacterReferencesBecomeTheirCharactersOnlyWhenTheyNameOne) {
  // Each pair is a value and its normalised form. Hexadecimal 100000000 is 2 to the power 32,
  // which would wrap to 0 in a 32-bit sum, so that row guards the range test against overflow.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"a&amp;b&LT;c", "a&b<c"},
      {"&#55296;", "&#55296;"},            // a surrogate stays as written
      {"&#x110000;", "&#x110000;"},        // above U+10FFFF
      {"&#x100000000;", "&#x100000000;"},  // past 32 bits
      {"x&#65ab;", "xA"},                  // decimal takes its leading digits
      {"x&bogus;y", "x y"},                // an unknown name is still markup
      {"__strong__ and _em_", "strong and em"},
      {"a\u00AD b \u2800 c\t\n d", "a b c d"},  // invisible characters go, white space is one space
      {" \tWIT  NESS\v\f\r note ", "WIT NESS note"},
  };
  for (const auto& [value, normalised] : cases) EXPECT_EQ(normalise_declaration_value(value), normalised) << value;
  // NFKD parts the accented E into a plain E and a combining mark, and dropping the mark leaves
  // the E.
  EXPECT_EQ(fold_compatibility("\xE2\x92\xB8\xC3\x89"), "CE");  // circled C, accented E
  // The bytes CC 81 are a combining acute accent, which stays with its "x" and does not end the
  // word. Accents survive here because cutting into words does not fold them.
  EXPECT_EQ(declaration_words("a1-\xC3\xA9t\xC3\xA9, x\xCC\x81"),
            (std::vector<std::string>{"a1", "\xC3\xA9t\xC3\xA9", "x\xCC\x81"}));
  EXPECT_EQ(declaration_words("--a1  b_c,d!"), (std::vector<std::string>{"a1", "b", "c", "d"}));
  EXPECT_EQ(fold_compatibility("Plain ASCII, 1-2"), "Plain ASCII, 1-2");
}

}  // namespace
}  // namespace morvik::engine
