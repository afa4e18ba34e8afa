// Observing a session's work: the command words and names that tell git moved work, the refs and
// fingerprints of a real repository, and the transcript read in pieces.

#include "ide/mcp/work_observation.hpp"

#include <gtest/gtest.h>

#include <random>

#include "ide/board/board_store.hpp"
#include "testsupport/transcript_fixtures.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using Names = std::set<std::string>;

TEST(WorkObservation, ShellWordsQuotesAndOperators) {
  // Operators split words even without spaces around them: "'two words'|x;y" gives four words and
  // operators after the quotes are dropped, plus the newline token before "z". The two "&" stay
  // together as one token.
  EXPECT_EQ(
      shell_words("cd app && git commit -m 'two words'|x;y\nz"),
      (std::vector<std::string>{"cd", "app", "&&", "git", "commit", "-m", "two words", "|", "x", ";", "y", "\n", "z"}));
  // A no-break space separates words like a plain one. Quotes may begin in the middle of a word:
  // "c|d" and the e after it join into c|de, and the bar inside the quotes is no operator.
  EXPECT_EQ(shell_words("a\u00A0b \"c|d\"e"), (std::vector<std::string>{"a", "b", "c|de"}));
}

TEST(WorkObservation, GitCommandsThatMoveWork) {
  // The git need not come first, so "echo git commit" counts, and its path, letter case and ".exe"
  // don't matter. An operator ends git's own words, which is why "git && commit" does not count,
  // while "gitx" fails because the program name must match whole.
  for (auto [command, moves] : std::initializer_list<std::pair<std::string_view, bool>>{
           {"git -C ../other commit -m wip", true},
           {"cd app && git push origin feature:main", true},
           {"echo git commit", true},
           {"/usr/bin/GIT.exe cherry-pick abc", true},
           {"git -c a=b status", false},
           {"git log && git diff", false},
           {"git && commit", false},
           {"gitx commit", false},
       })
    EXPECT_EQ(moves_work(command), moves) << command;
}

TEST(WorkObservation, NamesFromCommandsAndTheirOutput) {
  EXPECT_EQ(names_from_commands({{"git -C ../other commit -m wip", ""}}), (Names{"commit"}));
  // A refspec gives both of its sides. The subcommand and the remote come along as names too; they
  // select a ref in moved_commits only if a branch has that name.
  EXPECT_EQ(names_from_commands({{"cd app && git push origin feature:main", ""}}),
            (Names{"feature", "main", "origin", "push"}));
  const std::string push = "To github.com:a/b.git\n   1a2b3c4..5d6e7f8  feature -> feature\n";
  // Of the range 1a2b3c4..5d6e7f8 only the new id is taken, since the old one is where the branch
  // stood before the push.
  EXPECT_EQ(names_from_commands({{"git status", push}}), (Names{"5d6e7f8", "feature"}));
  // The same range line without the "To" line ahead of it is not read as push output and yields
  // nothing.
  EXPECT_EQ(names_from_commands({{"git status", "   1a2b3c4..5d6e7f8  feature -> feature\n"}}), Names{});
  EXPECT_EQ(names_from_commands({{"git status", "[main 1a2b3c4] message\n"}}), (Names{"1a2b3c4", "main"}));
  // Both sides of the refspec are cleaned down to x and y; HEAD and the option are not names.
  EXPECT_EQ(names_from_commands({{"git push +refs/heads/x:refs/remotes/up/y HEAD -f", ""}}), (Names{"push", "x", "y"}));
}

