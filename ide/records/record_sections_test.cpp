// Record sections: names, headings, appending, and nothing written outside the records folder.
#include "ide/records/record_sections.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// The refusal is compared whole, so a change to its wording in record_file_name must be made here
// too.
constexpr std::string_view k_name_tail =
    "\" is not a record's name: give a name like FOUNDER-STATEMENTS, or one folder down like handover/lane-1 \u2014 "
    "letters, digits, space . _ - \u2014 never a path.";

TEST(RecordSections, RecordNames) {
  // The spaces around "handover/lane-1" check the trimming.
  for (const char* good : {"NOTES", "NOTES.md", " handover/lane-1 ", "a b.c_d-e"})
    EXPECT_TRUE(record_file_name(good)) << good;
  EXPECT_EQ(record_file_name("NOTES.md"), "NOTES.md");
  EXPECT_EQ(record_file_name("NOTES"), "NOTES.md");
  // Each name breaks a rule, such as a second slash, a "..", an empty part, a leading "-" or a
  // byte outside ASCII. None has white space at its ends, because the message quotes the trimmed
  // name.
  for (std::string bad : {"a/b/c", "../x", "x..y", "a//b", "/a", "", "-x", "caf\u00e9", "a\\b"})
    EXPECT_EQ(record_file_name(bad).error(), "\"" + bad + std::string(k_name_tail)) << bad;
  // The two sides of the length limit: 80 bytes pass and 81 do not.
  EXPECT_TRUE(record_file_name(std::string(80, 'a')));
  EXPECT_FALSE(record_file_name(std::string(81, 'a')));
}

TEST(RecordSections, HeadingsAndTheInvestigationShape) {
  EXPECT_EQ(record_section_heading(0, "Lead: Shop"), "## 1970-01-01 00:00 UTC \u00b7 Lead: Shop");
  // 1709802902 is 19789 whole days, which reach 2024-03-07, and 33302 seconds, which are 09:15:02;
  // the heading drops the 2 seconds.
  EXPECT_EQ(record_section_heading(1709802902, "x"), "## 2024-03-07 09:15 UTC \u00b7 x");
  // "evidence" and "root causes" count although they are lower case and in running words, so the
  // other four are reported in list order.
  EXPECT_EQ(missing_investigation_sections("we found evidence; the root causes are two"),
            (std::vector<std::string>{"Options", "Recommendation", "Not verified", "The person's pick"}));
  EXPECT_EQ(missing_investigation_text({"Options"}),
            "An investigation is kept with every section, and this one has no Options. The shape: Evidence \u00b7 Root "
            "causes \u00b7 Options \u00b7 Recommendation \u00b7 Not verified \u00b7 The person's pick. Write \"none "
            "yet\" under a section with nothing in it.");
}

TEST(RecordSections, SectionsAreAppendedAndNeverLeaveTheFolder) {
  testing::TempDir dir;
  const auto records = dir / "records";
  std::filesystem::create_directories(records / "handover");
  auto first = append_record_section(records, "NOTES", "  first  ", 0, "A");
  ASSERT_TRUE(first) << first.error();
  // "NOTES.md" must reach the file that "NOTES" made. The expected text below shows the blank line
  // put between the sections, and the first one's words trimmed.
  ASSERT_TRUE(append_record_section(records, "NOTES.md", "second", 60, "B"));
  EXPECT_EQ(testing::read_file(records / "NOTES.md"),
            "## 1970-01-01 00:00 UTC \u00b7 A\n\nfirst\n\n## 1970-01-01 00:01 UTC \u00b7 B\n\nsecond\n");
  EXPECT_TRUE(append_record_section(records, "handover/lane-1", "x", 0, "A"));
  EXPECT_TRUE(std::filesystem::exists(records / "handover" / "lane-1.md"));
  // The sub-folder was not made beforehand, unlike "handover", so the append must refuse it.
  EXPECT_EQ(append_record_section(records, "missing/lane-1", "x", 0, "A").error(),
            "There is no folder " + (records / "missing").string() +
                " in the records; a record goes in a folder that is already there.");
  EXPECT_EQ(append_record_section(records, "NOTES", "   ", 0, "A").error(), "`text` is required: the section's words.");
  EXPECT_EQ(append_record_section(dir / "none", "NOTES", "x", 0, "A").error(),
            "The records folder " + (dir / "none").string() + " is not there.");

  // A sub-folder that is a link to somewhere else, and a record file that is a link, are refused.
  std::filesystem::create_directories(dir / "outside");
  std::filesystem::create_directory_symlink(dir / "outside", records / "away");
  EXPECT_EQ(append_record_section(records, "away/x", "x", 0, "A").error(),
            "\"away/x\" leads outside the records folder, so nothing was written.");
  // The target exists with known words, so a write that followed the link would show up in the
  // later comparison.
  testing::write_file(dir / "outside" / "target.md", "kept\n");
  std::filesystem::create_symlink(dir / "outside" / "target.md", records / "LINKED.md");
  // Only the beginning is compared, since the reason in the brackets comes from the failed append.
  EXPECT_TRUE(append_record_section(records, "LINKED", "x", 0, "A")
                  .error()
                  .starts_with((records / "LINKED.md").string() + " could not be opened ("));
  EXPECT_EQ(testing::read_file(dir / "outside" / "target.md"), "kept\n");
  // The refusal through "away" must also have left no file behind in the linked folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "outside" / "x.md"));
}

}  // namespace
}  // namespace morvik::ide
