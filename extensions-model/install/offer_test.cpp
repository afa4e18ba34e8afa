/*
 * Builds offers from manifests composed as text and compares them with what the person should be
 * told, then checks that a staged pack still matches its hash. Manifests go through the real pack
 * check on disk, or are parsed straight into a pack where the check is not the point. The
 * installed version and the staged copy are created partway through a test, so the order of steps
 * inside a test matters.
 */
#include "extensions-model/install/offer.hpp"

#include <gtest/gtest.h>

#include "extensions-model/install/installed.hpp"
#include "extensions-model/reading_roads.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::extensions {
namespace {

using morvik::testing::TempDir;
using morvik::testing::write_file;
using namespace testing;

const Dialect k_desktop = desktop_dialect({}, {});

// The id is made from the publisher, so two versions from one publisher share an id such as
// morvik.notes and are compared as the same extension. `permissions` and `contributes` are pasted
// in unquoted and must be JSON already.
std::string manifest_text(std::string_view version, std::string_view permissions, std::string_view publisher = "morvik",
                          std::string_view contributes = "{}") {
  return R"({"id":")" + std::string(publisher) + R"(.notes","name":"Notes","publisher":")" + std::string(publisher) +
         R"(","version":")" + std::string(version) + R"(","ide_api":"^0.1","kind":["pack"],"permissions":)" +
         std::string(permissions) + R"(,"contributes":)" + std::string(contributes) + "}";
}

// From this to `k_new`, fs:read gains the path data: and a new reason while network:connect goes,
// which gives one widened and one removed permission.
constexpr std::string_view k_old =
    R"({"fs:read":{"paths":["project:"],"why":"reads notes"},"network:connect":{"hosts":["a.dev"],"why":"sync"}})";
constexpr std::string_view k_new = R"({"fs:read":{"paths":["project:","data:"],"why":"reads notes and its own"}})";

// Throws on a refused pack because gtest's ASSERT macros cannot be used in a function that returns
// a value.
CheckedPack pack_of(const std::filesystem::path& folder, const std::string& manifest) {
  write_file(folder / "manifest.json", manifest);
  auto pack = component_check(folder, built_in_host_profile());
  if (!pack) throw std::runtime_error(pack.error());
  return std::move(*pack);
}

void install(const std::filesystem::path& extensions, const std::string& manifest) {
  ExtensionsFolder folder(extensions);
  const auto m = read_ok<Manifest>(manifest);
  auto r = record_installed_extension(folder, m, m.permissions, "", "", std::vector<std::string>{"morvik"});
  if (!r) throw std::runtime_error(r.error());
}

TEST(InstallOffer, TellsWhatANewVersionAsksThatTheInstalledOneDidNot) {
  TempDir dir;
  const auto& host = built_in_host_profile();
  const auto extensions = dir / "extensions";
  const auto pack = pack_of(dir / "pack", manifest_text("1.1.0", k_new));

  // This must run before `install`: with nothing installed there is no difference to put in words,
  // yet the one permission still counts as added.
  auto first = build_extension_offer(extensions, host, k_desktop, pack, pack.pack_hash);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->changes_in_words.empty());
  EXPECT_FALSE(first->installed_version);
  EXPECT_FALSE(first->library_part);
  EXPECT_EQ(first->content_hash, pack.pack_hash);
  EXPECT_EQ(first->asks, (std::vector<PermissionAsk>{{"fs:read", {"project:", "data:"}, "reads notes and its own"}}));
  ASSERT_EQ(first->permission_changes.size(), 1u);
  EXPECT_EQ(first->permission_changes[0].code, "extension.permission-added");

  install(extensions, manifest_text("1.0.0", k_old));
  auto update = build_extension_offer(extensions, host, k_desktop, pack, pack.pack_hash);
  ASSERT_TRUE(update) << update.error();
  // A permission that only widened is told as "Now asks", with the new manifest's reason.
  EXPECT_EQ(update->changes_in_words,
            (std::vector<std::string>{"Now asks fs:read: reads notes and its own", "No longer asks network:connect."}));
  EXPECT_EQ(update->installed_version, "1.0.0");
  std::vector<std::string> kinds;
  for (const auto& c : update->permission_changes) kinds.push_back(c.code);
  EXPECT_EQ(kinds, (std::vector<std::string>{"extension.permission-widened", "extension.permission-removed"}));

  const auto same = pack_of(dir / "same", manifest_text("1.0.1", k_old));
  // Only the version differs from the installed 1.0.0, so neither list has an entry.
  auto unchanged = build_extension_offer(extensions, host, k_desktop, same, same.pack_hash);
  ASSERT_TRUE(unchanged);
  EXPECT_TRUE(unchanged->changes_in_words.empty());
  EXPECT_TRUE(unchanged->permission_changes.empty());
}

