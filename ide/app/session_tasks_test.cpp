// What the interface reads of the sessions' tasks, through the program's own command surface.
#include <gtest/gtest.h>

#include "ide/app/headless_test_support.hpp"
#include "ide/app/main_state.hpp"
#include "ide/mcp/helper_start.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(SessionsTasks, EachSessionsTaskIsReadAsItsFirstLineAndASessionWithoutOneIsLeftOut) {
  testing::TempDir dir;
  auto ide = test::start_headless_in(dir.path());
  note_doing_now(ide->main().doing_now, "s1", "\n\n  Fix the cart  \nand test it");
  note_doing_now(ide->main().doing_now, "s2", " \n ");
  const auto answer = ide->call("sessions_tasks", "{}");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, R"([{"session":"s1","task":"Fix the cart"}])");
}

}  // namespace
}  // namespace morvik::ide
