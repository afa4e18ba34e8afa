// The reference registry, the names a line mentions, frozen paths, and the references guard over
// small fixture repositories.

#include "engine/core/checks/references_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/text/icu.hpp"
#include "engine/core/checks/reference_graph.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// Six anchor objects joined by commas, with no enclosing brackets, so that renamed_guide can
// splice them into an "anchors" array ahead of an anchor of its own. They are the six names the
// installed registry is expected to index; an installed registry that leaves one out gets a
// "spine-member-not-indexed" finding for it, which would crowd the findings a test is about.
const std::string k_spine_anchors =
    R"({"id": "project-brain", "canonical": ".ai/PROJECT-BRAIN.md"},
       {"id": "00-navigation", "canonical": ".ai/00_NAVIGATION.md"},
       {"id": "current-reality", "canonical": ".ai/CURRENT-REALITY.md"},
       {"id": "decisions-ledger", "canonical": ".ai/DECISIONS-LEDGER.md"},
       {"id": "execution-queue", "canonical": ".ai/EXECUTION-QUEUE.md"},
       {"id": "changelog-delta", "canonical": ".ai/CHANGELOG-DELTA.md"})";

// Each case is one registry text and the exact refusal it earns. One bad field loses the whole
// registry: load_registry gives an error, never a partial result, so the guard cannot run on half
// of its rules.
TEST(ReferenceRegistry, AMalformedRegistryIsRefusedWholeByName) {
  struct Case {
    std::string_view file;
    std::string_view refusal;  // after "registry {path}: " unless it starts with "Cannot" or "roots"
  };
  const std::string declared = "Declared fields: ";
  // Some cases hold finer rules. With "forzen" and "zzz" both undeclared, the first is the one
  // named. An offender is printed with its keys in sorted order, because nlohmann::json keeps them
  // so, hence "canonical" before "id". The number 0 does not count as an id, yet 5 does and
  // clashes with the text "5", so ids are compared as text. A "#" taken from a token is shown as
  // its full-width form in the message.
  for (const Case& c : std::initializer_list<Case>{
           {"null", "Cannot read properties of null (reading 'anchors')"},
           {"[]", "missing \"anchors\" array"},
           {R"("text")", "missing \"anchors\" array"},
           {"{}", "missing \"anchors\" array"},
           {R"({"anchors": [], "forzen": [], "zzz": 1})",
            "the registry carries a field this registry does not declare (\"forzen\"). Declared fields: "
            "description, roots, ignore, scanExts, scanNames, anchors. A misspelled optional field would silently "
            "drop the governance it configures, so an undeclared one is refused by name rather than tolerated."},
           {R"({"anchors": [null]})", "Cannot read properties of null (reading 'id')"},
           {R"({"anchors": [{"id": 0, "canonical": "a.md"}]})",
            "every anchor needs \"id\" and \"canonical\" (offender: {\"canonical\":\"a.md\",\"id\":0})"},
           {R"({"anchors": [{"id": "a", "canonical": ""}]})",
            "every anchor needs \"id\" and \"canonical\" (offender: {\"canonical\":\"\",\"id\":\"a\"})"},
           {R"({"anchors": [{"id": "a", "canonical": "a.md", "aliases": "old.md"}]})",
            "anchor \"a\" has an \"aliases\" field that is not a list"},
           {R"({"anchors": [{"id": "a", "canonical": "a.md", "aliases": ["old.md"]}]})",
            "anchor \"a\" has an alias that is not a rename record (offender: \"old.md\"). Each alias is an object "
            "with a \"token\" \u2014 the old name \u2014 and a \"status\" of \"dead\" or \"transitional\". See "
            "docs/REFERENCE-REACHABILITY.md."},
           {R"({"anchors": [{"id": "a", "canonical": "a.md", "aliases": [{"token": "o.md", "status": "Dead"}]}]})",
            "anchor \"a\" has an alias whose \"status\" is \"Dead\" \u2014 not a status this product declares. It "
            "is \"dead\" or \"transitional\"; an unregistered status would silently soften how a stale reference is "
            "graded, so it is refused."},
           {R"({"anchors": [{"id": "a", "canonical": "a.md", "aliases": [{"token": "  ", "status": "dead"}]}]})",
            "anchor \"a\" has an alias whose \"token\" is empty. A rename record names the old name; an empty one "
            "records nothing."},
           {R"({"anchors": [{"id": "a", "canonical": "a.md", "aliases": [{"token": "o#1.md", "status": "dead"}]}]})",
            "anchor \"a\" has an alias whose \"token\" (o＃1.md) carries whitespace or a character the mention "
            "grammar treats as a boundary (a bracket, a quote, or one of , ; : ! ? * | < > #), so no mention could "
            "ever match it. A rename record names the old name as it is written in a path."},
           {R"({"anchors": [{"id": "a", "canonical": "a.md", "frozen": "docs"}]})",
            "anchor \"a\" has a \"frozen\" field that is not a list of paths"},
           {R"({"anchors": [{"id": 5, "canonical": "a.md"}, {"id": "5", "canonical": "b.md"}]})",
            "two anchors declare the id \"5\". A declaration identity is unique; a duplicated one makes every reading "
            "of it ambiguous."},
           {R"({"anchors": [{"id": "a", "canonical": ".ai/PROJECT-BRAIN.md"},
                           {"id": "b", "canonical": "b.md", "aliases": [{"token": "project-brain.MD", "status": "dead"}]}]})",
            "the rename token \"project-brain.MD\" on anchor \"b\" is also a canonical name in this registry (under "
            "name identity \u2014 case-folded and normalised). One name cannot be a current name and a dead name at "
            "once; every mention of it would be graded both ways."},
           {R"({"anchors": [], "roots": 7})", "roots is not iterable"},
           {R"({"anchors": [], "roots": []} {)", "its text is not valid JSON."},
           {R"({"anchors": [], "anchors": []})",
            "it is valid JSON but declares the same key more than once (\"anchors\" at the top level), so two values "
            "claim one field and which one the file means is ambiguous."},
       }) {
    // A fresh folder for each case, whose path also becomes part of the expected message.
    TempDir dir;
    write_file(dir / "registry.json", std::string(c.file));
    const auto loaded = load_registry(dir / "registry.json", dir.path());
    ASSERT_FALSE(loaded) << c.file;
    // Refusals that read like a script engine's own error come without the "registry {path}: "
    // prefix. The choice rests on the first word, so a new case whose prefixed refusal starts with
    // "Cannot" or "roots" would be compared wrongly.
    const bool bare = c.refusal.starts_with("Cannot") || c.refusal.starts_with("roots");
    EXPECT_EQ(loaded.error(), bare ? std::string(c.refusal)
                                   : "registry " + (dir / "registry.json").string() + ": " + std::string(c.refusal))
        << c.file;
  }
}

