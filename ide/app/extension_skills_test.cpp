// Adding an installed extension's skills to the person's repositories, through the command table of
// a program started without a window, on real git repositories: two worktrees sharing one exclude
// file, the person's own skill and a linked `.agents` left alone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/crypto/sha256.hpp"
#include "ide/app/headless_test_support.hpp"
#include "ide/app/main_state.hpp"
#include "ide/sessions/session_registry.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace extension_skills_test {

using Json = nlohmann::json;
using morvik::testing::read_file;
using morvik::testing::sh_ok;
using morvik::testing::write_file;

// The line ends are mixed and the last line has none, so comparing a copy with this text shows
// that the bytes were copied exactly, with no newline added or changed.
const std::string k_skill = "---\nname: review\ndescription: Reviews a change.\n---\r\nRead the diff first.";

// Lays out an installed, enabled pack by hand instead of going through an install command. The
// manifest's skill path is relative to the `files` folder, so `skills/review/SKILL.md` is written
// to `files/skills/review/SKILL.md`. The pack asks for no permissions, and its `granted` is empty
// to match.
void install_reviewer(const std::filesystem::path& extensions) {
  const auto home = extensions / "morvik.reviewer";
  write_file(
      home / "manifest.json",
      R"({"id":"morvik.reviewer","name":"Reviewer","publisher":"morvik","version":"1.0.0","ide_api":"^0.1",)"
      R"("kind":["pack"],"permissions":{},"contributes":{"skills":[{"id":"review","path":"skills/review/SKILL.md"}]}})");
  write_file(home / "choices.json",
             R"({"enabled":true,"granted":{},"grantedAt":1,"grantedBy":"Ada","contentHash":"h"})");
  write_file(home / "files" / "skills" / "review" / "SKILL.md", k_skill);
}

