/*
 * Runs the explanation of a line against a real git repository and decision record, and compares
 * the answer with what git itself reports. `WhyRig` builds the history: a recorded decision, a
 * branch that writes one file, and a merge that lands it. Hashes, author and dates differ from run
 * to run, so the tests read them back through the rig instead of spelling them out. The second
 * test keeps adding to one working tree, so its later expectations depend on the writes and
 * commits before them.
 */
#include "ide/look/why_line.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/look/look_commands.hpp"
#include "ide/records/records_test_support.hpp"
#include "ide/state/events.hpp"
#include "ide/state/state_registry.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;
using testing::sh_ok;
using testing::write_file;

// Takes newlines and spaces off the end only, so that a line of git output can be compared whole.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A repository whose record holds D-001, with app.txt written on a branch that landed by a merge.
struct WhyRig {
  // Members are built in this order: the folder first, then the path inside it, then the engine
  // setting, which is in place before the constructor body runs the engine.
  testing::TempDir dir;
  sfs::path repo = dir.path() / "shop";
  records_testing::ScopedEnv engine = records_testing::use_real_engine();

  WhyRig() {
    records_testing::make_brain_repository(repo);
    records_testing::engine_capture(
        repo, "--about decision --product-said x --now 'We use tabs' --by Ana --standing Lead --why 'Tabs are wider?'");
    sh_ok("git add -A && git commit -qm 'Record D-001'", repo);
    sh_ok("git checkout -qb work", repo);
    write_file(repo / "src/app.txt", "indent with tabs\n");
    // The body tries the citation rule from both sides. D-001 and D-0999 count; D-12 and D-04 have
    // only two digits, and xD-003 follows a letter directly.
    sh_ok("git add -A && git commit -qm 'Indent with tabs' -m 'Per D-001 and D-0999; not D-12, xD-003 or D-04.'", repo);
    // Main has not moved since the branch was made, so without `--no-ff` git would fast-forward.
    // There would then be no merge commit to report and no D-002 to cite.
    sh_ok("git checkout -q main && git merge -q --no-ff -m 'Land work (D-002)' work", repo);
  }
  // `format` goes into single quotes for the shell, so it must hold none itself. `--date=short`
  // makes `%ad` the year-month-day form that the origins carry.
  std::string git(const std::string& format, const std::string& what) {
    return trimmed(sh_ok("git log -1 --date=short --format='" + format + "' " + what, repo));
  }
};

