/*
 * Checks the settings reader on text alone, then on real files, then the parsing of the browser
 * limit. Most of it is tables: each row is an input with the values or the piece of error text it
 * must give, and the input is printed on failure. The file test reuses one path throughout, so its
 * steps depend on their order.
 */
#include "ide/look/look_config.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(LookConfig, ReadsTheFileOrTakesTheDefaults) {
  // Taken from the struct itself, so the cases below compare against the same defaults the reader
  // starts from; the next two lines pin what they are.
  const LookConfig defaults;
  EXPECT_EQ(defaults.sizes, (std::vector<Size>{{"phone", 390, 844}, {"tablet", 820, 1180}, {"desktop", 1440, 900}}));
  EXPECT_EQ(defaults.pages, std::vector<std::string>{"/"});

  struct Case {
    std::string_view text;
    std::vector<Size> sizes;
    std::vector<std::string> pages;
  };
  const std::vector<Size> wide = {{"wide", 1920, 1080}};
  // The rows cover both spellings. In an array the position decides, sizes first and pages second,
  // so `[[["wide", 1920, 1080]]]` gives one size and leaves pages at "/". Unknown keys and a
  // trailing space do no harm.
  for (const auto& c : std::initializer_list<Case>{
           {R"({"pages": ["/", "/pricing"]})", defaults.sizes, {"/", "/pricing"}},
           {R"({"sizes": [{"name": "wide", "width": 1920, "height": 1080, "extra": 1}]})", wide, {"/"}},
           {R"({"sizes": [["wide", 1920, 1080]]} )", wide, {"/"}},
           {R"([[["wide", 1920, 1080]]])", wide, {"/"}},
           {R"([[["wide", 1920, 1080]], ["about"]])", wide, {"about"}},
           {R"({"other": true})", defaults.sizes, {"/"}},
       }) {
    auto config = read_look_config_text(c.text);
    ASSERT_TRUE(config) << c.text << ": " << config.error();
    EXPECT_EQ(config->sizes, c.sizes) << c.text;
    EXPECT_EQ(config->pages, c.pages) << c.text;
  }
}

TEST(LookConfig, RefusesWrongShapesEmptyListsAndNamesThatWouldLeaveTheRunFolder) {
  struct Case {
    std::string_view text;
    // Only a part of the message, so a row can pin the reason without repeating the whole
    // sentence.
    std::string_view found;
  };
  // Some rows sit right at a limit: 4294967296 is 2^32, one more than a 32-bit width can hold, and
  // the stray x is the 18th character, hence column 18. The backslash and NUL rows are written as
  // JSON escapes, which shows that names are checked after decoding.
  for (const auto& c : std::initializer_list<Case>{
           {R"({"sizes": [{"name": "a", "width": 1}]})", "could not be read: missing field `height` at line 1"},
           {R"({"sizes": [{"name": "a", "width": -1, "height": 1}]})",
            "could not be read: invalid value: integer `-1`"},
           {R"({"sizes": [{"name": "a", "width": 1.5, "height": 1}]})", "could not be read: invalid type"},
           {R"({"sizes": [{"name": "a", "width": 4294967296, "height": 1}]})", "could not be read: invalid value"},
           {R"({"sizes": [{"name": "a", "name": "b", "width": 1, "height": 1}]})", "duplicate field `name`"},
           {R"({"pages": ["/"], "pages": ["/"]})", "duplicate field `pages`"},
           {R"({"pages": ["/"]} x)", "could not be read: trailing characters at line 1 column 18"},
           {R"("phone")", "could not be read: invalid type: string \"phone\""},
           {R"({"sizes": []})", "design/look.json names no sizes or no pages to check."},
           {R"([[]])", "design/look.json names no sizes or no pages to check."},
           {R"({"pages": []})", "design/look.json names no sizes or no pages to check."},
           {R"({"sizes": [["../x", 10, 10]]})", "names a size \"../x\", which cannot name a picture"},
           {R"({"sizes": [["a/b", 10, 10]]})", "cannot name a picture"},
           {R"({"sizes": [["a\\b", 10, 10]]})", "cannot name a picture"},
           {R"({"sizes": [["a\u0000", 10, 10]]})", "cannot name a picture"},
           {R"({"sizes": [["", 10, 10]]})", "cannot name a picture"},
           {R"({"sizes": [["thin", 0, 10]]})", "gives the size \"thin\" a width or height of 0"},
       }) {
    auto config = read_look_config_text(c.text);
    // Must stop the test here: calling error() on a result that holds a value is undefined.
    ASSERT_FALSE(config) << c.text;
    EXPECT_NE(config.error().find(c.found), std::string::npos) << c.text << " gave " << config.error();
    // Whichever stage refuses the text, the message has to begin with the file it is about.
    EXPECT_TRUE(config.error().starts_with("design/look.json ")) << config.error();
  }
}