// Two registries are loaded in turn from one folder: a bare one that shows the defaults, then one
// at the installed path that shows odd field types, the moved brain root and the ties between
// anchors and spine members.
TEST(ReferenceRegistry, DefaultsSpineRelationsAndResolution) {
  TempDir dir;
  write_file(dir / "reg.json", R"({"anchors": []})");
  // A relative registry path is looked up under the folder given as second argument; the other
  // loads here pass a full path.
  const auto empty = load_registry("reg.json", dir.path());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->roots, (std::vector<std::string>{".ai", "docs", "planning"}));
  EXPECT_EQ(empty->ignore, (std::vector<std::string>{"node_modules", ".git", "out"}));
  // With no anchors declared, none of the six spine members is indexed, so all six are missing.
  EXPECT_EQ(empty->spine_missing.size(), 6U);
  EXPECT_FALSE(empty->is_installed_registry);
  EXPECT_FALSE(empty->scan_exts);

  // The kit file moves the brain root from ".ai" to "brain". Canonical paths in the registry still
  // say ".ai/", so ".ai/CURRENT-REALITY.md" has to be found as "brain/CURRENT-REALITY.md", the one
  // spine file written here.
  write_file(dir / "tools" / "brain" / "brain-kit.json", R"({"brainRoot": "brain"})");
  write_file(dir / "brain" / "CURRENT-REALITY.md", "# Now\n");
  // This path under tools/brain is what makes the registry the installed one. Its first three
  // fields have the wrong type on purpose, and unlike an undeclared field or a bad alias they do
  // not get the registry refused.
  write_file(dir / "tools" / "brain" / "reference-anchors.json",
             R"({"roots": "ab", "ignore": 3, "scanExts": ".md", "anchors": [
                 {"id": "cr", "canonical": ".ai/CURRENT-REALITY.md"},
                 {"id": "pb", "canonical": ".ai/PROJECT-BRAIN.md", "aliases": [{"token": "BRAIN.md", "status": "dead"}]},
                 {"id": "notes", "canonical": "docs/NOTES.md",
                  "aliases": [{"token": ".ai/EXECUTION-QUEUE.md", "status": "transitional"}]},
                 {"id": "bare", "canonical": "README.md"}]})");
  const auto r = load_registry(dir / "tools" / "brain" / "reference-anchors.json", dir.path());
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_installed_registry);
  // A text given for roots is walked character by character, so "ab" becomes the two roots "a" and
  // "b" rather than one root.
  EXPECT_EQ(r->roots, (std::vector<std::string>{"a", "b"}));
  // A number for ignore gives an empty list, not the default one: the default stands in for an
  // absent field, not for an unusable value.
  EXPECT_TRUE(r->ignore.empty());
  EXPECT_FALSE(r->scan_exts);
  ASSERT_EQ(r->anchors.size(), 4U);
  EXPECT_EQ(r->anchors[0].resolution, CanonicalResolution::resolves);  // through the configured root
  EXPECT_FALSE(r->anchors[0].product_rename_contradiction);
  EXPECT_EQ(r->anchors[1].resolution, CanonicalResolution::missing);
  // The spine member is known from the canonical name even though the file is missing.
  EXPECT_EQ(r->anchors[1].spine_member, "PROJECT-BRAIN.md");
  // The registry says PROJECT-BRAIN.md was renamed from BRAIN.md, and a rename record on a spine
  // member is what sets this flag; anchor 0, a spine member without aliases, leaves it unset.
  EXPECT_TRUE(r->anchors[1].product_rename_contradiction);
  // Here the tie to the spine comes from the alias: docs/NOTES.md is no spine member, but its old
  // name is one, which is a contradiction as well.
  EXPECT_EQ(r->anchors[2].spine_member, "EXECUTION-QUEUE.md");
  EXPECT_TRUE(r->anchors[2].product_rename_contradiction);
  // A canonical name without a folder, such as README.md, is not looked up as a path, so it is
  // neither resolved nor missing.
  EXPECT_EQ(r->anchors[3].resolution, CanonicalResolution::not_a_path);
  // Two of the six are indexed by a canonical name, which leaves four. EXECUTION-QUEUE.md stays in
  // the list because being named as an alias does not index it. The order is the spine's own, not
  // alphabetical.
  EXPECT_EQ(r->spine_missing, (std::vector<std::string>{"DECISIONS-LEDGER.md", "00_NAVIGATION.md", "EXECUTION-QUEUE.md",
                                                        "CHANGELOG-DELTA.md"}));
}

