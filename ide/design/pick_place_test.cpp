/*
 * Runs the pick code against real git repositories built in temporary folders, then checks its
 * text helpers on literal strings. The first test drives locate_pick through hints and word
 * search; the second follows one pick from the preview registry through the why_pick command to
 * the sentence about its line. The last two fix the numbers of the line scores and the exact bytes
 * of the message. Expected texts are compared whole, so a changed word in a sentence fails here.
 */
#include "ide/design/pick_place.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/design/design_command_table.hpp"
#include "ide/look/why_line.hpp"
#include "ide/records/records_test_support.hpp"
#include "ide/state/events.hpp"
#include "ide/state/state_registry.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// Fills three fields and leaves the others at their defaults. The message test relies on that:
// with no repository name or address its first line reads "Change this in , on : x".
PreviewPick pick_of(std::string selector, std::string tag, std::string text) {
  PreviewPick pick;
  pick.selector = std::move(selector);
  pick.tag = std::move(tag);
  pick.text = std::move(text);
  return pick;
}

TEST(PickPlace, TheHintNamesAFileOfTheFolderElseTheWordsAreRankedInTheCode) {
  testing::TempDir dir;
  const std::string repo = (dir / "repo").string();
  testing::make_repository(dir / "repo");
  testing::write_file(dir / "repo/src/App.tsx", "const a = 1;\n<button id=\"save\">Save changes</button>\n");
  testing::write_file(dir / "repo/README.md", "Save changes\n");
  testing::write_file(dir / "repo/src/Other.tsx", "<p>Save changes</p>\n");
  // This copy and the one in CLAUDE.md hold the same button line as App.tsx, so the later
  // expectations also show that neither is chosen over it. The copy in secret.ts lies beside the
  // repository, where a hint with ".." would lead.
  testing::write_file(dir / "repo/node_modules/x/index.js", "<button id=\"save\">Save changes</button>\n");
  testing::write_file(dir / "repo/CLAUDE.md", "<button id=\"save\">Save changes</button>\n");
  testing::write_file(dir / "secret.ts", "<button id=\"save\">Save changes</button>\n");
  testing::sh_ok("git add -A && git commit -q -m files", dir / "repo");

  // A leading slash in a hint is read from the folder's root, not the disk's, and the hint's own
  // line number is passed on. An absolute path inside the folder, tried next, comes back relative,
  // and a hint without a line gives a place without one.
  auto hinted = pick_of("#save", "button", "Save changes");
  hinted.source = SourceHint{"/src/App.tsx", 2, "data-source"};
  auto place = locate_pick(repo, hinted);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->file, "src/App.tsx");
  EXPECT_EQ(place->line, 2u);
  EXPECT_EQ(place->how, "from the page: data-source");
  hinted.source = SourceHint{repo + "/src/App.tsx", std::nullopt, "x"};
  EXPECT_EQ(locate_pick(repo, hinted)->file, "src/App.tsx");
  EXPECT_EQ(locate_pick(repo, hinted)->line, std::nullopt);

  // A hint leading outside the folder is not followed: the words are searched, and the id's line wins.
  hinted.source = SourceHint{"../secret.ts", 1, "x"};
  place = locate_pick(repo, hinted);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->file, "src/App.tsx");
  EXPECT_EQ(place->line, 2u);
  EXPECT_EQ(place->how, "by its words in the code");

  // Without an id the first code file's line stands; a Markdown file ranks below code.
  place = locate_pick(repo, pick_of("#save.primary", "p", "  Save changes  "));
  ASSERT_TRUE(place);
  // By the scores, Other.tsx gets 0 - 1 = -1 for "<p", the button line in App.tsx gets 0 and
  // README.md gets 10. Had "#save.primary" yielded the id "save", App.tsx would have scored -2 and
  // won.
  EXPECT_EQ(place->file, "src/Other.tsx");
  EXPECT_FALSE(locate_pick(repo, pick_of("#x", "i", " ok ")));
  EXPECT_FALSE(locate_pick(repo, pick_of("#x", "i", "words nowhere written")));
}

