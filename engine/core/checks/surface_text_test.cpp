// A managed block read back into entries, leftover text and notes; a stamp value as text.

#include "engine/core/checks/surface_text.hpp"

#include <gtest/gtest.h>

#include "engine/core/js/js_parse.hpp"

namespace morvik::engine {
namespace {

using Texts = std::vector<std::string>;

std::string keys(const PresentedBlock& b) {
  std::string out;
  for (const PresentedEntry& e : b.entries) out += (out.empty() ? "" : " ") + e.key + (e.lapsed ? "(lapsed)" : "");
  return out;
}

const std::string k_block =
    "<!-- brain:adapter:start -->\n"
    "Intro line.\n"
    "\n"
    "**What this organisation has already settled**\n"
    "**D-002** \u2014 \u201cUse tabs\u201d\n"
    "- Because: \u201cdiffs\u201d\n"
    "- D-1 in a list\n"
    "\n"
    "**Lapsed \u2014 no longer in force**\n"
    "- **D-3** \u2014 \u201cOld\u201d, No Longer In Force\n"
    "\n"
    "**The record has problems you should know about before you rely on it:**\n"
    "Closing words.\n"
    "<!-- brain:adapter:end -->";

TEST(PresentedBlock, EntriesEndAtABoldLineAndLeaveEverythingElseOver) {
  const PresentedBlock b = parse_presented_block(k_block);
  EXPECT_EQ(keys(b), "D-2 D-3(lapsed)");
  ASSERT_EQ(b.entries.size(), 2U);
  EXPECT_EQ(b.entries[0].id, "D-002");
  EXPECT_EQ(b.entries[0].lines,
            (Texts{"**D-002** \u2014 \u201cUse tabs\u201d", "- Because: \u201cdiffs\u201d", "- D-1 in a list", ""}));
  EXPECT_FALSE(b.entries[0].quotes.empty());
  // The bold section heading ends the entry above it and, carrying no id, is left over; the fixed
  // problem heading ends the entry too but is never left over.
  EXPECT_EQ(b.leftover,
            "<!-- brain:adapter:start -->\nIntro line.\n\n**What this organisation has already settled**\n"
            "**Lapsed \u2014 no longer in force**\nClosing words.\n<!-- brain:adapter:end -->");
  // The id in a list inside the entry is a note, not an entry.
  ASSERT_EQ(b.notes.size(), 1U);
  EXPECT_EQ(b.notes[0].code, "interior-of-record");
  EXPECT_EQ(b.notes[0].path, "line 7");
  EXPECT_EQ(b.notes[0].evidence["id"], "D-1");
  EXPECT_EQ(b.notes[0].evidence["line"], 7);
  EXPECT_EQ(b.notes[0].evidence["visibility"], "governing");
  EXPECT_EQ(b.notes[0].evidence["container"].get<std::string>().find("list@"), 0U);
}

// A line's text is judged once however often it repeats, but what it is still depends on where it
// stands: the id line opens an entry each time, the id in a list inside an entry is a note each
// time, and the fixed problem line is left out and still ends the entry above it.
TEST(PresentedBlock, ARepeatedLineIsReadForWhereItStands) {
  const std::string notice = "**The record has problems you should know about before you rely on it:**";
  const std::string entry = "**D-1** \u2014 \u201cA\u201d\n- D-2\n";
  const PresentedBlock b = parse_presented_block(entry + "\n" + notice + "\n\n" + entry + "\nText.\n\nText.");
  EXPECT_EQ(keys(b), "D-1 D-1");
  ASSERT_EQ(b.entries.size(), 2U);
  EXPECT_EQ(b.entries[0].lines, (Texts{"**D-1** \u2014 \u201cA\u201d", "- D-2", ""}));
  EXPECT_EQ(b.entries[1].lines, (Texts{"**D-1** \u2014 \u201cA\u201d", "- D-2", "", "Text.", "", "Text."}));
  ASSERT_EQ(b.notes.size(), 2U);
  EXPECT_EQ(b.notes[0].evidence["line"], 2);
  EXPECT_EQ(b.notes[1].evidence["line"], 7);
  EXPECT_EQ(b.leftover, "");
}

TEST(PresentedBlock, LineEndingsDoNotChangeTheReading) {
  const PresentedBlock lf = parse_presented_block(k_block);
  for (const std::string& breaks : {std::string("\r\n"), std::string("\r")}) {
    std::string other;
    for (const char c : k_block) other += c == '\n' ? breaks : std::string(1, c);
    const PresentedBlock b = parse_presented_block(other);
    EXPECT_EQ(keys(b), keys(lf));
    EXPECT_EQ(b.leftover, lf.leftover);
    ASSERT_EQ(b.entries.size(), lf.entries.size());
    for (std::size_t i = 0; i < b.entries.size(); ++i) EXPECT_EQ(b.entries[i].lines, lf.entries[i].lines);
    EXPECT_EQ(b.notes.size(), lf.notes.size());
  }
}

TEST(PresentedBlock, TextWithoutEntriesIsAllLeftOver) {
  const PresentedBlock b = parse_presented_block("plain\n\nwords");
  EXPECT_TRUE(b.entries.empty());
  EXPECT_EQ(b.leftover, "plain\n\nwords");
  EXPECT_TRUE(parse_presented_block("").entries.empty());
}

TEST(SurfaceText, AValueIsWrittenAsJavaScriptTurnsItIntoText) {
  for (const auto& [json, text] : std::initializer_list<std::pair<const char*, const char*>>{
           {"1e21", "1e+21"},
           {"0.000001", "0.000001"},
           {"0.0000001", "1e-7"},
           {"5.0", "5"},
           {"-0", "0"},
           {"0.1", "0.1"},
           {"-5", "-5"},
           {"[1, null, \"a\"]", "1,,a"},
           {"{\"a\": 1}", "[object Object]"},
           {"\"x\"", "x"},
           {"null", "null"},
           {"true", "true"},
       }) {
    const auto value = js_parse(json);
    ASSERT_TRUE(value) << json;
    EXPECT_EQ(value_to_compact_json(*value), text) << json;
  }
}

}  // namespace
}  // namespace morvik::engine
