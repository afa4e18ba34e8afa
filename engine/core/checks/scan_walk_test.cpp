// The shared tree walk over links that reach one folder under many names.

#include "engine/core/checks/scan_walk.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;

// Ten sibling folders, each holding a link to every other one: following every path through them
// would take millions of visits. Each folder is entered once, each file handed over once, and every
// second name of a folder is a "cycle" boundary naming the folder it leads to.
TEST(ScanWalk, AWebOfLinksBetweenSiblingFoldersEntersEachFolderOnce) {
  morvik::testing::TempDir dir;
  const fs::path root = dir / "repo";
  constexpr int k_folders = 10;
  for (int i = 0; i < k_folders; ++i) {
    morvik::testing::write_file(root / ("w" + std::to_string(i)) / "AGENTS.md", "x\n");
    for (int j = 0; j < k_folders; ++j)
      if (j != i)
        fs::create_directory_symlink("../w" + std::to_string(j),
                                     root / ("w" + std::to_string(i)) / ("l" + std::to_string(j)));
  }
  std::map<std::string, int> files;
  int folders = 0;
  WalkSpec spec{.base = root,
                .on_file = [&](const WalkEntry& e) { ++files[e.relative]; },
                .on_folder = [&](const WalkEntry&) -> std::optional<WalkDecline> {
                  ++folders;
                  return std::nullopt;
                }};
  const auto walked = walk_scan_tree(root, spec);
  ASSERT_TRUE(walked) << walked.error();

  // The caller is asked about every folder entry, the ones the walk then does not enter included.
  EXPECT_EQ(folders, k_folders * k_folders);
  EXPECT_EQ(files.size(), std::size_t{k_folders});
  for (const auto& [path, count] : files) EXPECT_EQ(count, 1) << path;
  ASSERT_EQ(walked->size(), std::size_t{k_folders * (k_folders - 1)});
  for (const ScanBoundary& b : *walked) {
    EXPECT_EQ(b.code, "cycle") << b.path;
    // A link "lJ" and the folder "wJ" itself (reached first through a link) both lead to wJ.
    const std::string last = fs::path(b.path).filename().string();
    EXPECT_EQ(fs::path(b.evidence["realPath"].get<std::string>()).filename(), "w" + last.substr(1)) << b.path;
  }
}

// Every kind of place the walk does not examine is a boundary in walk order, names sorted by UTF-16
// units, links followed to where they lead, and paths relative to a base above the walked root.
TEST(ScanWalk, EachPlaceNotExaminedIsABoundaryInWalkOrder) {
  morvik::testing::TempDir dir;
  const fs::path base = dir / "repo";
  const fs::path root = base / "sub";
  morvik::testing::write_file(root / "a.txt", "a\n");
  morvik::testing::write_file(root / "B.txt", "b\n");
  morvik::testing::write_file(root / "node_modules/x.js", "x\n");
  morvik::testing::write_file(root / "cache/x", "x\n");
  morvik::testing::write_file(root / "deep/er/file", "x\n");
  morvik::testing::write_file(dir / "outside.txt", "o\n");
  fs::create_symlink(dir / "outside.txt", root / "leak");
  fs::create_symlink(root / "missing", root / "dangling");
  fs::create_symlink("a.txt", root / "alias");
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  std::vector<std::string> files;
  const WalkSpec spec{
      .base = base, .excluded = {"node_modules", "cache"}, .max_depth = 1, .on_file = [&](const WalkEntry& e) {
        files.push_back(e.relative + " " + fs::path(e.real).filename().string() + (e.link ? " (link)" : "") +
                        (e.escapes_root ? " (outside)" : ""));
      }};
  const auto walked = walk_scan_tree(root, spec);
  ASSERT_TRUE(walked) << walked.error();
  std::vector<std::string> boundaries;
  for (const ScanBoundary& b : *walked) boundaries.push_back(b.code + " " + b.path);
  EXPECT_EQ(files, (std::vector<std::string>{"sub/B.txt B.txt", "sub/a.txt a.txt", "sub/alias a.txt (link)",
                                             "sub/leak outside.txt (link) (outside)"}));
  EXPECT_EQ(boundaries,
            (std::vector<std::string>{"configured-exclusion sub/cache", "unrecognised-entry sub/dangling",
                                      "depth-limit sub/deep/er", "escapes-root sub/leak",
                                      "declared-exclusion sub/node_modules", "unrecognised-entry sub/pipe"}));
  EXPECT_FALSE(walk_scan_tree(dir / "nowhere", spec));
}

