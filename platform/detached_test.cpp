#include "platform/detached.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

}  // namespace
}  // namespace morvik::platform
