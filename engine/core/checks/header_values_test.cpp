/*
 * Pins down how header text becomes values, states and exemptions, by running tables of literal
 * inputs through the reader's free functions. The first tests feed value lists straight to the
 * classifier and to the small text rules; later ones start from whole documents or line lists, so
 * that line splitting, block scanning, markers and field reading work together. The tests share no
 * state. Some expectations pick rows by index or lines by number from 1, so a row inserted in the
 * middle means renumbering them.
 */
#include "engine/core/checks/header_values.hpp"

#include <gtest/gtest.h>

#include <array>

namespace morvik::engine {
namespace {

using Strings = std::vector<std::string>;

TEST(HeaderValues, LayerDeclarationsAreClassifiedIntoTheirStates) {
  struct Case {
    Strings values;
    HeaderState state;
    std::optional<std::string> name;
    Strings unrecognised;
  };
  // Agreement is judged on names: L2 and l2 are duplicates, while L2 beside Rung 9 conflicts and
  // only Rung 9 is listed as unrecognised. Unrecognised values are compared without case and outer
  // spaces, so foo and " FOO " make one unknown, yet both stay listed because they differ as
  // written. "42" is malformed for want of a letter; "Layer 2" is unknown because its leading
  // token, Layer, names no layer.
  const std::vector<Case> cases = {
      {{}, HeaderState::missing, std::nullopt, {}},
      {{"L2"}, HeaderState::valid, "L2", {}},
      {{"L2", "l2"}, HeaderState::duplicate_identical, "L2", {}},
      {{"L2 \u2014 the design notes"}, HeaderState::valid, "L2", {}},
      {{"projection"}, HeaderState::valid, "Projection", {}},
      {{"L2", "L3"}, HeaderState::conflicting, std::nullopt, {}},
      {{"L2", "Rung 9"}, HeaderState::conflicting, std::nullopt, {"Rung 9"}},
      {{"Rung 9"}, HeaderState::unknown, std::nullopt, {"Rung 9"}},
      {{"\u2014"}, HeaderState::malformed, std::nullopt, {"\u2014"}},
      {{"42"}, HeaderState::malformed, std::nullopt, {"42"}},
      {{"2"}, HeaderState::malformed, std::nullopt, {"2"}},
      {{"Layer 2"}, HeaderState::unknown, std::nullopt, {"Layer 2"}},
      {{"foo", " FOO "}, HeaderState::unknown, std::nullopt, {"foo", " FOO "}},
      {{"Rung 9", "Rung 9"}, HeaderState::unknown, std::nullopt, {"Rung 9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.values));
    const HeaderReading r = classify_header_values(c.values, layer_recogniser());
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.name, c.name);
    // The classifier took its own copy of the row, which can therefore still be compared: declared
    // texts must come back untouched, outer spaces included.
    EXPECT_EQ(r.values, c.values);
    EXPECT_EQ(r.unrecognised, c.unrecognised);
  }
}

TEST(HeaderValues, StandingDeclarationsNameTheStandingTheyBeginWith) {
  struct Case {
    Strings values;
    HeaderState state;
    std::optional<std::string> name;
  };
  // The value must begin with a whole name, and no ASCII letter or digit may run on from it: "In
  // force at L1" passes with its double space, "Ratified2" does not. "Research" falls short of
  // Research Candidate, and "never superseded" has its name in the wrong place.
  const std::vector<Case> cases = {
      {{}, HeaderState::missing, std::nullopt},
      {{"In  force at L1"}, HeaderState::valid, "In force"},
      {{"in\tFORCE"}, HeaderState::valid, "In force"},
      {{"RATIFIED", "Ratified"}, HeaderState::duplicate_identical, "Ratified"},
      {{"Ratified", "Contested"}, HeaderState::conflicting, std::nullopt},
      {{"Amended-through 2024-05"}, HeaderState::valid, "Amended-through"},
      {{"Research Candidate, pending review"}, HeaderState::valid, "Research Candidate"},
      {{"Research"}, HeaderState::unknown, std::nullopt},
      {{"undisputed"}, HeaderState::unknown, std::nullopt},
      {{"never superseded"}, HeaderState::unknown, std::nullopt},
      {{"Ratified2"}, HeaderState::unknown, std::nullopt},
      {{"Ratifiedx"}, HeaderState::unknown, std::nullopt},
      // An underscore is neither a letter nor a digit; a name run on into a letter beyond ASCII is
      // still read by its leading ASCII word.
      {{"Retired_x"}, HeaderState::valid, "Retired"},
      {{"Withdrawn\u00e9"}, HeaderState::valid, "Withdrawn"},
      {{"Historical \u2014 kept for the record"}, HeaderState::valid, "Historical"},
      {{"---"}, HeaderState::malformed, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.values));
    const HeaderReading r = classify_header_values(c.values, standing_recogniser());
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.name, c.name);
  }
}

TEST(HeaderValues, TheLadderAndTheReaderRules) {
  // parse_layer takes the whole trimmed text, so "L2 draft" is nothing here although the layer
  // recogniser would read its leading token. Upper-casing turns the dotless i into a plain I,
  // which makes that spelling Projection, while a combining dot stays behind as an extra character
  // and spoils the match. U+3000 is trimmed, U+0085 is not.
  for (const auto& [text, layer] :
       std::vector<std::pair<std::string, std::optional<std::string>>>{{"l2", "L2"},
                                                                       {" PROJECTION\u3000", "Projection"},
                                                                       {"projecti\u0307on", std::nullopt},
                                                                       {"project\u0131on", "Projection"},
                                                                       {"L5", std::nullopt},
                                                                       {"L 2", std::nullopt},
                                                                       {"L2 draft", std::nullopt},
                                                                       {"\u0085L1", std::nullopt}})
    EXPECT_EQ(parse_layer(text), layer) << text;
  EXPECT_EQ(plain_header_value("**L2**"), "L2");
  EXPECT_EQ(plain_header_value("* Ratified *"), "Ratified");
  EXPECT_EQ(plain_header_value("L2 <!-- was L3 -->"), "L2");
  EXPECT_EQ(plain_header_value(" \u00A0In force\t\u3000"), "In force");
  // A closer without an opener is ordinary text and stays in the value.
  EXPECT_EQ(plain_header_value(" a < b -->"), "a < b -->");
  EXPECT_EQ(normalise_label(" Verified\t \tAt "), "VERIFIED AT");
  EXPECT_EQ(normalise_label(" \t "), "");
  EXPECT_EQ(normalise_label("cited-as"), "CITED-AS");
}

// The Layer field as a guard reads it: both declaration forms, and the lines its author exempted.
TEST(HeaderValues, TextSplitsIntoLinesAtEveryKindOfLineEnd) {
  // "\r\n" is one break but "\r\r" is two, hence the empty line in the middle of "a\r\rb". A final
  // break leaves an empty last line, and empty text is still one line.
  const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> cases = {
      {"", {""}},
      {"a", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b", ""}},
      {"a\rb\r", {"a", "b", ""}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"\r", {"", ""}},
      {"\n", {"", ""}},
      {"a\r\n\nb", {"a", "", "b"}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(split_text_lines(text), lines) << text;
}

TEST(HeaderValues, TheLayerFieldOfADocument) {
  // The vector of lines is a temporary that lives until the call returns, which is enough because
  // HeaderReading owns its strings.
  const auto read = [](std::string_view text) { return read_layer_field(split_text_lines(text), "derivation"); };
  HeaderReading r = read("# Doc\r\n**Layer:** L2 \u2014 the design notes\nLayer: l2\n");
  EXPECT_EQ(r.state, HeaderState::duplicate_identical);
  EXPECT_EQ(r.name, "L2");
  EXPECT_EQ(r.values, (Strings{"L2 \u2014 the design notes", "l2"}));
  EXPECT_EQ(read("**Layer**: L3\n").state, HeaderState::valid);
  // The derivation marker withholds the L9 line and leaves L2 alone. The next case carries another
  // guard's marker, so its L9 counts and conflicts.
  EXPECT_EQ(read("**Layer:** L2\n**Layer:** L9 <!-- derivation:allow-line an example -->\n").state, HeaderState::valid);
  EXPECT_EQ(read("**Layer:** L2\n**Layer:** L9 <!-- structure:allow-line -->\n").state, HeaderState::conflicting);
  EXPECT_EQ(read("# none\n").state, HeaderState::missing);
}

// A document's fields read from its whole text are those its lines give, whatever ends the lines,
// however the labels are written and wherever a marker withholds a line.
TEST(HeaderValues, FieldsReadFromTheWholeTextAreThoseOfItsLines) {
  // The order here fixes the order of the result lists: index 0 is CITED-AS, 1 LAYER, 2 VERIFIED
  // AT and 3 STANDING.
  static constexpr std::array<std::string_view, 4> k_labels{"CITED-AS", "LAYER", "VERIFIED AT", "STANDING"};
  const auto read = [](std::string_view text) { return read_text_header_fields(text, k_labels, "derivation"); };
  const std::vector<std::string_view> texts = {
      "",
      ":",
      "::\n:",
      "Layer:",
      "Layer: L2",
      "# Doc\n\n**Layer:** L2\n- **Status:** locked \u2014 note\nbody: with a colon\nlayer : l3\n",
      "**Layer:** L2\r\nCited-As: a:b\rLayer: L3\r\rVerified\t \tAt: 2026-01-05\r\n",
      "**Layer**: L3\n** Layer :** L4\n**Layer: L5\n**Layer:**L6**\n",
      "\u00A0Layer: L2\n\u017Ftanding: Ratified\nC\u0131ted-As: dotless\n\u00C9layer: L1\n",
      "A label far longer than any it is compared with: v\nLayer\u00E9: x\nVerified At \u00E9: y\n",
      "Layer: L9 <!-- derivation:allow-line kept as an example -->\nLayer: L2\n",
      "Layer: L9 <!-- structure:allow-line -->\r\nStanding: In force\n",
      "- Layer: L9\n\vLayer: L7\n\fLayer: L8\n\u3000Layer: L6\n",
      "a: b: c\nLayer: L1:x\n\n\nno colon\n:Layer: L2\nLayer: L3",
      "\n\n:\nLayer:\nx\nLayer: L4\n:",
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    // This proves only that the two entry points agree; the rows picked out below pin what they
    // agree on.
    EXPECT_EQ(read(text), read_header_fields(split_text_lines(text), k_labels, "derivation"));
  }
  using Fields = std::vector<Strings>;
  // The last line, "layer : l3", gives nothing: with no blank line after the list item, it
  // continues that item's paragraph and is not at the top level.
  EXPECT_EQ(read(texts[5]), (Fields{{}, {"L2"}, {}, {}}));
  EXPECT_EQ(read(texts[6]), (Fields{{"a:b"}, {"L2", "L3"}, {}, {}}));
  // Closed asterisks are needed around the label, with no space after the opening ones, so L4 and
  // L5 drop out. In "**Layer:**L6**" the stray asterisks are removed from the value.
  EXPECT_EQ(read(texts[7]), (Fields{{}, {"L3", "L6"}, {}, {}}));
  // The long s counts as an S, but the dotless i does not count as an I. A no-break space is not
  // indentation, so the first Layer line declares nothing.
  EXPECT_EQ(read(texts[8]), (Fields{{}, {}, {}, {"Ratified"}}));
  EXPECT_EQ(read(texts[10]), (Fields{{}, {"L2"}, {}, {}}));
  EXPECT_EQ(read(texts[11]), (Fields{{}, {"L9"}, {}, {"In force"}}));
  EXPECT_EQ(read(texts[12]), (Fields{{}, {}, {}, {}}));
}

// A declaration counts only at the start of a line of the document's own top level within its
// first 40 lines, or as an HTML comment there: never in code, an HTML block, a heading, a list item
// or a block quote.
TEST(HeaderValues, OnlyTheDocumentsOwnTopLevelDeclares) {
  static constexpr std::array<std::string_view, 2> k_labels{"STANDING", "LAYER"};
  std::string late;  // 39 lines of prose
  for (int i = 0; i < 39; ++i) late += "x\n";
  struct Case {
    std::string text;
    Strings standing;
    Strings layer = {};
  };
  // A line of dashes or equals signs below a declaration turns it into a heading, yet the same
  // line between two "---" lines at the very top counts. Three spaces of indentation are allowed;
  // four, or a tab, make code. A value ends where a comment opens, so "In <!-- aside --> force"
  // yields "In", and a value left empty once its asterisks are gone is not listed.
  const std::vector<Case> cases = {
      {"**Standing:** A\n**Standing**: B\nStanding: C\nstanding : D\n*Standing*: E\n**Standing:* F\n",
       {"A", "B", "C", "D", "E", "F"}},
      {"**Standing: A**\nStanding\uFF1A B\n***Standing***: C\n", {}},
      {"   Standing: A\n", {"A"}},
      {"\xEF\xBB\xBFStanding: A\n", {"A"}},
      {"    Standing: A\n", {}},
      {"\tStanding: A\n", {}},
      {"- Standing: A\n## Standing: B\n> Standing: C\n", {}},
      {"```\nStanding: Superseded\n```\n", {}},
      {"Intro.\n\n    Standing: Superseded\n", {}},
      {"Standing: Superseded\n---\n", {}},
      {"Standing: Superseded\n===\n", {}},
      {"<div>\nStanding: A\n</div>\n", {}},
      {"---\nStanding: Ratified\n---\n# Title\n", {"Ratified"}},
      {"<!-- Standing: Superseded -->\n", {"Superseded"}},
      {"<!--\nStanding: Ratified\n-->\n", {"Ratified"}},
      {"Layer: L2 <!-- a note -->; Standing: In force\n", {"In force"}, {"L2"}},
      {"Standing: Ratified <!-- Standing: Ratified -->\n", {"Ratified", "Ratified"}},
      {"Standing:\nStanding: ***\n<!-- Standing: -->\n", {}},
      {"Standing: In <!-- aside --> force\n", {"In"}},
      {"\u017Ftanding: A\nC\u0131ted: B\n", {"A"}},
      {late + "Standing: A\nStanding: B\n", {"A"}},
      {"Standing: A <!-- derivation:allow-line -->\nStanding: B\n", {"B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const auto fields = read_text_header_fields(c.text, k_labels, "derivation");
    // Index 0 is STANDING and 1 is LAYER, as k_labels lists them.
    EXPECT_EQ(fields[0], c.standing);
    EXPECT_EQ(fields[1], c.layer);
  }
}

TEST(HeaderValues, AllowMarkersExemptOnlyOutsideCodeHtmlAndQuotes) {
  const std::vector<std::string_view> lines = {
      "Layer: L9 <!-- derivation:allow-line kept as an example -->",  // 1: suppressed
      "Layer: L9 <!--derivation:allow-line-->",                       // 2: suppressed
      "Layer: L9 <!-- derivation:allow-lines -->",                    // 3: another word
      "Layer: L9 <!-- structure:allow-line -->",                      // 4: another guard
      "```md",
      "Layer: L9 <!-- derivation:allow-line -->",  // 6: in a fence
      "```",
      "> Layer: L9 <!-- derivation:allow-line -->",  // 8: in a quote
      "",
      "    Layer: L9 <!-- derivation:allow-line -->",  // 10: indented code
      "",
      "<div>",
      "Layer: L9 <!-- derivation:allow-line -->",  // 13: raw HTML
      "",
      "Layer: L9 <!-- derivation:allow-line --> after",  // 15: the comment does not close the line
      "Layer: L9 <!-- derivation:allow-line -->   ",     // 16: suppressed
  };
  EXPECT_EQ(suppressed_lines(lines, "derivation"), (std::set<std::size_t>{1, 2, 16}));
  EXPECT_EQ(suppressed_lines(lines, "structure"), (std::set<std::size_t>{4}));
  // Only spaces and tabs may follow the comment that closes a line, alone in its document.
  for (const auto& [tail, marked] : std::initializer_list<std::pair<std::string_view, bool>>{
           {"\t", true}, {" \t ", true}, {"\u3000", false}, {"\u00A0 ", false}}) {
    // The string needs a name of its own, because the document holds only a view of it.
    const std::string line = "Layer: L9 <!-- derivation:allow-line -->" + std::string(tail);
    const std::vector<std::string_view> document{"plain", line};
    EXPECT_EQ(suppressed_lines(document, "derivation"), marked ? std::set<std::size_t>{2} : std::set<std::size_t>{})
        << tail;
  }
}

TEST(HeaderValues, LineMarkersCarryTheirReasonAndMalformedOnesExemptNothing) {
  const std::vector<std::string_view> lines = {
      "old name <!-- refs:allow-line \u2014 kept for history -->",
      "old name <!-- refs:allow-line -->",
      "old name <!-- refs:allow-line: glued -->",
      "old name <!-- refs:allow -->",
      "old name <!-- Refs:allow-line -->",
      "- in a list <!-- refs:allow-line listed -->",
      "```",
      "old name <!-- refs:allow-line -->",
      "```",
  };
  const GuardMarkers m = read_guard_markers(lines, "refs");
  std::vector<std::pair<std::size_t, std::string>> honoured;
  for (const auto& [line, marker] : m.lines) honoured.emplace_back(line, marker.reason.value_or("-"));
  EXPECT_EQ(honoured,
            (std::vector<std::pair<std::size_t, std::string>>{{1, "kept for history"}, {2, "-"}, {6, "listed"}}));
  // A fatal check, since the lines below index into the list.
  ASSERT_EQ(m.malformed.size(), 2U);
  EXPECT_EQ(m.malformed[0].line, 3U);
  EXPECT_EQ(m.malformed[0].why,
            "\"refs:allow-line:\" is not a declared refs marker \u2014 declared: refs:allow-line (line)");
  EXPECT_EQ(m.malformed[1].text, "refs:allow");
}

// Where a marker stands decides whether it counts: the comment that closes its line (the first
// opener whose closer ends the line), its first word up to any white space, and a line of the
// document's own blocks as the block scan reads them: a list item's paragraph is not code, an
// HTML block runs to its own end, a quote inside a list item is still a quote.
TEST(HeaderValues, GuardMarkersStandWhereTheBlockScanPutsTheirLines) {
  struct Case {
    std::vector<std::string_view> lines;
    std::vector<std::size_t> honoured;  // line markers
    std::optional<std::size_t> file;
    std::vector<std::size_t> malformed;
  };
  // In the second case the comment opens at the first "<!--", so its first word is "aside". Four
  // spaces inside the list item or after "para" continue a paragraph and make no code. The pre
  // block runs past its blank line to its closing tag. Of two file markers the first is kept and
  // the second is not reported; one inside a list item is reported, because a file marker must
  // stand at the top level.
  const std::vector<Case> cases = {
      {{"plan v2 <!-- no-versioning:allow-line\u00A0kept as written -->"}, {1}, {}, {}},
      {{"x <!-- aside <!-- no-versioning:allow-line -->"}, {}, {}, {}},
      {{"x <!-- a --> y <!-- no-versioning:allow-line -->"}, {1}, {}, {}},
      {{"<b>bold</b> v4 <!-- no-versioning:allow-line -->"}, {1}, {}, {}},
      {{"- item", "", "    more of it <!-- no-versioning:allow-line -->"}, {3}, {}, {}},
      {{"- > quoted <!-- no-versioning:allow-line -->"}, {}, {}, {}},
      {{"<pre>", "", "v7 <!-- no-versioning:allow-line -->", "</pre>"}, {}, {}, {}},
      {{"para", "    <!-- no-versioning:allow -->"}, {}, 2, {}},
      {{"\xEF\xBB\xBF<!-- no-versioning:allow -->", "<!-- no-versioning:allow -->"}, {}, 1, {}},
      {{"- <!-- no-versioning:allow -->"}, {}, {}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.lines));
    const GuardMarkers m = read_guard_markers(c.lines, "no-versioning");
    std::vector<std::size_t> honoured, malformed;
    for (const auto& [line, _] : m.lines) honoured.push_back(line);
    for (const MalformedMarker& bad : m.malformed) malformed.push_back(bad.line);
    EXPECT_EQ(honoured, c.honoured);
    EXPECT_EQ(m.file ? std::optional(m.file->line) : std::nullopt, c.file);
    EXPECT_EQ(malformed, c.malformed);
  }
  // The no-break space ends the token just as a plain space would and does not become part of the
  // reason.
  const GuardMarkers spaced = read_guard_markers(cases[0].lines, "no-versioning");
  ASSERT_EQ(spaced.lines.size(), 1U);
  EXPECT_EQ(spaced.lines.begin()->second.reason, "kept as written");
  // Only the three families have markers; suppressed lines take any guard's.
  const std::vector<std::string_view> other{"Layer: L9 <!-- structure:allow-line -->"};
  EXPECT_TRUE(read_guard_markers(other, "structure").lines.empty());
  EXPECT_EQ(suppressed_lines(other, "structure"), (std::set<std::size_t>{1}));
}

}  // namespace
}  // namespace morvik::engine
