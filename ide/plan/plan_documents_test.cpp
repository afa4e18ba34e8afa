// Reading a plan: its task and reference lines, the titles of its entries, and the whole folder.
#include "ide/plan/plan_documents.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "ide/plan/plan_home.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::write_file;

TEST(PlanTasks, TaskLinesAreReadByTheirMarkerWordsAndRepository) {
  const auto tasks = parse_plan_tasks(
      "# Tasks\r\n\n- [ ] Add a basket (shop)\n  - [X] Pay at the till (site) \n- [ ] Fix it (as soon as possible)\n"
      "- [ ] Empty repository ()\n- [ ]\n- [ ]   \n* [ ] star\n- [x]done\n-  [ ] wide");
  struct Row {
    std::uint64_t line;
    std::string_view text;
    bool done;
    std::optional<std::string> repository;
  };
  const std::vector<Row> expected{{3, "Add a basket", false, "shop"},
                                  {4, "Pay at the till", true, "site"},
                                  {5, "Fix it (as soon as possible)", false, std::nullopt},
                                  {6, "Empty repository", false, ""},
                                  {8, "", false, std::nullopt}};
  // Must be an ASSERT: the loop indexes `expected` by the size of `tasks`, so going on after a
  // mismatch could read past its end.
  ASSERT_EQ(tasks.size(), expected.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    EXPECT_EQ(tasks[i].line, expected[i].line) << i;
    EXPECT_EQ(tasks[i].text, expected[i].text) << i;
    EXPECT_EQ(tasks[i].done, expected[i].done) << i;
    EXPECT_EQ(tasks[i].repository, expected[i].repository) << i;
  }
  EXPECT_TRUE(parse_plan_tasks("\n\n  \n").empty());
}

// One item for each path through the parser: link, picture, link without a label, bracketed
// address, a scheme that is not web, plain words, a lone dash and a link without its middle.
TEST(PlanReferences, LinksPicturesAddressesAndNotes) {
  const auto refs = parse_plan_references(
      "# Apps I like\n\n- [Shop](https://shop.example) \u2014 the calm basket\n* ![Hero](pictures/hero.png)\n"
      "- [](https://empty.example)\n- <https://calm.example/> colours\n- ftp://old.example files\n"
      "- plain words\n-\n- [broken(https://x)\n");
  struct Row {
    std::uint64_t line;
    std::string_view kind, label;
    std::optional<std::string> target, note;
  };
  const std::vector<Row> expected{
      {3, "link", "Shop", "https://shop.example", "the calm basket"},
      {4, "file", "Hero", "pictures/hero.png", std::nullopt},
      {5, "link", "https://empty.example", "https://empty.example", std::nullopt},
      {6, "link", "calm.example", "https://calm.example/", "colours"},
      {7, "note", "ftp://old.example files", std::nullopt, std::nullopt},
      {8, "note", "plain words", std::nullopt, std::nullopt},
      {10, "note", "[broken(https://x)", std::nullopt, std::nullopt},
  };
  ASSERT_EQ(refs.size(), expected.size());
  for (std::size_t i = 0; i < refs.size(); ++i) {
    EXPECT_EQ(refs[i].line, expected[i].line) << i;
    EXPECT_EQ(refs[i].kind, expected[i].kind) << i;
    EXPECT_EQ(refs[i].label, expected[i].label) << i;
    EXPECT_EQ(refs[i].target, expected[i].target) << i;
    EXPECT_EQ(refs[i].note, expected[i].note) << i;
  }
}

// The first input shows that tags match in any letter case and that inner tags and line breaks
// fall away; the second that a blank title gives way to the heading, attributes and all.
TEST(PlanTitles, FromHeadingsHtmlAndNames) {
  EXPECT_EQ(html_page_title("<HTML><TITLE>  Sign   <b>in</b>\n now </TITLE>"), "Sign in now");
  EXPECT_EQ(html_page_title("<title> </title><h1 class=x>Basket</h1>"), "Basket");
  EXPECT_EQ(html_page_title("<p>nothing</p>"), std::nullopt);
  // The last three pairs are the edge cases: digits alone are kept, a first letter may grow to two
  // when upper-cased, and an empty name stays empty.
  for (const auto& [name, title] :
       std::initializer_list<std::pair<std::string_view, std::string_view>>{{"02-book-a-service", "Book a service"},
                                                                            {"checkout_flow", "Checkout flow"},
                                                                            {"404", "404"},
                                                                            {"\u00dfe", "SSe"},
                                                                            {"", ""}})
    EXPECT_EQ(title_from_name(name), title) << name;
}

