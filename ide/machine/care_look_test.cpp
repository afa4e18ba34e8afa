// The care look as the interface gets it through the command table: every key in its place, the
// program's own temporary folders told by their name and age, and what the look could not read
// said in a sentence rather than left to read as nothing to clear.
#include "ide/machine/care_look.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "ide/command/registry.hpp"
#include "ide/machine/machine_command_table.hpp"
#include "ide/machine/machine_git_test_support.hpp"
#include "ide/machine/machine_reach.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/state/events.hpp"
#include "ide/state/state_registry.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::ordered_json;

// Call this after the files are written: creating an entry in a folder sets that folder's time to
// now again.
void age(const stdfs::path& path, std::chrono::hours by) {
  stdfs::last_write_time(path, stdfs::file_time_type::clock::now() - by);
}

TEST(CareLook, TheCommandAnswersEveryKeyInOrderWithTheOwnTemporaryFoldersToldByAge) {
  testing::TempDir dir;
  const stdfs::path temp = dir / "tmp";
  // The capitals check that the name is matched in any letter case. This file and the nested one
  // below hold 3000 + 96 = 3096 bytes, the whole of the expected tempBytes.
  testing::write_file(temp / "MORVIK-IDE-old" / "cache.bin", std::string(3000, 'x'));
  testing::write_file(temp / "MORVIK-IDE-old" / "inner" / "more.bin", std::string(96, 'y'));
  // Untouched for an hour only when nothing in it was touched either.
  for (const char* rel : {"cache.bin", "inner/more.bin", "inner", "."})
    age(temp / "MORVIK-IDE-old" / rel, std::chrono::hours(2));
  testing::write_file(temp / "morvik-ide-recent" / "x", "x");
  testing::write_file(temp / "morvik-ide-future" / "x", "x");
  // A time one hour ahead gives a negative age, which has to count as recent and not as old.
  stdfs::last_write_time(temp / "morvik-ide-future", stdfs::file_time_type::clock::now() + std::chrono::hours(1));
  // Lacks the dash after "ide", so it must not be taken for one of the program's own folders. Its
  // 5000 bytes would show up in tempBytes if it were.
  testing::write_file(temp / "morvik-ideold" / "big.bin", std::string(5000, 'z'));
  age(temp / "morvik-ideold", std::chrono::hours(3));
  testing::write_file(dir / "person" / "kept.txt", "kept\n");
  // The link points at a folder of the person's. age() would follow it and change that folder's
  // time, so the next line uses touch -h, which changes the link itself.
  stdfs::create_directory_symlink(dir / "person", temp / "morvik-ide-link");
  testing::sh_ok("touch -h -d '3 hours ago' morvik-ide-link", temp);  // the link's own time

  auto states = std::make_shared<StateRegistry>();
  auto reach = std::make_shared<MachineReach>();
  reach->data_folder = dir / "data";
  reach->worktree_folder = dir / "worktrees";
  reach->temp_folder = temp;
  // The command finds its reach through this registry; the second half of the test leaves it
  // empty.
  states->add(reach);
  CommandList commands;
  register_machine_commands(commands);
  CommandContext ctx{"main", states, std::make_shared<Emitter>(), nullptr};

  auto answer = commands.call("care_look", "{}", ctx);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // ordered_json keeps the keys as they stand in the text. The default nlohmann::json sorts them,
  // which would make the order check below meaningless.
  const Json look = Json::parse(*answer);
  std::vector<std::string> keys;
  for (const auto& [key, value] : look.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"freeDiskMb", "freeMemoryMb", "orphans", "kept", "npmCache", "npmBytes",
                                            "leftovers", "runningKept", "runningUnread", "floorMb", "worktrees",
                                            "worktreesKept", "tempCount", "tempBytes", "tempMeasured", "tempRecent",
                                            "yours", "job", "unread"}));
  EXPECT_EQ(look["floorMb"], 20480);
  // The amount depends on the machine running the test, so only its type is checked.
  EXPECT_TRUE(look["freeMemoryMb"].is_number_unsigned());
  // npm may or may not be installed where the test runs; either way the path and the size must be
  // null together.
  EXPECT_EQ(look["npmCache"].is_null(), look["npmBytes"].is_null());
  // The folder just written and the one dated in the future.
  EXPECT_EQ(look["tempRecent"], 2);
  EXPECT_EQ(look["tempCount"], 2) << "the old folder and the old link; the name without the dash is not ours";
  // Following the link would add the 5 bytes of kept.txt and give 3101.
  EXPECT_EQ(look["tempBytes"], 3096) << "a link counts nothing";
  EXPECT_EQ(look["tempMeasured"], true);
  EXPECT_TRUE(look["job"].is_null());
  EXPECT_EQ(look["worktrees"], Json::array());
  // What else is unread depends on the machine, so the test rules out one phrase instead of
  // expecting an empty list.
  for (const Json& u : look["unread"])
    EXPECT_EQ(u.get<std::string>().find("this build does not"), std::string::npos) << u;
  // The file behind the link must come through the look unchanged.
  EXPECT_EQ(testing::read_file(dir / "person" / "kept.txt"), "kept\n");
  EXPECT_TRUE(stdfs::exists(temp / "MORVIK-IDE-old" / "cache.bin")) << "a look removes nothing";

  // With no reach registered, the same command must answer with an error and not a look full of
  // empty values.
  states = std::make_shared<StateRegistry>();
  CommandContext bare{"main", states, std::make_shared<Emitter>(), nullptr};
  EXPECT_EQ(commands.call("care_look", "{}", bare).error(), "the main state is not managed");
}

