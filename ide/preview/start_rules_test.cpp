/*
 * Checks the preview's start rules on small folders written to a temporary directory and on
 * samples of terminal text. The folder cases set rules against each other to show which one wins;
 * the text cases compare whole results, both found addresses and quoted lines.
 */
#include "ide/preview/start_rules.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using morvik::testing::TempDir;
using morvik::testing::write_file;

TEST(PreviewStartRules, TheFirstRuleThatHoldsDecidesHowAFolderIsShown) {
  TempDir dir;
  write_file(dir / "both/package.json", R"({"scripts":{"build":"vite build","dev":"vite"}})");
  // "start" is written first but "dev" must win, so the order of keys in the file does not matter.
  write_file(dir / "dev/package.json", R"({"scripts":{"start":"node s.js","dev":"vite"}})");
  write_file(dir / "start/package.json", R"({"scripts":{"start":"node s.js"}})");
  // An unreadable package.json counts as having no scripts, which leaves the index.html beside it
  // to decide.
  write_file(dir / "broken/package.json", "{not json");
  write_file(dir / "broken/index.html", "<p>");
  std::filesystem::create_directories(dir / "folder-named-index/index.html");
  // Scripts given as an array are not an object, so no rule applies.
  write_file(dir / "nothing/package.json", R"({"scripts":[]})");
  EXPECT_EQ(preview_mode_of(dir / "both"), PreviewMode::built);
  EXPECT_EQ(preview_mode_of(dir / "dev"), PreviewMode::live);
  EXPECT_EQ(dev_server_command(dir / "dev")->args, (std::vector<std::string>{"run", "dev"}));
  EXPECT_EQ(dev_server_command(dir / "start")->args, (std::vector<std::string>{"start"}));
  EXPECT_EQ(preview_mode_of(dir / "broken"), PreviewMode::plain);
  EXPECT_EQ(preview_mode_of(dir / "folder-named-index"), std::nullopt);
  EXPECT_EQ(preview_mode_of(dir / "nothing"), std::nullopt);
}

TEST(PreviewStartRules, OnlyALoopbackAddressWithAPortIsAnnounced) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> url;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"  ➜  Local:   http://localhost:5173/\n", "http://localhost:5173/"},
           {"listening on http://0.0.0.0:3000", "http://localhost:3000/"},
           {"(see http://127.0.0.1:8080/app).", "http://127.0.0.1:8080/app"},
           {"Network: http://192.168.1.4:5173/ Local: http://[::1]:5173/x?y", "http://[::1]:5173/x?y"},
           {"http://localhost:/ then https://[::]:443", "https://localhost:443/"},
           {"http://localhost", std::nullopt},
           // An address ends at any white space, a no-break or an ideographic space among them.
           {"Local: http://localhost:5173/\u00a0ready", "http://localhost:5173/"},
           {"http://localhost:8080/app\u3000(ready)", "http://localhost:8080/app"},
       }) {
    EXPECT_EQ(find_localhost_url(c.text), c.url) << c.text;
  }
}

TEST(PreviewStartRules, FailuresQuoteTheLastSixLinesWithText) {
  // Seven lines have text, so "1" falls away; the "7" loses its carriage return, and the empty
  // line and the one with only spaces do not count.
  EXPECT_EQ(last_lines("1\n2\n3\n4\n5\n6\n7\r\n\n  \n"), "2\n3\n4\n5\n6\n7");
  EXPECT_EQ(last_lines(""), "");
  // A development server's last words are quoted as they stand, blank lines among them.
  EXPECT_EQ(last_lines("1\n2\n3\n\n4\r\n5\n6", BlankLines::kept), "2\n3\n\n4\n5\n6");
}

}  // namespace
}  // namespace morvik::ide
