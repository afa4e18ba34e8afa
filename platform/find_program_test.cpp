/*
 * Checks the lookup against small program trees built in temporary folders. Most cases pass a
 * hand-made ProgramSearch, so the PATH and HOME of the machine running the tests have no
 * influence. The programs are stub scripts that are not run: only their place and their
 * permissions matter.
 */
#include "platform/find_program.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport/testsupport.hpp"

namespace morvik::platform {
namespace {

using morvik::testing::TempDir;
using morvik::testing::write_file;
namespace fs = std::filesystem;

// The mode is set with chmod after writing, so the umask cannot alter it.
void program_at(const fs::path& path, mode_t mode = 0755) {
  write_file(path, "#!/bin/sh\n");
  ::chmod(path.c_str(), mode);
}

TEST(FindProgram, SearchesPathThenNpmThenLocalBinForExecutableFiles) {
  TempDir dir;
  const auto first = dir / "first", second = dir / "second", home = dir / "home", npm = dir / "npm";
  program_at(first / "tool");
  program_at(second / "tool");
  program_at(second / "other");
  program_at(first / "plain", 0644);  // not executable: passed over
  program_at(second / "plain");
  fs::create_directories(first / "node");  // a folder named like the program: passed over
  program_at(second / "node");
  // No other folder holds this name, so the search must run to its end and find nothing, where
  // "plain" goes on to a second copy.
  program_at(first / "only-here", 0644);
  program_at(npm / "bin" / "claude");
  program_at(home / ".local" / "bin" / "claude");
  program_at(home / ".local" / "bin" / "codex");
  program_at(home / ".npm-global" / "bin" / "gemini");

  // The colons put empty entries at the start, in the middle and at the end of PATH; they must not
  // disturb the order of the two real folders.
  const ProgramSearch search{":" + first.string() + "::" + second.string() + ":", home.string(), npm.string()};
  ProgramSearch default_npm = search;
  // Without a prefix the search falls back to .npm-global under home, the only place where
  // "gemini" lies.
  default_npm.npm_prefix.reset();
  struct Case {
    const char* name;
    const ProgramSearch* search;
    std::optional<fs::path> found;
  };
  for (const auto& c : std::vector<Case>{
           {"tool", &search, first / "tool"},  // the earlier folder wins
           {"other", &search, second / "other"},
           {"plain", &search, second / "plain"},
           {"node", &search, second / "node"},
           {"only-here", &search, std::nullopt},
           {"claude", &search, npm / "bin" / "claude"},  // npm's folder before ~/.local/bin
           {"codex", &search, home / ".local" / "bin" / "codex"},
           {"gemini", &search, std::nullopt},  // npm's own prefix replaces the default one
           {"gemini", &default_npm, home / ".npm-global" / "bin" / "gemini"},
           {"missing", &search, std::nullopt},
           {"", &search, std::nullopt},
       }) {
    EXPECT_EQ(find_program(c.name, *c.search), c.found) << c.name;
  }
}

TEST(FindProgram, ANameWithASeparatorIsLookedAtWhereItIsAndNeverSearched) {
  TempDir dir;
  program_at(dir / "bin" / "tools" / "x");
  program_at(dir / "here" / "y");
  const ProgramSearch search{(dir / "bin").string(), std::nullopt, std::nullopt};
  EXPECT_EQ(find_program((dir / "bin" / "tools" / "x").string(), search), dir / "bin" / "tools" / "x");
  // The file does exist at this path below the PATH folder, so joining the name to PATH entries
  // would wrongly find it.
  EXPECT_EQ(find_program("tools/x", search), std::nullopt);  // relative to the current folder, not PATH

  // An empty PATH entry does not stand for the current folder.
  const auto previous = fs::current_path();
  // The current folder belongs to the whole process, so it is put back right after the two
  // lookups, before their results are checked and the temporary folder goes away.
  fs::current_path(dir / "here");
  const auto in_cwd = find_program("y", ProgramSearch{"::", std::nullopt, std::nullopt});
  const auto relative = find_program("./y", ProgramSearch{});
  fs::current_path(previous);
  EXPECT_EQ(in_cwd, std::nullopt);
  // The path comes back as it was given, not made absolute.
  EXPECT_EQ(relative, fs::path("./y"));
}

TEST(ResolveProgram, StartsTheFoundProgramWithTheArgumentsUnchanged) {
  TempDir dir;
  program_at(dir / "bin" / "gh");
  const ProgramSearch search{(dir / "bin").string(), std::nullopt, std::nullopt};
  auto resolved = resolve_program("gh", {"auth", "status"}, search);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->program, dir / "bin" / "gh");
  EXPECT_EQ(resolved->args, (std::vector<std::string>{"auth", "status"}));
  EXPECT_EQ(resolve_program("npm", {}, search), std::nullopt);
}

}  // namespace
}  // namespace morvik::platform
