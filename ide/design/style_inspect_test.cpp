/*
 * Checks the CSS reader and the property matching on plain strings, then inspects and edits styles
 * end to end in a headless Chromium. For the browser tests a fixture builds a throwaway
 * repository, serves it over a local site and registers it as preview p1. A test then attaches one
 * of its pages as a frame and calls inspect_style or edit_style on that frame's key. Both calls
 * take what the page shows from the live browser, while the expected results are compared with
 * files on disk. Tests that need Chromium skip themselves when it is not installed.
 */
#include "ide/design/style_inspect.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/json/nlohmann.hpp"
#include "common/json/write.hpp"
#include "ide/cdp/headless_chromium_test_support.hpp"
#include "ide/cdp/page_ops.hpp"
#include "ide/design/style_edit.hpp"
#include "ide/preview/preview_registry.hpp"
#include "ide/preview/site/site_server.hpp"
#include "ide/preview_pages/chromium_browser_test_support.hpp"
#include "ide/preview_pages/page_attach.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using cdp::Json;
namespace sfs = std::filesystem;

// One sheet packs together the cases that upset a simple splitter: a leading comment, a statement
// without a block, a nested block, empty braces as a custom property's value, and a string holding
// a semicolon and a brace.
TEST(CssSource, ReadsRulesAndDeclarationsWithTheirPlaces) {
  const std::string text =
      "/* head */ @charset \"utf-8\";\n.a, .b > i { color: red; margin: 0 !important }\n"
      "@media (x) { .c { padding: 1px 2px; --v: {}; } }\n.d{content:\"a;b}\";x:y}";
  const auto rules = read_style_sheet(text);
  // The comment and the @charset statement yield no rule, and .c is nested inside @media, so the
  // top level holds just .a, @media and .d.
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].prelude, ".a, .b > i");
  ASSERT_EQ(rules[0].declarations.size(), 2u);
  // The important flag is split off the value but stays in the text, so an edit that replaces the
  // whole text has to write it back to keep it.
  const auto& margin = rules[0].declarations[1];
  EXPECT_EQ(margin.name, "margin");
  EXPECT_EQ(margin.value, "0");
  EXPECT_TRUE(margin.important);
  EXPECT_EQ(margin.text, "margin: 0 !important");
  // start and end are byte offsets into the string handed to the reader, with end exclusive, so
  // their difference is the length of the text.
  EXPECT_EQ(text.substr(margin.start, margin.end - margin.start), margin.text);
  // The text takes in the closing semicolon when there is one. The margin above ends its block
  // without one, so its text stops at the last word, before the space and the brace.
  EXPECT_EQ(rules[0].declarations[0].text, "color: red;");
  ASSERT_TRUE(rules[1].at);
  ASSERT_EQ(rules[1].rules.size(), 1u);
  EXPECT_EQ(rules[1].rules[0].declarations[0].value, "1px 2px");
  // Inside quotes neither the semicolon nor the brace ends anything; otherwise this value would
  // stop at "a and the x:y after it would be lost.
  EXPECT_EQ(rules[2].declarations[0].value, "\"a;b}\"");
  EXPECT_EQ(rules[2].declarations[1].text, "x:y");
  // Spaces around commas and combinators, and comments, drop out, so a selector as the page spells
  // it can be matched with the same selector as the file spells it.
  EXPECT_EQ(comparable_selector(".a ,  .b>i /* c */"), ".a,.b>i");
  EXPECT_EQ(comparable_selector(".a, .b > i"), comparable_selector(".a,.b>i"));
}

// The relation runs both ways: margin-top counts for margin as the longhand of a shorthand, and
// font counts for font-weight as the shorthand that sets it.
TEST(DeclarationCounts, LonghandsAndShorthandsCountForTheirRows) {
  EXPECT_TRUE(declaration_counts_for("margin", "margin-top"));
  EXPECT_TRUE(declaration_counts_for("border-radius", "border-top-left-radius"));
  // Sharing a prefix is not enough. border-top-left-radius begins with border- but sets a radius,
  // and border-collapse sets neither a border nor a radius. The last check below does the same for
  // a shared ending, color in background-color.
  EXPECT_FALSE(declaration_counts_for("border", "border-top-left-radius"));
  EXPECT_FALSE(declaration_counts_for("border", "border-collapse"));
  EXPECT_FALSE(declaration_counts_for("border-radius", "border-collapse"));
  EXPECT_TRUE(declaration_counts_for("font-weight", "font"));
  EXPECT_TRUE(declaration_counts_for("background-color", "background"));
  EXPECT_TRUE(declaration_counts_for("gap", "row-gap"));
  EXPECT_FALSE(declaration_counts_for("color", "background-color"));
}

