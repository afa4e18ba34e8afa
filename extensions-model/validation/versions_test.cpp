/*
 * Runs the version reader, the requirement reader and the host check over tables of text and
 * expected result, then checks the content hash that comes from validate.hpp. Requirement cases
 * compare whole ranges, so a bound that should be absent must really be absent. Refusals are
 * compared with their exact wording, which makes that wording part of what these tests hold fixed.
 */
#include "extensions-model/validation/versions.hpp"

#include <gtest/gtest.h>

#include <map>

#include "extensions-model/validation/validate.hpp"

namespace morvik::extensions {
namespace {

constexpr std::uint64_t k_max = ~std::uint64_t{0};
// Equality compares all four fields, so a bound past the top must carry zeros in its three numbers
// as well as the flag.
constexpr VersionTriple k_beyond{0, 0, 0, true};

TEST(Versions, Triples) {
  EXPECT_EQ(parse_version_triple("1.4.0"), (VersionTriple{1, 4, 0}));
  EXPECT_EQ(parse_version_triple("0.0.0"), (VersionTriple{0, 0, 0}));
  EXPECT_EQ(parse_version_triple("0.10.0"), (VersionTriple{0, 10, 0}));
  EXPECT_EQ(parse_version_triple("18446744073709551615.0.1"), (VersionTriple{k_max, 0, 1}));
  // The long number is one more than k_max, so it no longer fits 64 bits; the others have a
  // leading zero, a wrong count of parts, an empty part or a stray character.
  for (std::string_view refused : {"01.4.0", "0.01.0", "1.4", "1.4.0.1", "1..0", " 1.4.0", "1.4.0-beta", "+1.4.0",
                                   "v1.2.3", "18446744073709551616.0.0", ""})
    EXPECT_FALSE(parse_version_triple(refused)) << refused;
}

TEST(Versions, RequirementsReadIntoRanges) {
  using R = VersionRange;
  using T = VersionTriple;
  // Unwritten parts count as zero for the lower bound. A caret raises the leftmost number that is
  // not zero, or the last one written when all are zero: ^0.0.3 ends at 0.0.4, ^0.0 at 0.1.0. A
  // partial version stands for its whole line, so >0.2 starts at 0.3.0 and <=0.1 ends before
  // 0.2.0. Bounds that exclude each other, as in ">0.2, <0.2.5", are still read without an error.
  const std::initializer_list<std::pair<std::string_view, R>> cases = {
      {"^0.1", R{T{0, 1, 0}, T{0, 2, 0}}},
      {">=0.1.0, <0.3.0", R{T{0, 1, 0}, T{0, 3, 0}}},
      {"~1", R{T{1, 0, 0}, T{2, 0, 0}}},
      {"~1.2.3", R{T{1, 2, 3}, T{1, 3, 0}}},
      {"^0.0.3", R{T{0, 0, 3}, T{0, 0, 4}}},
      {"^0.0", R{T{0, 0, 0}, T{0, 1, 0}}},
      {"^0", R{T{0, 0, 0}, T{1, 0, 0}}},
      {"^1.2", R{T{1, 2, 0}, T{2, 0, 0}}},
      {"0.1", R{T{0, 1, 0}, T{0, 2, 0}}},
      {"^01", R{T{1, 0, 0}, T{2, 0, 0}}},
      {">=0.1.0", R{T{0, 1, 0}, std::nullopt}},
      {">= 0.1.0", R{T{0, 1, 0}, std::nullopt}},
      {"<=0.1", R{std::nullopt, T{0, 2, 0}}},
      {"=0.1.0", R{T{0, 1, 0}, T{0, 1, 1}}},
      {">0.2, <0.2.5", R{T{0, 3, 0}, T{0, 2, 5}}},
      {"<0.1.0", R{std::nullopt, T{0, 1, 0}}},
      // At the top of 64 bits the next number carries instead of wrapping round.
      {"^18446744073709551615", R{T{k_max, 0, 0}, k_beyond}},
      {"~18446744073709551615.18446744073709551615", R{T{k_max, k_max, 0}, k_beyond}},
      {"=1.2.18446744073709551615", R{T{1, 2, k_max}, T{1, 3, 0}}},
      {">18446744073709551615", R{k_beyond, std::nullopt}},
  };
  for (const auto& [text, range] : cases) {
    auto read = parse_version_requirement(text);
    // Stops the test before the dereference below, which needs a value; the error is read only
    // when the assertion fails.
    ASSERT_TRUE(read) << text << ": " << read.error();
    EXPECT_EQ(*read, range) << text;
  }
  // Blank text has its own sentence, while a trailing comma leaves an empty last comparison that
  // is quoted as "".
  for (auto [text, error] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"   ", "it is empty"},
           {"", "it is empty"},
           {"^0.1,", "\"\" is not a comparison such as ^0.1, >=0.1.0 or <0.3.0"},
           {"^0.x", "\"^0.x\" is not a comparison such as ^0.1, >=0.1.0 or <0.3.0"},
           {"1.2.3.4", "\"1.2.3.4\" is not a comparison such as ^0.1, >=0.1.0 or <0.3.0"},
           {">", "\">\" is not a comparison such as ^0.1, >=0.1.0 or <0.3.0"},
           {"^18446744073709551616", "\"^18446744073709551616\" is not a comparison such as ^0.1, >=0.1.0 or <0.3.0"},
       }) {
    auto read = parse_version_requirement(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), error) << text;
  }
}

TEST(Versions, HostInterfaceAgainstRequirement) {
  // The host is 0.1.0. ">0.1" starts at 0.2.0 and "<0.1.0" excludes its own bound, so neither
  // fits. A reading error would not compare equal to false, so it cannot pass for a plain
  // mismatch.
  for (auto [text, fits] : std::initializer_list<std::pair<std::string_view, bool>>{{"^0.1", true},
                                                                                    {">=0.1.0, <0.3.0", true},
                                                                                    {"~0.1.0", true},
                                                                                    {"0.1", true},
                                                                                    {"^0.2", false},
                                                                                    {"^1", false},
                                                                                    {">0.1", false},
                                                                                    {"<0.1.0", false},
                                                                                    {"^18446744073709551615", false}})
    EXPECT_EQ(check_ide_api_version(text), fits) << text;
  EXPECT_EQ(check_ide_api_version(" ").error(), "it is empty");
}

TEST(Versions, ContentHashOfASignedList) {
  EXPECT_EQ(content_hash({}), "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(content_hash({{"a", "b"}}), "sha256:3a100994c4e38751871e6e8eef9adad2b20177fdeaf650daacdcd74f4c9421e3");
  // The two maps are filled in opposite order but iterate by sorted key, so their hashes must
  // agree.
  std::map<std::string, std::string> one, other;
  one.emplace("x", "1");
  one.emplace("a", "2");
  other.emplace("a", "2");
  other.emplace("x", "1");
  EXPECT_EQ(content_hash(one), content_hash(other));
  // The same four characters divided differently between keys and values must give another hash.
  EXPECT_NE(content_hash(one), content_hash({{"a", "2x"}, {"1", ""}}));
}

}  // namespace
}  // namespace morvik::extensions