TEST(ReferenceMentions, NamesAreFoundByIdentityNeverBySubstring) {
  // mentions_name compares identities, so a sought name has to go through name_identity first, as
  // the names in a line do.
  const std::string old_name = name_identity("OLD-NAME.md");
  // A token with a folder asks for more than the file name: the last two parts of the mention must
  // both agree.
  const std::string with_folder = name_identity("docs/OLD-NAME.md");
  struct Case {
    std::string_view line;
    bool names_old, names_with_folder;
  };
  // The cases set the edges of a name. A full stop after it is dropped, so "old-name.md." matches,
  // while ".bak" or a stray "%" belongs to the name and makes it another one. "%2D" is decoded to
  // "-" before comparing, and backslashes part folders as slashes do, so "C:\docs\OLD-NAME.md"
  // also matches the token with the folder.
  for (const Case& c : std::initializer_list<Case>{
           {"[old page](OLD-NAME.md)", true, false},
           {"see old-name.md.", true, false},
           {"\"OLD-NAME.md\"", true, false},
           {"docs/OLD-NAME.md", true, true},
           {"other/OLD-NAME.md", true, false},
           {"OLD%2DNAME.md", true, false},
           {"C:\\docs\\OLD-NAME.md", true, true},
           {"\u041ELD-NAME.md", true, false},  // a Cyrillic O in place of the Latin one
           {"NOT-OLD-NAME.md", false, false},
           {"OLD-NAME.md.bak", false, false},
           {"OLD-NAME.md%", false, false},
           {"...", false, false},
       }) {
    // The empty optional passed below means that no name wraps onto a next line, so the result
    // rests on this line's own mentions.
    const auto mentions = name_mentions(c.line);
    EXPECT_EQ(mentions_name(mentions, std::nullopt, old_name), c.names_old) << c.line;
    EXPECT_EQ(mentions_name(mentions, std::nullopt, with_folder), c.names_with_folder) << c.line;
  }
  // "%E9" decodes to a lone byte that is not valid UTF-8, so the mention keeps its text as written
  // instead of being lost or garbled.
  EXPECT_EQ(name_mentions("%E9.md")[0].tails, std::vector<std::string>{name_identity("%E9.md")});
  // A name broken at a hyphen is joined across two lines. Blanks after the hyphen and the quote
  // mark, space and tab before the rest are dropped: "OLD-" and "NAME.md" give "OLD-NAME.md".
  const auto wrapped = wrapped_mention("the file OLD-  ", std::string_view("> \tNAME.md follows"));
  ASSERT_TRUE(wrapped);
  // The list of mentions is empty, so this match can come from the wrapped name alone.
  EXPECT_TRUE(mentions_name({}, wrapped, old_name));
  // There is nothing to join when no next line follows, nor, in the case after it, when the line
  // does not end in a hyphen.
  EXPECT_FALSE(wrapped_mention("the file OLD-", std::nullopt));
  EXPECT_FALSE(wrapped_mention("the file OLD", std::string_view("NAME.md")));
}

