/*
 * Pins down the format of the projects file from both sides: the exact bytes the writer produces,
 * the shorter forms the reader accepts and the sentences it gives for damaged input. The full
 * sample is read, checked member by member and written again, so a change of layout, field order
 * or escaping shows as a text difference. The other cases are tables of small inputs, each
 * streamed into the failure message so that a broken row can be found.
 */
#include "ide/projects/projects_file.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

namespace morvik::ide {
namespace {

// Every member in use, as the writer lays the file out.
constexpr std::string_view k_full_file = R"({
  "projects": [
    {
      "name": "Shop",
      "repositories": [
        {
          "path": "C:\\work\\shop-api",
          "name": "shop-api",
          "accounts": {
            "claude": "acc-2",
            "github": "gh-1"
          }
        },
        {
          "path": "C:\\work\\shop-web",
          "name": "shop-web",
          "uses": [
            "shop-api"
          ]
        }
      ],
      "accounts": {
        "codex": "acc-1"
      },
      "archived": {
        "at": 18446744073709551615,
        "by": "Ada \"A\" Lovelace"
      },
      "records": {
        "folder": "D:\\records\\shop",
        "at": 0,
        "by": ""
      }
    },
    {
      "name": "caf\u00e9 \u0001",
      "repositories": []
    }
  ]
}
)";

// The sample starts with every optional member filled and ends with a project that has none, so
// one pass covers both writing optional members and leaving them out.
TEST(ProjectsFile, AFileTheWriterWroteReadsBackAndIsWrittenByteForByte) {
  auto file = deserialize_projects_file(k_full_file);
  ASSERT_TRUE(file) << file.error();
  ASSERT_EQ(file->projects.size(), 2u);
  const Project& shop = file->projects[0];
  EXPECT_EQ(shop.repositories[0].path, "C:\\work\\shop-api");
  EXPECT_EQ(shop.repositories[0].accounts.at(AccountVendor::github), "gh-1");
  EXPECT_EQ(shop.repositories[1].uses, std::vector<std::string>{"shop-api"});
  // This is the largest 64-bit unsigned value. A reader that went through a double would round it
  // and fail here.
  EXPECT_EQ(shop.archived->at, 18446744073709551615u);
  EXPECT_EQ(shop.records->folder, "D:\\records\\shop");
  EXPECT_EQ(file->projects[1].name, "caf\xC3\xA9 \x01");

  // The writer writes é as UTF-8, not as an escape; everything else stands as it was.
  std::string expected(k_full_file);
  expected.replace(expected.find("\\u00e9"), 6, "\xC3\xA9");
  EXPECT_EQ(serialize_projects_file(file->projects), expected);
  // An empty list still writes its `projects` member, so a saved file never shrinks to `{}`.
  EXPECT_EQ(serialize_projects_file({}), "{\n  \"projects\": []\n}\n");
}

TEST(ProjectsFile, ShortFormsAndDefaultsRead) {
  struct Row {
    std::string_view bytes;
    std::size_t projects;
  };
  // In the array rows the outermost array is the file record, the next the project list and the
  // third a project. So `[[]]` is a file with an empty list, and `[[["a"]]]` is one project named
  // "a" whose four later members take their defaults. Member names are matched by case, which
  // makes "Name" an unknown member whose number is passed over.
  for (auto row : std::initializer_list<Row>{
           {"{}", 0},
           {R"({"projects": []})", 0},
           {"[]", 0},
           {"[[]]", 0},
           {" \r\n\t[[[\"a\"]]]\n", 1},
           {R"({"projects": [["a", [["p", "n", [], {}]], {}, null, null]]})", 1},
           {R"({"projects": [{"name": "a", "archived": null, "Name": 1, "extra": {"x": [1]}}]})", 1},
           {R"({"projects": [{"name": "a", "archived": {"at": 0, "by": "b"}}]})", 1},
       }) {
    auto file = deserialize_projects_file(row.bytes);
    ASSERT_TRUE(file) << row.bytes << ": " << file.error();
    EXPECT_EQ(file->projects.size(), row.projects) << row.bytes;
  }
  // `accounts` is a map and not a record, so a repeated key replaces the earlier id, whereas a
  // repeated record member such as `name` is refused.
  auto twice = deserialize_projects_file(R"([[["a", [], {"codex": "first", "codex": "second"}]]])");
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(twice->projects[0].accounts.at(AccountVendor::codex), "second");
  // A null `archived` is gone after the next write.
  auto archived_null = deserialize_projects_file(R"({"projects": [{"name": "a", "archived": null}]})");
  EXPECT_EQ(serialize_projects_file(archived_null->projects),
            "{\n  \"projects\": [\n    {\n      \"name\": \"a\",\n      \"repositories\": []\n    }\n  ]\n}\n");
}

