/*
 * Runs the path checks against real files, folders and links made in a temporary folder, and
 * compares whole answers or sentences as text. The first test resolves a table of typed paths
 * against two repositories and a Desktop. The second puts characters that can't be seen into names
 * and sends them through the typed-path check and the two checks it shares its wording with.
 * Expected texts are built from the same canonical base folder as the files, so they hold wherever
 * the temporary folder lies.
 */
#include "ide/files/typed_path.hpp"

#include <gtest/gtest.h>

#include "ide/files/open_path.hpp"
#include "ide/files/project_files.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Flattens an answer into one line that starts with its kind, so a table row can state the kind
// and the fields that kind uses in a single string. Fields belonging to another kind are left out
// and so are not checked here.
std::string shown(const TypedPathAnswer& a) {
  switch (a.kind) {
    case TypedPathAnswer::Kind::project:
      return "project " + a.project + "/" + a.repository + " " + a.root + " : " + a.rel;
    case TypedPathAnswer::Kind::outside:
      return "outside " + a.path;
    case TypedPathAnswer::Kind::none:
      return "none " + a.why;
  }
  // Reached only by a value outside the three kinds. With no default case in the switch, a
  // compiler that warns about unhandled enumerators can point here when a kind is added.
  return {};
}

TEST(ResolveTypedPath, NamesTheRepositoryOutsideOrWhyNot) {
  TempDir tmp;
  // Outside answers carry canonical paths, so the base is made canonical first; a temporary folder
  // reached through a link would otherwise make every expected path differ.
  const stdfs::path base = stdfs::canonical(tmp.path());
  const stdfs::path one = base / "one", two = base / "two", desk = base / "home" / "Desktop";
  // The names are spread so that each lookup has one right answer: both.md lies in the second
  // repository and on the Desktop, only-desk.md only on the Desktop, and loose.txt beside the
  // repositories.
  write_file(one / "src" / "main.rs", "");
  write_file(two / "notes.md", "");
  write_file(two / "both.md", "");
  write_file(desk / "both.md", "");
  write_file(desk / "only-desk.md", "");
  write_file(base / "loose.txt", "");
  // Both repositories hold a folder called docs, so typing that name finds something in each, yet
  // no file; the answer must still be that no file was found.
  stdfs::create_directories(one / "docs");
  stdfs::create_directories(two / "docs");
  // The link's target is an ordinary file inside the first repository, so the refusal can come
  // only from the link itself.
  stdfs::create_symlink(one / "src" / "main.rs", base / "link.rs");
  // The second row stores its folder through a path that is not canonical; `root` keeps it as stored.
  const std::string two_stored = (base / "." / "two").string();
  const std::vector<RepositoryRow> rows{{"Alpha", "one", one.string()}, {"Beta", "two", two_stored}};
  const std::vector<stdfs::path> desktops{desk};

  struct Case {
    std::string typed, answer;
  };
  // Quotes and blanks around a path are dropped, so a text of quotes alone counts as no path. The
  // climbing row would reach a real file: from the first repository, src/../../loose.txt leads to
  // loose.txt in the base folder, so it must be refused for its dots and not for being missing.
  // Line feeds and carriage returns come back as visible symbols in the sentence.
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

// Whatever character no one can see a path holds (a C1 control, a line or paragraph separator, a
// direction mark, override or isolate), every sentence of the typed-path check, of path_resolve and
// of path_open's check that repeats the path shows it as a mark, never raw, so no name reads
// backwards or breaks the sentence.
TEST(PathSentences, ShowEveryUnseenCharacterOfThePathAsAMark) {
  TempDir tmp;
  const std::string base = stdfs::canonical(tmp.path()).string();
  // The only repository stays empty, so a relative name is never found in it and the folders made
  // below lie outside every project.
  const std::string repository = base + "/repository";
  stdfs::create_directories(repository);
  const std::vector<RepositoryRow> rows{{"Alpha", "one", repository}};
  struct Unseen {
    std::string character, mark;
  };
  for (const auto& u : std::initializer_list<Unseen>{
           {"\u0080", "<U+0080>"},
           {"\u0085", "<U+0085>"},
           {"\u009F", "<U+009F>"},
           {"\u009B", "<U+009B>"},
           {"\u2028", "<U+2028>"},
           {"\u2029", "<U+2029>"},
           {"\u202A", "<U+202A>"},
           {"\u202B", "<U+202B>"},
           {"\u202C", "<U+202C>"},
           {"\u202D", "<U+202D>"},
           {"\u202E", "<U+202E>"},
           {"\u2066", "<U+2066>"},
           {"\u2067", "<U+2067>"},
           {"\u2068", "<U+2068>"},
           {"\u2069", "<U+2069>"},
           {"\u061C", "<U+061C>"},
           {"\u200E", "<U+200E>"},
           {"\u200F", "<U+200F>"},
       }) {
    // The character sits in the middle of the name, where it does the most harm: after a
    // right-to-left override, "dm.exe" is displayed as "exe.md", so a program would look like a
    // note.
    const std::string name = "notes" + u.character + "dm.exe", mark = "notes" + u.mark + "dm.exe";
    // A real folder and a link to it are needed to reach the two refusals that depend on what
    // stands at the path.
    const std::string folder = base + "/" + name, link = base + "/link" + name;
    stdfs::create_directories(folder);
    stdfs::create_symlink(folder, link);
    const auto why = [&](std::string_view typed) { return resolve_typed_path(typed, rows, {}).why; };
    // Takes the result of either check, whatever its value type. An unexpected success becomes the
    // word "passed" and shows up as a mismatch, because error() may not be read from a result that
    // holds a value.
    const auto refusal = [](const auto& checked) { return checked ? std::string("passed") : checked.error(); };
    struct Sentence {
      std::string said, expected;
    };
    // One row for each refusal that repeats the path. The last two differ in what exists: the name
    // inside the repository was never made, so it cannot be found, while the folder exists but
    // lies beside the repository.
    for (const auto& s : std::vector<Sentence>{
             {why(name), "No file called " + mark + " was found in your projects or on your Desktop."},
             {why("a/../" + name), "a/../" + mark + " climbs out of its folder (..), so it isn't followed."},
             {why(base + "/gone-" + name), base + "/gone-" + mark + " isn't there."},
             {why(folder), base + "/" + mark + " is a folder, not a file."},
             {why(link), base + "/link" + mark + " is a link to somewhere else, so it isn't opened from here."},
             {why("https://example.com/" + name),
              "https://example.com/" + mark + " is a link, not a file on this computer."},
             {refusal(check_file_path_to_open(name)),
              mark + " is not a full path on this computer (it should start with /)."},
             {refusal(check_file_path_to_open("//server/" + name)),
              "//server/" + mark +
                  " is a network or device path. The IDE opens only files on this computer, and never touches a "
                  "network path: on Windows that alone can send your sign-in to the server."},
             {refusal(path_in_projects(repository + "/" + name, {repository})),
              repository + "/" + mark + " cannot be found (No such file or directory (os error 2))"},
             {refusal(path_in_projects(folder, {repository})),
              base + "/" + mark + " is not in one of your projects' folders, so the IDE does not open it."},
         }) {
      // A failure is labelled with the mark and not the raw character, which would garble the
      // test's own output.
      EXPECT_EQ(s.said, s.expected) << u.mark;
    }
  }
}

}  // namespace
}  // namespace morvik::ide