// The style fixture served from a git checkout, shown in a real Chromium as one design frame.
class StyleFixture {
 public:
  // Builds the repository, then the registry entry, then the site. The browser's port is
  // dereferenced here, so a test has to check that Chromium is available before it creates a
  // fixture.
  StyleFixture() {
    for (const char* name : {"index.html", "app.css", "extra.css"})
      testing::write_file(dir / "repo" / name,
                          testing::read_file(testing::source_dir() / "ide/design/testdata/style_site" / name));
    // The sheet's sourceURL climbs one level above the repository root, which lands in the away
    // folder next to repo.
    testing::write_file(dir / "repo/outside.html",
                        "<!doctype html><style>.x { color: red; }\n/*# sourceURL=http://h/../away/x.css */</style>"
                        "<p class=x>x</p>");
    // The file named by that address really exists and holds the same rule, so a refusal cannot be
    // explained by a missing file or by a declaration that was not found.
    testing::write_file(dir / "away/x.css", ".x { color: red; }\n/*# sourceURL=http://h/../away/x.css */");
    testing::make_repository(dir / "repo");
    registry->browser.set(std::make_shared<cdp::testing::ChromiumBrowser>(*chromium.port()));
    Preview record;
    record.id = "p1";
    record.repository_path = (dir / "repo").string();
    record.repository_name = "repo";
    record.dir = (dir / "repo").string();
    record.state = "ready";
    (**registry->previews.lock()).push_back(record);
    // If serving fails, site stays null. Tests therefore assert it before calling frame, which
    // dereferences it.
    auto served = serve_site_folder(dir / "repo");
    if (served) site = *served;
  }
  // Shows `page` of the site in the frame `key` of the preview.
  std::expected<void, std::string> frame(const std::string& key, const std::string& page) {
    (**registry->frames.lock())[key] = Frame{key, "p1", FrameSize{"wide", 800, 600}};
    // The frame entry has to exist before the page is attached under its key. The lock is a
    // temporary of the statement above and is released there, so it is not held during the attach.
    return attach_preview_page(registry, key, site->address() + page);
  }

  // Declaration order matters: the registry's initializer uses dir, and destruction runs in
  // reverse, so the fixture lets go of the site and registry before the folder is removed and the
  // browser goes.
  cdp::testing::HeadlessChromium chromium;
  testing::TempDir dir;
  std::shared_ptr<PreviewRegistry> registry = std::make_shared<PreviewRegistry>(dir / "pictures");
  std::shared_ptr<SiteServer> site;
};

// Every row as JSON without its computed value, which differs between engines.
Json rows_without_values(const StyleInspection& inspection) {
  Json rows = Json::array();
  for (const auto& row : inspection.rows) {
    // Going through the row's own JSON codec makes the comparison cover the written field names as
    // well as the contents.
    Json r = Json::parse(json::write_text(row));
    r.erase("value");
    rows.push_back(r);
  }
  return rows;
}

