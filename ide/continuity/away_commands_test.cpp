/*
 * Runs the away commands by name with JSON arguments and checks the answers as well as what is
 * left in `away.json`. The first three tests go through `Commands`, which registers just these
 * commands over a temporary folder, so a record can be written by hand and the next call has to
 * cope with it. The last test starts the headless program instead, because the brief also needs
 * projects, an inbox and a git repository. There each step builds on the record the previous one
 * left, so the order of its calls matters.
 */
#include "ide/continuity/away_commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "ide/app/headless_test_support.hpp"
#include "ide/command/registry.hpp"
#include "ide/context/folders.hpp"
#include "ide/state/events.hpp"
#include "ide/state/state_registry.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;

// Members are initialised in the order they stand here: `ctx` is given `states`, so `states` has
// to stay above it.
struct Commands {
  testing::TempDir dir;
  std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
  CommandList commands;
  CommandContext ctx{"main", states, std::make_shared<Emitter>(), nullptr};

  // The person's name is left empty because no test using this struct steps away or comes back,
  // the two acts whose history needs it.
  Commands() {
    register_away_commands(commands, {});
    // The second path is the data folder, which is why `keep` and `file` look for `away.json`
    // directly under `dir`.
    states->add(
        std::make_shared<Folders>(Folders{dir / "diagnostics", dir.path(), dir / "worktrees", dir / "accounts"}));
  }
  // The answer's JSON text, or the refusal.
  std::string call(std::string_view name, const Json& args = Json::object()) {
    // Both outcomes come back as plain text. A test that expects an answer parses it, and a
    // refusal sentence is not JSON, so parsing it throws and the test fails.
    auto answer = commands.call(name, args.dump(), ctx);
    return answer ? *answer : answer.error();
  }
  // Writes the text as given, without the lock or the record's writer, so a test can later tell
  // whether a command rewrote the file.
  void keep(std::string_view away_json) { testing::write_file(dir / "away.json", away_json); }
  std::string file() { return testing::read_file(dir / "away.json"); }
};

// A step-away still running, since `back` is null. It has no `reach` member, so the first change
// of reach has to add one.
constexpr std::string_view k_away_no_grants =
    R"({"away": {"at": 500, "backAt": null, "lastWords": null, "popped": false, "back": null, "grants": []}})";

TEST(AwayCommands, GetAnswersTheRecordAndTheTimeEvenWhenNobodyEverSteppedAway) {
  Commands c;
  // Taken before the call, because the command uses the real clock and only a lower bound can be
  // checked.
  const std::uint64_t before = now_secs();
  auto none = Json::parse(c.call("away_get"));
  EXPECT_EQ(none["away"], nullptr);
  EXPECT_EQ(none["asked"], nullptr);
  EXPECT_GE(none["now"].get<std::uint64_t>(), before);

  // An agent asked for the sheet before the person ever stepped away; the list of questions to be
  // filed is not part of the answer.
  c.keep(R"({"away": null, "asked": 77, "unfiled": [{"card": "q1", "who": "Helper"}]})");
  // `asked` stands beside `away`, not inside it, so a request is answered even when `away` is
  // null.
  auto asked = Json::parse(c.call("away_get"));
  EXPECT_EQ(asked["asked"], 77);
  EXPECT_FALSE(asked.contains("unfiled"));
}

TEST(AwayCommands, ReachChangesOnlyWhileThePersonIsAway) {
  Commands c;
  EXPECT_EQ(c.call("away_reach", {{"reach", "needs-you"}}), "Step away first.");
  // A refusal must not leave a record behind where there was none.
  EXPECT_FALSE(std::filesystem::exists(c.dir / "away.json"));
  // The argument is judged before the record: the person is not away here either, yet the answer
  // is about `reach`. The 41 characters compared end inside the command's name, so the rest of the
  // message is left open.
  EXPECT_EQ(c.call("away_reach", {{"reach", "elsewhere"}}).substr(0, 41), "invalid args `reach` for command `away_re");

  c.keep(k_away_no_grants);
  // Compared as whole text, which also fixes the order of the members and that an answer is
  // written without spaces.
  EXPECT_EQ(c.call("away_reach", {{"reach", "needs-you"}}),
            R"({"at":500,"backAt":null,"lastWords":null,"popped":false,"back":null,"grants":[],"reach":"needs-you"})");
  // A second command reads the record again, so the new reach was kept and not merely answered.
  EXPECT_EQ(Json::parse(c.call("away_get"))["away"]["reach"], "needs-you");

  c.keep(R"({"away": {"at": 500, "back": 900}})");
  EXPECT_EQ(c.call("away_reach", {{"reach", "needs-you"}}), "Step away first.");
  // The hand-written text is not laid out as the writer does it, so a rewrite would show even with
  // the same values in it.
  EXPECT_EQ(c.file(), R"({"away": {"at": 500, "back": 900}})");
}

