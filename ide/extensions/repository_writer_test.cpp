// An extension program writing into a project's repository while scripted agents work on it: the
// desktop program as it starts, its sessions started through the command surface in real
// pseudo-terminals, and the program's own `files.write` asked through its action.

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

namespace fs = std::filesystem;
using nlohmann::json;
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

// A project with one git repository and one installed extension, all laid on disk before the
// program starts on that folder. Git is isolated first, so the repository is made without the
// settings of the computer running the test.
struct Desk {
  Desk() {
    morvik::testing::isolate_git();
    morvik::testing::make_repository(repo);
    morvik::testing::write_file(
        dir / "data" / "projects.json",
        json{{"projects", {{{"name", "Shop"}, {"repositories", {{{"path", repo.string()}, {"name", "shop"}}}}}}}}
            .dump());
    // The extension is installed through a fixture with a folder of its own, then moved under the
    // program's data folder. A rename needs both folders on one file system.
    extensions::testing::HostFixture installed;
    installed.install("pub.notes", "Notes", extensions::testing::guest_components({k_writer}).at(0),
                      R"({"fs:write":{"paths":["project:"],"why":"it keeps notes"}})");
    fs::create_directories(dir / "data" / "extensions");
    fs::rename(installed.folder("pub.notes"), dir / "data" / "extensions" / "pub.notes");
    // Last, because projects.json and the extension have to be in place when the program starts.
    ide = test::start_headless_in(dir.path());
  }

  // Null until the program has made its host, which is why the test polls this before it writes.
  std::shared_ptr<extensions::ExtensionHost> host() {
    const auto* made = ide->main().extensions->extension_host.get();
    return made ? *made : nullptr;
  }

  // Dereferences the host, so it may be called only once host() is not null. The guest's answer
  // and the host's refusal come back as one text, so a test compares either with a plain string.
  std::string write_notes() {
    auto answer = extensions::run_program_action(*host(), "pub.notes", "note", std::nullopt, "{}");
    return answer ? *answer : answer.error();
  }

  // Returns the new session's id, or an empty text on failure. EXPECT is used because ASSERT
  // cannot leave a function that returns a value.
  std::string start(std::string_view agent, std::string_view isolation) {
    const json request = {
        {"repoPath", repo.string()}, {"agent", agent}, {"isolation", isolation}, {"cols", 100}, {"rows", 30}};
    const auto answer = ide->call("session_start", json{{"request", request}, {"onEvent", "__CHANNEL__:1"}}.dump());
    EXPECT_TRUE(answer.ok) << answer.text;
    return answer.ok ? json::parse(answer.text)["id"].get<std::string>() : std::string();
  }

  // Waits until the list reports the session as not live, so the next step does not race with an
  // agent still ending. A session absent from the list does not count as stopped.
  void stop(const std::string& id) {
    ASSERT_TRUE(ide->call("session_stop", json{{"id", id}}.dump()).ok);
    ASSERT_TRUE(eventually([&] {
      for (const auto& s : json::parse(ide->call("sessions_list", "{}").text))
        if (s["id"] == id) return s["live"] == false;
      return false;
    }));
  }

  // The order matters: the fake agents come before the PATH that names them, and `ide` is last, so
  // it is destroyed first, while the agents, the PATH and the folder still exist.
  morvik::testing::TempDir dir;
  fs::path repo = dir / "shop";
  morvik::testing::FakeAgents agents;
  test::ScopedEnv path{"PATH", agents.path_value()};
  std::unique_ptr<HeadlessIde> ide;
};

TEST(RepositoryWriter, AProgramsRepositoryWriteWaitsWhileAnAgentWorksInTheCheckoutOrInAWorktreeOfIt) {
  Desk desk;
  ASSERT_TRUE(eventually([&] { return desk.host() && extensions::find_running_extension(*desk.host(), "pub.notes"); }));

  const std::string in_checkout = desk.start("codex", "checkout");
  // The agent has to be running before the write is tried; otherwise the refusal would hang on
  // timing.
  ASSERT_TRUE(desk.agents.wait_for_run("codex"));
  EXPECT_EQ(desk.write_notes(), in_checkout + " is writing in shop; one writer at a time there. (refused)");
  EXPECT_FALSE(fs::exists(desk.repo / "notes.md"));
  desk.stop(in_checkout);

  // The worktree is a separate checkout, yet the refusal names shop: the write is held back for
  // the repository as a whole.
  const std::string in_worktree = desk.start("claude", "worktree");
  ASSERT_TRUE(desk.agents.wait_for_run("claude"));
  EXPECT_EQ(desk.write_notes(), in_worktree + " is writing in shop; one writer at a time there. (refused)");
  EXPECT_FALSE(fs::exists(desk.repo / "notes.md"));
  desk.stop(in_worktree);

  EXPECT_EQ(desk.write_notes(), "done") << "an agent that has ended writes nowhere";
  EXPECT_EQ(morvik::testing::read_file(desk.repo / "notes.md"), "done");
  (void)extensions::unload_extension(*desk.host(), "pub.notes");
}

}  // namespace
}  // namespace morvik::ide
