/*
 * Runs the connections files against real temporary folders, checking both the values read back
 * and the exact names and bytes on disk. The cases cover a first save, damaged files, concurrent
 * changes, the shared setting and a folder that cannot be created. Each test owns its TempDir, so
 * no state passes between them.
 */
#include "ide/connection_records/connections_files.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using testing::TempDir;

// Sorted because directory_iterator gives no fixed order, which would make comparisons with a
// literal list unreliable.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

TEST(ConnectionsFiles, ASaveMakesTheFolderAndLeavesNoTemporaryFile) {
  TempDir dir;
  Connections record{.project = "abc"};
  record.mentioned.push_back({"no printer here", 3, "s1"});
  ASSERT_TRUE(save_project_connections(dir.path(), record));
  // Comparing the full listing, not just looking for the one file, is what shows that no temporary
  // file stayed behind.
  EXPECT_EQ(names_in(dir / "connections"), std::vector<std::string>{"abc-0541574b.json"});
  const auto back = read_project_connections(dir.path(), "abc");
  EXPECT_EQ(back.mentioned.size(), 1u);
  EXPECT_EQ(serialize_connections(back), testing::read_file(dir / "connections" / "abc-0541574b.json"));
}

// The cases fail at different depths: the stray \xff at the UTF-8 check, the "xyz" record at the
// name comparison, the others in the JSON reader. An empty file counts too: it exists and is valid
// UTF-8, but holds no JSON value, so it is set aside like the rest.
TEST(ConnectionsFiles, AFileThatDoesNotReadAsTheProjectsRecordReadsEmptyAndIsSetAsideBeforeTheNextSave) {
  struct Case {
    std::string_view label;
    std::string bytes;
  };
  for (const auto& c : std::vector<Case>{{"empty", ""},
                                         {"truncated", R"({"project": "abc", "connec)"},
                                         {"byte-order mark", "\xef\xbb\xbf{\"project\": \"abc\"}"},
                                         {"text after it", R"({"project": "abc"} x)"},
                                         {"not UTF-8", "{\"project\": \"ab\xff\"}"},
                                         {"another project's", R"({"project": "xyz", "connections": []})"}}) {
    TempDir dir;
    const auto file = connections_file_path(dir.path(), "abc");
    testing::write_file(file, c.bytes);
    const auto read = read_project_connections(dir.path(), "abc");
    EXPECT_EQ(read.project, "abc") << c.label;
    EXPECT_TRUE(read.connections.empty()) << c.label;
    ASSERT_TRUE(save_project_connections(dir.path(), read)) << c.label;
    EXPECT_EQ(testing::read_file(file.string() + ".unreadable"), c.bytes) << c.label << ": kept, not replaced";
    EXPECT_EQ(testing::read_file(file), "{\n  \"project\": \"abc\",\n  \"connections\": []\n}\n") << c.label;
  }
}

// Eight threads add 25 mentions each, so 200 must remain. If the read and the save were not under
// one lock, two threads could both start from n mentions and both write n + 1, losing one.
TEST(ConnectionsFiles, ChangesMadeAtTheSameMomentAreAllKept) {
  TempDir dir;
  std::vector<std::thread> writers;
  for (int w = 0; w < 8; ++w) {
    // `w` is copied because the loop changes it while threads run; `dir` can be a reference
    // because the threads are joined before it goes.
    writers.emplace_back([&, w] {
      for (int i = 0; i < 25; ++i) {
        auto done = update_project_connections(dir.path(), "Shop", [&](Connections& record) {
          record.mentioned.push_back({std::to_string(w) + "-" + std::to_string(i), 1, "s"});
          return std::expected<bool, std::string>(true);
        });
        ASSERT_TRUE(done);
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(read_project_connections(dir.path(), "Shop").mentioned.size(), 200u);
  // A second name would mean a leftover temporary file, or that a writer found the record unusable
  // and set it aside.
  EXPECT_EQ(names_in(dir / "connections").size(), 1u);
}

TEST(ConnectionsFiles, TheSettingForEveryProjectIsNullOrMissingWhenNoneIsSet) {
  TempDir dir;
  EXPECT_FALSE(read_shared_no_connectors(dir.path()));
  testing::write_file(dir / "connections" / "_all.json", "null\n");
  EXPECT_FALSE(read_shared_no_connectors(dir.path()));
  ASSERT_TRUE(save_shared_no_connectors(dir.path(), NoConnectors{NoConnectorsScope::all, "Ana", 9}));
  EXPECT_EQ(testing::read_file(dir / "connections" / "_all.json"),
            "{\n  \"scope\": \"all\",\n  \"by\": \"Ana\",\n  \"at\": 9\n}\n");
  EXPECT_EQ(read_shared_no_connectors(dir.path())->by, "Ana");
}

TEST(ConnectionsFiles, AFolderThatCannotBeMadeIsTheSentence) {
  TempDir dir;
  testing::write_file(dir / "connections", "a file where the folder should be");
  auto saved = save_project_connections(dir.path(), Connections{.project = "abc"});
  ASSERT_FALSE(saved);
  // Only the start is compared, since the system's error text in the brackets differs between
  // platforms.
  EXPECT_TRUE(saved.error().starts_with("could not create " + (dir / "connections").string() + " (")) << saved.error();
}

}  // namespace
}  // namespace morvik::ide
