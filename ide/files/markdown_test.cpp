/*
 * Checks the rendered HTML by looking for telling fragments rather than whole documents, so
 * unrelated markup may change without breaking a case. The renderer is tested with no picture
 * source or with a recording one, and `markdown_image_source` separately against real files in a
 * temporary folder.
 */
#include "ide/files/markdown.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;
using testing::write_file;

// Passes an empty picture source, so these cases also run the path on which no source can be
// called.
std::string render(std::string_view markdown) { return render_markdown(markdown, {}); }

TEST(RenderMarkdown, SwitchesOnTablesFootnotesStrikethroughAndTaskLists) {
  struct Case {
    std::string_view markdown, html;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"| a | b |\n|---|---|\n| 1 | 2 |\n", "<td>1</td>"},
           {"gone ~~old~~ text\n", "<del>old</del>"},
           {"- [x] done\n- [ ] open\n", "checked=\"\" disabled=\"\""},
           {"said[^1]\n\n[^1]: where\n", "<section class=\"footnotes\""},
           {"# Title\n", "<h1>Title</h1>"},
       }) {
    EXPECT_THAT(render(c.markdown), HasSubstr(c.html)) << c.markdown;
  }
  // Extensions that stay off: bare addresses are not turned into links.
  EXPECT_THAT(render("see www.example.com\n"), Not(HasSubstr("<a ")));
}

TEST(RenderMarkdown, ShowsRawHtmlAsWrittenText) {
  // The HTML block ends on the line holding its closing tag, so "after" must survive as a
  // paragraph of its own.
  const std::string block = render("<script>alert(1)</script>\n\nafter\n");
  EXPECT_THAT(block, HasSubstr("&lt;script&gt;alert(1)&lt;/script&gt;"));
  EXPECT_THAT(block, HasSubstr("<p>after</p>"));

  // Two inline pieces in one paragraph: each turns into text in its own place, and the words
  // around them keep their order.
  const std::string inline_html = render("a <img src=x onerror=alert(1)> b <!-- c -->\n");
  EXPECT_THAT(inline_html, HasSubstr("a &lt;img src=x onerror=alert(1)&gt; b &lt;!-- c --&gt;"));
  for (const std::string& html : {block, inline_html}) {
    EXPECT_THAT(html, Not(HasSubstr("<script")));
    EXPECT_THAT(html, Not(HasSubstr("<img")));
  }
}

TEST(RenderMarkdown, EmptiesJavascriptLinksAndLeavesOthersAlone) {
  struct Case {
    std::string_view markdown, href;
  };
  // The spellings reach the filter by different routes: an autolink, a reference defined
  // elsewhere, and "&#9;", which the parser decodes to a tab inside the scheme. The last case has
  // "javascript" in its path but not at its start, so it must stay.
  for (const auto& c : std::initializer_list<Case>{
           {"[x](javascript:alert(1))", "href=\"\""},
           {"[x](JaVaScRiPt:alert(1))", "href=\"\""},
           {"<javascript:alert(1)>", "href=\"\""},
           {"[x](<  javascript:alert(1)>)", "href=\"\""},
           {"[x](java&#9;script:alert(1))", "href=\"\""},
           {"[x]\n\n[x]: javascript:alert(1)", "href=\"\""},
           {"[x](https://example.com/a)", "href=\"https://example.com/a\""},
           {"[x](docs/javascript-notes.md)", "href=\"docs/javascript-notes.md\""},
       }) {
    EXPECT_THAT(render(c.markdown), HasSubstr(c.href)) << c.markdown;
  }
}

TEST(RenderMarkdown, AsksTheSourceOnlyForLocalPictures) {
  // Records the targets in the order they are asked for, which is document order.
  std::vector<std::string> asked;
  const MarkdownImageSource source = [&](std::string_view target) -> std::optional<std::string> {
    asked.emplace_back(target);
    if (target == "pic.png?raw=1#top") return "data:image/png;base64,AA==";
    return std::nullopt;
  };
  const std::string html = render_markdown(
      "![a](pic.png?raw=1#top) ![b](HTTPS://example.com/b.png) ![c](data:image/png;base64,BB==) "
      "![d](missing.png) ![e](DATA:x)\n",
      source);
  // The query and fragment arrive uncut, since cutting them is the work of
  // `markdown_image_source`. "DATA:x" is asked for because only lower-case "data:" is recognized.
  EXPECT_EQ(asked, (std::vector<std::string>{"pic.png?raw=1#top", "missing.png", "DATA:x"}));
  EXPECT_THAT(html, HasSubstr("src=\"data:image/png;base64,AA==\""));
  EXPECT_THAT(html, HasSubstr("src=\"HTTPS://example.com/b.png\""));
  EXPECT_THAT(html, HasSubstr("src=\"data:image/png;base64,BB==\""));
  // The source answered with nothing here, so the target stays as written.
  EXPECT_THAT(html, HasSubstr("src=\"missing.png\""));
}

TEST(MarkdownImageSource, ReadsPicturesBesideTheFileOrFromTheRootAndNeverOutside) {
  TempDir tmp;
  const stdfs::path root = tmp / "repo";
  // One-byte contents keep the expected addresses short: "L" is "TA==" in base64 and "A" is
  // "QQ==".
  write_file(root / "docs" / "logo.png", "L");
  write_file(root / "img" / "a.png", "A");
  write_file(root / "docs" / "notes.txt", "n");
  // This file exists, so the empty answer for "../../outside.png" comes from leaving the root and
  // not from a missing file.
  write_file(tmp / "outside.png", "O");
  const std::string r = root.string();

  struct Case {
    std::string_view base, target;
    std::optional<std::string> data_url;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"docs", "logo.png", "data:image/png;base64,TA=="},
           {"docs", "logo.png?v=2#x", "data:image/png;base64,TA=="},
           {"docs", "/img/a.png", "data:image/png;base64,QQ=="},
           {"", "img/a.png", "data:image/png;base64,QQ=="},
           {"docs", "../../outside.png", std::nullopt},
           {"docs", "notes.txt", std::nullopt},
           {"docs", "gone.png", std::nullopt},
       }) {
    EXPECT_EQ(markdown_image_source(r, c.base, c.target), c.data_url) << c.base << " " << c.target;
  }
}

}  // namespace
}  // namespace morvik::ide