TEST(StyleInspectionInChromium, TheFixtureGivesTheRowsWrittenDown) {
  if (!cdp::testing::HeadlessChromium::available()) GTEST_SKIP() << "Debian's chromium is not installed";
  StyleFixture fixture;
  ASSERT_TRUE(fixture.site);
  ASSERT_TRUE(fixture.frame("p1-wide", ""));
  // tokens_of is left empty for the golden rows, which also exercises an inspection without any
  // token source; it is filled in further down.
  InspectionLookups lookups{.project_of = [](const std::string&) { return std::optional<std::string>("Shop"); }};

  const Json golden = Json::parse(testing::read_file(testing::source_dir() / "ide/design/testdata/style_rows.json"));
  // The golden file maps a selector to the full array of its rows, so a new case needs only a new
  // key there.
  for (const auto& [selector, rows] : golden.items()) {
    auto inspection = inspect_style(*fixture.registry, lookups, "p1-wide", selector);
    ASSERT_TRUE(inspection) << inspection.error();
    EXPECT_EQ(inspection->project, "Shop");
    EXPECT_EQ(inspection->size.width, 800u);
    EXPECT_EQ(rows_without_values(*inspection), rows) << selector << ": " << rows_without_values(*inspection).dump(2);
  }
  // A declared value through a custom property names the design token that carries it.
  lookups.tokens_of = [](const std::string&) {
    return std::vector<TokenVar>{{"color.brand", "--brand"}, {"color.ink", "--ink"}};
  };
  auto note = inspect_style(*fixture.registry, lookups, "p1-wide", ".note");
  ASSERT_TRUE(note) << note.error();
  EXPECT_EQ(note->rows[0].var, "--ink");
  EXPECT_EQ(note->rows[0].token, "color.ink");
  auto title = inspect_style(*fixture.registry, lookups, "p1-wide", ".title");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->tag, "h1");
  EXPECT_EQ(title->rows[0].value, "rgb(0, 128, 128)");

  // A frame laid out at another zoom is read at the page's own scale, and the page's root element
  // is left with the style attribute it had (none).
  (**fixture.registry->frames.lock())["p1-wide"].zoom = 0.25;
  // Only the recorded zoom changes; the lengths must come out unscaled. The padding row, for
  // example, still reads 4px 8px, exactly as the .card rule declares it.
  auto card = inspect_style(*fixture.registry, lookups, "p1-wide", "#card");
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(card->rows[3].value, "16px");
  EXPECT_EQ(card->rows[5].value, "24px");
  EXPECT_EQ(card->rows[7].value, "4px 8px");
  auto page = preview_page_handle(*fixture.registry, "p1-wide");
  ASSERT_TRUE(page);
  // getAttribute gives null for a missing attribute, which equals an empty Json. A leftover
  // style="" would give an empty string and fail here.
  EXPECT_EQ(cdp::cdp_evaluate(*(*page)->connection, "document.documentElement.getAttribute('style')").value(), Json());
  (**fixture.registry->frames.lock())["p1-wide"].zoom = 1;

  EXPECT_EQ(inspect_style(*fixture.registry, lookups, "p1-wide", "#nothing").error(),
            "Nothing on the page matches #nothing at this size.");
  EXPECT_EQ(inspect_style(*fixture.registry, lookups, "p9-wide", ".x").error(), "There is no frame p9-wide.");
}