TEST(WorkObservation, CleanRefNamesAndMovedCommits) {
  // Every leading plus goes. A prefix is cut only when a name follows it: "refs/remotes/x" has a
  // remote but no branch, and "refs/heads" lacks the closing slash, so both stay whole.
  for (auto [in, out] :
       std::initializer_list<std::pair<std::string_view, std::string_view>>{{"++refs/heads/main", "main"},
                                                                            {"refs/remotes/origin/topic", "topic"},
                                                                            {"refs/remotes/x", "refs/remotes/x"},
                                                                            {"origin/dev", "dev"},
                                                                            {"refs/heads", "refs/heads"}})
    EXPECT_EQ(clean_ref_name(in), out) << in;
  // Against the stored refs, a is unchanged, b has another id and c is new.
  const RefsMap current{
      {"refs/heads/a", "1111111aaaa"}, {"refs/heads/b", "2222222bbbb"}, {"refs/heads/c", "3333333cccc"}};
  const RefsMap stored{{"refs/heads/a", "1111111aaaa"}, {"refs/heads/b", "0000000"}};
  // a is mentioned but did not move, and c is new but not mentioned, so only b remains.
  EXPECT_EQ(moved_commits(current, stored, {"a", "b"}), std::vector<std::string>{"2222222bbbb"});
  EXPECT_EQ(moved_commits(current, stored, {"3333333"}), std::vector<std::string>{"3333333cccc"});
  // With nothing stored, a ref counts as moved, so a caller's first comparison reports whatever
  // the names mention.
  EXPECT_EQ(moved_commits(current, {}, {"a"}), std::vector<std::string>{"1111111aaaa"});
}

TEST(WorkObservation, BuildsAndTestRunsInTheJobMakeItBusy) {
  // The quoted Windows path stays one word despite its space. "--test-only" shows that the option
  // must match whole, and the last line that a second npx is not looked at.
  for (auto [line, tests] : std::initializer_list<std::pair<std::string_view, bool>>{
           {"node --test", true},
           {"\"C:\\Program Files\\nodejs\\node.exe\" --test a.js", true},
           {"node --test-only", false},
           {"NPM test", true},
           {"/usr/lib/node_modules/npm/bin/npm-cli.js run check:types", true},
           {"npm run build", false},
           {"npx tsx scripts/unit-test.ts", true},
           {"npx eslint . && npx tsx test.ts", false},
       })
    EXPECT_EQ(command_line_runs_tests(line), tests) << line;
  for (auto [program, build] : std::initializer_list<std::pair<std::string_view, bool>>{
           {"/usr/bin/cargo", true}, {"/opt/vs/CL.EXE", true}, {"/usr/bin/clang", false}, {"/bin/linker", false}})
    EXPECT_EQ(program_runs_a_build(program), build) << program;
}

TEST(WorkObservation, FingerprintsAndBranchesOfARealRepository) {
  testing::isolate_git();
  testing::TempDir dir;
  EXPECT_FALSE(work_fingerprint(dir.path(), std::nullopt));  // not a repository
  testing::sh_ok("git init -q -b main empty", dir.path());
  EXPECT_FALSE(work_fingerprint(dir / "empty", std::nullopt));  // no commit yet

  const stdfs::path repo = dir / "app";
  testing::make_repository(repo);
  // One worktree for each case: inside the folder, unrelated beside it, and a release branch
  // outside it. The one matched by slug follows below.
  testing::sh_ok(
      "git worktree add -q -b inside sub && git worktree add -q -b elsewhere ../other && "
      "git worktree add -q -b release/2.0 ../rel",
      repo);
  stdfs::create_directories(dir / "slugs");
  // The slug is the repository's path with every character other than a letter or digit turned
  // into "-", so /tmp/x/app would become -tmp-x-app.
  const std::string slug = [&] {
    std::string s = repo.string();
    for (char& c : s)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    return s;
  }();
  testing::sh_ok("git worktree add -q -b sluggish ../slugs/" + slug, repo);
  // "mine" is listed though no such branch was created: the session's branch is taken as given.
  // "elsewhere" meets none of the conditions and stays out.
  EXPECT_EQ(branches_of_interest(repo, std::string("mine")), (Names{"inside", "mine", "release/2.0", "sluggish"}));

  const auto before = work_fingerprint(repo, std::nullopt);
  ASSERT_TRUE(before);
  // An untracked file does not show in the diff against HEAD, so the change has to come from the
  // status.
  testing::write_file(repo / "new.txt", "x");
  const auto changed = work_fingerprint(repo, std::nullopt);
  EXPECT_NE(before, changed);
  const RefsMap refs = current_refs(repo);
  EXPECT_TRUE(refs.contains("refs/heads/main") && refs.contains("refs/heads/inside"));
}

