// Extension programs as the desktop program runs them: installed before it starts, loaded by its
// start-up, asking its own services through their actions; its sessions started through the command
// surface in real pseudo-terminals, playing the scripted agents.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "extensions-host/host_test_support.hpp"
#include "extensions-host/program_thread.hpp"
#include "ide/app/headless_test_support.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using test::eventually;

// Writes "done" to notes.md in the repository "shop" and answers "done", or what the host said.
const extensions::testing::Guest k_writer{
    .run_action = R"(
  (call $write (i32.const 0) (i32.const 96) (i32.const 4) (i32.const 112) (i32.const 8) (i32.const 64) (i32.const 4)
    (i32.const 2048))
  (if (result i32) (i32.eqz (i32.load8_u (i32.const 2048)))
    (then (call $ok_text (i32.const 64) (i32.const 4)))
    (else (call $err (i32.load8_u (i32.const 2052)) (i32.load (i32.const 2056)) (i32.load (i32.const 2060))))))",
    .imports = R"((import "morvik:extension/files" "write" (func $write (param i32 i32 i32 i32 i32 i32 i32 i32))))",
    .extra = R"((data (i32.const 96) "shop") (data (i32.const 112) "notes.md"))"};

// Asks to run "git status" in the repository "shop" and answers "done", or what the host said.
const extensions::testing::Guest k_runner{
    .run_action = R"(
  (call $run (i32.const 160) (i32.const 3) (i32.const 176) (i32.const 1) (i32.const 96) (i32.const 4) (i32.const 2048))
  (if (result i32) (i32.eqz (i32.load8_u (i32.const 2048)))
    (then (call $ok_text (i32.const 64) (i32.const 4)))
    (else (call $err (i32.load8_u (i32.const 2052)) (i32.load (i32.const 2056)) (i32.load (i32.const 2060))))))",
    .imports = R"((import "morvik:extension/process" "run" (func $run (param i32 i32 i32 i32 i32 i32 i32))))",
    .extra = R"((data (i32.const 96) "shop") (data (i32.const 160) "git")
  (data (i32.const 176) "\c8\00\00\00\06\00\00\00") (data (i32.const 200) "status"))"};

// A headless IDE over one project, "Shop", whose repository "shop" the two guest programs work on.
// The extensions are put in place before the IDE starts, so its own start-up has to load them.
struct ProgramsDesk {
  ProgramsDesk() {
    morvik::testing::isolate_git();
    morvik::testing::make_repository(repo);
    // The repository's name here, "shop", must match the one the guests hold in their memory,
    // since they name the repository and not its path.
    morvik::testing::write_file(
        dir / "data" / "projects.json",
        nlohmann::json{
            {"projects", {{{"name", "Shop"}, {"repositories", {{{"path", repo.string()}, {"name", "shop"}}}}}}}}
            .dump());
    // Both guests are built in one call and come back in the order given: 0 is the writer, 1 the
    // runner.
    const auto programs = extensions::testing::guest_components({k_writer, k_runner});
    // The fixture installs into a folder of its own, and the finished extensions are then moved to
    // where the IDE looks for them.
    extensions::testing::HostFixture installed;
    installed.install("pub.notes", "Notes", programs.at(0), R"({"fs:write":{"paths":["project:"],"why":"notes"}})");
    // The grant covers exactly "git status", the command the runner asks for, so a refusal can't
    // come from a missing permission.
    installed.install("pub.runner", "Runner", programs.at(1),
                      R"({"process:spawn":{"run":[{"program":"git","args":["status"]}],"why":"status"}})");
    // A rename doesn't create missing parent folders, so the target folder has to exist first.
    stdfs::create_directories(dir / "data" / "extensions");
    for (const char* id : {"pub.notes", "pub.runner"})
      stdfs::rename(installed.folder(id), dir / "data" / "extensions" / id);
    // Comes last because start-up reads the projects and extensions written above. PATH already
    // leads to the fake agents, since members are initialised before this body runs.
    ide = test::start_headless_in(dir.path());
  }

  // Waits until the program `id` runs (at most 10 s); then its action's answer, or its refusal.
  std::string act(const std::string& id) {
    // The host may not be there yet while start-up is under way, so each try asks for it again and
    // checks for null before looking for the program.
    if (!eventually([&] { return host() && extensions::find_running_extension(*host(), id); }))
      return id + " did not start";
    // An answer and a refusal both come back as plain text, so a test can compare either with one
    // expected string.
    auto answer = extensions::run_program_action(*host(), id, "act", std::nullopt, "{}");
    return answer ? *answer : answer.error();
  }

  std::shared_ptr<extensions::ExtensionHost> host() {
    const auto* made = ide->main().extensions->extension_host.get();
    return made ? *made : nullptr;
  }

  // Returns the new session's id, or an empty string if the start failed. The check is an EXPECT
  // because an ASSERT can't be used in a function that returns a value.
  std::string start(std::string_view agent, std::string_view isolation) {
    const nlohmann::json request = {
        {"repoPath", repo.string()}, {"agent", agent}, {"isolation", isolation}, {"cols", 100}, {"rows", 30}};
    const auto answer =
        ide->call("session_start", nlohmann::json{{"request", request}, {"onEvent", "__CHANNEL__:1"}}.dump());
    EXPECT_TRUE(answer.ok) << answer.text;
    return answer.ok ? nlohmann::json::parse(answer.text)["id"].get<std::string>() : std::string();
  }