// Every ASCII character is read as ICU's character types say, though the reading no longer asks ICU
// of it: white space, a name's end marks and opening or closing punctuation end a name, the rest
// (control characters included) stand in one.
TEST(ReferenceMentions, EachAsciiCharacterStandsInANameAsItsCharacterTypeSays) {
  for (char32_t c = 0; c < 0x80; ++c) {
    const auto type = morvik::text::libicu().char_type(static_cast<UChar32>(c));
    // The marks in the text are listed by hand because ICU files them under types not tested here,
    // for instance "#" as other punctuation. "(" fails through its type, while "-" and "_" are
    // dash and connector punctuation and pass. The zero character passes too: a string_view made
    // from a literal stops before its terminator, so find does not meet it.
    const bool expected = !(c == U' ' || (c >= 0x09 && c <= 0x0D)) &&
                          std::string_view("\"'`,;:!?*|<>#").find(static_cast<char>(c)) == std::string_view::npos &&
                          type != U_START_PUNCTUATION && type != U_END_PUNCTUATION && type != U_INITIAL_PUNCTUATION &&
                          type != U_FINAL_PUNCTUATION;
    // The string is built with an explicit length of 1, so that the zero character makes a
    // one-character name and not an empty one. A failure prints the character's number, since many
    // of these are not printable.
    EXPECT_EQ(is_whole_name(std::string(1, static_cast<char>(c))), expected) << static_cast<unsigned>(c);
  }
}

// A line is cut into names as its characters say: every ASCII character, and a few beyond ASCII,
// set between words at the line's start or after a name give the runs that reading it a character
// at a time gives, separators and percent signs inside a name kept in it.
TEST(ReferenceMentions, ALineIsCutIntoNamesAsItsCharactersSay) {
  // The marks are 128 ASCII characters and five longer ones, each held as a whole string so that a
  // character of several bytes is judged as one.
  std::vector<std::string> marks;
  for (int c = 0; c < 0x80; ++c) marks.emplace_back(1, static_cast<char>(c));
  for (const char* beyond : {"\u00e9", "\u2014", "\u201c", "\u00a0", "\U0001F600"}) marks.emplace_back(beyond);
  for (const std::string& mark : marks) {
    // With a lead of 0 the line opens with the mark itself; with 1 an "x" stands before it, so a
    // run may already be open when the mark comes.
    for (const std::size_t lead : {0, 1}) {
      // The line as characters, each a name character or not.
      std::vector<std::string> chars(lead, "x");
      // The words cover a separator, a percent sign, a long run and a single character at the
      // line's end.
      for (const std::string_view word : {"yy", "z/w", "a%b", "a-long-word-of-twenty", "q"}) {
        chars.push_back(mark);
        for (const char c : word) chars.emplace_back(1, c);
      }
      std::string line;
      std::vector<std::pair<std::size_t, std::string>> expected;
      bool open = false;
      // A plain second reading to compare with: a name character opens a run or extends the open
      // one, any other closes it. With a space as mark and a lead of 1 the line starts "x yy z/w",
      // giving "x" at 0, "yy" at 2 and "z/w" at 5. With "-" as mark the whole line is one run.
      for (const std::string& c : chars) {
        if (!is_whole_name(c)) {
          open = false;
        } else if (!open) {
          // The offset is the line's length in bytes before this character is added, so it must be
          // taken before the line grows at the end of the loop body.
          expected.emplace_back(line.size(), "");
          open = true;
        }
        if (open) expected.back().second += c;
        line += c;
      }
      std::vector<std::pair<std::size_t, std::string>> found;
      // The run is compared as raw text: percent signs and separators are still in it, undecoded.
      for (const Mention& m : name_mentions(line)) found.emplace_back(m.offset, m.run);
      EXPECT_EQ(found, expected) << "mark " << mark << ", lead " << lead;
    }
  }
}

