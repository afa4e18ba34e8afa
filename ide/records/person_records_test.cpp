// Who the person is decides whether a decision can be recorded: through the program's own command
// table on a fresh data folder, a real repository and the real engine, `record_capture` and
// `inbox_record` refuse until `person_set` is given a name, and then record under it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ide/app/headless_test_support.hpp"
#include "ide/records/records_test_support.hpp"
#include "testsupport/ledger_fixture.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_say_who =
    "Say who you are first: a recorded decision carries the name of the person who made it.";

TEST(PersonRecords, DecisionsAreRecordedUnderTheNameGivenAndRefusedBeforeOne) {
  testing::isolate_git();
  testing::TempDir dir;
  const auto repo = dir / "shop";
  testing::make_ledger_repository(repo);
  testing::write_file(dir / "data" / "inbox.jsonl",
                      testing::capture_card(repo, "q1", "We wrap at 100 columns.").dump() + "\n");
  auto engine = records_testing::use_real_engine();
  auto ide = test::start_headless_in(dir.path());
  const nlohmann::json capture = {
      {"about", "decision"}, {"productSaid", "The product said two spaces."}, {"now", "We indent with tabs."}};
  const std::string capture_args = nlohmann::json{{"path", repo.string()}, {"capture", capture}}.dump();
  const auto ledger = [&] { return testing::read_file(repo / ".ai" / "DECISIONS-LEDGER.md"); };

  // Nobody has said who they are, and a name of white space alone is not taken: neither command
  // writes anything.
  EXPECT_EQ(ide->call("person_set", R"({"person":{"name":" \t "}})").text,
            "A recorded decision carries the name of the person who made it; give yours.");
  for (const auto& [name, args] : {std::pair{"record_capture", capture_args}, {"inbox_record", R"({"id":"q1"})"}}) {
    const auto refused = ide->call(name, args);
    EXPECT_FALSE(refused.ok) << name;
    EXPECT_EQ(refused.text, k_say_who) << name;
  }
  EXPECT_EQ(ledger().find("D-001"), std::string::npos);
  EXPECT_EQ(testing::sh_ok("git status --porcelain", repo), "");

  const auto set = ide->call("person_set", R"({"person":{"name":" Ada Lovelace ","standing":"Lead"}})");
  ASSERT_TRUE(set.ok) << set.text;
  EXPECT_EQ(nlohmann::json::parse(ide->call("person_get").text),
            nlohmann::json::parse(R"({"name":"Ada Lovelace","standing":"Lead"})"));

  const auto direct = ide->call("record_capture", capture_args);
  ASSERT_TRUE(direct.ok) << direct.text;
  EXPECT_EQ(nlohmann::json::parse(direct.text)["id"], "D-001");
  EXPECT_EQ(testing::sh_ok("git log -1 --format=%s", repo), "Record D-001: We indent with tabs.\n");

  const auto card = ide->call("inbox_record", R"({"id":"q1"})");
  ASSERT_TRUE(card.ok) << card.text;
  EXPECT_TRUE(nlohmann::json::parse(card.text).dump().find("Recorded as D-002 in shop") != std::string::npos)
      << card.text;
  EXPECT_EQ(testing::sh_ok("git log -1 --format=%s", repo), "Record D-002: We wrap at 100 columns.\n");

  // Both decisions carry the name and the standing given.
  const std::string kept = ledger();
  constexpr std::string_view k_signed = "Recorded by:** Ada Lovelace \u2014 **Standing:** Lead";
  std::size_t signed_by = 0;
  for (auto at = kept.find(k_signed); at != std::string::npos; at = kept.find(k_signed, at + 1)) ++signed_by;
  EXPECT_EQ(signed_by, 2u) << kept;
  EXPECT_EQ(testing::sh_ok("git status --porcelain", repo), "");
}

}  // namespace
}  // namespace morvik::ide
