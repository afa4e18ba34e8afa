// Putting the managed block into a surface's text: outside the region not a byte moves, a second
// splice is a fixed point, appending follows the file's own line endings, and the digest ignores
// the encoding marks a checkout may add.

#include "engine/core/surfaces/managed_block.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace morvik::engine {
namespace {

const SurfaceShape k_shared{"markdown", "shared"};

std::string block_with(std::string_view body) { return managed_block(body); }

// Each prefix is empty or ends in a line end, and each suffix is empty or starts with one, so the
// region's markers stand alone on their lines in all combinations.
TEST(ManagedBlock, SplicingKeepsEveryByteOutsideTheRegion) {
  // A whole marker pair inside a code fence. A plain search for the first start marker would stop
  // here, and the check that the governed span starts at prefix.size() would then fail.
  const std::string fenced = "```\n" + std::string(k_mark_start) + "\nfake\n" + std::string(k_mark_end) + "\n```\n";
  const std::vector<std::string> prefixes = {
      "",
      "# Title\n\n",
      "# Title\r\n\r\n",
      "\xEF\xBB\xBF# T\xC3\xA9l\xC3\xA9\n",
      "mixed\r\nends\n",
      fenced,
      "\xEF\xBB\xBF" + fenced + "\r\n",
  };
  const std::vector<std::string> suffixes = {
      "", "\n", "\r\n", "\ntail without newline", "\r\nr\xC3\xA9sum\xC3\xA9\r\n", "\n" + fenced};
  // The region's line endings vary independently of the prefix's, so an LF region also stands in a
  // CRLF file and the other way round.
  const std::vector<std::string> regions = {
      std::string(k_mark_start) + "\nold\n" + std::string(k_mark_end),
      std::string(k_mark_start) + "\r\nold\r\nlines\r\n" + std::string(k_mark_end),
  };
  const std::string block = block_with("New body \u2014 D-001");
  for (const std::string& prefix : prefixes) {
    for (const std::string& region : regions) {
      for (const std::string& suffix : suffixes) {
        const std::string prior = prefix + region + suffix;
        SCOPED_TRACE(::testing::PrintToString(prior));
        const SplicedText once = splice_adapter_block(k_shared, block, prior, prior);
        ASSERT_TRUE(once.governed);
        // Offsets count bytes, a byte-order mark included: for the prefix "# Title\n\n" the region
        // starts at 9.
        EXPECT_EQ(once.governed->first, prefix.size());
        EXPECT_EQ(once.governed->second, prefix.size() + region.size());
        EXPECT_TRUE(once.text.starts_with(prefix));
        EXPECT_TRUE(once.text.ends_with(suffix));
        const std::string spliced_region =
            once.text.substr(prefix.size(), once.text.size() - prefix.size() - suffix.size());
        // The block loses its final LF here because the region ends just past the end marker; the
        // line end after it belongs to the suffix. The expected endings come from the old region,
        // not from the file around it.
        EXPECT_EQ(spliced_region, encode_convention(block.substr(0, block.size() - 1), detect_convention(region)));
        // With the LF put back, the region has the digest of the whole block even where it was
        // written with CRLF.
        EXPECT_EQ(normalized_text_digest(spliced_region + "\n"), normalized_text_digest(block));
        const SplicedText twice = splice_adapter_block(k_shared, block, once.text, once.text);
        EXPECT_EQ(twice.text, once.text);
      }
    }
  }
}

TEST(ManagedBlock, AppendingUsesTheFilesOwnSeparatorAndEndings) {
  const std::string block = block_with("B");
  const std::string crlf_block = encode_convention(block, "crlf");
  struct Case {
    std::string prior;
    std::string expected;
  };
  // One empty line must separate old text and block: "abc" gains two line ends, "abc\n" one and
  // "abc\n\n" none. The "mixed" case has a lone LF, so it counts as "lf" although it also holds a
  // CR LF.
  for (const Case& c : std::vector<Case>{
           {"", block},
           {"abc", "abc\n\n" + block},
           {"abc\n", "abc\n\n" + block},
           {"abc\n\n", "abc\n\n" + block},
           {"abc\r\n", "abc\r\n\r\n" + crlf_block},
           {"abc\r\n\r\n", "abc\r\n\r\n" + crlf_block},
           {"mixed\r\nfile\n", "mixed\r\nfile\n\n" + block},
           // markers inside a fenced example govern nothing: the block is appended after them
           {"```\n" + std::string(k_mark_start) + "\n" + std::string(k_mark_end) + "\n```\n",
            "```\n" + std::string(k_mark_start) + "\n" + std::string(k_mark_end) + "\n```\n\n" + block},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.prior));
    const SplicedText spliced = splice_adapter_block(k_shared, block, c.prior, c.prior);
    EXPECT_EQ(spliced.text, c.expected);
    EXPECT_FALSE(spliced.governed);
  }
  EXPECT_EQ(splice_adapter_block(k_shared, block, std::nullopt, std::nullopt).text, block);
}

TEST(ManagedBlock, DedicatedFilesAndTheDigest) {
  const std::string block = block_with("B");
  const SurfaceShape mdc{"mdc", "dedicated"};
  const std::string fresh = splice_adapter_block(mdc, block, std::nullopt, std::nullopt).text;
  EXPECT_EQ(k_mdc_frontmatter.size(), 110u);
  EXPECT_EQ(fresh, std::string(k_mdc_frontmatter) + block);
  // A byte-order mark, a line end and U+3000 count as blank content, so the file is written afresh
  // with its front matter. The prior text still decides the line endings, here CRLF.
  EXPECT_EQ(splice_adapter_block(mdc, block, std::string("\xEF\xBB\xBF\r\n\u3000"), std::nullopt).text,
            encode_convention(fresh, "crlf"));
  // Text that is not blank is kept even in a dedicated file, and the block is appended without
  // front matter.
  EXPECT_EQ(splice_adapter_block(mdc, block, std::string("mine\n"), std::nullopt).text, "mine\n\n" + block);

  EXPECT_EQ(normalized_text_digest("x\r\n"), normalized_text_digest("x\n"));
  EXPECT_EQ(normalized_text_digest("\xEF\xBB\xBFx\n"), normalized_text_digest("x\n"));
  EXPECT_NE(normalized_text_digest("x\n"), normalized_text_digest("y\n"));

  const std::string intro = compose_adapter_block("brain");
  // There is no final LF, so 41 line ends make 42 lines.
  EXPECT_EQ(std::count(intro.begin(), intro.end(), '\n'), 41);
  EXPECT_NE(intro.find("`brain/PROJECT-BRAIN.md`"), std::string::npos);
  EXPECT_NE(intro.find("`brain/CHANGELOG-DELTA.md`"), std::string::npos);
  EXPECT_EQ(intro.find("{brainRoot}"), std::string::npos);
}

}  // namespace
}  // namespace morvik::engine