// The temporary folder has no "design/plan" in it, yet the documents are all listed, each absent
// and without text.
TEST(PlanDocuments, AHomeWithoutAPlanIsAbsentEverywhere) {
  testing::TempDir dir;
  const DesignPlan plan = plan_documents(dir.path());
  ASSERT_EQ(plan.documents.size(), 4u);
  for (const PlanDocument& d : plan.documents) {
    EXPECT_EQ(d.state, DocumentState::absent) << d.kind;
    EXPECT_EQ(d.text, std::nullopt) << d.kind;
  }
  for (const PlanCollection& c : plan.collections) EXPECT_EQ(c.state, DocumentState::absent) << c.kind;
  EXPECT_TRUE(plan.tasks.empty());
  // Pins "home" as the first field written, so the field order in the `DesignPlan` codec matters
  // here.
  EXPECT_EQ(json::write_text(plan).substr(0, 9), "{\"home\":\"");
}

// Builds one folder tree that mixes usable entries with things that must be passed over, then
// checks the states, names, order and titles from a single read.
TEST(PlanDocuments, EntriesKeepTheirNamesAsOnDiskAndAreSortedByteWise) {
  testing::TempDir dir;
  const stdfs::path plan_folder = dir / "design" / "plan";
  write_file(plan_folder / "tasks.md", "# Tasks\n\n- [ ] One\n- [x] Two (app)\n");
  write_file(plan_folder / "brief.md", "   \n");
  // Two cases in one file: the upper-case extension must still match, and the second-level heading
  // must not become the title, which then comes from the name.
  write_file(plan_folder / "pages" / "Page.MD", "## Only a second-level heading\n");
  write_file(plan_folder / "pages" / "about.md", "text\n  # About us  \n");
  write_file(plan_folder / "pages" / ".md", "# not an entry\n");
  write_file(plan_folder / "pages" / "notes.txt", "# not an entry\n");
  // A folder whose name ends like a page must be left out; only regular files are entries.
  stdfs::create_directories(plan_folder / "pages" / "sub.md");
  // The flows folder exists but holds only a subfolder, so its state is expected to be empty and
  // not absent.
  stdfs::create_directories(plan_folder / "flows" / "drafts");
  write_file(plan_folder / "mock" / "sign-in.html", "<title>Sign in</title>");

  const DesignPlan plan = plan_documents(dir.path());
  EXPECT_EQ(plan.documents[0].state, DocumentState::empty);
  EXPECT_EQ(plan.documents[2].state, DocumentState::written);
  ASSERT_EQ(plan.tasks.size(), 2u);
  EXPECT_EQ(plan.tasks[1].line, 4u);
  const PlanCollection& pages = plan.collections[0];
  ASSERT_EQ(pages.entries.size(), 2u);
  // "Page" comes before "about" because the order is by bytes and "P" is 0x50 while "a" is 0x61.
  EXPECT_EQ(pages.entries[0].name, "Page");
  EXPECT_EQ(pages.entries[0].rel, "design/plan/pages/Page.MD") << "the rel names the file that is there";
  EXPECT_EQ(pages.entries[0].title, "Page");
  EXPECT_EQ(pages.entries[1].title, "About us");
  EXPECT_EQ(plan.collections[1].state, DocumentState::empty);
  EXPECT_TRUE(plan.collections[1].entries.empty());
  EXPECT_EQ(plan.collections[2].entries[0].title, "Sign in");
}

// Covers how a free-form name becomes a file name in a collection, and how a write finds an entry
// already there under another spelling.
TEST(PlanEntryNames, NamesBecomeStemsAndAnExistingSpellingIsKept) {
  testing::TempDir dir;
  for (const auto& [name, rel] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"Book a Service!", "design/plan/pages/book-a-service.md"},
           {"  Caf\u00e9 menu ", "design/plan/pages/caf-menu.md"},
           {"Step 2: pay", "design/plan/pages/step-2-pay.md"},
           {"\u00dcber uns", "design/plan/pages/ber-uns.md"},
           {"42", "design/plan/pages/42.md"}})
    EXPECT_EQ(plan_entry_path(dir.path(), "pages", name).value().rel, rel) << name;
  // With no letter or digit there is no stem to build, so an error is expected, and it quotes the
  // name with its blanks as given.
  EXPECT_EQ(plan_entry_path(dir.path(), "pages", " -? ").error(),
            "\" -? \" needs a letter or a digit to be a name in the plan.");
  // Kinds are matched with their letter case: "Mock" is refused although "mock" is a collection.
  EXPECT_EQ(plan_entry_path(dir.path(), "Mock", "x").error(), "The plan has no collection called Mock.");
  EXPECT_EQ(plan_document_rel("notes").error(), "The plan has no document called notes.");

  // On a disk that tells case apart, "About" is the About.md already there, never a second about.md.
  write_file(dir / "design/plan/pages/About.md", "# About\n");
  // The returned path must carry the spelling on disk, "About.md", although the caller asked for
  // "about".
  EXPECT_EQ(write_plan_entry(dir.path(), "pages", "about", "# About us\n").value(), "design/plan/pages/About.md");
  // Means something only on a disk that tells case apart; elsewhere "about.md" would find the
  // existing "About.md".
  EXPECT_FALSE(stdfs::exists(dir / "design/plan/pages/about.md"));
  EXPECT_EQ(testing::read_file(dir / "design/plan/pages/About.md"), "# About us\n");
}

}  // namespace
}  // namespace morvik::ide
