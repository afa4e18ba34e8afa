/*
 * Runs a table of path spellings through repository_name_of_path, which covers
 * last_normal_component as well, since the name is built from its result.
 */
#include "ide/projects/repository_name.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

namespace morvik::ide {
namespace {

TEST(RepositoryNameOfPath, TheLastNormalComponent) {
  struct Row {
    std::string_view path;
    std::string_view name;
  };
  // The rows mix trailing separators, repeated "." components and paths with no name to give; in
  // the last one the invalid byte 0xFF comes back as the three bytes of U+FFFD.
  for (const Row& row : std::initializer_list<Row>{
           {"/work/app/", "app"},
           {"/work/app/.", "app"},
           {"/home/ann/repo/.", "repo"},
           {"/work/app/./", "app"},
           {"/work/app/./.", "app"},
           {"/work//app//", "app"},
           {"./app", "app"},
           {".", "repository"},
           {"/.", "repository"},
           {"//", "repository"},
           {"app", "app"},
           {"/", "repository"},
           {"", "repository"},
           {"/work/..", "repository"},
           {"/work/caf\xFF", "caf\xEF\xBF\xBD"},
       }) {
    EXPECT_EQ(repository_name_of_path(row.path), row.name) << row.path;
  }
}

}  // namespace
}  // namespace morvik::ide
