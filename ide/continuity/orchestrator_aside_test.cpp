// Setting a project's orchestrator aside and bringing it back, on a main state with real git
// repositories, real checkpoints, the event log and the room layout listening to it.

#include "ide/continuity/orchestrator_aside.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ide/continuity/catch_up_digest.hpp"
#include "ide/continuity/project_checkpoints.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/landing/checkpoints.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/rooms/room_layout.hpp"
#include "ide/state/main_state.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace fs = std::filesystem;
using testing::make_repository;
using testing::sh_ok;
using testing::TempDir;
using testing::write_file;

class OrchestratorAside : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::isolate_git(); }

  void SetUp() override {
    main_ = std::make_shared<MainState>(MainState::Basics{dir_ / "data", dir_ / "wt", "20250307-091502-4242", {}});
    main_->self.set(main_);
    main_->events = std::make_shared<EventLog>(dir_ / "data" / "events.jsonl");
    main_->checkpoints_file = dir_ / "data" / "checkpoints.json";
    main_->inbox = load_inbox(dir_ / "data" / "inbox.jsonl");
    attach_event_log(*main_->inbox, main_->events.get());
    attach_set_aside(*main_->inbox, main_->set_aside.get());
    layout_ = RoomLayout::load(dir_ / "data" / "layout.json");
    listen_for_plain_modes(*main_->events, layout_, main_);
    repo_ = dir_ / "shop";
    make_repository(repo_);
    main_->projects = std::make_shared<ProjectsStore>(
        dir_ / "data" / "projects.json",
        std::vector<Project>{
            Project{.name = "Shop", .repositories = {{.path = repo_.string(), .name = "shop"}}},
            Project{.name = "Notes", .repositories = {{.path = (dir_ / "notes").string(), .name = "notes"}}}});
    fs::create_directories(dir_ / "notes");
  }

  void add_session(Session s) { main_->sessions->lock_anyway()->push_back(std::move(s)); }
  Session orchestrator(std::string id, std::string project) {
    return Session{.id = id, .role = SessionRole::orchestrator, .project = project, .label = id + " · lead"};
  }
  Session helper(std::string id, const fs::path& repo, bool live = true) {
    return Session{.id = id, .role = SessionRole::agent, .repo_path = repo.string(), .label = id, .live = live};
  }
  bool held(const std::string& id) { return main_->held_back.lock_anyway()->contains(id); }

  std::vector<Event> events_of(std::string_view kind) {
    std::vector<Event> found;
    for (Event& e : main_->events->recent())
      if (e.kind == kind) found.push_back(std::move(e));
    return found;
  }
  nlohmann::json frame() {
    const auto rooms = layout_->layout_of_project("Shop").rooms;
    auto it = rooms.find("frame");
    return it == rooms.end() ? nlohmann::json() : nlohmann::json::parse(it->second.dump());
  }

  TempDir dir_;
  fs::path repo_;
  std::shared_ptr<MainState> main_;
  std::shared_ptr<RoomLayout> layout_;
  ManualClock clock_{std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))};
};