TEST(ProjectsFile, DamagedFilesAreRefusedWithTheReadersSentence) {
  struct Row {
    std::string_view bytes;
    std::string_view error;
  };
  for (auto row : std::initializer_list<Row>{
           {"", "EOF while parsing a value at line 1 column 0"},
           {"  \n", "EOF while parsing a value at line 2 column 0"},
           {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
           {"{} {}", "trailing characters at line 1 column 4"},
           {"5", "invalid type: integer `5`, expected struct ProjectsFile at line 1 column 1"},
           {R"({"projects": null})", "invalid type: null, expected a sequence at line 1 column 17"},
           {"[[], 1]", "trailing characters at line 1 column 6"},
           {"{\"projects\": [\n  {\"repositories\": []}\n]}", "missing field `name` at line 2 column 22"},
           {"{\"projects\": [{\"Name\": \"a\"}]}", "missing field `name` at line 1 column 27"},
           {R"({"projects": [{"name": "a", "name": "b"}]})", "duplicate field `name` at line 1 column 34"},
           {R"({"projects": ["a"]})", "invalid type: string \"a\", expected struct Project at line 1 column 17"},
           {R"({"projects": [["a", [["p"]]]]})",
            "invalid length 1, expected struct Repository with 4 elements at line 1 column 26"},
           {R"([[[]]])", "invalid length 0, expected struct Project with 5 elements at line 1 column 4"},
           {R"([[["a", [], {}, {"at": 1}]]])", "missing field `by` at line 1 column 25"},
           {R"([[["a", [], {}, [1]]]])",
            "invalid length 1, expected struct Archived with 2 elements at line 1 column 19"},
           {R"([[["a", [], {}, null, ["f", 1]]]])",
            "invalid length 2, expected struct RecordsFolder with 3 elements at line 1 column 30"},
           {R"([[["a", [], {}, 5]]])", "invalid type: integer `5`, expected struct Archived at line 1 column 17"},
           {R"({"projects": [{"name": "a", "accounts": {"gemini": "x"}}]})",
            "unknown variant `gemini`, expected one of `claude`, `codex`, `github` at line 1 column 49"},
           {R"({"projects": [{"name": "a", "accounts": {"codex": 1}}]})",
            "invalid type: integer `1`, expected a string at line 1 column 51"},
           {R"({"projects": [{"name": "a", "archived": {"at": -1, "by": ""}}]})",
            "invalid value: integer `-1`, expected u64 at line 1 column 49"},
           {R"({"projects": [{"name": "a", "archived": {"at": 1.5, "by": ""}}]})",
            "invalid type: floating point `1.5`, expected u64 at line 1 column 50"},
           {R"({"projects": [{"name": "a", "repositories": [{"path": "p", "name": "n", "uses": [1]}]}]})",
            "invalid type: integer `1`, expected a string at line 1 column 82"},
       }) {
    auto file = deserialize_projects_file(row.bytes);
    ASSERT_FALSE(file) << row.bytes;
    // The whole sentence is compared, position included, because the load error carries it on to
    // the person unchanged.
    EXPECT_EQ(file.error(), row.error) << row.bytes;
  }
}

}  // namespace
}  // namespace morvik::ide
