#include "engine/node-bridge/engine_identity.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// The package file names the folder of the repository's own engines through the first word of its
// "brain:status" script that ends with brain-status.mjs; every other file falls back to tools/brain.
TEST(OwnEnginesDir, IsTheFolderOfTheStatusScriptOrToolsBrain) {
  struct Case {
    std::string_view label;
    std::optional<std::string> package;
    std::string folder;
  };
  const std::string mark = "\xEF\xBB\xBF";
  for (
      const Case& c : std::initializer_list<Case>{
          {"no package file", std::nullopt, "tools/brain"},
          {"the script's folder", R"({"scripts": {"brain:status": "node  kit/x/brain-status.mjs --json"}})", "kit/x"},
          {"byte-order marks", mark + mark + R"({"scripts": {"brain:status": "node kit/brain-status.mjs"}})", "kit"},
          {"the last of a repeated key",
           R"({"scripts": {"brain:status": "node a/brain-status.mjs"}, "scripts": {"brain:status": "node b/brain-status.mjs"}})",
           "b"},
          {"scripts not an object", R"({"scripts": "node a/brain-status.mjs"})", "tools/brain"},
          {"script not a text", R"({"scripts": {"brain:status": 1}})", "tools/brain"},
          {"no folder in the word", R"({"scripts": {"brain:status": "node brain-status.mjs"}})", "tools/brain"},
          {"not JSON", R"({"scripts": {"brain:status": "node a/brain-status.mjs"})", "tools/brain"},
      }) {
    TempDir dir;
    if (c.package) write_file(dir / "package.json", *c.package);
    EXPECT_EQ(own_engines_dir(dir.path()), dir.path() / c.folder) << c.label;
  }
}

}  // namespace
}  // namespace morvik::engine
