/*
 * Checks the embedded asset table against the folder it was built from, then the served pages and
 * the fixed settings that go with it. The first test needs that source folder on disk and runs
 * `openssl`, `base64` and `tr` through a shell.
 */
#include "ide/context/assets.hpp"

#include <gtest/gtest.h>

#include "ide/context/config.hpp"
#include "ide/shell/app_pages.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide::context {
namespace {

namespace stdfs = std::filesystem;

TEST(EmbeddedAssets, EveryFileOfTheInterfaceFolderIsThereExactlyAndWhole) {
  const auto& record = embedded_assets();
  const stdfs::path folder(std::string(record.source_folder));
  std::size_t files = 0, scripts = 0;
  for (const auto& e : stdfs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // `generic_string` gives forward slashes on each platform, the form the table's paths have.
    const std::string path = "/" + stdfs::relative(e.path(), folder).generic_string();
    const auto* asset = find_asset(record, path);
    ASSERT_NE(asset, nullptr) << path;
    auto bytes = decompress(*asset);
    ASSERT_TRUE(bytes) << path;
    EXPECT_EQ(*bytes, testing::read_file(e.path())) << path;
    if (path.ends_with(".js")) {
      ++scripts;
      // The digest comes from the file on disk through a separate tool, so it does not lean on the
      // table being tested. `tr` removes line breaks, which would otherwise spoil the comparison.
      const std::string digest =
          testing::sh_ok("openssl dgst -sha256 -binary '" + e.path().string() + "' | base64 | tr -d '\\n'");
      const auto hashes = csp_hashes(record, "/index.html");
      EXPECT_NE(std::ranges::find(hashes, "'sha256-" + digest + "'"), hashes.end()) << path;
    }
  }
  // The loop shows that each file is in the table; equal counts then show that the table holds no
  // others.
  EXPECT_EQ(record.assets.size(), files);
  EXPECT_EQ(record.global_hashes.size(), scripts);
}

TEST(EmbeddedAssets, LookUpIsExact) {
  const auto& record = embedded_assets();
  EXPECT_NE(find_asset(record, "/index.html"), nullptr);
  // "/index.htm" is a close miss: the search can land on "/index.html" itself, and the equality
  // check has to reject it.
  for (std::string_view miss : {"/INDEX.HTML", "index.html", "/index.html/", "//index.html", "/index.htm", ""})
    EXPECT_EQ(find_asset(record, miss), nullptr) << miss;
  // A page outside the per-page map gets the global hashes only.
  EXPECT_EQ(csp_hashes(record, "/no-such-page.html").size(), record.global_hashes.size());
}

TEST(EmbeddedAssets, DamagedStreamsAreReportedNotServed) {
  // The text is no Brotli stream, so decoding fails before the recorded size of 40 comes into
  // play.
  const EmbeddedAsset broken{"/x.js", "not brotli at all", 40};
  EXPECT_EQ(decompress(broken).error(), "the embedded file /x.js is damaged");
}

TEST(AppPages, PagesCarryThePolicyWithTheirScriptHashes) {
  const auto context = generated_context(embedded_assets());
  const auto page = shell::serve_app_page(context, "/");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.headers.front(), (std::pair<std::string, std::string>{"Content-Type", "text/html; charset=utf-8"}));
  std::string policy;
  for (const auto& [k, v] : page.headers)
    if (k == "Content-Security-Policy") policy = v;
  // The semicolon added in the search makes this strict: after 'self' come the global hashes in
  // table order and nothing more, so a hash of the page's own would fail the check.
  std::string expected_script_src = "script-src 'self'";
  for (auto h : context.assets.global_hashes) expected_script_src += " " + std::string(h);
  EXPECT_NE(policy.find(expected_script_src + ";"), std::string::npos) << policy;
  EXPECT_TRUE(policy.starts_with("default-src 'self'; "));
  EXPECT_TRUE(policy.ends_with("frame-src morvik-preview: http://morvik-preview.localhost"));

  const auto missing = shell::serve_app_page(context, "/assets/nope.js");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "Morvik has no page at /assets/nope.js.");
}

TEST(AppContext, FixedValues) {
  const auto c = generated_context(embedded_assets());
  EXPECT_EQ(c.config.identifier, "com.morvik.ide");
  // Lengths are compared here, not content, so a deliberate change to one of these values may need
  // its number updated.
  EXPECT_EQ(c.config.content_security_policy.size(), 250u);
  EXPECT_EQ(c.config.updater.pubkey.size(), 152u);
  EXPECT_EQ(c.window_icon_rgba.size(), 4096u);
  EXPECT_EQ(c.package.version.minor, 2u);
  SemanticVersion v;
  // In turn: a part too few, a suffix, a leading zero, a part too many, letters and no text.
  for (std::string_view bad : {"0.2", "0.2.7-beta", "01.2.3", "1.2.3.4", "a.b.c", ""})
    EXPECT_FALSE(parse_semantic_version(bad, v)) << bad;
}

}  // namespace
}  // namespace morvik::ide::context
