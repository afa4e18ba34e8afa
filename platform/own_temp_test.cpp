/*
 * Makes a real folder with this test process's mark, checks its name and mode, then feeds the
 * parser altered names built from the same live id and start time. Since the process is certainly
 * running, a refusal comes from the altered part of the name alone.
 */
#include "platform/own_temp.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process_table.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::platform {
namespace {

TEST(OwnTemp, AFolderCarriesTheMarkOfTheProcessThatMadeItWhileThatProcessRuns) {
  testing::TempDir dir;
  // The dash in "te-st" must vanish, or the name would gain an extra field.
  const auto made = make_own_temp_folder(dir.path(), "te-st");
  ASSERT_TRUE(made) << made.error();
  const std::string name = made->filename().string();
  const auto self = read_process(static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(self);
  EXPECT_TRUE(
      name.starts_with("morvik-ide-test-" + std::to_string(::getpid()) + "-" + std::to_string(self->started) + "-"))
      << name;
  struct stat st {};
  ASSERT_EQ(::stat(made->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(own_temp_holder(name), static_cast<std::uint32_t>(::getpid()));

  const std::string pid = std::to_string(::getpid());
  const std::string started = std::to_string(self->started);
  // The first entry shows that the prefix ignores case. The others each break one rule: a zero in
  // either number is no mark, and 4294967296 is one more than a 32-bit id can hold.
  for (const auto& [other, held] : std::initializer_list<std::pair<std::string, bool>>{
           {"MORVIK-IDE-check-" + pid + "-" + started + "-x", true},
           {"morvik-ide-test-" + pid + "-" + std::to_string(self->started + 1) + "-x", false},  // another program
           {"morvik-ide-test-" + pid + "-" + started, false},                                   // cut short
           {"morvik-ide-old", false},
           {"morvik-idetest-" + pid + "-" + started + "-x", false},
           {"morvik-ide-test-0-" + started + "-x", false},
           {"morvik-ide-test-" + pid + "-0-x", false},
           {"morvik-ide-test-4294967296-" + started + "-x", false},
       })
    EXPECT_EQ(own_temp_holder(other).has_value(), held) << other;

  // The parent does not exist, and mkdtemp creates only the last folder of a path, so this must
  // fail.
  const auto refused = make_own_temp_folder(dir / "missing", "test");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("a temporary folder could not be made in " + (dir / "missing").string()))
      << refused.error();
}

}  // namespace
}  // namespace morvik::platform
