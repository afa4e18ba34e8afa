/*
 * Runs root lookup, folder listing and saving against real folders, links and git repositories
 * built in a temporary place, and compares whole answers, error sentences included. The temporary
 * path is made canonical first, because git and `path_in_projects` answer with links followed and
 * the expected strings are compared letter by letter. The refusal and saving tests share one
 * fixture tree that holds links and a FIFO. Within a saving test the steps depend on their order:
 * each one starts from what the step before left on disk.
 */
#include "ide/files/project_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "ide/files/file_view.hpp"
#include "ide/files/opened_file.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Flattens a listing to relative paths with the ignore mark as a suffix, so one vector comparison
// checks order, paths and marks together. Sizes and the `dir` flag are lost here and need their
// own checks.
std::vector<std::string> names_of(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.rel + (entry.ignored ? " (ignored)" : ""));
  return out;
}

// The defaults give a running agent, the kind that counts as a writer; a test overrides `live` or
// `role` to get a session that must not be named.
Session session(std::string label, std::string cwd, bool live = true, SessionRole role = SessionRole::agent) {
  Session s;
  s.label = std::move(label);
  s.cwd = std::move(cwd);
  s.live = live;
  s.role = role;
  return s;
}

TEST(ProjectRoots, ResolveTheRootAnyWayItIsWrittenAndNameOnlyRunningNonOrchestratorWriters) {
  TempDir tmp;
  const stdfs::path base = stdfs::canonical(tmp.path());
  testing::make_repository(base / "repo");
  // The worktrees are made beside the repository, not in it, so they can be found only through
  // git's own list.
  testing::sh_ok("git worktree add -q -b one ../wt-one && git worktree add -q -b two ../wt-two", base / "repo");
  Project project{.name = "Shop", .repositories = {{.path = (base / "repo").string(), .name = "repo"}}};
  const std::string one = (base / "wt-one").string();
  // Only ann and bob are writers in `one`: bob's trailing slash still names the same folder, old
  // is not running, boss is an orchestrator and cat works in the other worktree.
  const std::vector<Session> sessions{session("ann", one), session("bob", one + "/"), session("old", one, false),
                                      session("boss", one, true, SessionRole::orchestrator),
                                      session("cat", (base / "wt-two").string())};

  WorktreeListCache cache;
  const auto roots = list_repository_roots(cache, project_repositories(project), WorktreeListCache::Age::recent, {});
  // The main checkout and the two added worktrees. The repository's stored folder is the main
  // checkout and does not count again, unlike in `project_folders`.
  ASSERT_EQ(roots.size(), 3u);
  // Doubled and trailing slashes must find the same root, and the answer carries the path as git
  // spells it, not as it was asked.
  for (const std::string& asked : {one, one + "/", "/" + one + "//"}) {
    const auto root = resolve_project_root(cache, project, asked, sessions);
    ASSERT_TRUE(root) << asked << ": " << root.error();
    EXPECT_EQ(root->path, one);
    EXPECT_EQ(root->kind, "worktree");
    EXPECT_EQ(root->branch, "one");
    EXPECT_EQ(root->writers, (std::vector<std::string>{"ann", "bob"}));
  }
  EXPECT_EQ(resolve_project_root(cache, project, (base / "elsewhere").string(), sessions).error(),
            (base / "elsewhere").string() + " is not one of Shop's folders.");
  EXPECT_EQ(read_only_sentence({"ann"}),
            "ann is writing in this folder, so it is read-only to you for now. Stop it first, or edit it in your own "
            "copy once its work has landed.");
  EXPECT_EQ(read_only_sentence({"ann", "bob"}),
            "ann, bob are writing in this folder, so it is read-only to you for now. Stop them first, or edit it in "
            "your own copy once its work has landed.");
}