TEST(ExtensionSkills, AreCopiedIntoAProjectsRepositoryKeptOutOfGitAndRecordedButNeverOverTheOwnersSkill) {
  morvik::testing::isolate_git();
  morvik::testing::TempDir dir;
  const auto repo = dir / "app";
  const auto second = dir / "app-second";
  const auto own = dir / "own";
  const auto linked = dir / "linked";
  morvik::testing::make_repository(repo);
  // A linked worktree has its own files, but git reads `info/exclude` from the main repository's
  // `.git` folder. One entry there therefore hides the copies in both `app` and `app-second`.
  sh_ok("git worktree add -q ../app-second", repo);
  morvik::testing::make_repository(own);
  morvik::testing::make_repository(linked);
  // The same skill name as the pack's, but with no record that the pack put it there. That is what
  // makes it the person's own.
  write_file(own / ".agents/skills/review/SKILL.md", "mine");
  std::filesystem::create_directories(dir / "outside");
  // Writing to `linked/.agents/skills` would land in `outside`, so that folder staying empty shows
  // that the link was not followed.
  std::filesystem::create_directory_symlink(dir / "outside", linked / ".agents");
  Json repositories = Json::array();
  for (const auto& r : {repo, second, own, linked}) repositories.push_back({{"name", r.filename()}, {"path", r}});
  write_file(dir / "data" / "projects.json",
             Json{{"projects", {{{"name", "P"}, {"repositories", repositories}}}}}.dump());
  install_reviewer(dir / "data" / "extensions");
  const auto exclude = repo / ".git" / "info" / "exclude";
  // Later checks compare against this text instead of an empty file, because a new repository's
  // exclude file may already have lines in it.
  const auto before = read_file(exclude);

  auto ide = test::start_headless_in(dir.path());
  const auto add = [&](const std::string& id, const std::filesystem::path& repository) {
    return ide->call("extensions_add_skills", Json{{"id", id}, {"repository", repository}}.dump());
  };
  // Each row has one thing wrong with it. The refusals run before the first successful add, so the
  // checks after the loop see only what the refusals left behind.
  const struct {
    std::string id;
    std::filesystem::path repository;
    std::string said;
  } refused[] = {
      {"morvik.none", repo, "morvik.none is not installed."},
      {"morvik.reviewer", dir / "elsewhere",
       (dir / "elsewhere").string() +
           " is not in one of your projects; skills are added only to a project's repositories."},
      {"morvik.reviewer", own,
       "own already has a skill called review that this pack did not add, so nothing was copied."},
      {"morvik.reviewer", linked,
       "linked already has a skill called review that this pack did not add, so nothing was copied."},
  };
  for (const auto& c : refused) {
    const auto answer = add(c.id, c.repository);
    EXPECT_FALSE(answer.ok) << c.said;
    EXPECT_EQ(answer.text, c.said);
  }
  EXPECT_EQ(read_file(own / ".agents/skills/review/SKILL.md"), "mine");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "outside")) << "nothing written through the link";
  // `own` was made by the same helper as `app`, so its untouched exclude file has the same text as
  // the one read from `app`.
  EXPECT_EQ(read_file(own / ".git/info/exclude"), before);

  const std::string copied =
      "Copied 1 skill into {}'s .agents/skills (written, not committed): review. Agents there route to them by "
      "their frontmatter.";
  // The third pass adds to `app` again. A copy the pack made itself is accepted there, while the
  // unrecorded one in `own` was refused.
  for (const auto& tree : {repo, second, repo}) {
    const auto answer = add("morvik.reviewer", tree);
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(Json::parse(answer.text), std::string(copied).replace(copied.find("{}"), 2, tree.filename().string()));
    EXPECT_EQ(read_file(tree / ".agents/skills/review/SKILL.md"), k_skill);
    // With `all`, git names untracked files one by one, so a copy missing from the exclude file
    // would show up here and the output would not be empty.
    EXPECT_EQ(sh_ok("git status --porcelain --untracked-files=all", tree), "") << tree;
  }
  EXPECT_EQ(read_file(exclude),
            before + "# Morvik skills (added by Morvik)\n/.agents/skills/review/SKILL.md\n# end of Morvik skills\n")
      << "one entry serves both worktrees, and adding again leaves it";
  const auto enrolled = Json::parse(read_file(dir / "data" / "extensions" / "morvik.reviewer" / "enrolled.json"));
  // Three adds leave two records: first app, then app and app-second, and after the repeat
  // app-second and app.
  ASSERT_EQ(enrolled.size(), 2u) << enrolled.dump();
  EXPECT_EQ(enrolled[0]["repository"], second.string());
  EXPECT_EQ(enrolled[1]["repository"], repo.string()) << "a record added again moves to the end";
  EXPECT_EQ(enrolled[1]["folder"], ".agents/skills/review");
  EXPECT_EQ(enrolled[1]["hash"], "sha256:" + crypto::sha256_hex(k_skill));

  // Taken out of one worktree, the entry stays for the other; out of both, the file is as it was.
  const auto take_out = [&](const std::filesystem::path& repository) {
    // A success carries a JSON string and a refusal plain text, so only the first is parsed. The
    // prefix lets a single comparison check both the outcome and the words.
    const auto answer =
        ide->call("extensions_take_out_skills", Json{{"id", "morvik.reviewer"}, {"repository", repository}}.dump());
    return answer.ok ? Json::parse(answer.text).get<std::string>() : "refused: " + answer.text;
  };
  // The record was made without the trailing slash, and the file name of a path ending in a slash
  // is empty. The command must still find the record and name the folder.
  EXPECT_EQ(take_out(second.string() + "/"), "Took 1 skill out of app-second.");
  // The folders the add created go along with the file, up to `.agents` itself.
  EXPECT_FALSE(std::filesystem::exists(second / ".agents"));
  EXPECT_EQ(read_file(exclude),
            before + "# Morvik skills (added by Morvik)\n/.agents/skills/review/SKILL.md\n# end of Morvik skills\n");
  EXPECT_EQ(take_out(second), "refused: This pack has added no skills to app-second.");
  // The text no longer matches the recorded hash, so the file is kept. Its record is dropped all
  // the same, and from then on the copy counts as the person's.
  write_file(repo / ".agents/skills/review/SKILL.md", "edited");
  EXPECT_EQ(take_out(repo), "Took 0 skills out of app. Kept 1 skill, changed since it was added: review.");
  EXPECT_EQ(read_file(repo / ".agents/skills/review/SKILL.md"), "edited");
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "extensions" / "morvik.reviewer" / "enrolled.json"));

  // The edited copy has no record any more, so an add would meet the same case as `own` above. It
  // has to go before the skill can be added again.
  std::filesystem::remove_all(repo / ".agents");
  ASSERT_TRUE(add("morvik.reviewer", repo).ok);
  EXPECT_EQ(take_out(repo), "Took 1 skill out of app.");
  EXPECT_EQ(read_file(exclude), before) << "add then take out leaves the exclude file byte-identical";
  EXPECT_FALSE(std::filesystem::exists(repo / ".agents"));

  // Removing the extension takes its skills out first, block lines included; not while an agent
  // works in that checkout, nor is anything added there then.
  ASSERT_TRUE(add("morvik.reviewer", repo).ok);
  // The session is put straight into the registry with no process behind it. Its role, its folder
  // and `live` are what make it a writer at work in `app`.
  Session helper{.id = "h1", .label = "Helper 1"};
  helper.role = SessionRole::agent;
  helper.cwd = repo.string();
  helper.live = true;
  ASSERT_TRUE(register_session(*ide->main().sessions, helper));
  const std::string one_writer =
      "Helper 1 is working in that checkout; one writer at a time there (law 8). Try again when it is done.";
  // The refusal covers the whole removal: the copy is still in place afterwards, and removing the
  // extension succeeds once the session is gone.
  const auto held = ide->call("extensions_remove", Json{{"id", "morvik.reviewer"}}.dump());
  EXPECT_FALSE(held.ok);
  EXPECT_EQ(held.text, "Reviewer was not removed: " + one_writer);
  EXPECT_EQ(add("morvik.reviewer", repo).text, one_writer);
  EXPECT_EQ(read_file(repo / ".agents/skills/review/SKILL.md"), k_skill);
  remove_session(*ide->main().sessions, "h1");
  const auto removed = ide->call("extensions_remove", Json{{"id", "morvik.reviewer"}}.dump());
  ASSERT_TRUE(removed.ok) << removed.text;
  // Only the end of the answer is checked, since that is the part about the skills.
  EXPECT_TRUE(Json::parse(removed.text).get<std::string>().ends_with(" Took 1 skill out of app.")) << removed.text;
  EXPECT_EQ(read_file(exclude), before);
  EXPECT_FALSE(std::filesystem::exists(repo / ".agents"));
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "extensions" / "morvik.reviewer"));
}