// The refusals run first, against untouched files. The three edits that follow each land in a
// different file, so each expected text can be built from a snapshot of its own.
TEST(StyleEditingInChromium, ChangesExactlyOneDeclarationAndRefusesWhatItCannotDoExactly) {
  if (!cdp::testing::HeadlessChromium::available()) GTEST_SKIP() << "Debian's chromium is not installed";
  StyleFixture fixture;
  ASSERT_TRUE(fixture.site);
  ASSERT_TRUE(fixture.frame("p1-wide", ""));
  const sfs::path repo = fixture.dir / "repo";
  ::chmod((repo / "index.html").c_str(), 0640);
  const std::string page_before = testing::read_file(repo / "index.html");
  const std::string css_before = testing::read_file(repo / "app.css");
  std::vector<std::string> reloaded;
  // The callback stands in for the reload of previews and just records the path it is given, so
  // the test can tell whether and for what a reload was asked.
  const auto edit = [&](std::string selector, std::string property, std::string value) {
    return edit_style(*fixture.registry, {}, {"p1-wide", std::move(selector), std::move(property), std::move(value)},
                      [&](const std::string& path) { reloaded.push_back(path); });
  };

  // Refusals that touch nothing.
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> refusals = {
      {"#card", "padding", "8px;", "Give one value, such as 16px or #0a7f5a."},
      {"#card", "padding", " { ", "Give one value, such as 16px or #0a7f5a."},
      {"#card", "display", "block", "The inspector does not change display."},
      {".title", "letter-spacing", "3px",
       "It is set in the element's own style attribute, which the IDE does not change in place."},
      {".title", "padding", "3px", "Nothing in the app's own styles sets it: it is the browser's default."},
      {".title", "margin", "bogus", "bogus is not a value margin-top can take."},
      {".note", "gap", "2px",
       "It is written 3 times in this repository's files, so which one to change is not certain."},
  };
  // Sentences are compared word for word. The bogus margin is refused in the name of margin-top,
  // because that longhand is the declaration .title has and the one that would be rewritten.
  for (const auto& [selector, property, value, sentence] : refusals) {
    auto refused = edit(selector, property, value);
    ASSERT_FALSE(refused) << selector << " " << property;
    EXPECT_EQ(refused.error(), sentence);
  }
  EXPECT_EQ(testing::read_file(repo / "index.html"), page_before);
  EXPECT_EQ(testing::read_file(repo / "app.css"), css_before);
  EXPECT_TRUE(reloaded.empty());

  // The padding shorthand in the page's own style element: one value, the rest byte for byte.
  auto changed = edit("#card", "padding", "  8px ");
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(changed->file, "index.html");
  EXPECT_EQ(changed->line, 7u);
  EXPECT_EQ(changed->rule, ".card");
  EXPECT_EQ(changed->before, "padding: 4px 8px;");
  EXPECT_EQ(changed->after, "padding: 8px;");
  std::string expected = page_before;
  // 17 is the length of the old declaration including its semicolon. The blanks around the
  // requested 8px are gone from the result.
  expected.replace(expected.find("padding: 4px 8px;"), 17, "padding: 8px;");
  EXPECT_EQ(testing::read_file(repo / "index.html"), expected);
  struct stat st {};
  ASSERT_EQ(::stat((repo / "index.html").c_str(), &st), 0);
  // The mode was set to 0640 at the start, so an edit that swapped in a new file with default
  // permissions would show up here.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // One successful edit asks for one reload, and it names the repository's folder, not the changed
  // file.
  EXPECT_EQ(reloaded, std::vector<std::string>{repo.string()});

  // A longhand in the linked sheet: the asked property's row, changed where that sheet is.
  auto margin = edit(".title", "margin", "20px");
  ASSERT_TRUE(margin) << margin.error();
  EXPECT_EQ(margin->file, "app.css");
  // The request said margin, but the declaration keeps its own name and only its value is
  // replaced.
  EXPECT_EQ(margin->after, "margin-top: 20px;");
  std::string css = css_before;
  css.replace(css.find("margin-top: 12px;"), 17, "margin-top: 20px;");
  EXPECT_EQ(testing::read_file(repo / "app.css"), css);

  // A sheet whose file changed since the page was shown is read afresh: the value changes where it
  // now stands.
  const std::string extra = "\n" + testing::read_file(repo / "extra.css");
  testing::write_file(repo / "extra.css", extra);
  auto moved = edit(".note", "border", "2px solid red");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->line, 2u);
  std::string moved_text = extra;
  moved_text.replace(moved_text.find("border: 1px solid red;"), 22, "border: 2px solid red;");
  EXPECT_EQ(testing::read_file(repo / "extra.css"), moved_text);
}

// The inspection as a whole succeeds and reports the refusal in the row, with no file named,
// whereas the edit fails outright with the same sentence.
TEST(StyleInspectionInChromium, ASheetNamingAPlaceOutsideTheRepositoryIsNeitherReadNorWritten) {
  if (!cdp::testing::HeadlessChromium::available()) GTEST_SKIP() << "Debian's chromium is not installed";
  StyleFixture fixture;
  ASSERT_TRUE(fixture.site);
  ASSERT_TRUE(fixture.frame("p1-out", "outside.html"));
  const std::string sentence =
      "Its style sheet names ../away/x.css as its place, which is outside the repository, so it is not read or "
      "changed from here.";
  auto inspection = inspect_style(*fixture.registry, {}, "p1-out", ".x");
  ASSERT_TRUE(inspection) << inspection.error();
  EXPECT_FALSE(inspection->rows[0].exact);
  EXPECT_EQ(inspection->rows[0].why_not, sentence);
  EXPECT_EQ(inspection->rows[0].file, std::nullopt);
  // Read before the edit is tried, so the last check proves that the outside file kept its bytes.
  const std::string away = testing::read_file(fixture.dir / "away/x.css");
  auto refused = edit_style(*fixture.registry, {}, {"p1-out", ".x", "color", "blue"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), sentence);
  EXPECT_EQ(testing::read_file(fixture.dir / "away/x.css"), away);
}

}  // namespace
}  // namespace morvik::ide
