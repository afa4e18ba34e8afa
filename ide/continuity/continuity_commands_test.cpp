// The plain-mode and coming-back commands through the program's own command dispatch, with the
// project's room remembering its mode across a restart.

#include "ide/continuity/continuity_commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ide/app/headless_test_support.hpp"
#include "ide/app/main_state.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/rooms/room_layout.hpp"
#include "ide/sessions/session_registry.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// Runs each test on a headless program over a temporary folder with one git repository and a
// project list naming it. The project is "Atlas" and its repository "atlas", which lets the tests
// use the lower-case name as one no project has. dir_ is declared before ide_, so the program is
// destroyed before the folder object it runs in.
class PlainCommands : public ::testing::Test {
 protected:
  // Runs once before the first SetUp, so it is in force by the time a repository is made.
  static void SetUpTestSuite() { testing::isolate_git(); }
  void SetUp() override {
    testing::make_repository(dir_ / "atlas");
    // The list has to be on disk before the program starts, as nothing later in the fixture adds
    // the project.
    testing::write_file(dir_ / "data" / "projects.json", R"({"projects":[{"name":"Atlas","repositories":[{"path":")" +
                                                             (dir_ / "atlas").string() + R"(","name":"atlas"}]}]})");
    ide_ = test::start_headless_in(dir_.path());
  }
  // A refused command fails the test but does not stop it, and the text is parsed all the same.
  // Where a refusal is expected, use ide_->call directly: its error is a plain sentence, on which
  // parse would throw.
  nlohmann::json call(std::string_view name, std::string_view args) {
    auto answer = ide_->call(name, args);
    EXPECT_TRUE(answer.ok) << name << " " << args << ": " << answer.text;
    return nlohmann::json::parse(answer.text);
  }
  std::size_t count(std::string_view kind) {
    return std::ranges::count(ide_->main().events->recent(), std::string(kind), &Event::kind);
  }
  // Dumping and parsing again turns the layout's own JSON value into nlohmann's type, so that it
  // can be compared with the answers of call.
  nlohmann::json frame() {
    auto rooms = ide_->app().states->get<RoomLayout>()->layout_of_project("Atlas").rooms;
    return nlohmann::json::parse(rooms["frame"].dump());
  }

  testing::TempDir dir_;
  std::unique_ptr<HeadlessIde> ide_;
};

TEST_F(PlainCommands, SettingAsideShowsThePlainModeAndItsMarkerAcrossARestartUntilBroughtBack) {
  EXPECT_EQ(call("plain_get", R"({"project":"Atlas"})"),
            nlohmann::json::parse(R"({"mode":"orchestrated","marker":null,"catchUp":null,"digest":[]})"));

  // Project names are matched by case, so the repository's name is refused. The check on the
  // layout shows that the refusal came before any frame was remembered for that name.
  auto unknown = ide_->call("plain_set", R"({"project":"atlas","on":true})");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.text, R"(There is no project called "atlas".)");
  EXPECT_FALSE(ide_->app().states->get<RoomLayout>()->layout_of_project("atlas").rooms.contains("frame"));

  const nlohmann::json plain = call("plain_set", R"({"project":"Atlas","on":true})");
  EXPECT_EQ(plain["mode"], "plain");
  ASSERT_TRUE(plain["marker"]["checkpoint"].is_string());
  EXPECT_TRUE(plain["catchUp"].is_null());
  EXPECT_EQ(plain["digest"], nlohmann::json::array());
  // The room keeps the very marker the command answered with, which is how the two can be compared
  // whole.
  EXPECT_EQ(frame(), (nlohmann::json{{"mode", "plain"}, {"marker", plain["marker"]}}));

  // Asking again keeps the first set-aside and writes nothing more.
  EXPECT_EQ(call("plain_set", R"({"project":"Atlas","on":true})"), plain);
  EXPECT_EQ(count("plain-on"), 1u);

  // Reset first, so the old program is gone before a new one opens the same folder. A plain
  // assignment would evaluate its right side first and have both running at once.
  ide_.reset();
  ide_ = test::start_headless_in(dir_.path());
  EXPECT_EQ(call("plain_get", R"({"project":"Atlas"})"), plain);

  // Coming back to carry on answers with an empty text and leaves the project in plain mode; the
  // switch below is what ends it.
  EXPECT_EQ(call("coming_back", R"({"project":"Atlas","purpose":"carry-on","note":""})"), "");
  EXPECT_EQ(call("plain_get", R"({"project":"Atlas"})")["mode"], "plain");

  const nlohmann::json back = call("plain_set", R"({"project":"Atlas","on":false})");
  EXPECT_EQ(back["mode"], "orchestrated");
  // The marker outlives the set-aside. Bringing the orchestrator back changes the mode alone, both
  // in the answer and in the room's frame.
  EXPECT_EQ(back["marker"], plain["marker"]);
  EXPECT_EQ(frame(), (nlohmann::json{{"mode", "orchestrated"}, {"marker", plain["marker"]}}));
  // A second "off" is refused, while a second "on" above was answered like the first.
  auto again = ide_->call("plain_set", R"({"project":"Atlas","on":false})");
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.text, "The orchestrator is not set aside in Atlas.");
}

