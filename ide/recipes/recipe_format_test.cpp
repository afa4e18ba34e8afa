/*
 * Pins down how recipe text is read and written, the wording of its faults, and the folder names
 * and file order that recipes are found by. The reading and writing tests work on strings alone;
 * the last one fills a temporary folder. Fault sentences and folder hashes are compared in full,
 * so a change to either shows up here.
 */
#include "ide/recipes/recipe_format.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(RecipeFormat, ReadsNameAboutAndStepsWherevertheyStand) {
  // The text mixes line endings and near misses. "1.5 GB of logs" is about text and "1.Checkpoint"
  // is no step, as neither has white space after its dot; the latter is dropped because steps have
  // begun. The last line has no newline and is still read.
  const auto recipe = parse_recipe(
      "# Start the website's helper\r\n"
      "Starts the site\n"
      "and shows it.\n"
      "## Notes\n"
      "\n\n"
      "Run it before a demo.\n"
      "1.5 GB of logs\n"
      "10) Open it: `preview.start` {\"page\": \"/\", \"deep\": {\"a\": [1, 2]}}\n"
      "a note between steps\n"
      "7.\t`checkpoint.create`\n"
      "1.Checkpoint — `checkpoint.create`");
  // ASSERT ends the test on a fault, which matters because the lines below dereference the result.
  ASSERT_TRUE(recipe) << recipe.error();
  EXPECT_EQ(recipe->name, "Start the website's helper");
  EXPECT_EQ(recipe->about, "Starts the site and shows it.\n\nRun it before a demo. 1.5 GB of logs");
  ASSERT_EQ(recipe->steps.size(), 2u);
  EXPECT_EQ(recipe->steps[0], (RecipeStep{"Open it", "preview.start", {R"({"page":"/","deep":{"a":[1,2]}})"}}));
  // A step written without arguments carries an empty object, not an empty string.
  EXPECT_EQ(recipe->steps[1], (RecipeStep{"", "checkpoint.create", {"{}"}}));

  // A step before the heading is step 1 all the same; lines after a step are never about text.
  const auto early = parse_recipe("1. Checkpoint first — `checkpoint.create`\n# Early\nnot about\n2. `why`\n");
  ASSERT_TRUE(early) << early.error();
  EXPECT_EQ(early->steps.front(), (RecipeStep{"Checkpoint first", "checkpoint.create", {"{}"}}));
  EXPECT_EQ(early->steps.size(), 2u);
  EXPECT_EQ(early->about, "");
}

TEST(RecipeFormat, EveryFaultIsOneSentenceNamingItsLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string head = "# Deploy\n\nAbout it.\n";
  // "#Deploy" counts as nameless because the space after "#" is required. The line and column
  // inside the JSON faults are counted from the opening brace, not from the start of the file.
  for (const Case& c : std::initializer_list<Case>{
           {"", "A recipe begins with its name, as a heading: # Start the website's helper"},
           {"#Deploy\n1. `checkpoint.create`",
            "A recipe begins with its name, as a heading: # Start the website's helper"},
           {"# Deploy\nonly words\n",
            "“Deploy” has no steps: each is a numbered line, such as 1. Checkpoint the project — "
            "`checkpoint.create`"},
           {head + "1. Checkpoint the project",
            "Line 4: step 1 names no action — write its id in backticks, such as `checkpoint.create`."},
           {head + "1. `a.b`\n2. Open `preview.start", "Line 5: step 2's action has no closing backtick."},
           {head + "1. Open ` `", "Line 4: step 1 names no action between its backticks."},
           {head + "1. Open it — `preview.start`: {}",
            "Line 4: after `preview.start` only its arguments may follow, as JSON {…} — not “: {}”."},
           {head + "1. Checkpoint the project — `checkpoint.create` {oops}",
            "Line 4: step 1's arguments are not JSON (key must be a string at line 1 column 2): {oops}"},
           {head + "1. `a.b` {} trailing",
            "Line 4: step 1's arguments are not JSON (trailing characters at line 1 column 4): {} trailing"},
       }) {
    const auto parsed = parse_recipe(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

TEST(RecipeFormat, ASavedRecipeReadsBackAsTheSameRecipe) {
  // Untidy on purpose: runs of spaces, a tab, padding around the action and backticks among the
  // words, each of which the writer has to clean.
  const Recipe recipe{.name = "  Start  the\twebsite's helper ",
                      .about = "  Starts the site and shows it.\n\nRun it before a demo.  ",
                      .steps = {{"Checkpoint the `project`", " checkpoint.create ", {"{}"}},
                                {"", "preview.start", {R"({"a":1,"b":"x","c":{"d":[true,null]}})"}}}};
  const std::string text = render_recipe_markdown(recipe);
  EXPECT_EQ(text,
            "# Start the website's helper\n\n"
            "Starts the site and shows it.\n\nRun it before a demo.\n\n"
            "1. Checkpoint the 'project' — `checkpoint.create`\n"
            "2. `preview.start` {\"a\": 1, \"b\": \"x\", \"c\": {\"d\":[true,null]}}\n");
  const auto read = parse_recipe(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->name, "Start the website's helper");
  EXPECT_EQ(read->about, "Starts the site and shows it.\n\nRun it before a demo.");
  // The first writing changed the words' backticks to quotes, so the two recipes are not equal
  // field by field. Writing the second one must give the same text, which shows that one round
  // settles it.
  EXPECT_EQ(render_recipe_markdown(*read), text);
}

TEST(RecipeFormat, ProjectFoldersAndSlugs) {
  struct Case {
    std::string_view project;
    std::string folder;
  };
  // The hashes are fixed values because existing folders carry them. "Été" keeps only its "t", so
  // the hash does most of the telling apart there.
  for (const Case& c : std::initializer_list<Case>{
           {"Website", "website-fabc9c0a"}, {"Docs & Notes", "docs-notes-a69d7e6d"}, {"Été", "t-87fc9537"}})
    EXPECT_EQ(project_recipe_folder("/data", c.project), std::filesystem::path("/data/recipes") / c.folder)
        << c.project;
  // Two dashes leave no letter or digit, so the slug falls back to "project".
  EXPECT_TRUE(project_recipe_folder("/data", "——").filename().string().starts_with("project-"));
  EXPECT_EQ(recipe_slug("Start the website's helper", "recipe"), "start-the-website-s-helper");
  EXPECT_EQ(recipe_slug("¿…!", "recipe"), "recipe");
}

TEST(RecipeFormat, RecipeFilesAreMarkdownFilesInByteOrder) {
  testing::TempDir folder;
  for (const char* name : {"a.md", "B.MD", "notes.txt", ".md", "c.Md"}) testing::write_file(folder.path() / name, "x");
  // A folder with a recipe's ending has to be left out, as only regular files count.
  std::filesystem::create_directories(folder.path() / "d.md");
  std::vector<std::string> names;
  for (const auto& file : recipe_files_in(folder.path(), FollowLinks::yes)) names.push_back(file.filename().string());
  // Capitals come before small letters in byte order: 'B' is 0x42, 'a' is 0x61 and 'c' is 0x63.
  EXPECT_EQ(names, (std::vector<std::string>{"B.MD", "a.md", "c.Md"}));
  EXPECT_TRUE(recipe_files_in(folder.path() / "missing", FollowLinks::yes).empty());
}

}  // namespace
}  // namespace morvik::ide
