/*
 * Runs locate_marked_region over small Markdown documents and checks the helpers that count
 * markers and put a code into words. Documents are written with short slots, which with_markers
 * swaps for the real markers, so a table row stays readable. The first test goes through a table
 * that pairs a document with its expected order, codes, evidence and counts. The second pins
 * character offsets and line numbers for one document holding two pairs, and the third calls the
 * helpers directly.
 */
#include "engine/core/ledger/placement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace morvik::engine::ledger {
namespace {

// The markers are HTML comments themselves. In the row where an unclosed comment opener stands
// above the region, the comment therefore ends at the arrow inside the opening marker, and the
// pair is still expected to govern.
constexpr std::string_view k_open = "<!-- brain:adapter:start -->";
constexpr std::string_view k_close = "<!-- brain:adapter:end -->";

// `doc` with every "{S}" and "{E}" replaced by the opening and closing marker.
std::string with_markers(std::string doc) {
  // The search restarts from the front after each replacement and ends because neither marker
  // contains a slot; a marker holding "{S}" would make it loop for ever. The 3 is the length of
  // both slots.
  for (const auto& [slot, marker] : {std::pair{"{S}", k_open}, std::pair{"{E}", k_close}})
    for (std::size_t at; (at = doc.find(slot)) != std::string::npos;) doc.replace(at, 3, marker);
  return doc;
}

using Reasons = std::vector<std::pair<std::string, std::string>>;  // code, evidence

TEST(ManagedRegionPlacement, AnswersEachShapeOfDocument) {
  struct Case {
    std::string name, doc, order;
    Reasons reasons;
    // Rows may leave these off, and the missing counts are then expected to be 0. They are
    // positional, so a row that expects strays has to spell out pairs and governed first.
    std::size_t pairs = 0, governed = 0, strays = 0, structural_strays = 0;
  };
  // Being a pair and governing are separate expectations: a fenced example beside a real region
  // gives 2 pairs and 1 governing and stays well-formed, while two governing regions give
  // "duplicated". Markers quoted in a sentence are strays but not structural ones.
  for (const Case& c : std::initializer_list<Case>{
           {"no marker at all", "# Notes\n\nplain text\n", "absent", {{"markers-absent", ""}}},
           {"only the opening marker", "{S}\ntext\n", "absent", {{"markers-absent", ""}}, 0, 0, 1, 1},
           {"a closing marker quoted above the real region",
            "Put `{E}` last.\n\n{S}\nhello\n{E}\n",
            "well-formed",
            {},
            1,
            1,
            1,
            0},
           {"the closing line before the opening line",
            "{E}\n\n{S}\n",
            "reversed",
            {{"markers-reversed", ""}},
            0,
            0,
            2,
            2},
           {"markers only quoted in a sentence",
            "say {S} and {E} here\n",
            "reversed",
            {{"markers-reversed", ""}},
            0,
            0,
            2,
            0},
           {"inside a fenced code block",
            "```\n{S}\nx\n{E}\n```\n",
            "well-formed",
            {{"region-enclosed", " (a fenced-code region, which is visible-literal)"}},
            1,
            0,
            0,
            0},
           {"inside a script",
            "<script>\n{S}\nx\n{E}\n</script>\n",
            "well-formed",
            {{"region-enclosed", " (a html-block region, which is hidden)"},
             {"content-not-presented", " (1 line(s), every one hidden)"}},
            1,
            0},
           {"inside a style",
            "<style>\n{S}\nx\n{E}\n</style>\n",
            "well-formed",
            {{"region-enclosed", " (a html-block region, which is hidden)"},
             {"content-not-presented", " (1 line(s), every one hidden)"}},
            1,
            0},
           {"inside a pre block",
            "<pre>\n{S}\nx\n{E}\n</pre>\n",
            "well-formed",
            {{"region-enclosed", " (a html-block region, which is visible-literal)"}},
            1,
            0},
           {"indented by four spaces",
            "    {S}\n    x\n    {E}\n",
            "well-formed",
            {{"region-enclosed", " (a indented-code region, which is visible-literal)"}},
            1,
            0},
           {"indented by three spaces", "   {S}\nx\n   {E}\n", "well-formed", {}, 1, 1},
           {"in a block quote",
            "> {S}\n> x\n> {E}\n",
            "well-formed",
            {{"markers-contained", " (quote@2 and quote@2)"}},
            1,
            0},
           {"a script closed among the content",
            "<script>\n{S}\nx\n</script>\n\ny\n{E}\n",
            "well-formed",
            {{"region-crosses-boundary", " (a html-block region, which is hidden, crossing the opening marker)"}},
            1,
            0},
           {"a stray fence above, closed by the block's own example",
            "```\n{S}\nintro\n```\nexample\n```\n{E}\n",
            "well-formed",
            {{"region-crosses-boundary",
              " (a fenced-code region, which is visible-literal, crossing the opening marker)"},
             {"region-crosses-boundary", " (a fenced-code region, which is ambiguous, crossing the closing marker)"}},
            1,
            0},
           {"a comment that swallows only the opening line", "<!--\n{S}\ntext\n{E}\n", "well-formed", {}, 1, 1},
           {"one hidden content line",
            "{S}\n<!-- a note -->\n{E}\n",
            "well-formed",
            {{"content-not-presented", " (1 line(s), every one hidden)"}},
            1,
            0},
           {"an empty region", "{S}\n{E}\n", "well-formed", {}, 1, 1},
           {"two well-placed regions",
            "{S}\na\n{E}\n\n{S}\nb\n{E}\n",
            "duplicated",
            {{"duplicate-regions",
              " (2 structurally governing managed regions, from 2 opening and 2 closing marker tokens; the product "
              "writes exactly one)"}},
            2,
            2},
           {"a fenced example beside the real region",
            "```\n{S}\nexample\n{E}\n```\n\n{S}\nreal\n{E}\n",
            "well-formed",
            {},
            2,
            1},
           {"a trailing space and CR LF line ends", "{S} \r\nx\r\n{E}\r\n", "well-formed", {}, 1, 1},
           {"a second opening line inside the region", "{S}\n{S}\nx\n{E}\n", "well-formed", {}, 1, 1, 0, 0},
       }) {
    // Names the row in a failure message. The checks below are EXPECTs, so one failing row does
    // not stop the rest of the table.
    SCOPED_TRACE(c.name);
    const RegionPlacement p = locate_marked_region(with_markers(c.doc), k_open, k_close);
    EXPECT_EQ(p.order, c.order);
    std::vector<std::string> codes, reasons;
    for (const auto& [code, evidence] : c.reasons) {
      codes.push_back(code);
      // The wording is taken from malformation_meaning, so the table pins codes and evidence
      // rather than prose. A code used in a row must belong to the vocabulary, because the
      // optional is dereferenced without a test.
      reasons.push_back(std::string(*malformation_meaning(code)) + evidence);
    }
    EXPECT_EQ(p.reason_codes, codes);
    EXPECT_EQ(p.reasons, reasons);
    EXPECT_EQ(p.eligible, c.reasons.empty());
    EXPECT_EQ(p.pair_count, c.pairs);
    EXPECT_EQ(p.regions.size(), c.pairs);
    EXPECT_EQ(p.governed_count, c.governed);
    // A region is expected even when the document is refused: the row with two governing regions
    // has reasons, so it is not eligible, yet still reports an extent.
    EXPECT_EQ(p.region.has_value(), c.governed > 0);
    EXPECT_EQ(p.stray_tokens.size(), c.strays);
    EXPECT_EQ(p.stray_structural, c.structural_strays);
  }
}

TEST(ManagedRegionPlacement, ReportsTheGoverningPairAndItsLines) {
  // Offsets count characters, not bytes: the "é" is two bytes.
  const std::string doc = with_markers("```\n{S}\nx\n{E}\n```\n\né\n{S}\nreal\n{E}\n");
  const RegionPlacement p = locate_marked_region(doc, k_open, k_close);
  // An ASSERT, because the extent is dereferenced below.
  ASSERT_TRUE(p.region);
  const std::size_t start = 4 + k_open.size() + 3 + k_close.size() + 1 + 4 + 1 + 2;
  EXPECT_EQ(*p.region, (CharExtent{start, start + k_open.size() + 6 + k_close.size()}));
  // Lines count from 0 and both marker lines belong to the region, so 7 to 9 makes 3 lines.
  EXPECT_EQ(p.start_line, 7u);
  EXPECT_EQ(p.end_line, 9u);
  EXPECT_EQ(p.line_count, 3u);
  EXPECT_TRUE(p.top_level);
  EXPECT_EQ(p.marker_containers, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(p.visibilities, (std::vector<std::string>{"governing", "hidden"}));
  EXPECT_EQ(p.marker_occurrences.size(), 4u);
  EXPECT_TRUE(std::ranges::all_of(p.marker_occurrences, &MarkerOccurrence::in_pair));
  // The enclosed example is the first pair and names what encloses it.
  ASSERT_EQ(p.regions.size(), 2u);
  // The fence is closed and reaches over both markers, hence false and "both".
  EXPECT_EQ(p.regions[0].enclosing_region, (RegionDescription{"fenced-code", "visible-literal", false, "both"}));
  EXPECT_EQ(p.regions[0].region_kinds, (std::vector<std::string>{"fenced-code"}));
}

TEST(ManagedRegionPlacement, CountsMarkersWithoutOverlapAndNamesOnlyItsOwnCodes) {
  // Matches start at 0 and 2, and the last character is left over; an overlapping count would give
  // 4.
  EXPECT_EQ(count_marker_tokens(U"aaaaa", U"aa"), 2u);
  EXPECT_EQ(count_marker_tokens(U"abc", U""), 0u);
  EXPECT_EQ(count_marker_tokens(U"ab", U"abc"), 0u);
  EXPECT_EQ(malformation_meaning("stray-marker-line"),
            "a bare marker line stands outside every managed region \u2014 a delimiter with nothing to delimit");
  // A near miss of the known code "markers-absent", so lookup has to be exact.
  EXPECT_FALSE(malformation_meaning("markers-missing"));
  EXPECT_FALSE(malformation_meaning(""));
}

}  // namespace
}  // namespace morvik::engine::ledger