TEST_F(OrchestratorAside, ACheckpointIsTakenTheLiveAgentsAreHeldAndTheRoomTurnsPlain) {
  write_file(dir_ / "data" / "person.json", R"({"name": "  Ada  "})");
  write_file(repo_ / "README.md", "mine\n");
  write_file(repo_ / "new.txt", "new\n");
  add_session(orchestrator("o1", "Shop"));
  add_session(helper("h1", repo_ / ""));  // the same folder, written with a trailing separator
  add_session(helper("h2", repo_));
  add_session(helper("gone", repo_, false));
  add_session(helper("elsewhere", dir_ / "notes"));
  add_session(helper("other-case", dir_ / "SHOP"));  // letter case counts in folder names
  add_session(orchestrator("o2", "Notes"));
  main_->held_back.lock_anyway()->insert("h2");  // held by a pause already

  const SetAsideMarker marker = set_orchestrator_aside(*main_, "Shop", clock_).value();

  EXPECT_EQ(marker.at, 1'700'000'000u);
  ASSERT_TRUE(marker.checkpoint);
  const auto checkpoint = find_checkpoint(main_->checkpoints_file, "Shop", *marker.checkpoint);
  ASSERT_TRUE(checkpoint);
  EXPECT_EQ(checkpoint->label, "When the orchestrator was set aside");
  EXPECT_TRUE(checkpoint->automatic);
  EXPECT_TRUE(is_set_aside(*main_->set_aside, "Shop"));
  EXPECT_EQ(shared_cache_get(*main_->set_aside, "Shop"), marker);
  EXPECT_EQ(main_->set_aside->plain.lock_anyway()->at("Shop").folders, std::vector<std::string>{repo_.string()});

  for (const char* id : {"o1", "h1", "h2"}) EXPECT_TRUE(held(id)) << id;
  for (const char* id : {"gone", "elsewhere", "other-case", "o2"}) EXPECT_FALSE(held(id)) << id;
  const auto held_records = events_of("held");
  ASSERT_EQ(held_records.size(), 2u);
  EXPECT_EQ(held_records[0].summary,
            "o1 · lead is held: it finishes the step it is on, then waits; nothing new is typed into it.");
  EXPECT_EQ(held_records[0].project, "Shop");
  EXPECT_EQ(held_records[1].session, "h1");
  EXPECT_EQ(held_records[1].payload, R"({"state":"held","queued":0})");

  const auto plain_on = events_of("plain-on");
  ASSERT_EQ(plain_on.size(), 1u);
  EXPECT_EQ(plain_on[0].summary,
            "The orchestrator was set aside in Shop: a plain IDE. 2 agent(s) finish their step, then wait.");
  EXPECT_EQ(plain_on[0].project, "Shop");
  EXPECT_EQ(plain_on[0].by, "Ada");
  EXPECT_FALSE(plain_on[0].session);
  EXPECT_EQ(plain_on[0].payload, R"({"checkpoint":")" + *marker.checkpoint + R"(","held":2})");

  // The room remembers the set-aside through the event log's listener.
  EXPECT_EQ(frame(), nlohmann::json::parse(R"({"mode":"plain","marker":{"at":1700000000,"checkpoint":")" +
                                           *marker.checkpoint + R"("}})"));

  // The catch-up look took the checkout's state at the set-aside as its baseline.
  const LastLook look = main_->set_aside->last_looked.lock_anyway()->at(repo_.string());
  EXPECT_EQ(look.head, sh_ok("git rev-parse HEAD", repo_).substr(0, 40));
  EXPECT_EQ(look.branch, "main");
  EXPECT_EQ(look.statuses, (std::map<std::string, std::string>{{"README.md", "modified"}, {"new.txt", "added"}}));

  // Asking again answers the same marker and changes nothing.
  clock_.advance(std::chrono::minutes(5));
  const std::size_t before = main_->events->recent().size();
  EXPECT_EQ(set_orchestrator_aside(*main_, "Shop", clock_).value(), marker);
  EXPECT_EQ(main_->events->recent().size(), before);
  EXPECT_EQ(checkpoints_of_project(main_->checkpoints_file, "Shop").size(), 1u);
}

TEST_F(OrchestratorAside, WithoutACheckpointTheSetAsideGoesOnAndSaysWhy) {
  write_file(dir_ / "data" / "person.json", R"({"name": "   "})");
  add_session(helper("h1", repo_));
  main_->held_back.lock_anyway()->insert("h1");
  try {
    auto guard = main_->checkpoints_lock.lock();
    throw std::runtime_error("poison");
  } catch (const std::runtime_error&) {
  }

  const SetAsideMarker marker = set_orchestrator_aside(*main_, "Shop", clock_).value();
  EXPECT_EQ(marker, (SetAsideMarker{1'700'000'000, std::nullopt}));
  EXPECT_TRUE(is_set_aside(*main_->set_aside, "Shop"));
  EXPECT_TRUE(events_of("held").empty());
  const auto plain_on = events_of("plain-on");
  ASSERT_EQ(plain_on.size(), 1u);
  EXPECT_EQ(plain_on[0].summary,
            "The orchestrator was set aside in Shop: a plain IDE. No checkpoint could be taken (checkpoints are "
            "unavailable); the journal still records what happens.");
  EXPECT_FALSE(plain_on[0].by);
  EXPECT_EQ(plain_on[0].payload, R"({"checkpoint":null,"held":0})");
  EXPECT_EQ(frame(), nlohmann::json::parse(R"({"mode":"plain","marker":{"at":1700000000,"checkpoint":null}})"));
}

TEST_F(OrchestratorAside, AnUnknownProjectIsRefusedAndNothingIsWritten) {
  add_session(orchestrator("o1", "shop"));
  EXPECT_EQ(set_orchestrator_aside(*main_, "shop", clock_).error(), "There is no project called \"shop\".");
  EXPECT_FALSE(is_set_aside(*main_->set_aside, "shop"));
  EXPECT_FALSE(held("o1"));
  EXPECT_TRUE(main_->events->recent().empty());
  EXPECT_FALSE(fs::exists(main_->checkpoints_file));
}

TEST(CatchUpLook, StatusLinesGiveEachFileItsWord) {
  const std::string porcelain =
      " M changed.txt\n"
      "?? fresh.txt\r\n"
      "A  staged.txt\n"
      "MD gone-here.txt\n"
      "R  old.txt -> renamed.txt\n"
      "RD was.txt -> \"odd name.txt\"\n"
      "AM both.txt\n"
      "?\n"
      " M changed.txt";
  EXPECT_EQ(status_words(porcelain), (std::map<std::string, std::string>{{"changed.txt", "modified"},
                                                                         {"fresh.txt", "added"},
                                                                         {"staged.txt", "added"},
                                                                         {"gone-here.txt", "deleted"},
                                                                         {"renamed.txt", "modified"},
                                                                         {"odd name.txt", "deleted"},
                                                                         {"both.txt", "added"}}));
}

}  // namespace
}  // namespace morvik::ide