  // Waits until the list itself shows the session as no longer live, since the next step depends
  // on the agent having really ended. A session missing from the list doesn't count as stopped. A
  // failed ASSERT leaves only this helper, and the test goes on.
  void stop(const std::string& id) {
    ASSERT_TRUE(ide->call("session_stop", nlohmann::json{{"id", id}}.dump()).ok);
    ASSERT_TRUE(eventually([&] {
      for (const auto& s : nlohmann::json::parse(ide->call("sessions_list", "{}").text))
        if (s["id"] == id) return s["live"] == false;
      return false;
    }));
  }

  // The order of the members matters. `repo` is made from `dir` and `path` from `agents`, so each
  // comes after what it uses. Destruction runs backwards: the IDE goes first, while PATH, the
  // agents and the folder are still there.
  morvik::testing::TempDir dir;
  stdfs::path repo = dir / "shop";
  morvik::testing::FakeAgents agents;
  test::ScopedEnv path{"PATH", agents.path_value()};
  std::unique_ptr<HeadlessIde> ide;
};

TEST(DesktopPrograms, ARepositoryWriteWaitsWhileAnAgentWorksInTheCheckoutOrInAWorktreeOfIt) {
  ProgramsDesk desk;
  const std::string in_checkout = desk.start("codex", "checkout");
  // The write is tried only once the agent is known to be running; any earlier, it could go
  // through before there was another writer.
  ASSERT_TRUE(desk.agents.wait_for_run("codex"));
  EXPECT_EQ(desk.act("pub.notes"), in_checkout + " is writing in shop; one writer at a time there. (refused)");
  EXPECT_FALSE(stdfs::exists(desk.repo / "notes.md"));
  desk.stop(in_checkout);

  const std::string in_worktree = desk.start("claude", "worktree");
  ASSERT_TRUE(desk.agents.wait_for_run("claude"));
  // The agent works in a worktree this time, yet the guest's write to the main checkout is refused
  // just the same. The repository counts as one place with one writer.
  EXPECT_EQ(desk.act("pub.notes"), in_worktree + " is writing in shop; one writer at a time there. (refused)");
  EXPECT_FALSE(stdfs::exists(desk.repo / "notes.md"));
  desk.stop(in_worktree);

  // The same action that was refused twice now succeeds, so the sessions were what stood in its
  // way, not the grant or the path.
  EXPECT_EQ(desk.act("pub.notes"), "done") << "an agent that has ended writes nowhere";
  EXPECT_EQ(morvik::testing::read_file(desk.repo / "notes.md"), "done");
  (void)extensions::unload_extension(*desk.host(), "pub.notes");
}

TEST(DesktopPrograms, AGrantedProgramRunIsRefusedByThisHostAndLoggedOnce) {
  ProgramsDesk desk;
  EXPECT_EQ(desk.act("pub.runner"), "This host runs no programs for extensions. (refused)");
  const std::string log = morvik::testing::read_file(desk.dir / "data" / "extensions" / "pub.runner" / "log.txt");
  // Only the end of the line is compared, which leaves open what the log puts before it.
  EXPECT_TRUE(log.ends_with(" ran \"git status\" in shop: This host runs no programs for extensions. (refused)\n"))
      << log;
  // One newline means one line: the refused run is logged a single time, with nothing else in the
  // log.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  (void)extensions::unload_extension(*desk.host(), "pub.runner");
}

TEST(DesktopPrograms, TheListTellsWhetherEachProgramRunsIsStoppedOrFailedAndWhy) {
  ProgramsDesk desk;
  // act waits for the program to start, so the "running" expected below doesn't depend on how fast
  // start-up was.
  ASSERT_EQ(desk.act("pub.notes"), "done");
  // Returns a copy of the entry's program, which stays valid after the parsed list passed in is
  // gone. An id that isn't found gives a text that can't equal any of the expected objects.
  const auto program_of = [&](const nlohmann::json& list, std::string_view id) {
    for (const auto& entry : list)
      if (entry["manifest"]["id"] == id) return entry["program"];
    return nlohmann::json("not listed");
  };
  const auto listed = desk.ide->call("extensions_list", "{}");
  ASSERT_TRUE(listed.ok) << listed.text;
  EXPECT_EQ(program_of(nlohmann::json::parse(listed.text), "pub.notes"), (nlohmann::json{{"state", "running"}}));

  // The answer to switching an extension off is the new list, so the stopped state is read from it
  // without asking again.
  const auto off = desk.ide->call("extensions_set_enabled", R"({"id":"pub.notes","enabled":false})");
  ASSERT_TRUE(off.ok) << off.text;
  EXPECT_EQ(program_of(nlohmann::json::parse(off.text), "pub.notes"), (nlohmann::json{{"state", "stopped"}}));

  (void)extensions::unload_extension(*desk.host(), "pub.runner");
  // The failure is entered by hand instead of making a program run out of memory. The runner is
  // unloaded first, so the list has no running program to report and shows the recorded reason.
  desk.host()->last_failures.lock().value()->emplace("pub.runner", "Runner ran out of memory.");
  EXPECT_EQ(program_of(nlohmann::json::parse(desk.ide->call("extensions_list", "{}").text), "pub.runner"),
            (nlohmann::json{{"state", "failed"}, {"why", "Runner ran out of memory."}}));
}

}  // namespace
}  // namespace morvik::ide