TEST(InstallOffer, RefusesWhatTheChecksOrTheFirstPartyRuleRefuse) {
  TempDir dir;
  const auto& host = built_in_host_profile();
  // The same sentence from two places is said once.
  const auto two_panels = read_ok<Manifest>(
      manifest_text("1.0.0", "{}", "morvik", R"({"panels":[["a","A","a.html","side"],["b","B","b.html","side"]]})"));
  // The pack is put together by hand, so the manifest's problem is met by `build_extension_offer`
  // itself and not earlier by the pack check.
  CheckedPack pack{two_panels, "", "sha256:x", {}};
  EXPECT_EQ(build_extension_offer(dir.path(), host, k_desktop, pack, "sha256:x").error(),
            "It contributes a panel in side but does not ask for ui:panel with side; the person is asked for "
            "everything an extension does.");
  // A valid manifest from a publisher outside the first party.
  pack.manifest = read_ok<Manifest>(manifest_text("1.0.0", "{}", "acme"));
  EXPECT_EQ(build_extension_offer(dir.path(), host, k_desktop, pack, "sha256:x").error(),
            "Notes is published by acme; only first-party extensions can be installed for now.");
}

TEST(InstallOffer, AShownPackMustStillBeTheOneShown) {
  TempDir dir;
  const auto& host = built_in_host_profile();
  const auto extensions = dir / "extensions";
  const std::string manifest = manifest_text("1.0.0", k_old);
  const auto shown = pack_of(dir / "pack", manifest);
  // The staging path follows from the hash, and writing the same manifest text there gives a
  // folder that hashes to the same value.
  const auto staged = *staged_content_path(extensions, shown.pack_hash);
  write_file(staged / "manifest.json", manifest);

  auto offer = offer_for_shown_pack(extensions, host, k_desktop, {}, shown.pack_hash);
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ(offer->manifest, shown.manifest);
  auto kept = check_pack_unchanged(extensions, host, {}, shown.pack_hash);
  // Two checks are needed, since a call that succeeds can still hold no pack.
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->folder, staged);

  const std::string gone =
      "What was shown is no longer kept aside (it was answered already, or cleared when the IDE opened). Choose it "
      "again.";
  // Text that is no hash and a well-formed hash with nothing staged end in the same sentence.
  EXPECT_EQ(offer_for_shown_pack(extensions, host, k_desktop, {}, "not a hash").error(), gone);
  EXPECT_EQ(offer_for_shown_pack(extensions, host, k_desktop, {}, "sha256:" + std::string(64, '0')).error(), gone);

  write_file(staged / "manifest.json", manifest_text("1.0.1", k_old));
  // This manifest is valid in itself, so only the comparison of hashes can refuse it.
  EXPECT_EQ(offer_for_shown_pack(extensions, host, k_desktop, {}, shown.pack_hash).error(),
            "The pack changed after it was shown to you, so nothing was installed. Choose it again to see what it is "
            "now.");
  write_file(staged / "manifest.json", "{");
  // The broken manifest also changes the hash, but the pack check speaks first and its sentence is
  // the one returned.
  EXPECT_EQ(check_pack_unchanged(extensions, host, {}, shown.pack_hash).error(),
            "The pack was refused: The manifest is not JSON (EOF while parsing an object at line 1 column 1). "
            "(not-json)");
}

}  // namespace
}  // namespace morvik::extensions