TEST(AwayCommands, GrantsAreAddedOnceAndWithdrawnOnlyWhereKindProjectAndCardAllMatch) {
  Commands c;
  EXPECT_EQ(c.call("away_grant", {{"kind", "land"}, {"project", "web"}}), "Step away first.");

  c.keep(k_away_no_grants);
  auto granted = Json::parse(c.call("away_grant", {{"kind", "land"}, {"project", "web"}, {"card", nullptr}}));
  ASSERT_EQ(granted["grants"].size(), 1u) << granted.dump();
  // A null card means the whole project, and such leave is written without a `card` member.
  EXPECT_FALSE(granted["grants"][0].contains("card"));
  EXPECT_EQ(granted["grants"][0]["words"], "Land finished work in web while I'm away.");
  EXPECT_GE(granted["grants"][0]["at"].get<std::uint64_t>(), 500u);
  // Leaving `card` out and passing null are the same leave, so this second call matches the first
  // and the count stays at 1.
  EXPECT_EQ(Json::parse(c.call("away_grant", {{"kind", "land"}, {"project", "web"}}))["grants"].size(), 1u)
      << "the same leave is not held twice";

  // `Json` keeps members in the order they were added and compares them in that order, so they are
  // added here as the answer lists them, with `card` before `words`.
  const auto grant = [](const char* kind, const char* card) {
    Json g = {{"kind", kind}, {"project", "web"}};
    if (card) g["card"] = card;
    g["words"] = "w";
    g["at"] = 600;
    return g;
  };
  // After coming back, leave can still be taken back.
  Json kept = {
      {"away",
       {{"at", 500},
        {"back", 900},
        {"grants", {grant("land", nullptr), grant("land", "c1"), grant("stop", nullptr), grant("land", nullptr)}}}}};
  c.keep(kept.dump());
  // Of the four grants the first and the last match, and both go. The one for card c1 stays,
  // because leaving the card out matches only grants without a card.
  auto left = Json::parse(c.call("away_withdraw", {{"kind", "land"}, {"project", "web"}}));
  EXPECT_EQ(left["grants"], Json::array({grant("land", "c1"), grant("stop", nullptr)})) << left.dump();

  // Nothing matches (a project compares byte for byte): the record is written all the same.
  c.keep(kept.dump());
  auto same = Json::parse(c.call("away_withdraw", {{"kind", "land"}, {"project", "Web"}, {"card", "c1"}}));
  EXPECT_EQ(same["grants"].size(), 4u);
  // `dump()` gives compact text while the record is written indented, so differing text with the
  // same four grants shows that the write took place.
  EXPECT_NE(c.file(), kept.dump());
  EXPECT_EQ(Json::parse(c.file())["away"]["grants"].size(), 4u);

  // Coming back does not stop a withdrawal, so the refusal here has its own sentence, kept for a
  // record with no step-away at all.
  c.keep(R"({"away": null})");
  EXPECT_EQ(c.call("away_withdraw", {{"kind", "stop"}, {"project", "web"}}), "There is no step-away to change.");
}

