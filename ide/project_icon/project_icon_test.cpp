/*
 * Exercises the icon search on real files in temporary folders, covering the order of candidates,
 * the kept verdicts, links and the parsing of sizes. The kept verdicts and their counter belong to
 * the process, so the tests use fresh folders and compare differences of the counter.
 */
#include "ide/project_icon/project_icon.hpp"

#include <gtest/gtest.h>

#include "ide/files/file_view.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Only the first eight bytes are checked for a PNG, so any text may follow; the tests use that to
// tell files apart.
const std::string k_png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

std::string data_url(std::string_view mime, std::string_view bytes) {
  return "data:" + std::string(mime) + ";base64," + base64_encode(bytes);
}

// Nothing is deleted between the steps: each new file must win over those already there, so the
// files are added from the lowest preference to the highest.
TEST(ProjectIcon, TakesTheCandidatesInOrder) {
  TempDir dir;
  const stdfs::path p = dir.path();
  EXPECT_EQ(find_project_icon(p), std::nullopt);

  // The length 7 is given because the content starts with a NUL, where a C string would end.
  write_file(p / "src-tauri/icons/icon.ico", std::string("\0\0\1\0ico", 7));
  EXPECT_EQ(find_project_icon(p), data_url("image/x-icon", std::string("\0\0\1\0ico", 7)));
  write_file(p / "static/favicon.png", k_png);
  EXPECT_EQ(find_project_icon(p), data_url("image/png", k_png));

  // A manifest's icons, widest first; absolute, data and climbing addresses are passed over.
  write_file(p / "public/icons/192.png", k_png + "192");
  write_file(p / "public/icons/512.png", k_png + "512");
  write_file(p / "secret.png", k_png + "outside");
  write_file(p / "public/manifest.json", R"({"icons": [
      {"src": "https://x.test/a.png", "sizes": "1024x1024"},
      {"src": "data:image/png;base64,AA", "sizes": "1024x1024"},
      {"src": "../secret.png", "sizes": "1024x1024"},
      {"src": "/icons/192.png?v=2", "sizes": "192x192"},
      {"src": "icons/512.png#x", "sizes": "16x16 512x512"}]})");
  // The three 1024-wide entries would come first if they were let through. Of the rest, `16x16
  // 512x512` counts as 512 and beats 192, though it is listed later.
  EXPECT_EQ(find_project_icon(p), data_url("image/png", k_png + "512"));

  // An SVG favicon wins over all, cleaned.
  write_file(p / "app/favicon.svg", R"~(<svg onload="x()"><script>x()</script><g/></svg>)~");
  EXPECT_EQ(find_project_icon(p), data_url("image/svg+xml", "<svg><g/></svg>"));
}

TEST(ProjectIcon, PassesOverUnusableFilesAndKeepsWhatItJudged) {
  TempDir dir;
  const stdfs::path p = dir.path();
  write_file(p / "public/favicon.png", "<svg/>");  // named a PNG, but is not one
  write_file(p / "public/favicon.ico", std::string("\0\0\1\0", 4));
  write_file(p / "public/manifest.json", std::string(300'000, ' '));  // too large to be read
  const auto ico = data_url("image/x-icon", std::string("\0\0\1\0", 4));

  // Other tests in the same process raise the counter too, so only the growth from here on is
  // compared.
  const std::size_t before = icon_files_judged();
  EXPECT_EQ(find_project_icon(p), ico);
  EXPECT_EQ(find_project_icon(p), ico);
  // The first search reads the false PNG and then the ICO; the second answers both from the kept
  // verdicts. The manifest is not counted.
  EXPECT_EQ(icon_files_judged() - before, 2u);  // each file read once

  // The size grows from 6 to 26 bytes, so the kept verdict is dropped even if the file time is too
  // coarse to differ. The PNG now wins before the ICO is looked at, which adds one read.
  write_file(p / "public/favicon.png", k_png + "now a real one");
  EXPECT_EQ(find_project_icon(p), data_url("image/png", k_png + "now a real one"));
  EXPECT_EQ(icon_files_judged() - before, 3u);
}

// The link's target is a valid PNG under the size limit, so only its place outside `p` can rule it
// out.
TEST(ProjectIcon, NeverFollowsALinkOutOfTheProject) {
  TempDir dir;
  write_file(dir / "outside.png", k_png);
  stdfs::create_directories(dir / "p/public");
  stdfs::create_symlink(dir / "outside.png", dir / "p/public/favicon.png");
  EXPECT_EQ(find_project_icon(dir / "p"), std::nullopt);
}

TEST(ProjectIcon, IconWidth) {
  // In `-5x5 12X12 7x` the first piece has a sign, the second no lower-case `x`, and the third
  // gives 7 without a height.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"192x192", 192}, {"16x16 32x32", 32}, {"any", 0}, {"+48x48", 48}, {"", 0}, {"-5x5 12X12 7x", 7}, {"x10", 0}};
  for (const auto& [sizes, width] : cases) EXPECT_EQ(icon_width(sizes), width) << sizes;
}

}  // namespace
}  // namespace morvik::ide
