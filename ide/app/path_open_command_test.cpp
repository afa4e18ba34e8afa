// path_open through the dispatcher, as the interface calls it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ide/app/headless_test_support.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// `rel` is optional: left out or null, the path itself is opened.
TEST(PathOpenCommand, OpensThePathItselfWhenRelIsLeftOutOrNull) {
  testing::TempDir dir;
  const auto asked = dir / "asked";
  testing::write_file(dir / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + asked.string() + "'\n");
  std::filesystem::permissions(dir / "bin" / "xdg-open", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  test::ScopedEnv on_path("PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
  auto ide = test::start_headless_in(dir.path());
  const std::string data = std::filesystem::canonical(dir / "data").string();
  for (const std::string args : {R"({"path":)" + nlohmann::json(data).dump() + R"(,"reveal":false})",
                                 R"({"path":)" + nlohmann::json(data).dump() + R"(,"rel":null,"reveal":false})"}) {
    const auto answer = ide->call("path_open", args);
    EXPECT_TRUE(answer.ok) << args << ": " << answer.text;
    EXPECT_EQ(answer.text, "null") << args;
  }
  EXPECT_EQ(testing::read_file(asked), data + "\n" + data + "\n");
}

}  // namespace
}  // namespace morvik::ide
