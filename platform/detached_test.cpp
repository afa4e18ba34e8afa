#include "platform/detached.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
#include <vector>

#include "platform/process_table.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::platform {
namespace {

using namespace std::chrono_literals;

TEST(StartDetached, TheChildLeadsASessionOfItsOwnAndIsReapedWhenItEnds) {
  testing::TempDir dir;
  const auto said = dir / "said";
  Command command;
  command.program = "sh";
  // Its pid and session id, then an end with a failing code nobody waits for.
  command.args = {"-c", "echo $$ $(cut -d' ' -f6 /proc/$$/stat) > '" + said.string() + ".part'; mv '" + said.string() +
                            ".part' '" + said.string() + "'; exit 3"};
  auto pid = start_detached(command);
  ASSERT_TRUE(pid.has_value()) << pid.error().message();
  for (const auto until = std::chrono::steady_clock::now() + 30s;
       !std::filesystem::exists(said) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(said)) << "the child never said who it is";
  EXPECT_EQ(testing::read_file(said), std::to_string(*pid) + " " + std::to_string(*pid) + "\n");
  // Neither running nor left as a zombie.
  for (int i = 0; i < 500 && read_process(static_cast<std::uint32_t>(*pid)); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(read_process(static_cast<std::uint32_t>(*pid)).has_value());
}

TEST(StartDetached, AProgramThatCannotStartIsTheSystemsError) {
  Command missing;
  missing.program = "morvik-no-such-program";
  auto pid = start_detached(missing);
  ASSERT_FALSE(pid.has_value());
  EXPECT_EQ(pid.error(), std::errc::no_such_file_or_directory);
}

bool eventually_exists(const std::filesystem::path& file) {
  for (const auto until = std::chrono::steady_clock::now() + 30s;
       !std::filesystem::exists(file) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(10ms);
  return std::filesystem::exists(file);
}

// A program that fails at once is its failure, with its words; one that ends well, hands the work
// to a program of its own, or still runs when the wait is over is left alone, and what writes to
// its standard error later does not meet a closed pipe.
TEST(StartDetachedWatched, AnEarlyFailureIsToldAndWhatGoesOnIsLeftToRun) {
  testing::TempDir dir;
  const std::string lived = (dir / "lived").string();
  const std::string late_writer =
      "sleep 0.5; echo late >&2; echo alive > '" + lived + ".part'; mv '" + lived + ".part' '" + lived + "'";
  struct Case {
    std::string label;
    std::string script;
    std::optional<int> failed;
    std::string said;
    bool lives_on;
    bool said_cut = false;
  };
  // Only the last 64 KiB of what it says are kept.
  std::string much;
  for (int i = 0; i < 100000; ++i) much += "x\n";
  much += "the end\n";
  for (const Case& c : std::vector<Case>{
           {"fails", "echo 'xdg-open: no method available' >&2; exit 3", 3, "xdg-open: no method available\n", false},
           {"fails quietly", "exit 4", 4, "", false},
           {"killed", "kill -TERM $$", 128 + SIGTERM, "", false},
           {"ends well", "echo 'a warning' >&2; exit 0", std::nullopt, "a warning\n", false},
           {"hands over", "(" + late_writer + ") & exit 0", std::nullopt, "", true},
           {"lingers", late_writer, std::nullopt, "", true},
           {"says much", "yes x | head -n 100000 >&2; echo 'the end' >&2; exit 5", 5, much.substr(much.size() - 65536),
            false, true},
       }) {
    std::filesystem::remove(lived);
    Command command;
    command.program = "sh";
    command.args = {"-c", c.script};
    auto started = start_detached_watched(command, 200ms);
    ASSERT_TRUE(started.has_value()) << c.label;
    EXPECT_EQ(started->failed, c.failed) << c.label;
    EXPECT_EQ(started->said, c.said) << c.label;
    EXPECT_EQ(started->said_cut, c.said_cut) << c.label;
    if (c.lives_on) EXPECT_TRUE(eventually_exists(lived)) << c.label << ": it died writing to its standard error";
    for (int i = 0; i < 500 && read_process(static_cast<std::uint32_t>(started->pid)); ++i)
      std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(read_process(static_cast<std::uint32_t>(started->pid)).has_value()) << c.label << ": left unreaped";
  }
  Command missing;
  missing.program = "morvik-no-such-program";
  EXPECT_EQ(start_detached_watched(missing, 200ms).error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace morvik::platform
