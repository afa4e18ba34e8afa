#include "ide/sources/clone.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

#include "ide/sources/sources_test_support.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using sources_testing::Remote;
using sources_testing::SignInServer;
using testing::make_repository;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(CloneRepository, ClonesRemembersTheCloneFolderAndReusesAClone) {
  Remote remote;
  const stdfs::path data = remote.dir / "data";
  const stdfs::path clones = remote.dir / "clones";
  std::vector<std::string> progress;
  auto top = clone_repository_into_place(data, remote.url, clones / "acme" / "tool", {},
                                         [&](std::string_view line) { progress.emplace_back(line); });
  ASSERT_TRUE(top) << top.error();
  EXPECT_EQ(*top, clones / "acme" / "tool");
  EXPECT_TRUE(stdfs::exists(*top / "README.md"));
  EXPECT_EQ(read_file(data / "places.json"), "{\n  \"cloneInto\": \"" + clones.string() + "\"\n}\n");
  EXPECT_FALSE(progress.empty());

  // The same address written another way is the same clone: answered, not cloned again.
  auto again = clone_repository_into_place(data, remote.url + "/", clones / "acme" / "tool", {});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *top);

  // A folder not named after the owner is remembered itself.
  ASSERT_TRUE(clone_repository_into_place(data, remote.url, remote.dir / "work2" / "tool", {}));
  EXPECT_EQ(read_file(data / "places.json"), "{\n  \"cloneInto\": \"" + (remote.dir / "work2").string() + "\"\n}\n");

  // A read-only spot for places.json does not fail a clone.
  write_file(remote.dir / "file-data", "x");
  EXPECT_TRUE(clone_repository_into_place(remote.dir / "file-data", remote.url, remote.dir / "third", {}));
}

TEST(CloneRepository, AnEmptyFolderIsUsedAndAnythingElseRefused) {
  Remote remote;
  stdfs::create_directories(remote.dir / "empty");
  EXPECT_TRUE(clone_repository(remote.url, remote.dir / "empty", {}));

  write_file(remote.dir / "busy" / "notes.txt", "x");
  make_repository(remote.dir / "other");
  write_file(remote.dir / "a-file", "x");
  for (const stdfs::path& target : {remote.dir / "busy", remote.dir / "other", remote.dir / "a-file"}) {
    auto refused = clone_repository(remote.url, target, {});
    ASSERT_FALSE(refused) << target;
    EXPECT_EQ(refused.error(), "There is already a folder at " + target.string() +
                                   ". Choose another place, or add that folder instead.");
  }
  auto no_parent = clone_repository(remote.url, remote.dir / "a-file" / "below" / "tool", {});
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error(), "Couldn't make the folder " + (remote.dir / "a-file" / "below").string() +
                                   " (Not a directory (os error 20)).");
}

TEST(CloneRepository, NeverAsksForASignInAndNeverRepeatsOne) {
  Remote remote;
  SignInServer server;
  // The host wants a sign-in: git must give up at once rather than ask, and the token inside the
  // address is used but not repeated back.
  const std::string shown = "http://127.0.0.1:" + std::to_string(server.port) + "/acme/tool.git";
  const std::string with_token = "http://ana:tok3n@127.0.0.1:" + std::to_string(server.port) + "/acme/tool.git";
  auto failed = clone_repository(with_token, remote.dir / "target", {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), shown +
                                " needs you to sign in, and the IDE never signs in for you. Sign in once with "
                                "git's own sign-in \u2014 for GitHub, `gh auth login` or Git Credential Manager "
                                "\u2014 then try again.");
}

TEST(CloneRepository, TheAccountEnvironmentReachesGit) {
  Remote remote;
  // The account's git configuration turns a made-up address into the real one.
  const AccountEnvChanges account{{{"GIT_CONFIG_COUNT", "1"},
                                   {"GIT_CONFIG_KEY_0", "url." + remote.url + ".insteadOf"},
                                   {"GIT_CONFIG_VALUE_0", "https://example.invalid/acme/tool"}},
                                  {}};
  EXPECT_TRUE(clone_repository("https://example.invalid/acme/tool", remote.dir / "via-account", account));
}

TEST(CloneFailureSentence, TheFirstMatchingTestWinsAndTheReasonIsTheLastLine) {
  struct Row {
    std::string_view output;
    std::string_view sentence;
  };
  for (const Row& row : std::initializer_list<Row>{
           {"remote: Repository not found.\nfatal: Authentication failed for 'https://h/x'",
            "https://h/x needs you to sign in, and the IDE never signs in for you. Sign in once with git's own sign-in "
            "\u2014 for GitHub, `gh auth login` or Git Credential Manager \u2014 then try again."},
           {"ERROR: Repository NOT FOUND", "There is no repository at https://h/x, or your account can't see it."},
           {"fatal: Could not resolve host: h",
            "https://h/x couldn't be reached. Check the connection, then try again."},
           {"", "git couldn't download https://h/x: no reason given"},
           {"Cloning into 'x'...\nReceiving objects:  10%\rfatal: Disk Full \n\n",
            "git couldn't download https://h/x: fatal: Disk Full"},
           {"fatal: early EOF from https://u:p@h/x",
            "git couldn't download https://h/x: fatal: early EOF from https://h/x"},
       }) {
    EXPECT_EQ(clone_failure_sentence("https://u:p@h/x", row.output), row.sentence) << row.output;
  }
}

}  // namespace
}  // namespace morvik::ide
