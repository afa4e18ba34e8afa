// The engine `morvik` against a hostile repository and hostile arguments: it answers, in time and
// in bounded memory, and prints nothing to a terminal that the terminal would act on.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "testsupport/testsupport.hpp"

namespace morvik {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string program() { return (testing::build_dir() / "engine" / "morvik").string(); }

// Runs the engine with `arguments` (shell words) under an outer bound far above what any answer
// needs, so that a hang fails the test instead of stalling the suite; standard error is dropped.
testing::ShellResult engine(std::string_view arguments) {
  return testing::sh("timeout -s KILL 60 '" + program() + "' " + std::string(arguments) + " 2>/dev/null");
}

class HostileEngine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::isolate_git(); }
  void SetUp() override { testing::make_repository(repo()); }
  fs::path repo() const { return dir_ / "repo"; }

  testing::TempDir dir_;
};

// A file the engine reads is a named pipe with no writer, a link to an endless device, a folder, or
// far larger than git ever writes: each reads as an unreadable file, at once, and the answer is the
// one the engine gives when that file cannot be read (no HEAD; no package file, so the default
// engines folder, which this repository lacks).
TEST_F(HostileEngine, SpecialAndHugeFilesAreUnreadableAndAnsweredWithinTheTimeout) {
  const std::string head = testing::sh_ok("git rev-parse HEAD", repo()).substr(0, 40);
  struct Case {
    std::string name;
    std::string setup;  // shell, run in the repository
    bool head_readable;
  };
  for (const auto& c : std::vector<Case>{
           {"HEAD is a named pipe", "rm .git/HEAD && mkfifo .git/HEAD", false},
           {"HEAD is a folder", "rm .git/HEAD && mkdir .git/HEAD", false},
           {"HEAD is 50 MB", "head -c 52428800 /dev/zero | tr '\\0' a > .git/HEAD", false},
           {"HEAD links to /dev/zero", "rm .git/HEAD && ln -s /dev/zero .git/HEAD", false},
           {"the branch's ref is a named pipe", "rm .git/refs/heads/main && mkfifo .git/refs/heads/main", false},
           {"the package file is a named pipe", "mkfifo package.json", true},
           {"the package file links to /dev/zero", "ln -s /dev/zero package.json", true},
           {"the package file is a folder", "mkdir package.json", true},
       }) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path r = dir / "r";
    testing::sh_ok("cp -a '" + repo().string() + "' '" + r.string() + "'");
    testing::sh_ok(c.setup, r);

    const auto run = engine("engine identity --json --timeout 5 --repo '" + r.string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    const Json envelope = Json::parse(run.output);
    EXPECT_EQ(envelope["outcome"], "clean");
    EXPECT_EQ(envelope["summary"], "The repository has no engines of its own.");
    EXPECT_EQ(envelope["repository"]["head"], c.head_readable ? Json(head) : Json(nullptr));
  }
}

// The engine names itself by the digest of its own program file, remembered in the person's cache
// between runs: a copy of the program with one more byte, or a cache planted as a link to an entry
// naming another digest, still answers with the digest of the file as it is.
TEST_F(HostileEngine, TheEngineIdentityIsTheDigestOfItsProgramFileWhateverTheCacheHolds) {
  const fs::path copy = dir_ / "bin" / "morvik";
  fs::create_directories(copy.parent_path());
  fs::copy_file(program(), copy);
  const fs::path cache = dir_ / "cache";
  const auto identity = [&] {
    const auto run = testing::sh("XDG_CACHE_HOME='" + cache.string() + "' timeout -s KILL 60 '" + copy.string() +
                                 "' engine identity --json --repo '" + repo().string() + "' 2>/dev/null");
    EXPECT_EQ(run.status, 0) << run.output;
    return Json::parse(run.output)["engine"]["contentIdentity"].get<std::string>();
  };
  const auto file_digest = [&] {
    return "sha256:" + testing::sh_ok("sha256sum '" + copy.string() + "'").substr(0, 64);
  };

  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // old enough to be remembered
  EXPECT_EQ(identity(), file_digest());
  EXPECT_TRUE(fs::exists(cache / "morvik" / "program-digests"));
  EXPECT_EQ(identity(), file_digest());

  testing::sh_ok("printf x >> '" + copy.string() + "'");
  EXPECT_EQ(identity(), file_digest());
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(identity(), file_digest());

  const std::string entry = testing::read_file(cache / "morvik" / "program-digests");
  const std::string proof = entry.substr(0, entry.find('\n') - 64);
  testing::write_file(dir_ / "planted", proof + std::string(64, 'a') + "\n");
  fs::remove(cache / "morvik" / "program-digests");
  fs::create_symlink(dir_ / "planted", cache / "morvik" / "program-digests");
  EXPECT_EQ(identity(), file_digest());
}

TEST_F(HostileEngine, HumanLinesShowTheRepositoryWithoutItsControlsAndTheEnvelopeKeepsItWhole) {
  // An escape sequence that clears the screen, a tab, a bell and a carriage return.
  const std::string raw_repo = (dir_ / "x\x1b[2J\ty\a\rz").string();
  const std::string typed = "\"$(printf '" + (dir_ / "x\\033[2J\\ty\\a\\rz").string() + "')\"";

  const auto human = engine("brain status --repo " + typed);
  EXPECT_EQ(human.status, 3);
  EXPECT_NE(human.output.find("No repository at "), std::string::npos) << human.output;
  for (const char c : human.output) {
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20)
        << "control byte " << int(c) << " in " << human.output;
  }

  const auto json = engine("brain status --json --repo " + typed);
  EXPECT_EQ(json.status, 3);
  const Json envelope = Json::parse(json.output);
  EXPECT_EQ(envelope["summary"], "No repository at " + raw_repo + ".");
  EXPECT_EQ(envelope["error"]["kind"], "repository-not-found");
}

}  // namespace
}  // namespace morvik
