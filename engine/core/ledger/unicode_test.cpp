#include "engine/core/ledger/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text/unicode.hpp"

namespace morvik::engine::ledger {
namespace {

// Every character of the first two planes, alone, lower- and upper-cases as the full mappings of
// the root locale do: the characters that map to themselves are passed without those mappings,
// so a property that disagreed with them would show here.
TEST(LedgerUnicode, EveryCharacterMapsAsTheFullCaseMappingsSay) {
  std::vector<std::string> wrong;
  for (char32_t c = 0; c < 0x20000 && wrong.size() < 5; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const Text one(1, c);
    if (to_lower(one) != to_text(text::to_lower(to_utf8(one))))
      wrong.push_back("lower U+" + std::to_string(static_cast<unsigned>(c)));
    if (to_upper(one) != text::upper_mapping(c)) wrong.push_back("upper U+" + std::to_string(static_cast<unsigned>(c)));
  }
  EXPECT_TRUE(wrong.empty()) << wrong.front();
}

TEST(LedgerUnicode, CaseMappingsKeepTheirContextAndLengthChanges) {
  struct Case {
    Text text;
    Text lower;
    Text upper;
  };
  for (const Case& c : std::initializer_list<Case>{
           {U"Locked \u2014 Note", U"locked \u2014 note", U"LOCKED \u2014 NOTE"},
           {U"\u0391\u03A3 \u0392", U"\u03B1\u03C2 \u03B2", U"\u0391\u03A3 \u0392"},  // final sigma
           {U"\u0130x", U"i\u0307x", U"\u0130X"},
           {U"Stra\u00DFe", U"stra\u00DFe", U"STRASSE"},
           {U"\u212A-1", U"k-1", U"\u212A-1"},  // the Kelvin sign lowers to an ASCII letter
           {U"", U"", U""},
       }) {
    EXPECT_EQ(to_lower(c.text), c.lower) << to_utf8(c.text);
    EXPECT_EQ(to_upper(c.text), c.upper) << to_utf8(c.text);
  }
}

}  // namespace
}  // namespace morvik::engine::ledger