// A whole step-away through the program's own command table, on a fresh data folder with a project
// whose repository gets a commit while the person is away.
TEST(AwayCommands, AStepAwayFromTheSheetToTheBriefAndBack) {
  testing::isolate_git();
  testing::TempDir dir;
  testing::make_repository(dir / "shop");
  // The repository's first commit is from long before the step-away.
  testing::sh_ok("GIT_COMMITTER_DATE=@1000000000 git commit -q --amend --no-edit --date=@1000000000", dir / "shop");
  // The project is "Shop" and its repository "shop"; the brief below names the repository in its
  // words and the project in its `project` member.
  testing::write_file(dir / "data" / "projects.json", R"({"projects":[{"name":"Shop","repositories":[{"path":")" +
                                                          (dir / "shop").string() + R"(","name":"shop"}]}]})");
  testing::write_file(dir / "data" / "person.json", R"({"name": "Ada", "standing": ""})");
  const Json card = {{"id", "q1"},        {"kind", "question"},
                     {"fromSession", ""}, {"fromLabel", "Helper"},
                     {"about", "Shop"},   {"question", "Which colour for the button?"},
                     {"askedAt", 1}};
  testing::write_file(dir / "data" / "inbox.jsonl", card.dump() + "\n");
  auto ide = test::start_headless_in(dir.path());
  // For calls that must succeed: a refusal is reported with its text and gives a null value
  // instead of being parsed. Calls expected to be refused use `ide->call` directly.
  const auto call = [&](std::string_view name, std::string_view args = "{}") {
    const auto answer = ide->call(name, args);
    EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
    return answer.ok ? Json::parse(answer.text) : Json();
  };
  const auto file = [&] { return testing::read_file(dir / "data" / "away.json"); };

  EXPECT_NE(call("away_before")["questions"].dump().find("Which colour for the button?"), std::string::npos);
  const Json away = call("away_step", R"({"backIn":"a-few-hours"})");
  const auto at = away["at"].get<std::uint64_t>();
  // The whole file as the writer lays it out. "a-few-hours" is three hours, so an `at` of 1000
  // would give a `backAt` of 1000 + 10800 = 11800.
  const auto kept = [&](std::string_view reach, std::string_view grants, std::string_view popped,
                        std::string_view back) {
    return "{\n  \"away\": {\n    \"at\": " + std::to_string(at) + ",\n    \"backAt\": " + std::to_string(at + 10'800) +
           ",\n    \"lastWords\": null,\n    \"popped\": " + std::string(popped) +
           ",\n    \"back\": " + std::string(back) + ",\n    \"grants\": " + std::string(grants) +
           ",\n    \"reach\": \"" + std::string(reach) + "\"\n  },\n  \"asked\": null\n}";
  };
  // A new step-away starts with questions going to the main chat and no leave given.
  EXPECT_EQ(file(), kept("main-chat", "[]", "false", "null"));

  call("away_reach", R"({"reach":"needs-you"})");
  const Json granted = call("away_grant", R"({"kind":"land","project":"Shop"})");
  const auto given = granted["grants"][0]["at"].get<std::uint64_t>();
  EXPECT_EQ(file(), kept("needs-you",
                         "[\n      {\n        \"kind\": \"land\",\n        \"project\": \"Shop\",\n        "
                         "\"words\": \"Land finished work in Shop while I'm away.\",\n        \"at\": " +
                             std::to_string(given) + "\n      }\n    ]",
                         "false", "null"));
  EXPECT_EQ(call("away_get")["away"], granted);

  // While away a commit lands in the project's repository; the brief counts it, and the question
  // still waits.
  testing::write_file(dir / "shop" / "a.txt", "one\n");
  testing::sh_ok("git add -A && git commit -qm 'Add a'", dir / "shop");
  const Json brief = call("away_brief", R"({"popping":true})");
  // The amended first commit is dated long before `at`, so only "Add a" counts.
  ASSERT_EQ(brief["commits"].size(), 1u) << brief.dump();
  EXPECT_EQ(brief["commits"][0]["words"], "shop: 1 new commit");
  EXPECT_EQ(brief["commits"][0]["project"], "Shop");
  ASSERT_EQ(brief["waiting"].size(), 1u) << brief.dump();
  EXPECT_EQ(brief["waiting"][0]["id"], "q1");
  // Popping is allowed once for each step-away, and `popped` in the record remembers it. Asking
  // with `popping` false is still answered later, as the call after the return shows.
  EXPECT_TRUE(brief["away"]["popped"].get<bool>());
  EXPECT_EQ(ide->call("away_brief", R"({"popping":true})").text,
            "The morning brief has already shown itself for this step-away; the chip and the palette open it.");

  const Json back = call("away_back");
  const auto came = back["back"].get<std::uint64_t>();
  EXPECT_EQ(call("away_brief", R"({"popping":false})")["until"], came);
  call("away_withdraw", R"({"kind":"land","project":"Shop"})");
  // Coming back keeps the reach and the popped mark, and the withdrawal after it changes nothing
  // but the grants.
  EXPECT_EQ(file(), kept("needs-you", "[]", "true", std::to_string(came)));
  EXPECT_EQ(ide->call("away_reach", R"({"reach":"main-chat"})").text, "Step away first.");
  EXPECT_EQ(ide->call("away_back").text, "You haven't stepped away, so there is nothing to come back from.");
}

}  // namespace
}  // namespace morvik::ide
