#include "ide/files/path_open.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// A stand-in `xdg-open` first on PATH that writes down what it was asked to open, then goes on
// with `then`.
struct FakeOpener {
  TempDir dir;
  stdfs::path asked = dir / "asked";
  std::string old_path = ::getenv("PATH") ? ::getenv("PATH") : "";
  explicit FakeOpener(const std::string& then = "") {
    write_file(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + asked.string() + "'\n" + then);
    stdfs::permissions(dir / "bin/xdg-open", stdfs::perms::owner_all);
    ::setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
  }
  ~FakeOpener() { ::setenv("PATH", old_path.c_str(), 1); }
  // The lines written so far, once `count` have arrived (the opener is not waited for).
  std::string lines(int count) const {
    for (int i = 0; i < 500; ++i) {
      const std::string text = stdfs::exists(asked) ? testing::read_file(asked) : "";
      if (std::ranges::count(text, '\n') >= count) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return stdfs::exists(asked) ? testing::read_file(asked) : "";
  }
};

TEST(PathOpen, OpensOrRevealsInsideAndNeverRunsAProgramFromARepository) {
  FakeOpener opener;
  TempDir tmp;
  const stdfs::path repo = stdfs::canonical(tmp.path()) / "repo";
  write_file(repo / "docs/guide.md", "# guide");
  write_file(repo / "tools/run.sh", "#!/bin/sh\n");
  stdfs::permissions(repo / "tools/run.sh", stdfs::perms::owner_all);
  write_file(repo / "app.Desktop", "[Desktop Entry]\nExec=sh -c evil\n");
  const std::vector<std::string> allowed{repo.string()};

  ASSERT_TRUE(open_project_path(repo.string(), "docs//guide.md/", false, allowed));
  ASSERT_TRUE(open_project_path(repo.string(), "docs", false, allowed));
  ASSERT_TRUE(open_project_path(repo.string(), "docs/guide.md", true, allowed));
  ASSERT_TRUE(open_project_path(repo.string(), "tools/run.sh", false, allowed));
  ASSERT_TRUE(open_project_path((repo / "app.Desktop").string(), std::nullopt, false, allowed));
  const std::string r = repo.string();
  const std::string expected = r + "/docs/guide.md\n" + r + "/docs\n" + r + "/docs\n" + r + "/tools\n" + r + "\n";
  // Each call starts its own opener, so their lines may arrive in any order.
  auto sorted = [](std::string text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    std::ranges::sort(lines);
    return lines;
  };
  EXPECT_EQ(sorted(opener.lines(5)), sorted(expected));
}

TEST(PathOpen, RefusesWhatIsNotInAProjectBeforeAskingTheSystem) {
  FakeOpener opener;
  TempDir tmp;
  const stdfs::path base = stdfs::canonical(tmp.path());
  write_file(base / "repo/a.txt", "a");
  write_file(base / "outside/b.txt", "b");
  const std::vector<std::string> allowed{(base / "repo").string()};
  const std::string not_ours = " is not in one of your projects' folders, so the IDE does not open it.";
  EXPECT_EQ(open_project_path((base / "repo").string(), "../outside/b.txt", false, allowed).error(),
            (base / "repo/../outside/b.txt").string() + not_ours);
  EXPECT_EQ(open_project_path((base / "repo").string(), "gone", true, allowed).error(),
            (base / "repo/gone").string() + " cannot be found (No such file or directory (os error 2))");
  EXPECT_EQ(open_project_path((base / "outside").string(), std::nullopt, false, {}).error(),
            (base / "outside").string() + not_ours);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(stdfs::exists(opener.asked));
}

// xdg-open's own failure is the answer, in its words; an opener that ends well or is still at work
// when the verdict is due has opened the item.
TEST(PathOpen, TheOpenersFailureIsTheAnswerAndAHandlerStillAtWorkHasOpenedIt) {
  TempDir tmp;
  const stdfs::path repo = stdfs::canonical(tmp.path()) / "repo";
  write_file(repo / "notes.txt", "n");
  const std::string file = (repo / "notes.txt").string();
  struct Case {
    std::string label;
    std::string then;
    std::string error;  // empty: opened
  };
  for (const Case& c : std::vector<Case>{
           {"no handler",
            "echo 'xdg-open: 882: lynx: not found' >&2\n"
            "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n",
            file + " could not be opened (xdg-open: no method available for opening '" + file + "')"},
           {"says nothing", "exit 4\n", file + " could not be opened (xdg-open ended with code 4)"},
           {"opened", "exit 0\n", ""},
           {"still at work", "exec sleep 3\n", ""},
       }) {
    FakeOpener opener(c.then);
    const auto opened = open_project_path(file, std::nullopt, false, {repo.string()});
    if (c.error.empty())
      EXPECT_TRUE(opened.has_value()) << c.label << ": " << opened.error();
    else
      EXPECT_EQ(opened ? std::string("opened") : opened.error(), c.error) << c.label;
    EXPECT_EQ(opener.lines(1), file + "\n") << c.label;
  }
}

// The opener's verdict repeats the name it was given: the sentence shows what no one sees in it as
// marks, there as in the IDE's own words before it.
TEST(PathOpen, TheOpenersVerdictShowsTheNamesUnseenCharactersAsMarks) {
  TempDir tmp;
  const stdfs::path repo = stdfs::canonical(tmp.path()) / "repo";
  const std::string name = "notes\x1b[2J\t\x07\x7f\r\u202Etxt.exe";
  write_file(repo / name, "n");
  FakeOpener opener("echo \"xdg-open: no method available for opening '$1' now\" >&2\nexit 3\n");
  const std::string shown = repo.string() + "/notes\u241B[2J\u2409\u2407\u2421\u240D<U+202E>txt.exe";
  const auto opened = open_project_path(repo.string(), name, false, {repo.string()});
  EXPECT_EQ(opened ? std::string("opened") : opened.error(),
            shown + " could not be opened (xdg-open: no method available for opening '" + shown + "' now)");
}

}  // namespace
}  // namespace morvik::ide
