/*
 * Checks whole paths against fixed hash values, and the fallback slug by its prefix alone.
 */
#include "ide/projects/permissions_path.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

namespace morvik::ide {
namespace {

TEST(ProjectPermissionsPath, SlugAndHashOfTheName) {
  struct Row {
    std::string_view project;
    std::string_view file;
  };
  // The second name is split after \xAF, as the c of "code" would otherwise be read as one more
  // hexadecimal digit.
  for (const Row& row : std::initializer_list<Row>{
           {"My Shop", "my-shop-1dc86035.json"},
           {"\xC3\x9Cn\xC3\xAF"
            "code Tools!",
            "n-code-tools-1a9e49d3.json"},
       }) {
    EXPECT_EQ(project_permissions_path("/data", row.project), std::filesystem::path("/data/permissions") / row.file)
        << row.project;
  }
  // "!!" leaves no slug characters.
  EXPECT_EQ(project_permissions_path("/data", "!!").parent_path(), "/data/permissions");
  EXPECT_TRUE(project_permissions_path("/data", "!!").filename().string().starts_with("project-"));
}

}  // namespace
}  // namespace morvik::ide
