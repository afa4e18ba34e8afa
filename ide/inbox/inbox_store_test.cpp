#include "ide/inbox/inbox_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(InboxStore, AFolderOrAPipeInTheFilesPlaceIsSetAsideAndTheProblemSaysSo) {
  testing::TempDir dir;
  testing::write_file(dir / "folder" / "inbox.jsonl" / "kept", "x");
  std::filesystem::create_directories(dir / "fifo");
  ASSERT_EQ(::mkfifo((dir / "fifo" / "inbox.jsonl").c_str(), 0600), 0);
  struct Case {
    const char* place;
    const char* reason;
  };
  for (const auto& c :
       std::initializer_list<Case>{{"folder", "Is a directory (os error 21)"}, {"fifo", "not a regular file"}}) {
    const auto file = dir / c.place / "inbox.jsonl";
    auto store = load_inbox(file);
    EXPECT_EQ(inbox_load_problem(*store), "The inbox (" + file.string() + ") could not be read (" + c.reason +
                                              "). It is kept as " + file.string() + ".unreadable.");
    EXPECT_TRUE(inbox_items_sorted(*store).empty());
    EXPECT_FALSE(store->keep_off_file);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file)));
  }
  // Whatever stood in the file's place is kept whole, for the next save cannot reach it.
  EXPECT_EQ(testing::read_file(dir / "folder" / "inbox.jsonl.unreadable" / "kept"), "x");
  EXPECT_EQ(inbox_load_problem(*load_inbox(dir / "missing" / "inbox.jsonl")), std::nullopt);
}

std::string card(std::string_view id, std::string_view payload) {
  return R"({"id":")" + std::string(id) +
         R"(","kind":"install","fromSession":"s","fromLabel":"L","about":"a","question":"Install Notes?","askedAt":1,)"
         R"("payload":)" +
         std::string(payload) + "}";
}

std::string offer(std::string_view manifest_extra, std::string_view offer_extra = "") {
  return R"({"type":"install","manifest":{"id":"morvik.notes","name":"Notes","publisher":"morvik","version":"1.0.0",)"
         R"("ide_api":"^0.1","kind":["pack"],"permissions":{"fs:read":{"paths":["project:"],"why":"w"}})" +
         std::string(manifest_extra) +
         R"(},"contentHash":"sha256:00","permissions":[{"permission":"fs:read","scope":["project:"],"why":"w"}],)"
         R"("changed":[])" +
         std::string(offer_extra) + "}";
}

TEST(InboxStore, ACardWithABadInstallOfferIsCountedAndTheOthersLoad) {
  testing::TempDir dir;
  const auto file = dir / "inbox.jsonl";
  testing::write_file(
      file, card("good", offer(R"(,"contributes":{})", R"(,"replaces":null,"later":1)")) + "\n" +
                card("no-contributes", offer("")) + "\n" +
                card("kind-as-word", offer(R"(,"contributes":{"actions":[]},"kind":"pack")")) + "\n" +
                card("twice", offer(R"(,"contributes":{})", R"(,"changed":[])")) + "\n" +
                // Buffered content takes {} for a word's null.
                card("unit-word", R"({"type":"install","manifest":["morvik.notes","Notes","morvik","1.0.0",)"
                                  R"("^0.1",[{"pack":{}}],{},{}],"contentHash":"h","permissions":[],"changed":[]})") +
                "\n" +
                card("other", R"({"type":"action","action":"a","plain":"p","tool":"t","arguments":[1,1],"from":"x"})") +
                "\n");
  auto store = load_inbox(file);
  std::vector<std::string> ids;
  for (const auto& c : inbox_items_sorted(*store)) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"good", "unit-word", "other"}));
  // An install offer is written back with its whole manifest and reads back the same.
  for (const Stored& card : inbox_items_sorted(*store)) {
    const std::string line = write_stored_card(card);
    EXPECT_EQ(parse_stored_card(line), card) << line;
  }
  EXPECT_EQ(inbox_load_problem(*store), "3 item(s) of the inbox could not be read; the file as it was is kept as " +
                                            (dir / "inbox.jsonl.unreadable").string() + ".");
}

}  // namespace
}  // namespace morvik::ide