// A link out of the walked root is followed: the folder it names is entered and every file below it
// is handed over as lying outside, each with its own "escapes-root" boundary. The walk's own
// boundaries carry their evidence: an excluded name's kind and declared reason, the depth limit.
TEST(ScanWalk, LinksOutOfTheRootAreFollowedAndEachBoundaryCarriesItsEvidence) {
  morvik::testing::TempDir dir;
  const fs::path root = dir / "repo";
  morvik::testing::write_file(dir / "outside" / "CLAUDE.md", "forged\n");
  morvik::testing::write_file(dir / "outside" / "notes" / "x.md", "x\n");
  morvik::testing::write_file(root / "AGENTS.md", "a\n");
  morvik::testing::write_file(root / "build", "a file named as a build folder\n");
  morvik::testing::write_file(root / "x" / "y" / "z" / "w.md", "w\n");
  fs::create_directory_symlink("../outside", root / "linked");
  std::vector<std::string> files;
  const auto excluded = exclusion_purpose("derivation-corpus-scan");
  const WalkSpec spec{
      .base = root, .excluded = {excluded.begin(), excluded.end()}, .max_depth = 2, .on_file = [&](const WalkEntry& e) {
        files.push_back(e.relative + (e.escapes_root ? " outside" : " inside"));
      }};
  const auto walked = walk_scan_tree(root, spec);
  ASSERT_TRUE(walked) << walked.error();
  EXPECT_EQ(files,
            (std::vector<std::string>{"AGENTS.md inside", "linked/CLAUDE.md outside", "linked/notes/x.md outside"}));
  const std::string outside = fs::canonical(dir / "outside").string();
  nlohmann::json seen = nlohmann::json::array();
  for (const ScanBoundary& b : *walked)
    seen.push_back({{"code", b.code}, {"path", b.path}, {"evidence", b.evidence}, {"unit", b.unit}});
  const std::string why = "a build output directory: generated from authored sources that are themselves scanned";
  EXPECT_EQ(seen, nlohmann::json::parse(R"([
    {"code": "declared-exclusion", "path": "build", "unit": "directory",
     "evidence": {"entryKind": "file", "name": "build", "why": ")" +
                                        why + R"("}},
    {"code": "escapes-root", "path": "linked", "unit": "directory",
     "evidence": {"entered": true, "realPath": ")" +
                                        outside + R"("}},
    {"code": "escapes-root", "path": "linked/CLAUDE.md", "unit": "file",
     "evidence": {"entered": false, "realPath": ")" +
                                        outside + R"(/CLAUDE.md"}},
    {"code": "escapes-root", "path": "linked/notes", "unit": "directory",
     "evidence": {"entered": true, "realPath": ")" +
                                        outside + R"(/notes"}},
    {"code": "escapes-root", "path": "linked/notes/x.md", "unit": "file",
     "evidence": {"entered": false, "realPath": ")" +
                                        outside + R"(/notes/x.md"}},
    {"code": "depth-limit", "path": "x/y/z", "unit": "directory", "evidence": {"depth": 3, "maxDepth": 2}}
  ])"));
}

TEST(ScanWalk, EachScanPurposeLeavesOutItsDeclaredNames) {
  const auto names = [](std::string_view purpose) {
    const auto listed = exclusion_purpose(purpose);
    return std::vector<std::string>(listed.begin(), listed.end());
  };
  EXPECT_EQ(names("agent-surface-walk"), (std::vector<std::string>{".git", ".hg", ".svn", "node_modules"}));
  EXPECT_EQ(names("reference-corpus-scan"), (std::vector<std::string>{"node_modules", ".git", "out"}));
  EXPECT_TRUE(names("no-such-scan").empty());
  for (std::string_view purpose : {"agent-surface-walk", "guard-document-scan", "brain-structure-scan",
                                   "reference-corpus-scan", "derivation-corpus-scan"})
    for (const std::string& name : names(purpose)) EXPECT_TRUE(declared_exclusion_reason(name)) << name;
  EXPECT_FALSE(declared_exclusion_reason(".Git"));
}

