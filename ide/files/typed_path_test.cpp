#include "ide/files/typed_path.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::write_file;

std::string shown(const TypedPathAnswer& a) {
  switch (a.kind) {
    case TypedPathAnswer::Kind::project:
      return "project " + a.project + "/" + a.repository + " " + a.root + " : " + a.rel;
    case TypedPathAnswer::Kind::outside:
      return "outside " + a.path;
    case TypedPathAnswer::Kind::none:
      return "none " + a.why;
  }
  return {};
}

TEST(ResolveTypedPath, NamesTheRepositoryOutsideOrWhyNot) {
  TempDir tmp;
  const stdfs::path base = stdfs::canonical(tmp.path());
  const stdfs::path one = base / "one", two = base / "two", desk = base / "home" / "Desktop";
  write_file(one / "src" / "main.rs", "");
  write_file(two / "notes.md", "");
  write_file(two / "both.md", "");
  write_file(desk / "both.md", "");
  write_file(desk / "only-desk.md", "");
  write_file(base / "loose.txt", "");
  stdfs::create_directories(one / "docs");
  stdfs::create_directories(two / "docs");
  stdfs::create_symlink(one / "src" / "main.rs", base / "link.rs");
  // The second row stores its folder through a path that is not canonical; `root` keeps it as stored.
  const std::string two_stored = (base / "." / "two").string();
  const std::vector<RepositoryRow> rows{{"Alpha", "one", one.string()}, {"Beta", "two", two_stored}};
  const std::vector<stdfs::path> desktops{desk};

  struct Case {
    std::string typed, answer;
  };
  for (const auto& c : std::initializer_list<Case>{
           {" \"" + (one / "src/main.rs").string() + "\" ", "project Alpha/one " + one.string() + " : src/main.rs"},
           {(two / "notes.md").string(), "project Beta/two " + two_stored + " : notes.md"},
           {"src/main.rs", "project Alpha/one " + one.string() + " : src/main.rs"},
           {"both.md", "project Beta/two " + two_stored + " : both.md"},  // a repository before the Desktop
           {"only-desk.md", "outside " + (desk / "only-desk.md").string()},
           {(base / "loose.txt").string(), "outside " + (base / "loose.txt").string()},
           {"docs", "none No file called docs was found in your projects or on your Desktop."},
           {"src/../../loose.txt", "none src/../../loose.txt climbs out of its folder (..), so it isn't followed."},
           {"'\"", "none No path was given."},
           {(base / "link.rs").string(),
            "none " + (base / "link.rs").string() + " is a link to somewhere else, so it isn't opened from here."},
           {"//server/share/x.md",
            "none //server/share/x.md is a network or device path. The IDE opens only files on this computer, and "
            "never touches a network path: on Windows that alone can send your sign-in to the server."},
           {"https://example.com/x.md", "none https://example.com/x.md is a link, not a file on this computer."},
           {"notes\nnew.md", "none No file called notes\u240Anew.md was found in your projects or on your Desktop."},
           {"a\r/../b.md", "none a\u240D/../b.md climbs out of its folder (..), so it isn't followed."},
       }) {
    EXPECT_EQ(shown(resolve_typed_path(c.typed, rows, desktops)), c.answer) << c.typed;
  }
}

}  // namespace
}  // namespace morvik::ide
