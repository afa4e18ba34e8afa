#include "engine/core/checks/document_readings.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::TempDir;
using morvik::testing::write_file;

constexpr std::uint64_t k_limit = 1 << 20;

std::string content(const fs::path& file, std::uint64_t limit = k_limit) {
  const auto read = read_document(file, limit);
  if (read) return *read->bytes + (read->utf8 ? "" : " (not UTF-8)");
  using Kind = morvik::fs::ReadError::Kind;
  return read.error().kind == Kind::missing ? "missing" : read.error().kind == Kind::too_large ? "too large" : "failed";
}

// While a scope is open a document is read once: a step asking again, by another spelling of its
// name, gets that reading though the file changed meanwhile; a file missing at its first reading
// stays missing; a file asked for under another limit is read apart. Once the scope closes, each
// read looks at the file again.
TEST(DocumentReadings, InsideAScopeEachDocumentIsReadOnceWhateverChangesAfter) {
  TempDir dir;
  const fs::path note = dir / "note.md", gone = dir / "gone.md";
  write_file(note, "first\xff");
  {
    const DocumentReadings scope;
    EXPECT_EQ(content(note), "first\xff (not UTF-8)");
    EXPECT_EQ(content(gone), "missing");
    write_file(note, "second");
    write_file(gone, "here now");
    EXPECT_EQ(content(dir.path() / "." / "note.md"), "first\xff (not UTF-8)");
    EXPECT_EQ(content(gone), "missing");
    EXPECT_EQ(content(note, 3), "too large");
  }
  EXPECT_EQ(content(note), "second");
  EXPECT_EQ(content(gone), "here now");
}

}  // namespace
}  // namespace morvik::engine
