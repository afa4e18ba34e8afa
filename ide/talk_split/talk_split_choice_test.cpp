// The talk split: seat keys, the file kept for it, and what the loop is told.

#include "ide/talk_split/talk_split_choice.hpp"

#include <gtest/gtest.h>

#include "ide/loop/scripted_loop_test.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_test_support.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

Session orchestrator(std::string id, std::optional<OrchestratorLevel> level, std::optional<std::string> project,
                     std::string repo = "web") {
  return {.id = std::move(id),
          .role = SessionRole::orchestrator,
          .project = std::move(project),
          .repo_name = std::move(repo),
          .label = "Orchestrator · " + id,
          .level = level};
}

TEST(TalkSplit, SeatKeysOfOrchestrators) {
  struct Case {
    Session session;
    std::optional<std::string> key;
  };
  // Has the main level but the agent role, to show that the role is tested before the level.
  Session helper = orchestrator("a", OrchestratorLevel::main, std::nullopt);
  helper.role = SessionRole::agent;
  // The cases to compare are p0 and n: neither has a project, but the stated project level gives
  // no key and the missing level gives "main". Case m shows that the main level ignores a project.
  for (const auto& c : std::vector<Case>{
           {orchestrator("m", OrchestratorLevel::main, "Shop"), "main"},
           {orchestrator("p", OrchestratorLevel::project, "Crème Shop"), "project:crème-shop"},
           {orchestrator("p0", OrchestratorLevel::project, std::nullopt), std::nullopt},
           {orchestrator("r", OrchestratorLevel::repository, "Shop", "Web.App"), "repo:shop/Web.App"},
           {orchestrator("n", std::nullopt, std::nullopt), "main"},
           {orchestrator("n2", std::nullopt, "Shop"), "project:shop"},
           {helper, std::nullopt},
       })
    EXPECT_EQ(talk_seat_key(c.session), c.key) << c.session.id;
}

TEST(TalkSplit, FileIsIndentedSortedAndReadBackStrictly) {
  EXPECT_EQ(write_talk_split_seats({}), "{\n  \"seats\": {}\n}");
  // The seats are given out of order; the map sorts them, so "main" is written before "project:b".
  EXPECT_EQ(write_talk_split_seats({{"project:b", false}, {"main", true}}),
            "{\n  \"seats\": {\n    \"main\": true,\n    \"project:b\": false\n  }\n}");
  testing::TempDir dir;
  // Each call overwrites the same file, so the cases do not affect one another.
  const auto read = [&](std::string_view text) {
    testing::write_file(dir / "talk-split.json", text);
    return read_talk_split_seats(dir.path());
  };
  // An unknown member beside seats is passed over and does not spoil the file.
  EXPECT_EQ(read(R"({"seats":{"main":true},"other":1})"), (std::map<std::string, bool>{{"main", true}}));
  // A number for a boolean, a repeated member, a missing one, text after the object and a byte
  // that is not UTF-8: each reads as no seats, with no error reported.
  for (std::string_view bad : {R"({"seats":{"main":1}})", R"({"seats":{},"seats":{}})", R"({})", R"({"seats":{}} x)",
                               "{\"seats\":{\"\xff\":true}}"})
    EXPECT_TRUE(read(bad).empty()) << bad;
}

// The split reads the rig's data folder, sessions and projects, as start-up has it do.
void share_main(TalkSplitContext& split, const SessionsContext& main) {
  split.data_folder = main.data_folder;
  split.sessions = main.sessions;
  split.projects = main.projects;
}

// A loop whose answers the test sets. The functions from loop() hold this, so changes to attached
// or failure take effect at the next call, and the FakeLoop must outlive the TalkLoop it hands
// out.
struct FakeLoop {
  bool attached = true;
  std::optional<std::string> failure;
  std::vector<std::string> calls;
  TalkLoop loop() {
    return {.attached = [this] { return attached; },
            .ask = [this](std::string_view kind, const std::string& seat,
                          const std::optional<std::string>& session) -> std::expected<void, std::string> {
              // Recorded before the failure is returned, so refused calls count too. An entry
              // reads "talkSession main o1", or "endTalk main" without a session.
              calls.push_back(std::string(kind) + " " + seat + (session ? " " + *session : ""));
              if (failure) return std::unexpected(*failure);
              return {};
            }};
  }
};