// A folder is the caller's to decline before the walk's own limits apply, and a folder that cannot
// be opened is told with the error's word: here the caller takes one folder away and puts a file in
// place of another before the walk opens them.
TEST(ScanWalk, TheCallerDecidesAboutAFolderBeforeTheWalksOwnLimits) {
  morvik::testing::TempDir dir;
  const fs::path root = dir / "repo";
  fs::create_directories(root / "gone");
  fs::create_directories(root / "notdir");
  fs::create_directories(root / "x" / ".y" / "z");
  fs::create_directories(root / "x" / "w");
  fs::create_directory_symlink(root, root / ".loop");
  const WalkSpec spec{.base = root, .max_depth = 1, .on_folder = [&](const WalkEntry& e) -> std::optional<WalkDecline> {
                        if (e.name.starts_with(".")) return WalkDecline{"dot-directory"};
                        if (e.name == "gone") fs::remove(e.path);
                        if (e.name == "notdir") {
                          fs::remove(e.path);
                          morvik::testing::write_file(e.path, "now a file\n");
                        }
                        return std::nullopt;
                      }};
  const auto walked = walk_scan_tree(root, spec);
  ASSERT_TRUE(walked) << walked.error();
  nlohmann::json seen = nlohmann::json::array();
  for (const ScanBoundary& b : *walked) seen.push_back({{"code", b.code}, {"path", b.path}, {"evidence", b.evidence}});
  EXPECT_EQ(seen, nlohmann::json::parse(R"([
    {"code": "dot-directory", "path": ".loop", "evidence": {}},
    {"code": "unreadable", "path": "gone", "evidence": {"code": "ENOENT"}},
    {"code": "unreadable", "path": "notdir", "evidence": {"code": "ENOTDIR"}},
    {"code": "dot-directory", "path": "x/.y", "evidence": {}},
    {"code": "depth-limit", "path": "x/w", "evidence": {"depth": 2, "maxDepth": 1}}
  ])"));
}

// Only the root can fail a walk; the scan of one purpose lists the Markdown files under a folder in
// UTF-16 order of their names, whatever the letter case of ".md", or is the one document a root that
// is a file names, and a root it cannot walk gives nothing.
TEST(ScanWalk, AScanListsTheMarkdownFilesOfOnePurpose) {
  morvik::testing::TempDir dir;
  const fs::path root = dir / "repo";
  for (const char* name : {"a.md", "B.MD", "c.Md", "..md", ".md", "x.mdx", "notes.txt", "\xC3\xA9.md",
                           "\xF0\x9F\x98\x80.md", "\xEE\x80\x80.md", "build", "node_modules/x.md"})
    morvik::testing::write_file(root / name, "x\n");
  morvik::testing::write_file(dir / "outside" / "doc.md", "x\n");
  fs::create_directory_symlink(dir / "outside", root / "ext");
  fs::create_symlink(root / "gone.md", root / "dangling.md");

  const ScanFiles scanned = scan_files_for(root, "derivation-corpus-scan");
  std::vector<std::string> files, boundaries;
  for (const ScanFile& f : scanned.files) files.push_back(f.path + (f.escapes_root ? " (outside)" : ""));
  for (const ScanBoundary& b : scanned.boundaries) boundaries.push_back(b.code + " " + b.path);
  EXPECT_EQ(files, (std::vector<std::string>{"..md", "B.MD", "a.md", "c.Md", "ext/doc.md (outside)", "\xC3\xA9.md",
                                             "\xF0\x9F\x98\x80.md", "\xEE\x80\x80.md"}));
  EXPECT_EQ(boundaries,
            (std::vector<std::string>{"declared-exclusion build", "unrecognised-entry dangling.md", "escapes-root ext",
                                      "escapes-root ext/doc.md", "declared-exclusion node_modules"}));
  // A purpose the product does not declare leaves nothing out.
  EXPECT_EQ(scan_files_for(root, "no-such-scan").files.size(), files.size() + 1);

  const fs::path readme = root / "README.MD";
  morvik::testing::write_file(readme, "x\n");
  const ScanFiles one = scan_files_for(readme, "derivation-corpus-scan");
  ASSERT_EQ(one.files.size(), 1U);
  EXPECT_EQ(one.files[0].path, readme.string());
  EXPECT_TRUE(one.boundaries.empty());
  for (const fs::path& nothing : {root / "notes.txt", root / "missing", root / "dangling.md"}) {
    const ScanFiles none = scan_files_for(nothing, "derivation-corpus-scan");
    EXPECT_TRUE(none.files.empty() && none.boundaries.empty()) << nothing;
  }

  const WalkSpec spec{.base = root};
  const auto from_file = walk_scan_tree(readme, spec);
  ASSERT_FALSE(from_file);
  EXPECT_TRUE(from_file.error().starts_with("cannot read scan root " + readme.string() + ": ")) << from_file.error();
  const auto from_nowhere = walk_scan_tree(root / "missing", spec);
  ASSERT_FALSE(from_nowhere);
  EXPECT_TRUE(from_nowhere.error().starts_with("cannot resolve scan root " + (root / "missing").string() + ": "));
}

}  // namespace
}  // namespace morvik::engine
