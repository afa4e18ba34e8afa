// The documents of a brain's corpus, as the derivation corpus scan lists them, and the names two of
// them claim.

#include "engine/core/checks/derivation_corpus.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// The corpus is what the derivation corpus scan lists: Markdown in any letter case, links followed
// out of the brain as well as inside it (each place out told), a folder reached under a second
// name walked once, the scan's excluded folders told as such; a root that is a document is that
// document and a missing root gives nothing.
TEST(DerivationCorpus, TheCorpusIsWhatTheDerivationScanLists) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  write_file(repo / ".ai" / "a" / "bb.MD", "**Cited-As:** bb\n");
  write_file(repo / ".ai" / "b" / "bb.md", "**Cited-As:** bb\n");
  write_file(repo / ".ai" / "notes" / "a.md", "**Cited-As:** a\n");
  fs::create_directories(repo / ".ai" / "elsewhere");
  fs::create_directory_symlink(repo / ".ai" / "notes", repo / ".ai" / "elsewhere" / "notes-again");
  fs::create_directory_symlink(repo / ".ai", repo / ".ai" / "notes" / "loop");
  write_file(dir / "outside.md", "**Cited-As:** outside\n");
  write_file(dir / "outside-folder" / "doc.md", "**Cited-As:** doc\n");
  fs::create_symlink(dir / "outside.md", repo / ".ai" / "out.md");
  fs::create_directory_symlink(dir / "outside-folder", repo / ".ai" / "out-folder");
  write_file(repo / ".ai" / "node_modules" / "pkg" / "x.md", "**Cited-As:** x\n");

  const CorpusIndex index = scan_derivation_corpus(repo, {".ai", ".ai"});
  std::vector<std::string> read, skips;
  for (const CorpusDocument& d : index.documents) read.push_back(d.path);
  for (const ScanBoundary& b : index.skips) skips.push_back(b.code + " " + b.path);
  EXPECT_EQ(read, (std::vector<std::string>{".ai/a/bb.MD", ".ai/b/bb.md", ".ai/elsewhere/notes-again/a.md",
                                            ".ai/out-folder/doc.md", ".ai/out.md"}));
  // The root named twice is walked twice; each document is still offered once.
  const std::vector<std::string> once{
      "cycle .ai/elsewhere/notes-again/loop", "declared-exclusion .ai/node_modules", "cycle .ai/notes",
      "escapes-root .ai/out-folder",          "escapes-root .ai/out-folder/doc.md",  "escapes-root .ai/out.md"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(skips, twice);
  EXPECT_EQ(index.offered, 5U);
  ASSERT_EQ(index.collisions.size(), 1U);
  EXPECT_EQ(index.collisions[0].name, "bb");
  EXPECT_EQ(index.collisions[0].paths, (std::vector<std::string>{".ai/a/bb.MD", ".ai/b/bb.md"}));

  const CorpusIndex single = scan_derivation_corpus(repo, {".ai/a/bb.MD", "missing", ".ai/b"});
  read.clear();
  for (const CorpusDocument& d : single.documents) read.push_back(d.path);
  EXPECT_EQ(read, (std::vector<std::string>{".ai/a/bb.MD", ".ai/b/bb.md"}));
  EXPECT_TRUE(single.skips.empty());

  // A backslash is part of a name, inside the repository or outside it.
  write_file(repo / ".ai" / "c\\d.md", "x\n");
  write_file(dir / "x\\y" / "e.md", "x\n");
  const CorpusIndex named = scan_derivation_corpus(repo, {".ai/c\\d.md", (dir / "x\\y").string()});
  read.clear();
  for (const CorpusDocument& d : named.documents) read.push_back(d.path);
  EXPECT_EQ(read, (std::vector<std::string>{".ai/c\\d.md", (dir / "x\\y" / "e.md").string()}));
}

// Names claimed by more than one document: each collision comes where its second claim was read,
// with every claiming document in the order they were read.
TEST(DerivationCorpus, CollisionsComeInTheOrderTheyAreMet) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  const std::pair<const char*, const char*> cited[] = {{"1", "y"}, {"2", "x"}, {"3", "x"},
                                                       {"4", "y"}, {"5", "x"}, {"6", "z"}};
  for (const auto& [name, as] : cited)
    write_file(repo / ".ai" / (std::string(name) + ".md"), std::string("**Cited-As:** ") + as + "\n");
  const CorpusIndex index = scan_derivation_corpus(repo, {".ai"});
  std::vector<std::string> collisions;
  for (const CorpusCollision& c : index.collisions) {
    std::string line = c.name + ":";
    for (const std::string& path : c.paths) line += " " + path;
    collisions.push_back(line);
  }
  EXPECT_EQ(collisions, (std::vector<std::string>{"x: .ai/2.md .ai/3.md .ai/5.md", "y: .ai/1.md .ai/4.md"}));
}

}  // namespace
}  // namespace morvik::engine