TEST(ReferenceMentions, FrozenPathsAndNameOrder) {
  struct Case {
    std::string_view pattern, path;
    bool matches;
  };
  // "**" reaches through folders while "*" stops at a slash. A dot stands for itself, so
  // "CHANGELOGxmd" is no match. "?" does not mean one arbitrary character, as in a shell: it makes
  // the character before it optional, so "notes?.md" takes both "note.md" and "notes.md".
  for (const Case& c : std::initializer_list<Case>{{"docs/**", "docs/a/b/c.md", true},
                                                   {"docs/*", "docs/a.md", true},
                                                   {"docs/*", "docs/sub/a.md", false},
                                                   {"*.md", "a.md", true},
                                                   {"*.md", "docs/a.md", false},
                                                   {"docs\\archive\\**", "docs/archive/x.md", true},
                                                   {"CHANGELOG.md", "CHANGELOGxmd", false},
                                                   {"notes?.md", "note.md", true},
                                                   {"notes?.md", "notes.md", true}}) {
    // A pattern that cannot be compiled gives an error, which differs from a plain false, so the
    // result is checked before it is read.
    const auto m = matches_any(c.path, {std::string(c.pattern)});
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(*m, c.matches) << c.pattern << " " << c.path;
  }
  // An anchor that freezes nothing has an empty list, and that must match no path.
  EXPECT_FALSE(*matches_any("a.md", {}));
  // The same bad pattern is tried twice because the second call has to fail with the same message
  // as the first.
  for (int twice = 0; twice < 2; ++twice) {
    // "?" keeps its meaning in a pattern, so three in a row repeat nothing.
    const auto bad = matches_any("a.md", {"a???"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Invalid regular expression: /^a???$/: Nothing to repeat");
  }
  // The order is not that of character codes: "_" comes before "-", and a space after the letters.
  // Neighbours alone are compared, so each pair in the list carries one step of the rule.
  const std::vector<std::string> sorted{"a_b", "a-b", "a.b", "a1", "ab", "abc", "a b"};
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i)
    EXPECT_TRUE(name_order_less(sorted[i], sorted[i + 1])) << sorted[i] << " < " << sorted[i + 1];
  // Names that differ in case alone are neither before nor after each other, so a caller that
  // sorts by this gets no fixed order between them.
  EXPECT_FALSE(name_order_less("Ab", "ab"));
  EXPECT_FALSE(name_order_less("ab", "Ab"));
}

TEST(ReferencesGuard, CommandLineRefusals) {
  TempDir dir;
  // The folder exists, so the word "docs" is refused for being a bare path and not for naming
  // something absent.
  fs::create_directories(dir / "docs");
  const std::string nothing = "  NOTHING was checked \u2014 this is not a pass.";
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> lines;
    std::uint32_t exit;
  };
  // Help wins over an unknown word beside it and ends with 0. The other cases end with 1, the same
  // code as a blocking finding, so a run that checked nothing cannot pass for a clean one. The
  // relative registry path shows up in the message joined to the guard's folder.
  for (const Case& c : std::initializer_list<Case>{
           {{"--help", "--what"}, {}, 0},
           {{"docs"},
            {"check:references takes no path argument (got 'docs'). Point it with `--roots a,b` or `--registry "
             "<path>`; it does not read a bare path.",
             nothing},
            1},
           {{"--what"}, {}, 1},
           {{"--registry", "nowhere.json"},
            {"check:references FAILED \u2014 cannot load registry: registry " + (dir / "nowhere.json").string() +
             ": the file does not exist."},
            1},
       }) {
    const GuardRun run = check_references(dir.path(), c.words);
    EXPECT_EQ(run.exit, c.exit) << c.words.front();
    EXPECT_FALSE(run.report) << c.words.front();
    // This case keeps no expected lines in the table; just the count and the closing list of
    // accepted words are held to.
    if (c.words.front() == "--what") {
      ASSERT_EQ(run.lines.size(), 2U);
      EXPECT_TRUE(run.lines[0].ends_with(" It takes --json, --registry, --roots, -h, --help.")) << run.lines[0];
    } else {
      EXPECT_EQ(run.lines, c.lines) << c.words.front();
    }
  }
}

