/*
 * Checks the store snapshot against an extensions folder written by hand, then url_host on its
 * own. install, kept and store_index write the files that check_installed_against_library reads
 * back, with library_key shared between the stored index and the LibraryConfig so that the two
 * agree. The first test builds six extensions that each take another path through the join, then
 * removes the index and finally the config to see which fields fall back.
 */
#include "extensions-host/library_store.hpp"

#include <gtest/gtest.h>

#include "extensions-host/host_test_support.hpp"
#include "extensions-model/library/bundle_test_support.hpp"
#include "extensions-model/library/kept.hpp"
#include "extensions-model/library/library_state.hpp"

namespace morvik::extensions {
namespace library_store_test {

// One key object serves the whole run. The index is served under it and the config carries its
// public key; two separate keys would not match.
const extensions::testing::MinisignCli& library_key() {
  static const extensions::testing::MinisignCli k;
  return k;
}

// `rest` is spliced in before the closing brace, so it must be empty or begin with a comma.
// Counter 3, issued 2 and expires 4000000000 are the figures the test expects back.
void store_index(const std::filesystem::path& folder, std::string_view rest) {
  const std::string text =
      R"({"library":"morvik","counter":3,"issued":2,"expires":4000000000)" + std::string(rest) + "}";
  morvik::testing::write_file(stored_index_path(folder), extensions::testing::served_index(library_key(), text));
}

std::string hash_of(char c) { return "sha256:" + std::string(64, c); }

// An empty `kept` writes no kept.json, which is how an extension that did not come from the
// library looks.
void install(const std::filesystem::path& folder, const std::string& id, const std::string& version,
             const std::string& kept) {
  morvik::testing::write_file(folder / id / "manifest.json",
                              R"({"id":")" + id + R"(","name":"N )" + id + R"(","publisher":"morvik","version":")" +
                                  version + R"(","ide_api":"^0.1","kind":["pack"],"permissions":{},"contributes":{}})");
  morvik::testing::write_file(folder / id / "choices.json", R"({"enabled":true,"granted":{},"grantedAt":0})");
  if (!kept.empty()) morvik::testing::write_file(folder / id / "kept.json", kept);
}

// The current and the previous version share one hash and one key; without a previous version the
// field is written as null.
std::string kept(const std::string& version, char hash, const std::string& key,
                 std::optional<std::string> previous = std::nullopt) {
  const auto one = [&](const std::string& v) {
    return R"({"version":")" + v + R"(","contentHash":")" + hash_of(hash) + R"(","publisherKey":")" + key +
           R"(","size":1,"at":0})";
  };
  return R"({"current":)" + one(version) + R"(,"previous":)" + (previous ? one(*previous) : "null") + "}";
}

TEST(StoreState, TellsWhatTheStoredIndexSaysOfEachKeptVersion) {
  extensions::testing::HostFixture f;
  const auto folder = f.host->extensions_folder();
  install(folder, "morvik.a", "1.0.0", kept("1.0.0", 'a', "RWQok", "0.9.0"));
  install(folder, "morvik.b", "1.0.0", kept("1.0.0", 'b', "RWQok"));
  install(folder, "morvik.c", "1.0.0", kept("1.0.0", 'c', "RWQgone"));
  install(folder, "morvik.d", "1.0.0", kept("1.0.0", 'd', "RWQok"));
  install(folder, "morvik.e", "1.2.0", kept("1.1.0", 'e', "RWQok"));  // kept says another version
  install(folder, "morvik.f", "1.0.0", "");                           // not from the library
  // Each listing has the single version 1.0.0, the one that extensions a to d have installed.
  const auto release = [](const std::string& id, const std::string& status, const std::string& note) {
    return R"({"id":")" + id +
           R"(","name":"N","publisher":"morvik","versions":[{"version":"1.0.0","file":"f",)"
           R"("contentHash":"h","size":1,"ideApi":"0.1.0","status":")" +
           status + R"(","note":")" + note + R"("}]})";
  };
  // c is revoked by its key although it has no listing, d by its bundle hash. The capital in d's
  // "Yanked" shows that the status match is exact, so d is revoked but not withdrawn.
  store_index(folder, R"(,"revoked":{"keys":["RWQgone"],"bundles":[")" + hash_of('d') + R"("]},"extensions":[)" +
                          release("morvik.a", "yanked", "") + "," + release("morvik.b", "yanked", "a fault") + "," +
                          release("morvik.d", "Yanked", "") + "]");
  // No saved choice for `online` here, so the config's default of true decides; 77 comes back as
  // checked_at.
  ASSERT_TRUE(write_library_state(folder, Saved{std::nullopt, std::nullopt, 77, {}}));
  const LibraryConfig config{"morvik", "https://Library.Example:8443/extensions/", library_key().public_key(), true};

  const StoreState state = check_installed_against_library(*f.host, config);
  EXPECT_TRUE(state.online);
  EXPECT_EQ(state.host, "library.example");
  EXPECT_TRUE(state.has_key);
  EXPECT_EQ(state.checked, (CheckedIndex{3, 2, 4'000'000'000, 77}));
  // Vectors compare in order, so this also fixes the order a to d and the absence of e and f.
  EXPECT_EQ(state.kept, (std::vector<KeptEntry>{
                            {"morvik.a", "N morvik.a", "1.0.0", "0.9.0", "withdrawn by its publisher", false},
                            {"morvik.b", "N morvik.b", "1.0.0", std::nullopt, "a fault", false},
                            {"morvik.c", "N morvik.c", "1.0.0", std::nullopt, std::nullopt, true},
                            {"morvik.d", "N morvik.d", "1.0.0", std::nullopt, std::nullopt, true},
                        }));

  // Without a stored index nothing is withdrawn or revoked, and `online` still follows library.json.
  std::filesystem::remove(stored_index_path(folder));
  // The saved false must beat the config's default of true.
  ASSERT_TRUE(write_library_state(folder, Saved{false, std::nullopt, 0, {}}));
  const StoreState bare = check_installed_against_library(*f.host, config);
  EXPECT_FALSE(bare.online);
  EXPECT_FALSE(bare.checked);
  for (const auto& entry : bare.kept) EXPECT_TRUE(!entry.withdrawn && !entry.revoked) << entry.id;
  // Without a config the host, online and has_key keep their defaults, while the kept list stays
  // the same because it comes from the folder.
  EXPECT_EQ(check_installed_against_library(*f.host, std::nullopt),
            (StoreState{false, "", false, std::nullopt, std::nullopt, bare.kept}));
}

TEST(StoreState, UrlHostIsTheParsedHostAlone) {
  // The port and path are dropped and letters lowered, while an IPv6 host keeps its brackets.
  for (const auto& [address, host] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"https://Library.EXAMPLE:8443/x", "library.example"},
           {"http://[::1]:80/", "[::1]"},
           {"not an address", ""},
           {"mailto:a@b", ""}})
    EXPECT_EQ(url_host(address), host) << address;
}

}  // namespace library_store_test
}  // namespace morvik::extensions