// An add killed part-way leaves its intent, written before anything else: the next start finishes
// it while the pack still holds what the add read, and undoes it once the pack changed, so no copy
// is ever left that no record names. A link planted where a copy was is never followed.
TEST(ExtensionSkills, AnInterruptedAddIsFinishedOrUndoneAtTheNextStartAndATakeOutFollowsNoLink) {
  morvik::testing::isolate_git();
  morvik::testing::TempDir dir;
  const auto repo = dir / "app";
  morvik::testing::make_repository(repo);
  write_file(dir / "data" / "projects.json",
             Json{{"projects", {{{"name", "P"}, {"repositories", {{{"name", "app"}, {"path", repo}}}}}}}}.dump());
  const auto home = dir / "data" / "extensions" / "morvik.reviewer";
  install_reviewer(dir / "data" / "extensions");
  const auto exclude = repo / ".git" / "info" / "exclude";
  const auto before = read_file(exclude);
  const auto copy = repo / ".agents/skills/review/SKILL.md";
  const std::string args = Json{{"id", "morvik.reviewer"}, {"repository", repo}}.dump();

  auto ide = test::start_headless_in(dir.path());
  ASSERT_TRUE(ide->call("extensions_add_skills", args).ok);
  // A real add supplies the text, so the intent files written below have the form and the hash
  // that the program itself produces.
  const std::string records = read_file(home / "enrolled.json");
  // The program is shut down before its files are changed by hand, because a leftover intent is
  // dealt with at the next start.
  ide.reset();

  // Killed after the copy, before the records: finished.
  std::filesystem::remove(home / "enrolled.json");
  // The disk now looks as if the add had stopped late: the copy and the exclude entry exist, the
  // intent exists, and the final records do not.
  write_file(home / ".skills-adding.json", records);
  ide = test::start_headless_in(dir.path());
  EXPECT_FALSE(std::filesystem::exists(home / ".skills-adding.json"));
  EXPECT_EQ(read_file(home / "enrolled.json"), records);
  EXPECT_EQ(read_file(copy), k_skill);
  ide.reset();

  // Killed the same way, the pack changed since: undone, the exclude file as it was.
  std::filesystem::remove(home / "enrolled.json");
  write_file(home / ".skills-adding.json", records);
  // The pack's file no longer has the hash named in the intent, while the copy in the repository
  // still does. The copy can thus be recognised as the pack's and taken away.
  write_file(home / "files" / "skills" / "review" / "SKILL.md", "a later version");
  ide = test::start_headless_in(dir.path());
  EXPECT_FALSE(std::filesystem::exists(home / ".skills-adding.json"));
  EXPECT_FALSE(std::filesystem::exists(home / "enrolled.json"));
  EXPECT_FALSE(std::filesystem::exists(repo / ".agents"));
  EXPECT_EQ(read_file(exclude), before);

  // The copy's folder replaced by a link to a folder outside holding the same SKILL.md: the take-out
  // deletes nothing there.
  ASSERT_TRUE(ide->call("extensions_add_skills", args).ok);
  // The text equals what was recorded, so comparing hashes alone would take this file for the
  // pack's copy. Only noticing the link keeps it from being deleted.
  write_file(dir / "outside" / "SKILL.md", "a later version");
  std::filesystem::remove_all(repo / ".agents/skills/review");
  std::filesystem::create_directory_symlink(dir / "outside", repo / ".agents/skills/review");
  const auto out = ide->call("extensions_take_out_skills", args);
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_EQ(read_file(dir / "outside" / "SKILL.md"), "a later version");
  EXPECT_FALSE(std::filesystem::exists(home / "enrolled.json"));
}

