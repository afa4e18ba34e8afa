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
  for (const std::string& args : {R"({"path":)" + nlohmann::json(data).dump() + R"(,"reveal":false})",
                                  R"({"path":)" + nlohmann::json(data).dump() + R"(,"rel":null,"reveal":false})"}) {
    const auto answer = ide->call("path_open", args);
    EXPECT_TRUE(answer.ok) << args << ": " << answer.text;
    EXPECT_EQ(answer.text, "null") << args;
  }
  EXPECT_EQ(testing::read_file(asked), data + "\n" + data + "\n");
}

// What the window sends and hears, with a real opener on the PATH: a NUL in the path is refused
// before anything is looked up (the system would read the name only up to it, and open another
// file), a line break shows in the sentence as its picture, and an opener that says 50 MB before it
// fails is heard by its last line, cut short when that line is long.
TEST(PathOpenCommand, ANulIsRefusedALineBreakShowsAndTheOpenersLastLineIsItsVerdict) {
  testing::TempDir dir;
  const auto asked = dir / "asked";
  const char* path = std::getenv("PATH");
  test::ScopedEnv on_path("PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
  auto ide = test::start_headless_in(dir.path());
  const std::string data = std::filesystem::canonical(dir / "data").string();
  testing::write_file(dir / "data" / "note.txt", "n");
  testing::write_file(dir / "data" / "a\nb.txt", "ab");
  const std::string nul_rel("note.txt\0/../x", 14);
  // 27 bytes a line, about 50 MiB in all.
  const std::string says_much = "yes 'xdg-open: trying a handler' | head -n 1941715 >&2\n";
  const std::string e_acute = "\u00e9";
  std::string two_hundred;
  for (int i = 0; i < 200; ++i) two_hundred += e_acute;
  struct Case {
    std::string label;
    nlohmann::json args;
    std::string opener;  // what the opener does after it writes down what it was asked
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"a NUL in rel",
            {{"path", data}, {"rel", nul_rel}, {"reveal", false}},
            "exit 0\n",
            "That path has characters no file name has."},
           {"a NUL in the path",
            {{"path", data + "/" + nul_rel}, {"reveal", false}},
            "exit 0\n",
            "That path has characters no file name has."},
           {"a line break in a path that is not there",
            {{"path", data}, {"rel", "gone\nx"}, {"reveal", true}},
            "",
            data + "/gone\u240Ax cannot be found (No such file or directory (os error 2))"},
           {"a line break, and 50 MB said",
            {{"path", data}, {"rel", "a\nb.txt"}, {"reveal", false}},
            says_much + "echo 'xdg-open: no method available' >&2\necho >&2\nexit 3\n",
            data + "/a\u240Ab.txt could not be opened (xdg-open: no method available)"},
           // 200,001 bytes of two-byte characters: what is kept begins inside one, and the line ends
           // inside another.
           {"a last line without end",
            {{"path", data}, {"rel", "note.txt"}, {"reveal", false}},
            "yes '" + e_acute + "' | tr -d '\\n' | head -c 200001 >&2\nexit 3\n",
            data + "/note.txt could not be opened (" + two_hundred + "\u2026)"},
       }) {
    std::filesystem::remove(asked);
    testing::write_file(dir / "bin" / "xdg-open",
                        "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + asked.string() + "'\n" + c.opener);
    std::filesystem::permissions(dir / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    const auto answer = ide->call("path_open", c.args.dump());
    EXPECT_FALSE(answer.ok) << c.label;
    EXPECT_EQ(answer.text, c.error) << c.label;
    if (c.opener == "exit 0\n") EXPECT_FALSE(std::filesystem::exists(asked)) << c.label << ": nothing was opened";
  }
}

}  // namespace
}  // namespace morvik::ide