TEST(PickPlace, WhyPickExplainsTheLineWhereThePickedElementIsWritten) {
  testing::TempDir dir;
  const std::filesystem::path repo = dir / "shop";
  auto engine = records_testing::use_real_engine();
  records_testing::make_brain_repository(repo);
  records_testing::engine_capture(repo,
                                  "--about decision --product-said x --now 'Buttons say what they do' --by Ana "
                                  "--standing Lead --why 'Save alone is vague'");
  testing::sh_ok("git add -A && git commit -qm 'Record D-001'", repo);
  testing::write_file(repo / "src/App.tsx", "const a = 1;\n<button id=\"save\">Save changes</button>\n");
  // The commit body names D-001, which is what lets the explanation tie this line to the decision
  // recorded above.
  testing::sh_ok("git add -A && git commit -qm 'Name the save button' -m 'Per D-001.'", repo);
  // Hash, author and date differ from run to run, so they are read back from git. It reads the
  // latest commit, so no commit may follow the one that names the button before the last
  // expectation.
  auto git = [&](const std::string& format) {
    std::string out = testing::sh_ok("git log -1 --date=short --format='" + format + "'", repo);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };

  auto previews = std::make_shared<PreviewRegistry>(dir / "pictures");
  PreviewPick pick = pick_of("#save", "button", "Save changes");
  // The registry's map is keyed by this id, and the command is given nothing else; folder, words
  // and selector must all come from the stored pick.
  pick.id = "pick-1";
  pick.dir = repo.string();
  (*previews->picks.lock())->emplace(pick.id, pick);
  auto states = std::make_shared<StateRegistry>();
  states->add(previews);
  CommandList commands;
  register_design_commands(commands);
  const CommandContext ctx{"main", states, std::make_shared<Emitter>(), nullptr};

  // The command's answer must equal explain_line called directly with the file, line and reason
  // that locate_pick should find, written as JSON text.
  const auto answer = commands.call("why_pick", R"({"pick":"pick-1"})", ctx);
  const auto expected = explain_line(repo, "src/App.tsx", 2, "by its words in the code");
  ASSERT_TRUE(expected) << expected.error();
  EXPECT_EQ(answer, json::write_text(*expected));
  EXPECT_EQ(commands.call("why_pick", R"({"pick":"pick-2"})", ctx),
            std::unexpected(std::string("That pointing is gone; point again.")));
  EXPECT_EQ(expected->says,
            "src/App.tsx, line 2 came from \u201cName the save button\u201d (" + git("%H").substr(0, 8) + ", " +
                git("%an") + ", " + git("%ad") +
                "). It cites D-001: \u201cButtons say what they do\u201d \u2014 decided by Ana, because "
                "\u201cSave alone is vague\u201d.");
}

TEST(PickPlace, GrepLinesAndScores) {
  // Only the first two colons separate fields, so the rest keeps its own, and a plus sign before
  // the number is accepted. A line that ends after the number is still a match; one without a
  // number is not.
  EXPECT_EQ(parse_grep_line("a.ts:+12:x:y")->rest, "x:y");
  EXPECT_EQ(parse_grep_line("a.ts:12")->line, 12u);
  EXPECT_FALSE(parse_grep_line("a.ts:x:y"));
  EXPECT_FALSE(parse_grep_line("a.ts"));
  const auto pick = pick_of("#save", "button", "Save");
  // Worked scores: a Markdown file with no quoted id or tag stays at 10; the Vue line gets 0 - 2 -
  // 1 = -3, single quotes counting too; a file named just ".tsx" does not count as code.
  EXPECT_EQ(score_grep_line({"a.md", 1, "Save"}, "save", pick), 10);
  EXPECT_EQ(score_grep_line({"a.vue", 1, "<button id='save'>"}, "save", pick), -3);
  EXPECT_EQ(score_grep_line({".tsx", 1, "Save"}, std::nullopt, pick), 10);
}

TEST(PickMessage, DescribesTheElementAndCarriesNothingATerminalWouldObey) {
  // The words carry a clear-screen sequence, a window title sequence ended by a bell, and a stray
  // control byte. The title's text must vanish with its sequence, while the line break stays.
  auto pick = pick_of("#buy", "button", "Buy\x1b[2J\x1b]0;title\x07 <now>\nsoon\x01");
  pick.repository_name = "shop";
  pick.url = "http://127.0.0.1:5/";
  pick.picture = "/p/1.png";
  const std::string message = pick_message(pick, "  make it calmer\n", CodePlace{"src/App.tsx", std::nullopt, "x"});
  EXPECT_EQ(message,
            "Change this in shop, on http://127.0.0.1:5/: make it calmer\n"
            "The element: <button> #buy\n"
            "Its words: \"Buy <now>\nsoon\"\n"
            "In the code: src/App.tsx (found x)\n"
            "A picture of it: /p/1.png\n");
  // Empty words and a missing picture drop their lines altogether, and a missing place is said in
  // a sentence.
  EXPECT_EQ(pick_message(pick_of("p", "p", ""), "x", std::nullopt),
            "Change this in , on : x\nThe element: <p> p\n"
            "Where it is in the code was not found; its words and selector are above.\n");
  // Covers a colour sequence, a device control string whose content goes with it, a tab and the
  // delete byte.
  EXPECT_EQ(terminal_safe("a\x1b[31mb\x1bPq\x1b\\c\td\x7f"), "abc d");
}

}  // namespace
}  // namespace morvik::ide