// Adds of one extension to two repositories at once, and take-outs at once, again and again: each
// finds the other's record, so none is lost and the records always name exactly what is copied.
TEST(ExtensionSkills, AddsAndTakeOutsAtOnceNeverLoseEachOthersRecords) {
  morvik::testing::isolate_git();
  morvik::testing::TempDir dir;
  // Two separate repositories, but the records of one extension share a single file. An update
  // based on an old reading of that file would drop the other repository's record.
  const std::filesystem::path repos[] = {dir / "one", dir / "two"};
  Json repositories = Json::array();
  for (const auto& r : repos) {
    morvik::testing::make_repository(r);
    repositories.push_back({{"name", r.filename()}, {"path", r}});
  }
  write_file(dir / "data" / "projects.json",
             Json{{"projects", {{{"name", "P"}, {"repositories", repositories}}}}}.dump());
  install_reviewer(dir / "data" / "extensions");
  const auto enrolled = dir / "data" / "extensions" / "morvik.reviewer" / "enrolled.json";
  auto ide = test::start_headless_in(dir.path());
  // Sends the command for both repositories before waiting for either answer, so that the two can
  // overlap. The lambda returns nothing, as gtest's ASSERT macros require.
  const auto both = [&](const char* command) {
    std::vector<std::shared_ptr<std::optional<shell::MemoryShell::Answer>>> answers;
    for (const auto& r : repos)
      answers.push_back(ide->shell().invoke("main", command, Json{{"id", "morvik.reviewer"}, {"repository", r}}.dump(),
                                            ide->shell().invoke_key()));
    for (const auto& a : answers) {
      ASSERT_TRUE(ide->shell().wait_for_answer(a, std::chrono::seconds(30)));
      EXPECT_TRUE((*a)->ok) << (*a)->text;
    }
  };
  // Each round ends with no record file, which is also how the first one begins, so a failure in a
  // round points to that round's own overlap.
  for (int round = 0; round < 8; ++round) {
    both("extensions_add_skills");
    ASSERT_EQ(Json::parse(read_file(enrolled)).size(), 2u) << "round " << round;
    both("extensions_take_out_skills");
    ASSERT_FALSE(std::filesystem::exists(enrolled)) << "round " << round;
  }
}

}  // namespace extension_skills_test
}  // namespace morvik::ide
