// The engine `morvik` against a hostile repository and hostile arguments: it answers, in time and
// in bounded memory, and prints nothing to a terminal that the terminal would act on.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
