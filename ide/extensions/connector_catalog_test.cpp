/*
 * Checks what the connector catalogue offers as the index stored on disk changes: none at first,
 * then a valid one, an expired one, and one signed by another key. A single host is kept
 * throughout and only the file is rewritten, so each answer also shows that the index is read
 * afresh on every call.
 */
#include "ide/extensions/connector_catalog.hpp"

#include <gtest/gtest.h>

#include "extensions-model/library/bundle_test_support.hpp"
#include "extensions-model/library/kept.hpp"
#include "ide/extensions/library_start.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// A stored index offering the connector "board" and listing "notes" as withdrawn.
std::string connectors_index(std::uint64_t expires) {
  // Only the expiry varies. "notes" has no tools or alternatives, so the index must also be
  // readable without them.
  return R"({"library":"morvik","counter":1,"issued":1,"expires":)" + std::to_string(expires) +
         R"(,"connectors":[{"id":"board","name":"Board","publisher":"Makers","docs":"https://board.example/docs",)"
         R"("server":{"transport":"http","url":"https://board.example/mcp","signIn":"oauth"},)"
         R"("alternatives":[{"transport":"http","url":"https://eu.board.example/mcp","signIn":"oauth"}],)"
         R"("tools":{"read":["list_cards"],"draft":["draft_note"],"live":["publish"]},"status":"current",)"
         R"("reviewed":"2026-01-15"},)"
         R"({"id":"notes","name":"Notes","publisher":"Makers","docs":"d",)"
         R"("server":{"transport":"http","url":"https://notes.example/mcp","signIn":"none"},"status":"withdrawn"}]})";
}

TEST(LibraryConnectors, AreThoseOfTheStoredIndexUntilItExpires) {
  const extensions::testing::MinisignCli key;
  morvik::testing::TempDir dir;
  LibrarySettings settings;
  settings.library_key = key.public_key();
  // The host gets no services, since these lookups need only its folder and the library key.
  DesktopExtensionHost host(dir.path() / "extensions", settings, nullptr);
  const std::string none =
      "The library's index is not on this computer, or has expired, so no connector can be offered.";
  EXPECT_TRUE(library_catalog_entries(host).empty());
  EXPECT_EQ(find_library_connector(host, "board").error(), none);

  const auto stored = extensions::stored_index_path(host.extensions_folder());
  // Signed with the key the settings name, and stored at the path the host's own folder gives, so
  // the lookups find and accept it.
  morvik::testing::write_file(stored, extensions::testing::served_index(key, connectors_index(4'000'000'000)));
  const auto entries = library_catalog_entries(host);
  ASSERT_EQ(entries.size(), 1u) << "a withdrawn connector is not offered";
  EXPECT_EQ(entries[0].id, "board");
  EXPECT_EQ(entries[0].server_name, "morvik-board");
  EXPECT_EQ(entries[0].reads, 1u);
  EXPECT_EQ(entries[0].drafts, 1u);
  EXPECT_EQ(entries[0].alternatives.size(), 1u);
  // The sentence follows from the entry: one live tool gives "1 action asks you first", and
  // "oauth" gives "signs in with Board".
  EXPECT_EQ(entries[0].says,
            "Board \u00b7 official server by Makers \u00b7 signs in with Board \u00b7 reads and drafts freely \u00b7 1 "
            "action asks you first \u00b7 reviewed 2026-01-15.");
  const auto board = find_library_connector(host, "board");
  ASSERT_TRUE(board) << board.error();
  EXPECT_EQ(board->server_name, "morvik-board");
  EXPECT_EQ(board->mcp_server.url, "https://board.example/mcp");
  EXPECT_EQ(board->read, std::vector<std::string>{"mcp__morvik-board__list_cards"});
  EXPECT_EQ(board->live, std::vector<std::string>{"mcp__morvik-board__publish"});
  EXPECT_TRUE(board->unlisted_is_live);
  // A connector that was withdrawn and one the index doesn't have get different answers, though
  // neither is among the entries.
  EXPECT_EQ(find_library_connector(host, "notes").error(), "Notes was withdrawn by the library, so it is not offered.");
  EXPECT_EQ(find_library_connector(host, "paint").error(), "The library offers no connector paint.");

  // Expired, or signed by another key: the copy on disk offers nothing.
  morvik::testing::write_file(stored, extensions::testing::served_index(key, connectors_index(1'000)));
  // The signature is still the right one here, so the expiry at second 1000 is the whole reason
  // for the empty list, and the message is the same as with no index.
  EXPECT_TRUE(library_catalog_entries(host).empty());
  EXPECT_EQ(find_library_connector(host, "board").error(), none);
  // Now it is the other way round: the expiry is far ahead, but a freshly made key signed the
  // index, so the signature alone rules it out.
  morvik::testing::write_file(
      stored, extensions::testing::served_index(extensions::testing::MinisignCli(), connectors_index(4'000'000'000)));
  EXPECT_TRUE(library_catalog_entries(host).empty());
}

}  // namespace
}  // namespace morvik::ide
