// The no-versioning name grammar and its verdicts, case by case.

#include "engine/core/checks/no_versioning.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "engine/core/checks/reference_graph.hpp"

namespace morvik::engine {
namespace {

// Flattens a token list into one string so a whole case can be compared at once. Any kind but
// "token" adds a bracket with the kind and, where present, the name and version, so a token of the
// wrong kind fails even when its text is right.
std::string tokens_of(const std::vector<NameToken>& tokens) {
  std::string out;
  for (const NameToken& t : tokens) {
    out += (out.empty() ? "" : " ") + t.text;
    if (t.kind != "token")
      out += "[" + t.kind + (t.name ? ":" + *t.name : "") + (t.version ? ":" + *t.version : "") + "]";
  }
  return out;
}

TEST(NoVersioningGrammar, GovernedNamesCollapseWhiteSpaceAndFoldLookAlikes) {
  // The control character 1 is kept, as it is not white space, while the em space and no-break
  // space shrink to one plain space. The octal form \001 ends after three digits; \x01b would
  // swallow the b as a further hex digit.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  Plan \t\v v2\r\n", "Plan v2"},
      {"a\001b", "a\001b"},
      {"a\u2003\u00A0b", "a b"},
      {"\u0430pi \uFF56\uFF12", "api v2"},
  };
  for (const auto& [text, governed] : cases) EXPECT_EQ(normalize_governed_name(text), governed) << text;
}

// Prose whose only characters beyond ASCII are en and em dashes and curly quotes is read without
// the character tables, and reads as the tables read it: with any other character beside it (here
// "\u00e9", which every fold leaves as it is) the text takes the tables' road.
TEST(NoVersioningGrammar, DashesAndCurlyQuotesReadAsTheCharacterTablesReadThem) {
  // Shared by all the calls below, so a reader that appended to `out` instead of replacing its
  // content would fail from the second text on.
  std::string out;
  // Long lines are copied sixteen bytes at a time where runs of white space allow it.
  for (std::string_view text :
       {"a \u2014 b", "\u2013v2\u2014", "\u201cplan\u201d \u2018v2\u2019", " \u2014 ", "x\u2014\u2014  \u2013y\t",
        "\u2019", "We moved the build to release v2.3.4 after 14 days; see D-012 \u2014 kept",
        " A line that starts with a space and runs on,  with two spaces  here",
        "sixteen bytes ok\u2014sixteen bytes ok  sixteen bytes ok ",
        "tabs\tinside a line long enough to be read in pieces\tand\vmore\r\n text",
        "0123456789abcdef 0123456789abcde  0123456789abcdef\u201c"}) {
    ASSERT_TRUE(normalize_plain_governed_name(text, out)) << text;
    const std::string plain = out;
    EXPECT_EQ(normalize_governed_name(text), plain) << text;
    // White space at the ends is trimmed when the text stands alone, but between the two added
    // letters it is inner white space and survives as one space. The text ending in y and a tab
    // thus expects no space before and one after.
    const std::string before = text.starts_with(' ') ? " " : "",
                      after = text.back() == ' ' || text.back() == '\t' ? " " : "";
    EXPECT_EQ(normalize_governed_name("\u00e9" + std::string(text) + "\u00e9"),
              plain.empty() ? "\u00e9 \u00e9" : "\u00e9" + before + plain + after + "\u00e9")
        << text;
  }
  // The ellipsis and the non-breaking hyphen share their first two UTF-8 bytes, E2 80, with the
  // dashes and quotes, so the third byte has to decide. The last two texts break off inside such a
  // sequence and must be refused without reading past the end.
  for (std::string_view text : {"\u2026", "\u00e9", "\u0430", "\u2011", "a\xE2\x80", "\xE2"})
    EXPECT_FALSE(normalize_plain_governed_name(text, out)) << text;
}

TEST(NoVersioningGrammar, NamesAreCutIntoTokensAndPins) {
  struct Case {
    std::string_view name;
    bool folder;
    std::string_view tokens;
  };
  // Several rows differ in one respect only. 01_ goes as a prefix, but a name made of digits alone
  // keeps them; .md is dropped, yet .v2 stays as a token; node v18 is a runtime pin with a space
  // and two ordinary tokens with a hyphen; tls1.3 lacks the v and falls apart at the dot.
  for (const Case& c : std::initializer_list<Case>{
           {"01_project.md", false, "project"},
           {"2024", false, "2024"},
           {".env", false, ""},
           {".gitignore", false, "gitignore"},
           {"notes.v2", false, "notes v2"},
           {"report.md", false, "report"},
           {"v1.2", true, "v1.2[semver-pin]"},
           {"v1.2", false, "v1.2[semver-pin]"},
           {"release-v1.2.3", false, "release v1.2.3[semver-pin]"},
           {"release-v1", false, "release v1"},
           {"tlsv1.3", false, "tlsv1.3[fused-pin:tls:v1.3]"},
           {"IPv6", true, "IPv6[fused-pin:ip:v6]"},
           {"tls1.3", true, "tls1 3"},
           {"node v18", true, "node v18[runtime-pin:node]"},
           {"node-v18", true, "node v18"},
           {"stripe api v2", true, "stripe api v2[runtime-pin:stripe api]"},
           {"my api v2", true, "my api v2"},
           {"backup.old", true, "backup old"},
       }) {
    const NameAnalysis a = analyse_name(c.name, c.folder);
    EXPECT_EQ(tokens_of(a.tokens), c.tokens) << c.name;
  }
  // The second argument supplies the words before the text, so a bare v18 takes its pin's name
  // from the node just ahead of it.
  EXPECT_EQ(tokens_of(tokenize_name("v18", {"requires", "node"})), "v18[runtime-pin:node]");
  EXPECT_EQ(external_pin_category("Vue.js"), "framework");
  EXPECT_FALSE(external_pin_category(".js"));
  EXPECT_FALSE(external_pin_category("9x.js"));
  EXPECT_EQ(analyse_name("\u0430pi", false).texts, std::vector<std::string>{"api"});
}

// Puts three separate questions to each token: is the whole of it a version form, does it end in
// one, and does it begin with a fused one. The answers are independent: v2b is a form and a head,
// v2beta only a head, and FooV2 only has a tail.
TEST(NoVersioningGrammar, VersionForms) {
  struct Case {
    std::string_view token;
    std::optional<std::string> cls, tail;
    bool head;
  };
  const auto none = std::nullopt;
  // In these rows a Roman numeral counts behind a marker such as ver, mark or revision: verII is a
  // version-integer, but vii, ChapterVII and Xvii are nothing.
  for (const Case& c : std::initializer_list<Case>{
           {"version2", "version-integer", none, false},
           {"vers2", "version-integer", none, false},
           {"ver2", "version-integer", none, false},
           {"verII", "version-integer", none, false},
           {"mk-3", "mk-integer", none, false},
           {"mark-II", "mk-integer", none, false},
           {"rev3", "rev-integer", "identifier-V-integer", false},  // the tail reads "v3"
           {"revisionII", "rev-integer", none, false},
           {"vii", none, none, false},
           {"v2b", "v-integer", none, true},
           {"v2beta", none, none, true},
           {"v2parser", none, none, true},
           {"2024", none, none, false},
           {"FooV2", none, "identifier-V-integer", false},
           {"parserv3", none, "identifier-V-integer", false},
           {"ServiceMk2", none, "mk-integer", false},
           {"docRev4", none, "rev-integer", false},
           {"ChapterVII", none, none, false},
           {"Xvii", none, none, false},
       }) {
    EXPECT_EQ(version_token_class(c.token), c.cls) << c.token;
    EXPECT_EQ(identifier_version_tail_class(c.token), c.tail) << c.token;
    EXPECT_EQ(is_fused_version_head(c.token), c.head) << c.token;
  }
  // The accepted samples have at least two letters and run up to xxxix, 39; xl, 40, is refused, as
  // are single letters and malformed repeats such as iiii.
  for (std::string_view roman : {"ii", "iv", "vi", "xi", "xv", "xx", "xxxix"}) EXPECT_TRUE(is_roman_numeral(roman));
  for (std::string_view not_roman : {"v", "x", "i", "xl", "iiii", "vv", "xxxx"})
    EXPECT_FALSE(is_roman_numeral(not_roman));
  EXPECT_EQ(terminal_pair_class("v", "2"), "v-integer");
  EXPECT_FALSE(terminal_pair_class("V", "2"));
  EXPECT_EQ(terminal_pair_class("Mark", "II"), "mk-integer");
  EXPECT_FALSE(terminal_pair_class("v", "2a"));
  EXPECT_TRUE(is_semver_pin("V10.0.1", 1));
  // The number changes the answer for v18, which has no dotted part: refused with 1, accepted with
  // 0. A missing v or an empty part is refused even with 0.
  EXPECT_FALSE(is_semver_pin("v18", 1));
  EXPECT_TRUE(is_semver_pin("v18", 0));
  EXPECT_FALSE(is_semver_pin("1.2.3", 0));
  EXPECT_FALSE(is_semver_pin("v1..2", 0));
}

TEST(NoVersioningGrammar, VerdictsOnNamesAndLines) {
  const auto name_findings = [](std::string_view name, const std::vector<DeclaredName>& declared = {}) {
    std::vector<std::string> out;
    for (const auto& [sentence, _] : assess_name_tokens(analyse_name(name, false), declared).findings)
      out.push_back(sentence);
    return out;
  };
  EXPECT_EQ(name_findings("notes-v2"),
            std::vector<std::string>{"v-integer (terminal in the governed name \u2014 declare the exact complete token "
                                     "\"v2\" in legitimateNames if it names a real identity)"});
  // A declaration moves the match rather than erasing it: the finding goes, and `declared` gains
  // the declared token paired with the whole name it was met in.
  const NameAssessment declared = assess_name_tokens(analyse_name("notes-v2", false), {{"v2", "a product"}});
  EXPECT_TRUE(declared.findings.empty());
  EXPECT_EQ(declared.declared, (std::vector<std::pair<std::string, std::string>>{{"v2", "notes-v2"}}));
  EXPECT_EQ(name_findings("v2-notes"), std::vector<std::string>{"v-integer (heads a compound \u2014 declare it in "
                                                                "legitimateNames if it is a product name)"});
  EXPECT_EQ(name_findings("report-v-2"), std::vector<std::string>{"v-integer (terminal pair in the governed name)"});
  // An identifier's version tail is reported when its token ends the name, as in FooV2 below, and
  // passed over when another token follows.
  EXPECT_EQ(name_findings("FooV2-notes"), std::vector<std::string>{});
  EXPECT_EQ(
      name_findings("FooV2"),
      std::vector<std::string>{"identifier-V-integer (terminal in the governed name \u2014 declaring the complete "
                               "token \"FooV2\" in legitimateNames clears it if it names a real technical "
                               "identity; declaring only its version tail cannot)"});
  // Fifty characters, so the message has to quote the first 40 and an ellipsis in place of the
  // whole token.
  const std::string long_tail = std::string(48, 'a') + "V2";
  EXPECT_NE(name_findings(long_tail)[0].find("\"" + std::string(40, 'a') + "\u2026\""), std::string::npos);

  // A version inside a route is a pin, not a finding: its name is the path up to the version, and
  // `where` is the whole route. The same segment in a web address gives no pin.
  const LineAssessment route = scan_line_references("call /api/v2/users", {});
  ASSERT_EQ(route.pins.size(), 1U);
  EXPECT_EQ(route.pins[0].name, "/api");
  EXPECT_EQ(route.pins[0].version, "v2");
  EXPECT_EQ(route.pins[0].where, "/api/v2/users");
  EXPECT_TRUE(route.findings.empty());
  EXPECT_TRUE(scan_line_references("see https://example.com/v2/docs", {}).pins.empty());
  const LineAssessment spaced = scan_line_references("see version 2 here", {});
  EXPECT_EQ(spaced.findings,
            (std::vector<std::pair<std::string, std::string>>{{"version-integer (spaced pair)", "version 2"}}));
  const LineAssessment runtime = scan_line_references("requires node v18", {});
  EXPECT_TRUE(runtime.findings.empty());
  ASSERT_EQ(runtime.pins.size(), 1U);
  EXPECT_EQ(runtime.pins[0].name, "node");
  EXPECT_TRUE(scan_line_references("ship v1.2.3", {}).findings.empty());
  EXPECT_EQ(scan_line_references("the v2 plan", {}).findings,
            (std::vector<std::pair<std::string, std::string>>{{"v-integer", "v2"}}));
  EXPECT_TRUE(scan_line_references("\u0430 line", {}).normalised);
  // A line passed over is one whose assessment is empty: no finding, pin or declared match.
  for (std::string_view plain : {"plain prose \u2014 \u201cquoted\u201d\u2026", "a line", "v-i-x", "i\u2014v", "six",
                                 "\u2014 9", "### D-001 \u2014 Position of D-001", "2026-01-05 at 10:30, xii/ii",
                                 "a long line of plain prose, 2026-01-05 and 12:30 at the door"}) {
    EXPECT_FALSE(line_could_hold_version(plain)) << plain;
    const LineAssessment a = scan_line_references(plain, {{"D", "a name"}, {"001", "a number"}});
    EXPECT_TRUE(a.findings.empty() && a.pins.empty() && a.declared.empty()) << plain;
  }
  // True means only that the line has to be read, not that a finding follows, so doubt must fall
  // on this side. The last three lines hold characters that fold to others.
  for (std::string_view maybe :
       {"the v2 plan", "verII", "MK 2", "mark-ii", "xii \u2014 v", "\u2014 v9", "a long line of plain prose, then v2",
        "a long line of prose ends in 12 Kb", "a long line of plain prose \u2014 the end \u00E9 2", "\u2161 drafts",
        "\uFF12nd", "\u0430 line"})
    EXPECT_TRUE(line_could_hold_version(maybe)) << maybe;
  EXPECT_EQ(json_quote("\t\"\x01"), "\"\\t\\\"\\u0001\"");
  // The limit is 40 UTF-16 units, and the emoji takes two. After 39 letters it would end at unit
  // 41, so it goes whole rather than being cut in half; after 38 it ends at 40 and stays, and the
  // b is cut.
  for (const auto& [text, clipped] : std::initializer_list<std::pair<std::string, std::string>>{
           {std::string(40, 'a'), std::string(40, 'a')},
           {std::string(41, 'a'), std::string(40, 'a') + "\u2026"},
           {std::string(39, 'a') + "\U0001F600", std::string(39, 'a') + "\u2026"},
           {std::string(38, 'a') + "\U0001F600b", std::string(38, 'a') + "\U0001F600\u2026"}})
    EXPECT_EQ(clip_for_message(text), clipped) << text;
  EXPECT_EQ(skip_utf16_units("\U0001F600x", 1), "x");
}

// A line of prose is passed over, unread, only when reading it would give nothing: over lines made
// of the pieces versions, pins, pairs and ordinary words are made of, what the scanner gives a line
// of prose is what scan_line_references gives it (the governed form's flag aside, when there is
// nothing to report).
TEST(NoVersioning, ALineOfProseIsPassedOverOnlyWhenReadingItWouldGiveNothing) {
  static constexpr std::array<std::string_view, 64> k_pieces{
      "v",      "V",      "k",      "mk",     "Mark",   "rev",     "revision",   "ver",   "Version", "ii",     "IV",
      "vii",    "xi",     "ix",     "0",      "2",      "12",      "1.2",        "3.1.4", "v2",      "v18",    "V8",
      "v1.2.3", "k8s",    "5k",     "node",   "tls",    "TLSv1.3", "api",        "sdk",   "vue.js",  "review", "give",
      "Levi",   "IPv6",   "FooV2",  "mkII",   "vII",    "D-045",   "2026-01-05", ".",     "-",       "_",      "/",
      ":",      " ",      "  ",     "\t",     ",",      "(",       "://",        "https", "\u2014",  "\u2013", "\u201c",
      "\u2026", "\u00a0", "\u0430", "\u2163", "\uFF12", "x86",     "e",          "#",     "**"};
  const std::vector<DeclaredName> declared{{"V8", "the engine"}, {"v2", "a plan"}};
  // A fixed seed builds the same lines on every run, so a failure can be repeated.
  std::uint64_t seed = 1;
  const auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of a generator that wraps modulo 2^64 repeat after few steps, and the callers
    // take small remainders, so only the top 31 bits are used.
    return static_cast<std::size_t>(seed >> 33);
  };
  // One scanner serves all the lines, so anything it carried over from an earlier line would show
  // as a difference.
  LineReferenceScanner scanner(declared);
  std::size_t reported = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string line;
    for (std::size_t k = 1 + next() % 10; k > 0; --k) line += k_pieces[next() % k_pieces.size()];
    const LineAssessment whole = scan_line_references(line, declared);
    LineAssessment prose = scanner.scan_prose(line);
    const bool empty = prose.findings.empty() && prose.pins.empty() && prose.declared.empty();
    if (!LineReferenceScanner::may_give(line)) ASSERT_TRUE(empty && whole.findings.empty()) << line;
    // A line passed over unread need not carry the flag, so the full reading's value is copied in.
    // When something is reported, `prose` keeps its own flag and the comparison further down is a
    // real one.
    if (empty) prose.normalised = whole.normalised;
    reported += !empty;
    ASSERT_EQ(prose.findings, whole.findings) << line;
    ASSERT_EQ(prose.declared, whole.declared) << line;
    ASSERT_EQ(prose.pins.size(), whole.pins.size()) << line;
    for (std::size_t i = 0; i < prose.pins.size(); ++i)
      ASSERT_TRUE(prose.pins[i].name == whole.pins[i].name && prose.pins[i].version == whole.pins[i].version &&
                  prose.pins[i].where == whole.pins[i].where && prose.pins[i].kind == whole.pins[i].kind)
          << line;
    ASSERT_EQ(prose.normalised, whole.normalised) << line;
    EXPECT_EQ(scanner.scan(line).findings, whole.findings) << line;
  }
  EXPECT_GT(reported, 2000U);  // the pieces make lines with something to report, not only plain prose
}

}  // namespace
}  // namespace morvik::engine