TEST(WhyLine, ExplainsAMergeLandedLineByTheDecisionsItsCommitsCite) {
  WhyRig rig;
  // Asked with a backslash on purpose: the sentence and the JSON below must both show
  // "src/app.txt".
  auto e = explain_line(rig.repo, "src\\app.txt", 1, "as asked");
  ASSERT_TRUE(e) << e.error();
  const std::string hash = rig.git("%H", "work");
  const std::string merge = rig.git("%H", "main");
  ASSERT_EQ(e->origins.size(), 1u);
  EXPECT_EQ(e->origins[0], (LineOrigin{hash, rig.git("%ad", "work"), rig.git("%an", "work"), "Indent with tabs",
                                       LineLanding{merge, rig.git("%ad", "main"), "Land work (D-002)"}}));
  ASSERT_EQ(e->decisions.size(), 1u);
  EXPECT_EQ(e->decisions[0].id, "D-001");
  // D-002 comes from the merge's subject and D-0999 from the commit's body, so both messages are
  // searched. As text, "D-002" sorts before "D-0999" at the second digit.
  EXPECT_EQ(e->cited_not_in_force, (std::vector<std::string>{"D-002", "D-0999"}));
  // The recorded reason ends in a question mark, and the paragraph closes with the quotation mark,
  // without a further full stop.
  EXPECT_EQ(e->says, "src/app.txt, line 1 came from \u201cIndent with tabs\u201d (" + hash.substr(0, 8) + ", " +
                         rig.git("%an", "work") + ", " + rig.git("%ad", "work") +
                         "). It landed in \u201cLand work (D-002)\u201d on " + rig.git("%ad", "main") +
                         ". It cites D-001: \u201cWe use tabs\u201d \u2014 decided by Ana, because \u201cTabs are "
                         "wider?\u201d");
  EXPECT_EQ(why_text(*e), e->says + "\n- " + hash.substr(0, 8) + " Indent with tabs (" + rig.git("%an", "work") + ", " +
                              rig.git("%ad", "work") + ") \u2014 landed in " + merge.substr(0, 8) +
                              " \u201cLand work (D-002)\u201d on " + rig.git("%ad", "main"));
  const std::string json = json::write_text(*e);
  EXPECT_TRUE(json.starts_with(R"({"file":"src/app.txt","line":1,"foundBy":"as asked","origins":[{"hash":")")) << json;
  EXPECT_NE(json.find(R"(,"citedNotInForce":["D-002","D-0999"],"says":")"), std::string::npos) << json;

  // The window's why_file answers the same record.
  CommandList commands;
  register_look_commands(commands);
  const CommandContext ctx{"main", std::make_shared<StateRegistry>(), std::make_shared<Emitter>(), nullptr};
  const std::string args =
      json::write_text(std::map<std::string, std::string>{{"repository", rig.repo.string()}, {"file", "src\\app.txt"}});
  // The map holds only strings, so the closing brace is cut off and the line added as a number.
  // Equality with the earlier text also requires the command to give "as asked" for `foundBy`.
  EXPECT_EQ(commands.call("why_file", args.substr(0, args.size() - 1) + R"(,"line":1})", ctx), json);
}

TEST(WhyLine, SaysWhatItCannotTellAndRefusesWhatIsNoFileOfTheRepository) {
  WhyRig rig;
  // A commit made on main itself landed through no merge; the id it cites is in no record.
  write_file(rig.repo / "src/app.txt", "indent with tabs\nkeep it short\n");
  sh_ok("git commit -qam 'Keep it short, D-777'", rig.repo);
  auto direct = explain_line(rig.repo, "src/app.txt", 2, "picked");
  ASSERT_TRUE(direct) << direct.error();
  ASSERT_EQ(direct->origins.size(), 1u);
  EXPECT_EQ(direct->origins[0].landing, std::nullopt);
  EXPECT_TRUE(direct->says.ends_with(
      ". No decision in the record is cited for it that is in force \u2014 it cites D-777, which is not."))
      << direct->says;

  // The whole file: its latest commits, newest first.
  auto whole = explain_line(rig.repo, "src/app.txt", std::nullopt, "as asked");
  ASSERT_TRUE(whole) << whole.error();
  // Fewer than the limit of three: the merge that landed the first commit is not listed as an
  // origin of its own.
  ASSERT_EQ(whole->origins.size(), 2u);
  EXPECT_EQ(whole->origins[0].summary, "Keep it short, D-777");
  EXPECT_EQ(whole->origins[1].summary, "Indent with tabs");
  EXPECT_TRUE(whole->says.starts_with("src/app.txt came from \u201cKeep it short, D-777\u201d")) << whole->says;
  EXPECT_NE(json::write_text(*whole).find(R"("line":null)"), std::string::npos);

  write_file(rig.repo / "src/app.txt", "indent with tabs\nkeep it short\nnot yet\n");
  auto progress = explain_line(rig.repo, "src/app.txt", 3, "as asked");
  ASSERT_TRUE(progress) << progress.error();
  EXPECT_EQ(progress->says, "This line is not committed yet: it is work in progress, so nothing has recorded it.");
  EXPECT_TRUE(progress->origins.empty());

  // Never added to git, yet a regular file inside the repository, so the answer is an explanation
  // without origins and not an error.
  write_file(rig.repo / "new.txt", "fresh\n");
  auto fresh = explain_line(rig.repo, "new.txt", std::nullopt, "as asked");
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(fresh->says,
            "new.txt has no history in this repository's commits. No decision in the record is cited for it.");

  // This file does exist, one level above the repository, so its refusal below rests on where it
  // lies. The other two paths are a folder and a name that is not there.
  write_file(rig.dir.path() / "secret.txt", "x\n");
  for (const std::string path : {"src", "missing.txt", "../secret.txt"})
    EXPECT_EQ(explain_line(rig.repo, path, std::nullopt, "as asked").error(),
              path + " is not a file in this repository.");
  EXPECT_EQ(explain_line(rig.repo, "src/app.txt", 40, "as asked").error(), "fatal: file src/app.txt has only 3 lines");
}

}  // namespace
}  // namespace morvik::ide