// The places that may be opened or searched for an icon: worktrees named by git (also outside the
// repository's folder) and the repositories, compared once every link is followed.
TEST(PathInProjects, AcceptsWorktreesAndRefusesWhatLinksOrClimbsOut) {
  TempDir tmp;
  const stdfs::path base = stdfs::canonical(tmp.path());
  testing::make_repository(base / "repo");
  testing::sh_ok("git worktree add -q -b one ../wt-one", base / "repo");
  write_file(base / "secret/key", "k");
  // The link's own path lies inside the repository while its target does not, so comparing the
  // text of the path alone would let `repo/out/key` through.
  stdfs::create_symlink(base / "secret", base / "repo/out");
  const std::vector<Project> projects{
      {.name = "Shop", .repositories = {{.path = (base / "repo").string(), .name = "repo"}}}};
  WorktreeListCache cache;
  const auto allowed = project_folders(cache, projects);
  // The repository appears twice, once as the main checkout git lists and once as its stored
  // folder. The list only serves to ask whether some folder contains a path, so the repeat changes
  // no answer.
  EXPECT_EQ(allowed,
            (std::vector<std::string>{(base / "repo").string(), (base / "wt-one").string(), (base / "repo").string()}));

  const std::string not_ours = " is not in one of your projects' folders, so the IDE does not open it.";
  // Each case pairs a path with the text that must follow it in the error; an empty text means the
  // path is accepted.
  const std::pair<std::string, std::string> cases[] = {
      {(base / "wt-one/README.md").string(), ""},
      {(base / "repo//README.md").string(), ""},
      {(base / "repo/../secret/key").string(), not_ours},
      {(base / "repo/out/key").string(), not_ours},
      {(base / "repo/missing").string(), " cannot be found (No such file or directory (os error 2))"},
  };
  for (const auto& [path, sentence] : cases) {
    const auto found = path_in_projects(path, allowed);
    if (sentence.empty()) {
      ASSERT_TRUE(found) << found.error();
      // What comes back is the canonical path, so `repo//README.md` is answered with a single
      // slash.
      EXPECT_EQ(*found, stdfs::canonical(path));
    } else {
      ASSERT_FALSE(found) << path;
      EXPECT_EQ(found.error(), path + sentence);
    }
  }
}

TEST(ListFolder, MarksWhatGitIgnoresSortsFoldersFirstAndNeverShowsDotGit) {
  TempDir tmp;
  const stdfs::path repo = stdfs::canonical(tmp.path()) / "repo";
  testing::make_repository(repo);
  write_file(repo / ".gitignore", "build/\n*.log\n");
  for (const char* name : {"src/b/x", "src/dist/x", "src/build/x", "src/node_modules/x"}) write_file(repo / name, "");
  write_file(repo / "src" / "A.txt", "12345");
  write_file(repo / "src" / "b.txt", "");
  write_file(repo / "src" / "run.log", "");
  write_file(repo / "src" / "ünïcode.md", "");
  write_file(repo / "src" / "kept.log", "");  // tracked although the rules name it: not ignored
  // Without `-f` git refuses to add a file that matches `*.log`.
  testing::sh_ok("git add -f src/kept.log", repo);

  // Four spellings of one folder; the entries' `rel` must begin with plain `src/` for each of
  // them.
  for (const std::string_view rel : {"src", "/src/", "src//.", "./src"}) {
    const auto shown = list_folder(repo.string(), rel, false);
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_EQ(names_of(*shown), (std::vector<std::string>{"src/b", "src/dist", "src/node_modules", "src/A.txt",
                                                          "src/b.txt", "src/kept.log", "src/ünïcode.md"}))
        << rel;
  }
  const auto all = list_folder(repo.string(), "src", true);
  ASSERT_TRUE(all);
  EXPECT_EQ(names_of(*all),
            (std::vector<std::string>{"src/b", "src/build (ignored)", "src/dist", "src/node_modules", "src/A.txt",
                                      "src/b.txt", "src/kept.log", "src/run.log (ignored)", "src/ünïcode.md"}));
  // Index 4 is `src/A.txt`, after the four folders, and its text "12345" is five bytes.
  EXPECT_EQ((*all)[4].size, 5u);
  EXPECT_TRUE((*all)[0].dir);

  const auto top = list_folder(repo.string(), "", true);
  ASSERT_TRUE(top);
  // Ignored entries are asked for here and `.git` is still absent, so its hiding does not hang on
  // `show_ignored`.
  EXPECT_EQ(names_of(*top), (std::vector<std::string>{"src", ".gitignore", "README.md"}));
  EXPECT_EQ(list_folder(repo.string(), "src/A.txt", false).error(),
            (repo / "src/A.txt").string() + " cannot be read (Not a directory (os error 20))");
}