// A brain with the installed registry's spine anchors and one anchor of its own that was renamed:
// dead and transitional old names, a frozen archive, a line marker, a wrapped name, a file still
// carrying an old name, an undecodable document, a binary file and the registry itself.
void renamed_guide(const fs::path& repo) {
  // An empty .git and, further down, an empty node_modules are there to be ignored: each adds one
  // to the skipped count.
  fs::create_directories(repo / ".git");
  for (const char* name :
       {"DECISIONS-LEDGER", "00_NAVIGATION", "PROJECT-BRAIN", "CURRENT-REALITY", "EXECUTION-QUEUE", "CHANGELOG-DELTA"})
    write_file(repo / ".ai" / (std::string(name) + ".md"), std::string("# ") + name + "\n");
  // The root "." takes in the whole repository, the registry included, which is why it shows up as
  // a declaration site instead of being searched for the old names it has to spell out.
  write_file(repo / "tools" / "brain" / "reference-anchors.json",
             R"({"roots": ["."], "ignore": ["node_modules", ".git"], "anchors": [)" + k_spine_anchors + R"(,
                 {"id": "guide", "canonical": "docs/GUIDE.md", "frozen": ["docs/archive/**"],
                  "aliases": [{"token": "OLD-GUIDE.md", "status": "dead"},
                              {"token": "HANDBOOK.md", "status": "transitional"}]}]})");
  write_file(repo / "docs" / "GUIDE.md",
             "See [the guide](OLD-GUIDE.md) and PROJECT-BRAIN.md.\nAlso the handbook.md\nWrapped OLD-\n> GUIDE.md\n");
  // The path matches the anchor's frozen pattern, so the dead name in it yields no finding, though
  // the document still counts as scanned.
  write_file(repo / "docs" / "archive" / "x.md", "OLD-GUIDE.md\n");
  write_file(repo / "docs" / "notes.md", "OLD-GUIDE.md <!-- refs:allow-line kept for history -->\n");
  write_file(repo / "docs" / "HANDBOOK.md", "# moved\n");
  // The byte E9 followed by a space is not valid UTF-8, so the document is reported as undecodable
  // and the dead name in it is not.
  write_file(repo / "docs" / "latin1.md", "caf\xe9 OLD-GUIDE.md\n");
  // The length is given because the literal holds a zero byte: 3 letters, the zero and the 12
  // characters of the name make 16. Without it the string would end after "PNG" and the file would
  // not be binary.
  write_file(repo / "docs" / "image.bin", std::string("PNG\0OLD-GUIDE.md", 16));
  fs::create_directories(repo / "node_modules" / "pkg");
}

TEST(ReferencesGuard, FindingsOfARenamedAnchor) {
  TempDir dir;
  renamed_guide(dir.path());
  const GuardRun run = check_references(dir.path(), {"--json"});
  EXPECT_EQ(run.exit, 1);
  ASSERT_TRUE(run.report);
  const Json& r = *run.report;
  EXPECT_EQ(r["verdict"], "blocking");
  std::vector<std::string> found;
  // A finding becomes one text: severity, path or "-", the line if it has one, then the reason
  // code, or the token where there is none.
  for (const Json& f : r["findings"])
    found.push_back(f["severity"].get<std::string>() + " " +
                    (f["path"].is_null() ? "-" : f["path"].get<std::string>()) +
                    (f.contains("line") ? ":" + std::to_string(f["line"].get<int>()) : "") + " " +
                    (f.contains("reasonCode") ? f["reasonCode"].get<std::string>() : f["token"].get<std::string>()));
  // Blocking findings come first, then attention, then coverage. The mention of PROJECT-BRAIN.md
  // is absent because it is a current name.
  EXPECT_EQ(found, (std::vector<std::string>{
                       "blocking docs/GUIDE.md:1 OLD-GUIDE.md",
                       "blocking docs/GUIDE.md:3 OLD-GUIDE.md",
                       "attention docs/latin1.md undecodable-file",
                       "attention docs/HANDBOOK.md:0 HANDBOOK.md",
                       "attention docs/GUIDE.md:2 HANDBOOK.md",
                       "coverage - declared-exclusion",
                       "coverage tools/brain/reference-anchors.json declaration-site",
                   }));
  // Ten documents are the six under .ai and four under docs: GUIDE, HANDBOOK, notes and archive/x.
  // The undecodable, the binary and the registry file are not counted.
  EXPECT_EQ(r["scanned"], Json({{"unit", "documents"}, {"count", 10}}));
  EXPECT_EQ(r["coverageLost"], 1);  // the undecodable document; the binary file is reported apart
  // Also .git, node_modules, the registry and the line its marker exempts.
  EXPECT_EQ(r["skipped"], 6);
  // In text mode the counts alone.
  const GuardRun plain = check_references(dir.path(), {});
  EXPECT_EQ(plain.lines,
            std::vector<std::string>{"check:references FAILED \u2014 2 dead reference(s), 2 transitional warning(s) "
                                     "across 10 doc(s)."});
  EXPECT_EQ(plain.exit, 1);
}