// The git commands a transcript shows, read as the file grows in any pieces, are the same as one
// read of the whole; a call waiting for its result is read again until the result comes.
TEST(WorkObservation, TranscriptCommandsReadInPiecesMatchOneRead) {
  testing::TempDir dir;
  // The prompt between this call and its result means the two must be paired by id, not by
  // position. The characters outside ASCII let a piece end in the middle of one.
  std::string t = testing::claude_tool_use("t1", "Bash", R"({"command":"git commit -m 'ünï'"})");
  t += testing::claude_prompt("unrelated ☃");
  t += testing::claude_tool_result("t1", "[main 1a2b3c4] ünï");
  t += testing::codex_function_call("shell", R"({"command":["git","push","origin","main"]})", "c1");
  t += testing::codex_function_output("c1", R"({"output":"To x\n 1a2b3c4..5d6e7f8  main -> main"})");
  const stdfs::path file = dir / "t.jsonl";
  testing::write_file(file, t);
  const auto whole = transcript_git_commands(file, 0, true);
  ASSERT_EQ(whole.commands.size(), 2u);
  EXPECT_EQ(whole.offset, t.size());
  const Names expected = names_from_commands(whole.commands);
  EXPECT_TRUE(expected.contains("5d6e7f8") && expected.contains("1a2b3c4"));

  // The fixed seed gives the same pieces on each run, so a failing round can be repeated.
  std::mt19937 random(3);
  for (int round = 0; round < 30; ++round) {
    testing::write_file(file, "");
    std::uint64_t offset = transcript_git_commands(file, 0, false).offset;
    std::vector<GitCommand> seen;
    for (std::size_t at = 0; at < t.size();) {
      // Pieces are 1 to 41 bytes long, cut to what is left, so most reads find an unfinished last
      // line.
      const std::size_t n = std::min<std::size_t>(t.size() - at, 1 + random() % 41);
      testing::append_file(file, std::string_view(t).substr(at, n));
      at += n;
      auto read = transcript_git_commands(file, offset, true);
      offset = read.offset;
      // A call without its result is dropped here because the offset stays at its line and a later
      // read returns it again.
      for (auto& c : read.commands)
        if (!c.result.empty()) seen.push_back(std::move(c));
    }
    EXPECT_EQ(names_from_commands(seen), expected) << "round " << round;
    EXPECT_EQ(offset, t.size());
  }

  // A call whose result never comes keeps reading at its line; a shorter file is read from its start.
  testing::write_file(
      file, testing::claude_tool_use("t9", "Bash", R"({"command":"git push"})") + testing::claude_prompt("x"));
  // The waiting call is on the first line, so the offset stays 0 although a whole line follows it.
  EXPECT_EQ(transcript_git_commands(file, 0, true).offset, 0u);
  EXPECT_EQ(transcript_git_commands(file, 1'000'000, true).commands.size(), 1u);
  EXPECT_EQ(transcript_git_commands(std::nullopt, 5, true).offset, 0u);
}

TEST(WorkObservation, ACallThatNeverAnswersDoesNotHoldReadingBackForever) {
  testing::TempDir dir;
  std::string t = testing::claude_tool_use("t1", "Bash", R"({"command":"git push"})");
  // Each filler line is over 1000 bytes, so the loop ends after about 1050 rounds with the call
  // more than 1 MiB before the end.
  const std::string filler = testing::claude_prompt(std::string(1000, 'f'));
  while (t.size() < (std::size_t{1} << 20) + 4096) t += filler;
  testing::write_file(dir / "t.jsonl", t);
  EXPECT_EQ(transcript_git_commands(dir / "t.jsonl", 0, true).offset, t.size());
}

TEST(WorkObservation, OutputsFingerprintStopsAtFiveThousandFiles) {
  testing::TempDir dir;
  // Three files more than the limit of 5000.
  for (int i = 0; i < 5003; ++i) testing::write_file(dir / "out" / ("f" + std::to_string(i)), "x");
  BoardStore board;
  BoardItem mine, theirs;
  mine.owner = Owner{.session = "s1"};
  mine.outputs = {(dir / "out").string()};
  theirs.owner = Owner{.session = "s2"};
  theirs.outputs = {"/elsewhere"};
  (*board.board.lock())->items = {mine, theirs};
  const std::string fingerprint = outputs_fingerprint(&board, "s1");
  // The 5000 lines are joined without a closing newline, which leaves 4999 of them.
  EXPECT_EQ(std::count(fingerprint.begin(), fingerprint.end(), '\n'), 4999);
  EXPECT_EQ(outputs_fingerprint(&board, "nobody"), "");
}

}  // namespace
}  // namespace morvik::ide
