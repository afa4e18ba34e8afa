/*
 * Checks the list of copied skills on disk and as text. One test follows a list through writing,
 * reading and removal in a temporary folder; the other feeds the reader text that is unusual but
 * acceptable, then text that must yield no records.
 */
#include "extensions-model/install/enrolled.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::extensions {
namespace enrolled_test {

using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

const std::string k_hash = "sha256:" + std::string(64, 'a');

TEST(EnrolledSkills, AreWrittenWholeInTheirOrderAndAnEmptyListTakesTheFileAway) {
  TempDir dir;
  const std::vector<Enrolled> records{{"/work/Notes/", "review", ".agents/skills/review", k_hash, 7},
                                      {"/work/web", "lint", ".agents/skills/lint", k_hash, 8}};
  // The extension's folder does not exist yet in the fresh temporary folder, so this also shows
  // that writing creates it.
  ASSERT_TRUE(write_enrolled_skills(dir.path(), "morvik.notes", records));
  // The exact text is fixed: members in codec order, two spaces of indent and no line break at the
  // end. The repository keeps its closing slash, because it is stored as the person gave it.
  EXPECT_EQ(read_file(dir / "morvik.notes" / "enrolled.json"),
            "[\n  {\n    \"repository\": \"/work/Notes/\",\n    \"skill\": \"review\",\n    \"folder\": "
            "\".agents/skills/review\",\n    \"hash\": \"" +
                k_hash +
                "\",\n    \"at\": 7\n  },\n  {\n    \"repository\": \"/work/web\",\n    \"skill\": "
                "\"lint\",\n    \"folder\": \".agents/skills/lint\",\n    \"hash\": \"" +
                k_hash + "\",\n    \"at\": 8\n  }\n]");
  EXPECT_EQ(read_enrolled_skills(dir.path(), "morvik.notes"), records);
  ASSERT_TRUE(write_enrolled_skills(dir.path(), "morvik.notes", {}));
  EXPECT_FALSE(std::filesystem::exists(dir / "morvik.notes" / "enrolled.json"));
  EXPECT_TRUE(write_enrolled_skills(dir.path(), "morvik.notes", {})) << "nothing to take away is no failure";
  // The records are good here, so the refusal comes from the id alone.
  EXPECT_EQ(write_enrolled_skills(dir.path(), "../x", records).error(), "\"../x\" is not an extension's id.");
}

TEST(EnrolledSkills, ReadLenientlyInFormAndStrictlyInContent) {
  const Enrolled review{"/r", "review", ".agents/skills/review", k_hash, 3};
  // The first three texts read: members in any order with an unknown "x", the array form, and an
  // empty list. The rest each break one thing: "at" missing, "repository" twice, a negative time,
  // and text after the list.
  const struct {
    std::string text;
    std::vector<Enrolled> read;
  } cases[] = {
      {R"([{"at":3,"hash":")" + k_hash +
           R"(","folder":".agents/skills/review","skill":"review","repository":"/r","x":1}])",
       {review}},
      {R"([["/r","review",".agents/skills/review",")" + k_hash + R"(",3]])", {review}},
      {"[]", {}},
      {R"([{"repository":"/r","skill":"review","folder":"f","hash":"h"}])", {}},
      {R"([{"repository":"/r","repository":"/r","skill":"review","folder":"f","hash":"h","at":3}])", {}},
      {R"([{"repository":"/r","skill":"review","folder":"f","hash":"h","at":-1}])", {}},
      {R"([{"repository":"/r","skill":"review","folder":"f","hash":"h","at":3}] x)", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_enrolled_text(c.text), c.read) << c.text;

  TempDir dir;
  // Apart from the byte 0xff this is a complete record in array form, so the encoding alone is
  // what empties the result. The backslash after "\xff" ends the hex escape.
  write_file(dir / "morvik.notes" / "enrolled.json", "[[\"/r\xff\",\"review\",\"f\",\"h\",3]]");
  EXPECT_EQ(read_enrolled_skills(dir.path(), "morvik.notes"), std::vector<Enrolled>{}) << "not UTF-8";
  // Nothing was written for this id; a missing file reads as no records.
  EXPECT_EQ(read_enrolled_skills(dir.path(), "morvik.none"), std::vector<Enrolled>{});
}

}  // namespace enrolled_test
}  // namespace morvik::extensions