TEST_F(PlainCommands, TheCatchUpTellsWhatChangedSinceTheSetAsideAsAnAccountAndAsLines) {
  // Asking for a catch-up in a project that was not set aside is no error: the answer has a null
  // marker.
  const nlohmann::json never = call("catch_up_get", R"({"project":"Atlas"})");
  EXPECT_EQ(never["mode"], "orchestrated");
  EXPECT_EQ(never["marker"], nullptr);

  call("plain_set", R"({"project":"Atlas","on":true})");
  testing::write_file(dir_ / "atlas" / "notes.md", "mine\n");
  // The commit is made straight in the project's repository, as the person would make it. Its one
  // new file gives the single place and the path checked below.
  testing::sh_ok("git add -A && git commit -qm 'Write the notes'", dir_ / "atlas");
  const nlohmann::json answer = call("catch_up_get", R"({"project":"Atlas"})");
  EXPECT_EQ(answer["mode"], "plain");
  const nlohmann::json& account = answer["catchUp"];
  std::vector<std::string> keys;
  // nlohmann::json sorts object keys, so the order of the fields is checked on a second answer
  // parsed as ordered_json, which keeps the order of the text.
  const auto in_order = nlohmann::ordered_json::parse(ide_->call("catch_up_get", R"({"project":"Atlas"})").text);
  for (const auto& [key, value] : in_order["catchUp"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"project", "marker", "aside", "until", "touched", "commits", "checks",
                                            "agents", "places", "waiting", "overlaps", "journal", "problems"}));
  EXPECT_EQ(account["project"], "Atlas");
  EXPECT_EQ(account["marker"], answer["marker"]);
  // Stops the test here on a wrong size, since the next line indexes into the list.
  ASSERT_EQ(account["places"].size(), 1u);
  EXPECT_EQ(account["places"][0]["files"][0]["path"], "notes.md");
  EXPECT_FALSE(answer["digest"].empty());

  auto unknown = ide_->call("catch_up_get", R"({"project":"atlas"})");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.text, R"(There is no project called "atlas".)");
}

// The person commits a change to a line while the orchestrator is set aside; an agent in its own
// worktree changes that same line the same way, so git would merge the two cleanly. Landing its
// work is refused all the same, the catch-up shows the overlap, and bringing the orchestrator back
// puts it before the person once.
TEST_F(PlainCommands, WorkOverThePersonsLinesDoesNotLandAndComesBackAsOneOverlapCard) {
  const std::filesystem::path repo = dir_ / "atlas";
  testing::write_file(repo / "a.txt", "one\ntwo\nthree\n");
  // Committed before the worktree branches off, so the person and the agent both start from the
  // same three lines.
  testing::sh_ok("git add -A && git commit -qm files", repo);
  const std::filesystem::path worktree = dir_ / "worktrees" / "s1";
  testing::sh_ok("git worktree add -q -b morvik/s1 '" + worktree.string() + "'", repo);
  // Registers the agent by hand instead of launching one. The record ties the worktree to the
  // project and its repository, and its label is the name the refusal below begins with.
  Session agent{.id = "s1", .role = SessionRole::agent, .repo_path = repo.string(), .label = "Helper s1"};
  agent.project = "Atlas";
  agent.repo_name = "atlas";
  agent.cwd = worktree.string();
  agent.worktree = true;
  agent.live = false;  // finished its step
  ASSERT_TRUE(register_session(*ide_->main().sessions, agent).has_value());

  // Set aside after the shared commit and before the person's edit, so that edit falls after the
  // marker and the three original lines do not.
  call("plain_set", R"({"project":"Atlas","on":true})");
  testing::write_file(repo / "a.txt", "one\nTWO\nthree\n");
  testing::sh_ok("git commit -qam 'Shout the second line'", repo);
  testing::write_file(worktree / "a.txt", "one\nTWO\nthree\n");
  // The agent alone adds this file, so its absence from the repository after the landing shows
  // that the rest of the work stayed out too, not just the disputed line.
  testing::write_file(worktree / "b.txt", "theirs\n");
  testing::sh_ok("git add -A && git commit -qm 'Their work'", worktree);

  // The command itself succeeds even though the work is refused: the answer is a list with an
  // entry for the session, and the reason stands in its "problem".
  const nlohmann::json landed = call("landing_land", R"({"project":"Atlas","sessions":["s1"]})");
  ASSERT_EQ(landed.size(), 1u) << landed;
  EXPECT_EQ(landed[0]["problem"],
            "Helper s1's work changes the same lines of a.txt that you changed while the orchestrator was set aside. "
            "It did not land, so your edits stand as you left them. Ask it to rework its change on top of yours.");
  EXPECT_FALSE(std::filesystem::exists(repo / "b.txt"));

  const nlohmann::json overlaps = call("catch_up_get", R"({"project":"Atlas"})")["catchUp"]["overlaps"];
  ASSERT_EQ(overlaps.size(), 1u) << overlaps;
  EXPECT_EQ(overlaps[0]["session"], "s1");
  EXPECT_EQ(overlaps[0]["files"], nlohmann::json::parse(R"([{"path":"a.txt","person":[{"start":2,"lines":1}],)"
                                                        R"("agent":[{"start":2,"lines":1}],"sameLines":true}])"));

  call("plain_set", R"({"project":"Atlas","on":false})");
  const auto cards = inbox_items_sorted(*ide_->main().inbox);
  // The count must be asserted before the find below is dereferenced, as with no such card it
  // would give the end of the list.
  ASSERT_EQ(std::ranges::count(cards, std::string("overlap"), &Stored::kind), 1);
  const Stored& card = *std::ranges::find(cards, std::string("overlap"), &Stored::kind);
  EXPECT_EQ(card.from_session, "s1");
  ASSERT_TRUE(card.overlap);
  EXPECT_EQ(card.overlap->files.at(0).path, "a.txt");
}

}  // namespace
}  // namespace morvik::ide
