// The checkpoint commands as the interface calls them: a label trimmed (or "Checkpoint"), the
// by-hand record beside the checkpoint, nothing recorded for a taking that fails, and the list in
// its compact form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ide/app/headless_test_support.hpp"
#include "ide/app/main_state.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::json;

// Drives the commands through a headless program, then reads the event log to see that each
// successful taking left a checkpoint event followed by its by-hand record.
TEST(CheckpointCommands, TakenByHandListedNewestFirstAndRecordedOnceTaken) {
  testing::isolate_git();
  testing::TempDir dir;
  const auto repo = dir / "shop";
  testing::make_repository(repo);
  // Shop holds a real repository. Plain's sole repository is the data folder, which has no git
  // history, so a taking there has to be refused.
  testing::write_file(dir / "data" / "projects.json",
                      Json{{"projects",
                            {{{"name", "Shop"}, {"repositories", {{{"name", "shop"}, {"path", repo}}}}},
                             {{"name", "Plain"}, {"repositories", {{{"name", "notes"}, {"path", dir / "data"}}}}}}}}
                          .dump());
  // This name comes back in the by-hand records as `Ann:`.
  testing::write_file(dir / "data" / "person.json", R"({"name": "Ann"})");
  auto ide = test::start_headless_in(dir.path());

  EXPECT_EQ(ide->call("checkpoints_list", R"({"project":"Shop"})").text, "[]");
  const auto first = ide->call("checkpoint_create", R"({"project":"Shop","label":"   "})");
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_EQ(Json::parse(first.text)["label"], "Checkpoint");
  const auto second = ide->call("checkpoint_create", R"({"project":"Shop","label":" Lunch "})");
  ASSERT_TRUE(second.ok) << second.text;
  EXPECT_EQ(Json::parse(second.text)["label"], "Lunch");
  EXPECT_FALSE(ide->call("checkpoint_create", R"({"project":"Plain","label":"x"})").ok);

  const auto listed = ide->call("checkpoints_list", R"({"project":"Shop"})");
  const Json list = Json::parse(listed.text);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["label"], "Lunch");
  // Shop had no folder passed by, and an empty `passedBy` is left out of the JSON.
  EXPECT_EQ(listed.text.find("passedBy"), std::string::npos);
  // ordered_json keeps keys as read, where plain Json would sort them and put `at` first. dump()
  // without an indent is compact, so the text must come back unchanged.
  EXPECT_EQ(listed.text, nlohmann::ordered_json::parse(listed.text).dump()) << "compact, keys in record order";
  EXPECT_EQ(nlohmann::ordered_json::parse(listed.text)[0].begin().key(), "id");

  std::vector<std::string> kinds;
  // The refused taking on Plain must add no line here. A missing payload becomes empty text, hence
  // the space that ends the checkpoint lines.
  for (const Event& e : ide->main().events->recent())
    if (e.kind == "acted" || e.kind == "checkpoint")
      kinds.push_back(e.kind + ": " + e.summary + " " + e.payload.value_or(""));
  EXPECT_EQ(
      kinds,
      (std::vector<std::string>{
          "checkpoint: Shop checkpointed: Checkpoint. ",
          "acted: Ann: Checkpoint the project \u2014 done by hand. "
          R"({"action":"checkpoint.create","tool":"checkpoint","arguments":{"label":"Checkpoint"},"outcome":"done"})",
          "checkpoint: Shop checkpointed: Lunch. ",
          "acted: Ann: Checkpoint the project \u2014 done by hand. "
          R"({"action":"checkpoint.create","tool":"checkpoint","arguments":{"label":"Lunch"},"outcome":"done"})",
      }));
}

}  // namespace
}  // namespace morvik::ide
