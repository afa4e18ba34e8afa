// The documents of a brain's corpus: links inside the brain are followed, a link out of it is a
// note and never read, and a link back into a folder being walked is entered once.

#include "engine/core/checks/derivation_corpus.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::TempDir;
using morvik::testing::write_file;

TEST(DerivationCorpus, LinksInsideAreReadAndLinksOutAreNotedNeverRead) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  write_file(repo / ".ai" / "notes" / "a.md", "**Cited-As:** a\n");
  fs::create_directories(repo / ".ai" / "elsewhere");
  fs::create_directory_symlink(repo / ".ai" / "notes", repo / ".ai" / "elsewhere" / "notes-again");
  fs::create_directory_symlink(repo / ".ai", repo / ".ai" / "notes" / "loop");
  write_file(dir / "outside.md", "**Cited-As:** outside\n");
  fs::create_symlink(dir / "outside.md", repo / ".ai" / "out.md");
  fs::create_directory_symlink(dir.path(), repo / ".ai" / "out-folder");
  write_file(repo / ".ai" / "node_modules" / "pkg" / "x.md", "**Cited-As:** x\n");

  const CorpusIndex index = scan_derivation_corpus(repo, {".ai", ".ai"});
  std::vector<std::string> read, notes;
  for (const CorpusDocument& d : index.documents) read.push_back(d.path);
  for (const WalkNote& n : index.notes) notes.push_back(n.kind + " " + n.path);
  EXPECT_EQ(read, (std::vector<std::string>{".ai/elsewhere/notes-again/a.md", ".ai/notes/a.md"}));
  // The root named twice is walked twice; each document is still offered once.
  EXPECT_EQ(notes, (std::vector<std::string>{"cycle .ai/elsewhere/notes-again/loop", "cycle .ai/notes/loop",
                                             "escapes-root .ai/out-folder", "escapes-root .ai/out.md",
                                             "cycle .ai/elsewhere/notes-again/loop", "cycle .ai/notes/loop",
                                             "escapes-root .ai/out-folder", "escapes-root .ai/out.md"}));
  EXPECT_EQ(index.offered, 2U);
  ASSERT_EQ(index.collisions.size(), 1U);
  EXPECT_EQ(index.collisions[0].name, "a");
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