TEST(CareLook, AnUnknownNpmCacheIsNullAndUnmentioned) {
  testing::TempDir dir;
  MachineReach reach;
  reach.data_folder = dir / "data";
  CareLookInputs in;
  // Never created: a missing temporary folder must give zero counts and still read as fully
  // measured.
  in.temp_folder = dir / "missing";
  // Keeps the look away from the large folders of whoever runs the test. The lambda captures
  // nothing, as it must to convert to the function pointer in CareLookInputs.
  in.yours = [](const platform::EnvReader&, LookBudget&) { return std::vector<YoursPlace>{}; };
  const CareLook look = take_care_look(reach, platform::process_environment(), in);
  EXPECT_EQ(look.npm_cache, std::nullopt);
  EXPECT_EQ(look.npm_bytes, std::nullopt);
  EXPECT_EQ(look.temp_count, 0U);
  EXPECT_EQ(look.temp_recent, 0U);
  EXPECT_TRUE(look.temp_measured);
  EXPECT_TRUE(look.unread.empty()) << "the worktrees and cargo's build folders are looked at, not named unread";

  // Lies two folders down, so the 700 bytes are found only if the measuring descends. The same
  // inputs are then used again with the cache known.
  testing::write_file(dir / "npm" / "_cacache" / "index", std::string(700, 'n'));
  in.npm_cache = dir / "npm";
  const CareLook measured = take_care_look(reach, platform::process_environment(), in);
  EXPECT_EQ(measured.npm_cache, (dir / "npm").string());
  EXPECT_EQ(measured.npm_bytes, 700U);
}

// The look's one budget goes first to what can be cleared: a stopped helper's worktree is measured
// whole even when npm's cache behind it is too large to finish.
TEST(CareLook, AStoppedHelpersWorktreeIsMeasuredBeforeNpmsCacheSpendsTheBudget) {
  test::PushedRepositoryRig f;
  testing::sh_ok(
      "git worktree add -q -b done ../worktrees/helper-done && cd ../worktrees/helper-done && "
      "git push -q origin done",
      f.repo);
  f.age("helper-done");
  // Forty entries against a limit of 20 for the whole look: npm's cache cannot be finished even
  // with an untouched budget. Measured first, it would leave nothing for the worktree.
  for (int i = 0; i < 40; ++i) testing::write_file(f.dir / "npm" / ("entry-" + std::to_string(i)), "n");
  MachineReach reach;
  reach.data_folder = f.dir / "data";
  reach.worktree_folder = f.worktrees;
  reach.projects = std::make_shared<ProjectsStore>(
      f.dir / "projects.json",
      std::vector<Project>{Project{.name = "Shop", .repositories = {{.path = f.repo.string(), .name = "repo"}}}});
  CareLookInputs in;
  in.temp_folder = f.dir / "tmp";
  in.npm_cache = f.dir / "npm";
  in.yours = [](const platform::EnvReader&, LookBudget&) { return std::vector<YoursPlace>{}; };
  // Limiting entries instead of time makes the budget run out at the same point on a fast and a
  // slow machine.
  in.entry_limit = 20;
  // No cargo home: only the worktree and npm's cache spend the budget.
  const platform::EnvReader env = [home = f.dir.path().string()](const char* name) -> std::optional<std::string> {
    // HOME leads into the test's own folder and every other variable is unset, so the look does
    // not depend on the settings of the user running it.
    if (std::string_view(name) == "HOME") return home;
    return std::nullopt;
  };
  const CareLook look = take_care_look(reach, env, in);
  // Stops before worktrees[0] is read from an empty list. On failure the message gives the first
  // reason a worktree was kept, if there is one.
  ASSERT_EQ(look.worktrees.size(), 1U) << (look.worktrees_kept.empty() ? "" : look.worktrees_kept[0]);
  EXPECT_TRUE(look.worktrees[0].measured);
  // Comparing the whole list also shows that no worktree or cache entry was left unread, since
  // that would add a second sentence.
  EXPECT_EQ(look.unread, std::vector<std::string>{"npm's cache: measured only in part (at least the size shown)"});
}

TEST(CareLook, TheNotesTheBudgetLeftUnreadAreCountedInOneSentence) {
  const std::string note = "/w/helper-2: not read this time";
  // An entry kept for another reason is not counted, and a count of zero gives no sentence at all.
  EXPECT_EQ(unread_entries_sentence({"/w/helper-1: still running"}, {}), std::nullopt);
  // One of the two notes has the phrase, so the sentence is in the singular.
  EXPECT_EQ(unread_entries_sentence({note}, {"a build folder kept: in use"}),
            "1 worktree or cache entry not read before the look's 15 s ran out: kept this time, read on the next look");
  // Both lists add to one count: 2 worktrees and 1 build folder make 3, with the plural wording.
  EXPECT_EQ(unread_entries_sentence({note, note}, {"/c/build/ab/cd: not read this time"}),
            "3 worktrees or cache entries not read before the look's 15 s ran out: kept this time, read on the next "
            "look");
}

}  // namespace
}  // namespace morvik::ide