// A brain whose registry, refs.json, knows one anchor under docs/ renamed from OLD.md.
void renamed_from_old(const fs::path& repo) {
  fs::create_directories(repo / ".git");
  // The registry lies outside its own root "docs", so it is not walked and adds no
  // declaration-site finding to the lists below.
  write_file(repo / "refs.json", R"({"roots": ["docs"], "anchors": [{"id": "g", "canonical": "docs/GUIDE.md",
                                     "aliases": [{"token": "OLD.md", "status": "dead"}]}]})");
  // The canonical file has to exist, or each list would also hold a finding for a missing target.
  write_file(repo / "docs" / "GUIDE.md", "# Guide\n");
}

// The findings of the guard with refs.json, each as its path and line, and its token or reason.
std::vector<std::string> findings_with_renamed_from_old(const fs::path& repo) {
  const GuardRun run = check_references(repo, {"--json", "--registry", "refs.json"});
  std::vector<std::string> found;
  // A refused run has no report and gives an empty list, which fails a test that expects findings.
  if (!run.report) return found;
  for (const Json& f : (*run.report)["findings"])
    found.push_back((f["path"].is_null() ? "-" : f["path"].get<std::string>()) +
                    (f.contains("line") ? ":" + std::to_string(f["line"].get<int>()) : "") + " " +
                    (f.contains("reasonCode") ? f["reasonCode"].get<std::string>() : f["token"].get<std::string>()));
  return found;
}

// A document too large to be read whole is still told binary by its first bytes: only the one of
// text is named as not read.
TEST(ReferencesGuard, ADocumentTooLargeToReadIsToldBinaryByItsFirstBytes) {
  TempDir dir;
  renamed_from_old(dir.path());
  write_file(dir / "docs" / "notes.md", "OLD.md\n");
  // One byte more than 16 MiB, enough to put the document past what is read whole.
  const std::string huge((std::size_t{16} << 20) + 1, 'x');
  write_file(dir / "docs" / "huge.md", huge);
  write_file(dir / "docs" / "huge.bin", std::string(1, '\0') + huge);
  // huge.bin has no entry of its own, unlike huge.md; a binary file is covered by the closing
  // "declared-exclusion", which names no path.
  EXPECT_EQ(
      findings_with_renamed_from_old(dir.path()),
      (std::vector<std::string>{"docs/notes.md:1 OLD.md", "docs/huge.md unreadable-file", "- declared-exclusion"}));
}

// A document's names are told apart from the names looked for by their identity, whatever their
// case, trailing dots, folder or look-alike letters; a name of the same size, first and last
// characters that is another name is not one of them.
TEST(ReferencesGuard, ADocumentNamesTheAliasByItsIdentityAlone) {
  TempDir dir;
  renamed_from_old(dir.path());
  struct Case {
    std::string_view line;
    bool names_alias;
  };
  // "OLD-md" and "OXD.md" share the alias's length and its first and last characters, so a quick
  // comparison by those would take them for it. A Cyrillic letter that looks like "O" counts as
  // the same, but "Ö" does not.
  const std::initializer_list<Case> cases{
      {"see old.md", true},       {"OLD.MD... and more", true},
      {"[x](oLd.Md)", true},      {"docs/OLD.md", true},
      {"\u041eLD.md", true},  // a Cyrillic O in place of the Latin one
      {"caf\u00e9 OLD.md", true}, {"OLD-md", false},
      {"OXD.md", false},          {"xOLD.md", false},
      {"OLD.mdx", false},         {"OLD.md%", false},
      {"\u00d6LD.md", false},
  };
  std::string text;
  std::vector<std::string> expected;
  int line = 0;
  for (const Case& c : cases) {
    text += std::string(c.line) + "\n";
    ++line;
    // The finding shows the token as the registry spells it, "OLD.md", whatever spelling the line
    // used.
    if (c.names_alias) expected.push_back("docs/notes.md:" + std::to_string(line) + " OLD.md");
  }
  write_file(dir / "docs" / "notes.md", text);
  // No binary file was written, so no "declared-exclusion" closes this list.
  EXPECT_EQ(findings_with_renamed_from_old(dir.path()), expected);
}

