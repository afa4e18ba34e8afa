/*
 * Settles the folders against a made-up environment and made-up known folders, so the results do
 * not depend on the machine's own. Expected paths are written out in full, which fixes the layout
 * on disk against accidental change. The last test goes one level lower and checks how the
 * platform functions treat the XDG variables.
 */
#include "ide/context/folders.hpp"

#include <gtest/gtest.h>

#include <map>

namespace morvik::ide {
namespace {

// The map is moved into the returned reader, which therefore stays usable after the caller's own
// map is gone.
platform::EnvReader env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Folders, EachFolderComesFromItsVariableOrTheKnownFolders) {
  const KnownFolders known{"/home/ann", "/home/ann/.config", "/home/ann/.local/share"};
  struct Case {
    std::map<std::string, std::string> vars;
    Folders want;
  };
  const std::vector<Case> cases = {
      {{},
       {"/home/ann/.local/share/com.morvik.ide/diagnostics", "/home/ann/.config/com.morvik.ide",
        "/home/ann/.morvik/worktrees", "/home/ann/.local/share/com.morvik.ide/accounts"}},
      {{{"MORVIK_IDE_CONFIG", "/tmp/d"}, {"MORVIK_IDE_WORKTREES", "/tmp/w"}},
       {"/tmp/d/diagnostics", "/tmp/d", "/tmp/w", "/tmp/d/accounts"}},
      // An empty variable would put the files into the working folder: it counts as not set.
      {{{"MORVIK_IDE_CONFIG", ""}, {"MORVIK_IDE_WORKTREES", ""}},
       {"/home/ann/.local/share/com.morvik.ide/diagnostics", "/home/ann/.config/com.morvik.ide",
        "/home/ann/.morvik/worktrees", "/home/ann/.local/share/com.morvik.ide/accounts"}},
  };
  for (const auto& c : cases) {
    auto folders = settle_folders(env_of(c.vars), known);
    ASSERT_TRUE(folders) << folders.error();
    EXPECT_EQ(folders->diagnostics, c.want.diagnostics);
    EXPECT_EQ(folders->data, c.want.data);
    EXPECT_EQ(folders->worktrees, c.want.worktrees);
    EXPECT_EQ(folders->accounts, c.want.accounts);
  }
}

TEST(Folders, AMissingKnownFolderFailsOnlyWhereItIsNeeded) {
  const KnownFolders none{};
  // With both variables set no known folder is consulted, so an empty `KnownFolders` is enough.
  auto with_variables = settle_folders(env_of({{"MORVIK_IDE_CONFIG", "/d"}, {"MORVIK_IDE_WORKTREES", "/w"}}), none);
  EXPECT_TRUE(with_variables);
  // `MORVIK_IDE_CONFIG` settles three of the four folders; only the worktrees still need the home
  // folder.
  auto no_home = settle_folders(env_of({{"MORVIK_IDE_CONFIG", "/d"}}), none);
  ASSERT_FALSE(no_home);
  EXPECT_EQ(no_home.error(), "unknown path: the home folder could not be found");
  // Home and configuration are known, so only diagnostics and accounts lack a base; diagnostics is
  // asked first and gives the error.
  auto no_data = settle_folders(env_of({}), KnownFolders{"/h", "/h/.config", std::nullopt});
  ASSERT_FALSE(no_data);
  EXPECT_EQ(no_data.error(), "unknown path: the local data folder could not be found");
}

// `relative/cfg` is passed over in favour of `.config` under `HOME`, while the absolute `/data` is
// taken as given.
TEST(KnownFolders, XdgFoldersMustBeAbsoluteElseTheHomeFolderServes) {
  auto env = env_of({{"HOME", "/home/bo"}, {"XDG_CONFIG_HOME", "relative/cfg"}, {"XDG_DATA_HOME", "/data"}});
  EXPECT_EQ(platform::config_folder(env), std::filesystem::path("/home/bo/.config"));
  EXPECT_EQ(platform::local_data_folder(env), std::filesystem::path("/data"));
}

}  // namespace
}  // namespace morvik::ide
