// Recorded values as agents are shown them: guards no value can forge, bounds in lines and UTF-16
// units, and records withheld whole when a value has no honest encoding.

#include "engine/core/surfaces/projection.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/core/surfaces/managed_block.hpp"

namespace morvik::engine {
namespace {

// Gives the code of the class a value was refused for, or an empty string when it was projected,
// so comparing with "" below asserts that the value is accepted.
std::string code_of(std::string_view value) {
  const Projection p = project_value(value);
  if (const auto* refused = std::get_if<UnsafeClass>(&p)) return std::string(refused->code);
  return "";
}

TEST(ValueProjection, GuardsLinesAndBounds) {
  struct Case {
    std::string value;
    std::string inline_form;
    std::vector<std::string> block;
    bool truncated;
  };
  // A second line empties the inline form. In the block the opening guard stands before the first
  // line and the closing guard after the last, and later lines take a fifth space so that their
  // text sits under the text behind the guard. CR LF is one break and a lone CR another, so
  // "a\r\n\rb" has an empty middle line. Guard characters inside a value come out as U+2033.
  for (const Case& c : std::vector<Case>{
           {"abc", "\u201Cabc\u201D", {"    \u201Cabc\u201D"}, false},
           {"", "\u201C\u201D", {"    \u201C\u201D"}, false},
           {"a\nb", "", {"    \u201Ca", "     b\u201D"}, false},
           {"a\r\n\rb", "", {"    \u201Ca", "     ", "     b\u201D"}, false},
           {"said \u201Cno\u201D", "\u201Csaid \u2033no\u2033\u201D", {"    \u201Csaid \u2033no\u2033\u201D"}, false},
       }) {
    SCOPED_TRACE(c.value);
    const Projection held = project_value(c.value);
    const auto* p = std::get_if<Projected>(&held);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->inline_form, c.inline_form);
    EXPECT_EQ(p->block, c.block);
    EXPECT_EQ(p->truncated, c.truncated);
  }

  // Twenty-four lines is the bound itself: without its final newline the value just fits, and an
  // "x" after that newline makes a 25th line, which is cut.
  std::string lines;
  for (int i = 0; i < 24; ++i) lines += "l\n";
  EXPECT_FALSE(std::get<Projected>(project_value(lines.substr(0, lines.size() - 1))).truncated);
  EXPECT_TRUE(std::get<Projected>(project_value(lines + "x")).truncated);
  EXPECT_EQ(std::get<Projected>(project_value(lines + "x")).block.size(), 24u);

  // One unit over the bound. The two guards are not counted, since all 1200 letters survive
  // between them.
  const Projected long_ascii = std::get<Projected>(project_value(std::string(1201, 'a')));
  EXPECT_TRUE(long_ascii.truncated);
  EXPECT_EQ(long_ascii.inline_form, "\u201C" + std::string(1200, 'a') + "\u201D");
  // U+1F600 takes two UTF-16 units, so 600 of them are exactly 1200 units and one more makes 1202.
  std::string astral;
  for (int i = 0; i < 600; ++i) astral += "\U0001F600";
  EXPECT_FALSE(std::get<Projected>(project_value(astral)).truncated);
  EXPECT_TRUE(std::get<Projected>(project_value(astral + "\U0001F600")).truncated);
  // After "a" one unit is left and the next character needs two, so it is dropped whole.
  EXPECT_EQ(prefix_within_utf16_units("a\U0001F600", 2), "a");

  // A value cannot close the managed block.
  const Projected forged = std::get<Projected>(project_value("x\n" + std::string(k_mark_end)));
  for (const std::string& line : forged.block) EXPECT_EQ(line.find(k_mark_end), std::string::npos) << line;
}

TEST(ValueProjection, UnsafeValuesWithholdTheRecord) {
  // The NUL is added as a char because a literal holding it would end there when read as a C
  // string. It stands last and is still the class named.
  EXPECT_EQ(code_of(std::string("a\u202Eb") + '\0'), "nul");
  EXPECT_EQ(code_of("a\u2028b\u2066"), "bidi");
  EXPECT_EQ(code_of("tab\tis fine"), "");
  EXPECT_EQ(code_of("bell\a"), "control");
  EXPECT_EQ(code_of("\u2029"), "line-separator");
  // The class comes first in its order, wherever its character stands.
  EXPECT_EQ(code_of("\u2066 then \x7f"), "control");
  EXPECT_EQ(code_of("next line \u0085 and \u200F"), "control");
  EXPECT_EQ(code_of("\u2028\u061C"), "bidi");
  EXPECT_EQ(code_of("lines\r\nend ~"), "");
  // Long runs of printable ASCII are passed over a word at a time: what stands among them, at
  // either edge of a word, is still seen.
  EXPECT_EQ(code_of(" !\"#$%&'()*+,-./0123456789:;<=>?@AZ[\\]^_`az{|}~ ~"), "");
  for (const auto& [unsafe, code] : std::vector<std::pair<std::string, std::string>>{
           {std::string(1, '\0'), "nul"}, {"\x1f", "control"}, {"\x7f", "control"}, {"\u2029", "line-separator"}})
    for (const std::size_t at : {0, 7, 8, 15, 16, 23}) {
      // Counted in eight-byte steps, 0, 8 and 16 are first bytes and 7, 15 and 23 last bytes.
      // U+2029 is three bytes long, so at 7 it covers bytes 7 to 9 and crosses into the next word.
      std::string value(24, 'x');
      value.insert(at, unsafe);
      EXPECT_EQ(code_of(value), code) << at;
    }

  ledger::RecordFields bad;
  bad.id = "D-1";
  bad.position = "ok";
  // Two fields of this record are unsafe, and one failure is expected: the first in projected
  // order.
  bad.why = "ctrl\x01";
  bad.by = "\u202Eevil";
  ledger::RecordFields twin = bad;
  // The twin holds nothing unsafe itself and keeps only the id "D-1" in common with the withheld
  // record.
  twin.why = "fine";
  twin.by = "fine";
  ledger::RecordFields other;
  other.id = "D-2";
  other.position = "ok";
  const std::vector<const ledger::RecordFields*> records{&bad, &twin, &other};
  const Partition p = partition_projectable(records);
  ASSERT_EQ(p.failures.size(), 1u);
  EXPECT_EQ(p.failures[0].field, "why");
  EXPECT_EQ(p.failures[0].label, "the reason");
  EXPECT_EQ(p.failures[0].code, "control");
  ASSERT_EQ(p.safe.size(), 1u) << "a record sharing a withheld id is withheld too";
  EXPECT_EQ(p.safe[0]->id, "D-2");
}

}  // namespace
}  // namespace morvik::engine