// Enough documents that they are read on several threads: what each gives still comes in the
// walk's order, the documents not read among them.
TEST(ReferencesGuard, ManyDocumentsComeTogetherInWalkOrder) {
  TempDir dir;
  renamed_from_old(dir.path());
  std::vector<std::string> expected;
  // The numbers all have three digits, so the names sort as the numbers do and the expected list
  // can be filled in loop order.
  for (int n = 100; n < 300; ++n) {
    const std::string name = "page-" + std::to_string(n) + ".md";
    std::string text = "# Page\n";
    if (n % 7 == 0) {
      text += std::string(static_cast<std::size_t>(n % 3), '\n') + "see OLD.md\n";
      expected.push_back("docs/" + name + ":" + std::to_string(2 + n % 3) + " OLD.md");
    } else if (n % 31 == 0) {
      text += "caf\xe9 OLD.md\n";
      expected.push_back("docs/" + name + " undecodable-file");
    } else if (n % 37 == 0) {
      // The text is replaced, not extended, so the zero byte comes first; the length 8 counts it,
      // the six characters of the name and the line end. Nothing is expected for such a page by
      // itself.
      text = std::string("\0OLD.md\n", 8);
    }
    write_file(dir / "docs" / name, text);
  }
  // The findings come by kind: the dead references, then what could not be read.
  std::ranges::stable_partition(expected, [](const std::string& e) { return e.ends_with("OLD.md"); });
  // All the binary pages together give one entry, not one each.
  expected.emplace_back("- declared-exclusion");
  EXPECT_EQ(findings_with_renamed_from_old(dir.path()), expected);
}

TEST(ReferencesGuard, PresenceOnlyMissingRootsAndCoverageThatNeverBlocks) {
  TempDir dir;
  fs::create_directories(dir / ".git");
  write_file(dir / ".ai" / "PROJECT-BRAIN.md", "# Brain\n");
  // Neither anchor has an alias, so there is no old name to look for. One target exists and one
  // does not, and just one of the six spine members is indexed.
  write_file(dir / "tools" / "brain" / "reference-anchors.json",
             R"({"roots": [".ai"], "anchors": [{"id": "pb", "canonical": ".ai/PROJECT-BRAIN.md"},
                                              {"id": "gone", "canonical": "docs/GONE.md"}]})");
  GuardRun run = check_references(dir.path(), {"--json"});
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.exit, 2);
  std::vector<std::string> codes;
  for (const Json& f : (*run.report)["findings"]) codes.push_back(f["reasonCode"]);
  // One code for the missing docs/GONE.md, five for the spine members not indexed, and the
  // coverage note last. Without a blocking finding among them the run ends with 2.
  EXPECT_EQ(codes, (std::vector<std::string>{"anchor-canonical-missing", "spine-member-not-indexed",
                                             "spine-member-not-indexed", "spine-member-not-indexed",
                                             "spine-member-not-indexed", "spine-member-not-indexed", "presence-only"}));
  EXPECT_EQ((*run.report)["findings"].back()["detail"],
            "the registry declares no rename record, so no mention could be stale to it \u2014 this run verified "
            "presence only: 1 of 2 canonical target(s) resolve");

  // The same registry named with --registry is not the installed one: no spine demands, and a
  // verdict of coverage findings alone is clean.
  fs::copy_file(dir / "tools" / "brain" / "reference-anchors.json", dir / "other.json");
  // With this file both targets resolve, so the missing-target finding goes away and the note's
  // wording changes to say that it covers all of them.
  write_file(dir / "docs" / "GONE.md", "# here after all\n");
  run = check_references(dir.path(), {"--json", "--registry", "other.json"});
  EXPECT_EQ(run.exit, 0);
  EXPECT_EQ((*run.report)["findings"].size(), 1U);
  EXPECT_EQ((*run.report)["findings"][0]["detail"],
            "the registry declares no rename record, so no mention could be stale to it \u2014 this run verified "
            "presence only: 2 of 2 canonical target(s) resolve, which is every declared target");

  // The list of roots is cut at commas, its parts trimmed and the blank one dropped, leaving ".ai"
  // and "missing". The absent root is then the one finding in the report: the spine and presence
  // findings of the same registry do not appear beside it.
  run = check_references(dir.path(), {"--json", "--roots", " .ai , ,missing"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ((*run.report)["findings"],
            Json::array({{{"severity", "blocking"},
                          {"path", (dir / "missing").string()},
                          {"detail", "this named root does not exist and was NOT scanned"}}}));
  // In text mode the absent root is given by its full path, joined to the guard's folder, not as
  // it was typed.
  run = check_references(dir.path(), {"--roots", "missing"});
  EXPECT_EQ(run.lines,
            std::vector<std::string>{"check:references \u2014 1 named root(s) do not exist and were NOT "
                                     "scanned (" +
                                     (dir / "missing").string() +
                                     "). A named root that scanned nothing is not a pass; fix the path(s)."});
}

}  // namespace
}  // namespace morvik::engine