TEST(ListFolder, OutsideGitStandsInFolderNamesForTheIgnoreRules) {
  TempDir tmp;
  const stdfs::path root = stdfs::canonical(tmp.path());
  stdfs::create_directories(root / "node_modules");
  stdfs::create_directories(root / "Dist");
  stdfs::create_directories(root / ".git-not");
  write_file(root / "dist", "a file, not a folder");
  stdfs::create_directory_symlink(root / "node_modules", root / "target");

  const auto all = list_folder(root.string(), "", true);
  ASSERT_TRUE(all);
  // Only the real folder `node_modules` is marked. `target` links to a folder yet is listed among
  // the files and stays unmarked, as does the plain file `dist`. `.git-not` shows that a name
  // merely beginning with `.git` is not hidden.
  EXPECT_EQ(names_of(*all), (std::vector<std::string>{".git-not", "Dist", "node_modules (ignored)", "dist", "target"}));
  EXPECT_EQ(names_of(list_folder(root.string(), "", false).value()),
            (std::vector<std::string>{".git-not", "Dist", "dist", "target"}));
}

// The answer is written straight from the listing: keys in their order, names escaped, a name that
// is not UTF-8 shown replaced but sized by the name it has.
TEST(ListFolder, TheAnswerIsTheArrayOfEntriesAsTheInterfaceReadsIt) {
  TempDir tmp;
  const stdfs::path root = stdfs::canonical(tmp.path());
  stdfs::create_directories(root / "in" / "node_modules");
  stdfs::create_directories(root / "in" / "sub");
  write_file(root / "in" / "a \"q\".txt", "abc");
  write_file(root / "in" / "b\\c\td", "");
  // The byte 0xFF never occurs in UTF-8, so this name is shown with U+FFFD in its place. No file
  // has the shown name, so the size 4 can only come from a lookup by the name on disk.
  write_file(root / "in" / "\xFF.bin", "1234");

  const auto listing = read_folder_listing(root.string(), "in", true);
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(listing->json(), R"([{"name":"node_modules","rel":"in/node_modules","dir":true,"size":0,"ignored":true},)"
                             R"({"name":"sub","rel":"in/sub","dir":true,"size":0,"ignored":false},)"
                             R"({"name":"a \"q\".txt","rel":"in/a \"q\".txt","dir":false,"size":3,"ignored":false},)"
                             R"({"name":"b\\c\td","rel":"in/b\\c\td","dir":false,"size":0,"ignored":false},)"
                             "{\"name\":\"\xEF\xBF\xBD.bin\",\"rel\":\"in/\xEF\xBF\xBD.bin\",\"dir\":false,\"size\":4,"
                             "\"ignored\":false}]");
  // An empty folder gives an empty array, not an error.
  EXPECT_EQ(read_folder_listing(root.string(), "in/sub", false)->json(), "[]");
}