TEST(LookConfig, AnAbsentOrUnreadableFileGivesTheDefaultsAndAnOversizedOneIsRefused) {
  testing::TempDir dir;
  EXPECT_EQ(*read_look_config(dir.path()), LookConfig{});
  // Makes a folder where the file should be, so the path exists but cannot be read as text.
  std::filesystem::create_directories(dir.path() / "design/look.json");
  EXPECT_EQ(*read_look_config(dir.path()), LookConfig{});
  // The folder has to go first, or the stream below could not open a file at that path.
  std::filesystem::remove(dir.path() / "design/look.json");
  // The byte 0xff never occurs in UTF-8, so the text is rejected before any JSON is parsed.
  std::ofstream(dir.path() / "design/look.json") << "{\"pages\": [\"/\xff\"]}";
  EXPECT_EQ(*read_look_config(dir.path()), LookConfig{});
  // Opening the stream empties the file, so nothing of the previous text remains.
  std::ofstream(dir.path() / "design/look.json") << R"({"pages": ["/a"]})";
  EXPECT_EQ(read_look_config(dir.path())->pages, std::vector<std::string>{"/a"});

  // A file of 1 MiB is read; one byte more is refused, never taken for an absent one.
  const std::string pages = R"({"pages": ["/b"]})";
  // The JSON is 17 bytes, so 1,048,559 spaces bring the file to exactly 1,048,576. Leading spaces
  // are valid JSON, and the page "/b" differs from the default and from the earlier "/a", which
  // proves that this file was read.
  std::ofstream(dir.path() / "design/look.json") << std::string((1 << 20) - pages.size(), ' ') << pages;
  EXPECT_EQ(read_look_config(dir.path())->pages, std::vector<std::string>{"/b"});
  // One space more makes 1,048,577 bytes, the smallest size that is refused.
  std::ofstream(dir.path() / "design/look.json") << std::string((1 << 20) - pages.size() + 1, ' ') << pages;
  const auto refused = read_look_config(dir.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "design/look.json could not be read: it is larger than 1 MiB.");
}

TEST(LookConfig, BrowsersAtOnceTakesOnlyAPlainPositiveNumber) {
  struct Case {
    const char* value;
    std::size_t limit;
  };
  // Anything but digits after at most one plus gives 2, even a leading space. The long row
  // overflows a 64-bit size_t and also falls back, rather than being cut to the largest value.
  for (const auto& c : std::initializer_list<Case>{{"3", 3},
                                                   {"+3", 3},
                                                   {"0", 2},
                                                   {"-3", 2},
                                                   {" 3", 2},
                                                   {"3a", 2},
                                                   {"", 2},
                                                   {"+", 2},
                                                   {"++3", 2},
                                                   {nullptr, 2},
                                                   {"99999999999999999999999", 2}})
    EXPECT_EQ(browsers_at_once_from(c.value), c.limit) << (c.value ? c.value : "unset");
  // Only a lower bound, because the environment the tests run in may set the variable to any
  // number.
  EXPECT_GE(browsers_at_once(), 1u);
}

}  // namespace
}  // namespace morvik::ide
