// The prompt-text rules every transcript reader shares, as tables of the cases that tell them apart.

#include "ide/transcripts/prompt_text.hpp"

#include <gtest/gtest.h>

#include "common/json/value.hpp"

namespace morvik::ide {
namespace {

// The third case has line breaks inside the tags and a space before the closing ">", with a second
// block after it, so it also checks that scanning resumes after the first block.
TEST(PromptText, PastedBlocksUnwrapAndUnfinishedOnesStay) {
  struct Case {
    std::string_view in, out;
  };
  for (auto c : std::initializer_list<Case>{
           {"<pasted_content id=\"7\">\r\nhello\r\n</pasted_content>", "hello"},
           {"before <pasted_content>inner", "before <pasted_content>inner"},
           {"a<pasted_content>\nB\n</pasted_content >c<pasted_content>D</pasted_content>", "aBcD"},
           {"\n\nplain\r\n", "plain"},
       })
    EXPECT_EQ(unwrap_pasted_content(c.in), c.out) << c.in;
}

TEST(PromptText, RelayedMessagesAreCutOnlyWhereAMessageCanBegin) {
  struct Case {
    std::string_view in;
    std::vector<std::string_view> pieces;
  };
  // The curly quote takes three bytes in UTF-8 and "é" two, so these cases fail if the splitter
  // looks at a single byte before the marker. "[from bob]two" lacks the space after the bracket,
  // and the empty text must still give one slice.
  for (const auto& c : std::vector<Case>{
           {"[from ann] one\n[from bob] two", {"[from ann] one\n", "[from bob] two"}},
           {"see [from bob] two", {"see [from bob] two"}},
           {"`[from bob] two", {"`[from bob] two"}},
           {"“[from bob] two", {"“[from bob] two"}},
           {"x[from bob] two", {"x", "[from bob] two"}},
           {"é[from bob] two", {"é", "[from bob] two"}},
           {"[from bob]two", {"[from bob]two"}},
           {"", {""}},
       }) {
    EXPECT_EQ(split_relayed_messages(c.in), c.pieces) << c.in;
  }
}

TEST(PromptText, WordFormJoinsWordsAtUnicodeWhiteSpace) {
  EXPECT_EQ(word_form("[from the person]  hello\n there"), "[from the person] hello there");
  // Wide, no-break and line-separator characters at the ends vanish, and the two in the middle
  // become one space.
  EXPECT_EQ(word_form("\u3000a\u00A0\u2028b\u205F"), "a b");
  EXPECT_EQ(word_form(" \t\n"), "");
  EXPECT_EQ(word_form("über\u200Bgrün"), "über\u200Bgrün");  // a zero-width space is not white space
}

TEST(PromptText, CodexItemTextTakesTextPartsInAnyLetterCase) {
  // The image part is skipped for its type and the last part because its text is a number; neither
  // may leave an extra line feed.
  auto doc = json::parse(R"({"content":[{"type":"TEXT","text":"a"},{"type":"input_image"},{"type":"text","text":"b"},)"
                         R"({"type":"Text","text":7}]})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(codex_item_text(doc->root()), "a\nb");
  // A plain string as content is not an array, so it gives no words.
  auto none = json::parse(R"({"content":"a"})");
  EXPECT_EQ(codex_item_text(none->root()), "");
}

}  // namespace
}  // namespace morvik::ide