TEST(ListFolder, AsksGitAboutAFolderOfTwentyThousandEntriesWithoutStallingAndSizesEachEntry) {
  TempDir tmp;
  const stdfs::path repo = stdfs::canonical(tmp.path()) / "repo";
  testing::make_repository(repo);
  write_file(repo / ".gitignore", "*.tmp\n");
  // Long names, so that both the list git reads and the list it writes far exceed a pipe's buffer.
  const std::string stem(60, 'n');
  // Every entry's size is its own, however the lookups of a large folder are shared out.
  const auto size_of = [](int i) { return static_cast<std::uint64_t>(i % 7); };
  // Sizes run from 0 to 6 and differ between neighbours: file 20 holds 20 % 7 = 6 bytes and file
  // 21 none. A size given to the wrong entry therefore shows. The names alone come to about 1.37
  // MB.
  for (int i = 0; i < 20'000; ++i)
    write_file(repo / "many" / (stem + std::to_string(i) + ".tmp"), std::string(size_of(i), 'x'));
  write_file(repo / "many" / "kept.txt", "");

  const auto all = list_folder(repo.string(), "many", true);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 20'001u);
  EXPECT_EQ(std::ranges::count_if(*all, [](const FolderEntry& e) { return e.ignored; }), 20'000);
  for (const FolderEntry& entry : *all) {
    // This name is shorter than the stem, so the `substr` below would throw for it.
    if (entry.name == "kept.txt") continue;
    // What follows the stem is, for example, "20.tmp"; `stoi` stops at the dot and gives 20.
    const int i = std::stoi(entry.name.substr(stem.size()));
    ASSERT_EQ(entry.size, size_of(i)) << entry.name;
  }
  EXPECT_EQ(names_of(list_folder(repo.string(), "many", false).value()), std::vector<std::string>{"many/kept.txt"});
}

// A root holding every way out that a repository can carry, and a folder outside it.
struct EscapeFixture {
  // `tmp` must stay the first member: `root` and `outside` are initialised from its path, in the
  // order of declaration.
  TempDir tmp;
  stdfs::path root = stdfs::canonical(tmp.path()) / "root";
  stdfs::path outside = stdfs::canonical(tmp.path()) / "outside";
  EscapeFixture() {
    stdfs::create_directories(root / "docs");
    stdfs::create_directories(outside);
    write_file(root / "docs" / "a.md", "# inside");
    write_file(outside / "secret.md", "outside");
    stdfs::create_symlink(outside / "secret.md", root / "out-link");
    // The target does not exist, so a write that followed this link would create a file outside
    // the root.
    stdfs::create_symlink(outside / "planted.md", root / "dangling");
    stdfs::create_directory_symlink(outside, root / "out-folder");
    // The one link whose target stays inside the root; the saving tests write through it.
    stdfs::create_symlink("docs/a.md", root / "near-link");
    ::mkfifo((root / "pipe").c_str(), 0644);
  }
};

TEST(ProjectFiles, RefuseEveryPathThatLeadsOutOfTheRootAndNeverOpenAFifo) {
  EscapeFixture f;
  const std::string root = f.root.string();
  struct Case {
    // `read` and `write` are the errors expected from viewing and from saving; they differ only
    // for the FIFO.
    std::string_view rel, read, write;
  };
  // A path that climbs out by its own ".." parts "is outside the folder"; one that gets out
  // through a link "leads outside the folder". In `docs/../../outside/x.md` the first ".." only
  // cancels `docs` and the second leaves the root.
  for (const auto& c : std::initializer_list<Case>{
           {"../outside/secret.md", "../outside/secret.md is outside the folder",
            "../outside/secret.md is outside the folder"},
           {"docs/../../outside/x.md", "docs/../../outside/x.md is outside the folder",
            "docs/../../outside/x.md is outside the folder"},
           {"out-link", "out-link leads outside the folder", "out-link leads outside the folder"},
           {"dangling", "dangling leads outside the folder", "dangling leads outside the folder"},
           {"out-folder/secret.md", "out-folder/secret.md leads outside the folder",
            "out-folder/secret.md leads outside the folder"},
           {"out-folder/new.md", "out-folder/new.md leads outside the folder",
            "out-folder/new.md leads outside the folder"},
           {"pipe", "pipe cannot be read (not a regular file)",
            "pipe could not be saved (Invalid argument (os error 22))"},
       }) {
    // A plain blocking open of a FIFO for reading waits until a writer comes, so opening the pipe
    // that way would hang the test here instead of failing it.
    const auto read = read_file_view(root, c.rel, {});
    // An unexpected success is turned into the word "read", because `error()` may not be called on
    // a result that holds a value.
    EXPECT_EQ(read ? std::string("read") : read.error(), c.read);
    const auto written = write_root_file(root, c.rel, "planted");
    EXPECT_EQ(written ? std::string("written") : written.error(), c.write);
  }
  EXPECT_EQ(list_folder(root, "out-folder", true).error(), "out-folder leads outside the folder");
  // An error sentence alone does not prove that nothing was written, so the outside folder is
  // inspected too, and the dangling link must not have been replaced by a file.
  EXPECT_EQ(testing::read_file(f.outside / "secret.md"), "outside");
  EXPECT_FALSE(stdfs::exists(f.outside / "planted.md"));
  EXPECT_FALSE(stdfs::exists(f.outside / "new.md"));
  EXPECT_TRUE(stdfs::is_symlink(f.root / "dangling"));
}

TEST(WriteRootFile, ReplacesThroughASiblingKeepingTheModeAndWritesThroughLinksThatStayInside) {
  EscapeFixture f;
  const std::string root = f.root.string();
  write_file(f.root / "run.sh", "#!/bin/sh\necho old\n");
  // A newly created file normally gets no execute bits, so 0750 survives the replacement only if
  // the mode is carried over.
  stdfs::permissions(f.root / "run.sh", stdfs::perms(0750));

  // Bytes are counted: 10 for the first line and 9 for the second, newlines included.
  EXPECT_EQ(write_root_file(root, "run.sh", "#!/bin/sh\necho new\n").value(), 19u);
  EXPECT_EQ(testing::read_file(f.root / "run.sh"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(stdfs::status(f.root / "run.sh").permissions(), stdfs::perms(0750));

  // The leading slash is taken as the root of the project, and "ü" is one letter but two bytes in
  // UTF-8.
  EXPECT_EQ(write_root_file(root, "/docs/new.md", "ü").value(), 2u);
  EXPECT_EQ(testing::read_file(f.root / "docs" / "new.md"), "ü");
  // Empty text is a valid save that leaves an empty file.
  EXPECT_EQ(write_root_file(root, "docs/a.md", "").value(), 0u);
  EXPECT_EQ(stdfs::file_size(f.root / "docs" / "a.md"), 0u);

  // The new file must replace the link's target; a rename over `near-link` itself would turn the
  // link into a plain file.
  EXPECT_EQ(write_root_file(root, "near-link", "through").value(), 7u);
  EXPECT_TRUE(stdfs::is_symlink(f.root / "near-link"));
  EXPECT_EQ(testing::read_file(f.root / "docs" / "a.md"), "through");

  // An empty `rel` means the root itself, so the sentence begins with nothing before the space.
  EXPECT_EQ(write_root_file(root, "", "x").error(), " is a folder");
  EXPECT_EQ(write_root_file(root, "docs", "x").error(), "docs is a folder");
  // Parent folders are not created on the way to a new file.
  EXPECT_FALSE(write_root_file(root, "missing/new.md", "x"));
  EXPECT_FALSE(stdfs::exists(f.root / "missing"));

  // Nothing but the files written is left behind.
  std::vector<std::string> left;
  for (const auto& entry : stdfs::directory_iterator(f.root / "docs")) left.push_back(entry.path().filename());
  // Directory iteration has no set order; a temporary sibling left behind would show up as a third
  // name.
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"a.md", "new.md"}));
}

TEST(WriteRootFile, AnEditOfAFileChangedSinceItWasOpenedWritesNothingAndSaysSo) {
  EscapeFixture f;
  const std::string root = f.root.string();
  write_file(f.root / "docs" / "a.md", "opened\n");
  const std::string mark = read_file_view(root, "docs/a.md", {}).value().sha256.value();
  // The view's hash and `opened_mark` must agree for the same bytes, since the mark handed out on
  // opening is what a later save is compared with.
  EXPECT_EQ(mark, opened_mark("opened\n"));

  // Stands for another program's write between opening and saving.
  write_file(f.root / "docs" / "a.md", "opened\nand a line of the person's own\n");
  EXPECT_EQ(write_root_file(root, "docs/a.md", "the editor's\n", mark).error(),
            "docs/a.md changed on disk since you opened it here, so nothing was saved. Your text is still in the "
            "editor: copy what you need, then open the file again to see what changed.");
  EXPECT_EQ(testing::read_file(f.root / "docs" / "a.md"), "opened\nand a line of the person's own\n");

  // Through a link that stays inside, the file compared is the one written.
  const std::string now = read_file_view(root, "near-link", {}).value().sha256.value();
  // `now` was taken after the change above; the earlier `mark` no longer fits the file and would
  // be refused.
  EXPECT_EQ(write_root_file(root, "near-link", "through\n", now).value(), 8u);
  EXPECT_EQ(testing::read_file(f.root / "docs" / "a.md"), "through\n");

  // This mark says that there was no file when the editor opened the place. The first save creates
  // it, so the second save with the same mark finds a file and must be refused.
  EXPECT_EQ(write_root_file(root, "docs/new.md", "new\n", std::string(k_opened_no_file)).value(), 4u);
  EXPECT_TRUE(write_root_file(root, "docs/new.md", "again\n", std::string(k_opened_no_file))
                  .error()
                  .starts_with("docs/new.md is already there, so nothing was saved."));
  stdfs::remove(f.root / "docs" / "a.md");
  // The file is gone, and saving must report that rather than bring it back.
  EXPECT_TRUE(write_root_file(root, "docs/a.md", "x", now).error().starts_with("docs/a.md was deleted since"));
  EXPECT_FALSE(stdfs::exists(f.root / "docs" / "a.md"));
}

}  // namespace
}  // namespace morvik::ide