// Follows one seat through its whole course: not chosen, split, a switch-off the loop refuses, the
// retry, and changes without a loop. The steps build on each other through the file and the memory
// in split, so their order matters.
TEST(TalkSplit, RowsChoicesAndTheLoopToldOnceAndRetriedAfterAFailure) {
  test::SessionRig rig;
  ASSERT_TRUE(register_session(rig.registry(), orchestrator("o1", OrchestratorLevel::main, std::nullopt)));
  ASSERT_TRUE(register_session(rig.registry(), orchestrator("o2", OrchestratorLevel::repository, "Shop", "web")));
  FakeLoop fake;
  SessionsContext& main = *rig.context;
  TalkSplitContext split;
  share_main(split, main);

  auto rows = talk_split_list(split, fake.loop());
  // One row for the main seat and one for the repository seat of o2; "Shop" adds none, as it is
  // just a name on the session and not in the project list.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].seat, "main");
  EXPECT_EQ(rows[0].label, "Main orchestrator");
  EXPECT_EQ(rows[0].session, "o1");
  EXPECT_FALSE(rows[0].on || rows[0].chosen);
  EXPECT_EQ(rows[1].seat, "repo:shop/web");
  // Nothing is split before the file exists, so both live sessions are passed over.
  EXPECT_TRUE(fake.calls.empty());

  // The switch-on tells the loop of o1 and remembers "main=o1"; the listing that follows finds the
  // entry and does not ask again.
  ASSERT_TRUE(talk_split_set(split, fake.loop(), "main", true));
  (void)talk_split_list(split, fake.loop());
  EXPECT_EQ(fake.calls, std::vector<std::string>{"talkSession main o1"});  // told once
  EXPECT_EQ(testing::read_file(main.data_folder / "talk-split.json"), "{\n  \"seats\": {\n    \"main\": true\n  }\n}");

  fake.failure = "the loop has stopped";
  // The file already says off although the loop refused, so the row is off and carries the note.
  rows = *talk_split_set(split, fake.loop(), "main", false);
  EXPECT_TRUE(rows[0].chosen);
  EXPECT_FALSE(rows[0].on);
  EXPECT_EQ(rows[0].note,
            "The loop couldn't be told, so it still keeps this seat apart. Turn it off again to retry. (the loop has "
            "stopped)");
  fake.failure.reset();
  rows = *talk_split_set(split, fake.loop(), "main", false);
  EXPECT_EQ(fake.calls.back(), "endTalk main");
  // The talkSession, the refused endTalk and its retry.
  EXPECT_EQ(fake.calls.size(), 3u);
  EXPECT_FALSE(rows[0].note);

  // Without a loop only the file changes.
  fake.attached = false;
  // With no loop attached the session is not announced, so the switch-off below finds nothing told
  // and has no call to make.
  ASSERT_TRUE(talk_split_set(split, fake.loop(), "main", true));
  ASSERT_TRUE(talk_split_set(split, fake.loop(), "main", false));
  EXPECT_EQ(fake.calls.size(), 3u);
  for (const char* id : {"o1", "o2"}) mark_session_ended(rig.registry(), id, 0);
}

TEST(TalkSplit, AnUnreadableFileIsSetAsideBeforeTheChoiceIsWritten) {
  test::SessionRig rig;
  SessionsContext& main = *rig.context;
  TalkSplitContext split;
  share_main(split, main);
  FakeLoop fake;
  testing::write_file(main.data_folder / "talk-split.json", "{broken");
  // The seat belongs to no known project or session; the choice is kept all the same.
  ASSERT_TRUE(talk_split_set(split, fake.loop(), "project:x", true));
  EXPECT_EQ(read_talk_split_seats(main.data_folder), (std::map<std::string, bool>{{"project:x", true}}));
  bool kept = false;
  // Searches by content, so the test does not depend on the name the old file is given.
  for (const auto& e : stdfs::directory_iterator(main.data_folder))
    kept = kept || (e.path().filename() != "talk-split.json" && testing::read_file(e.path()) == "{broken");
  EXPECT_TRUE(kept);
}

TEST(TalkSplit, TheProgramsLoopIsToldOfATalkSeatAndItsEndByHostCalls) {
  // Refuses to end a Talk and accepts all other calls, so one script covers both outcomes of
  // ask().
  ScriptedLoop loop([](const loop_host::HostCall& call) -> std::optional<LoopReply> {
    if (call.kind == loop_host::HostCallKind::end_talk) return std::unexpected(std::string("main has no Talk to end."));
    return loop_host::LoopAnswer{loop_host::LoopDone{}};
  });
  // Has to come before the checks below, which find the loop through the process-wide slot.
  loop.attach_to_process();
  const TalkLoop program = program_talk_loop();
  EXPECT_TRUE(program.attached());
  EXPECT_TRUE(program.ask("talkSession", "project:shop", std::string("p1")));
  // The loop's own sentence must come through unchanged, as it ends up in the row's note.
  EXPECT_EQ(program.ask("endTalk", "main", std::nullopt).error(), "main has no Talk to end.");
  const auto calls = loop.calls();
  // An assertion that ends the test here, because the lines below index both calls.
  ASSERT_EQ(calls.size(), 2u);
  // std::get throws if the payload is of another kind, so this also checks how the call was built.
  const auto& told = std::get<loop_host::TalkSession>(calls[0].payload);
  EXPECT_EQ(calls[0].kind, loop_host::HostCallKind::talk_session);
  EXPECT_EQ(told.seat + " " + told.session, "project:shop p1");
  EXPECT_EQ(std::get<loop_host::SeatRef>(calls[1].payload).seat, "main");
}

}  // namespace
}  // namespace morvik::ide
