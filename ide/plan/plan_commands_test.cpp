// The plan commands on a real repository: each change committed alone, the person's own changes
// left beside it, writing refused while an agent works in the home, sending tasks, mock addresses,
// and the landed task's tick.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ide/app/headless_test_support.hpp"
#include "ide/app/main_state.hpp"
#include "ide/landing/landed_task.hpp"
#include "ide/plan/plan_home.hpp"
#include "ide/plan/plan_tasks.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::json;
using testing::make_repository;
using testing::read_file;
using testing::sh_ok;
using testing::write_file;

// Starts the IDE without a window on a project "Shop" with two real git repositories, and runs
// commands by name with JSON arguments. Each test gets its own folder, so commits, plan files and
// sent tasks do not carry over.
class PlanCommands : public ::testing::Test {
 protected:
  // Runs once, before any repository is made, so the commits under test do not depend on the git
  // settings of the machine.
  static void SetUpTestSuite() { testing::isolate_git(); }
  void SetUp() override {
    make_repository(app_);
    make_repository(ui_);
    // The app uses ui, and that makes ui the plan's home: the tests look for plan files and
    // commits in `ui_`, not in `app_`.
    write_file(dir_ / "data" / "projects.json",
               Json{{"projects",
                     {{{"name", "Shop"},
                       {"repositories",
                        {{{"name", "app"}, {"path", app_}, {"uses", {"ui"}}}, {{"name", "ui"}, {"path", ui_}}}}}}}}
                   .dump());
    // The name that must appear as "Written by Ann" in the commit messages.
    write_file(dir_ / "data" / "person.json", R"({"name": "Ann"})");
    // Last, because the project and person files have to be in the data folder when the IDE starts
    // on it.
    ide_ = test::start_headless_in(dir_.path());
  }
  // For commands that must succeed. On a refusal it records the failure with the sentence and
  // returns a null value, so the test goes on to its next check.
  Json call(std::string_view name, const Json& args) {
    const auto answer = ide_->call(name, args.dump());
    EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
    return answer.ok ? Json::parse(answer.text) : Json();
  }
  // For commands that must be refused; the sentence comes back for the test to compare.
  std::string refusal(std::string_view name, const Json& args) {
    const auto answer = ide_->call(name, args.dump());
    EXPECT_FALSE(answer.ok) << name;
    return answer.text;
  }
  // The last commit's message, then the files it carries.
  std::string last_commit(const stdfs::path& repo) {
    // The empty format in the second command leaves only the file names, so a stray file in the
    // commit shows up after the "--" line.
    return sh_ok("git log -1 --format=%B", repo) + "--\n" + sh_ok("git show --name-only --format= HEAD", repo);
  }

  // Declared first because the two paths below are built from it and members are initialised in
  // order. Destruction runs in reverse, so the IDE is gone before its folder is removed.
  testing::TempDir dir_;
  stdfs::path app_ = dir_ / "app";
  stdfs::path ui_ = dir_ / "ui";
  std::unique_ptr<HeadlessIde> ide_;
};

// Follows tasks.md through a write, a tick, a reopening and a hand edit, checking after each what
// git recorded.
TEST_F(PlanCommands, EachChangeIsCommittedAloneInTheHomeTheOtherRepositoriesUse) {
  const Json empty = call("plan_get", {{"project", "Shop"}});
  // The home is known, and the document reported as absent, before any plan file has been created.
  EXPECT_EQ(empty["home"], ui_.string());
  EXPECT_EQ(empty["documents"][0]["state"], "absent");

  const Json written = call(
      "plan_write", {{"project", "Shop"}, {"kind", "tasks"}, {"text", "# Tasks\n\n- [ ] Basket (app)\n- [ ] Till\n"}});
  EXPECT_EQ(written["tasks"].size(), 2u);
  // The whole message is compared once here; later checks look only at its start or end.
  EXPECT_EQ(last_commit(ui_),
            "Plan: design/plan/tasks.md written\n\nWritten by Ann in the Morvik IDE's Design room. This commit carries "
            "only design/plan/tasks.md.\n\n--\ndesign/plan/tasks.md\n");

  // The person's own edit of another file, staged, stays out of the tick's commit.
  write_file(ui_ / "README.md", "mine\n");
  // Staged and not just edited: a plain commit would take everything in the index, so this shows
  // the commit is limited to the plan file.
  sh_ok("git add README.md", ui_);
  const Json ticked = call("plan_mark", {{"project", "Shop"}, {"line", 3}, {"done", true}});
  EXPECT_EQ(ticked["tasks"][0]["done"], true);
  // The summary says "Basket", not "Basket (app)": the repository in brackets is not part of the
  // task's text.
  EXPECT_TRUE(last_commit(ui_).starts_with("Plan: \u201cBasket\u201d ticked\n")) << last_commit(ui_);
  EXPECT_TRUE(last_commit(ui_).ends_with("\ndesign/plan/tasks.md\n")) << last_commit(ui_);
  // "M" in the first column means the edit is still staged, exactly as the person left it.
  EXPECT_EQ(sh_ok("git status --porcelain", ui_), "M  README.md\n");
  EXPECT_EQ(refusal("plan_mark", {{"project", "Shop"}, {"line", 1}, {"done", true}}),
            "line 1 is not a task that can be ticked");
  call("plan_mark", {{"project", "Shop"}, {"line", 3}, {"done", false}});
  EXPECT_TRUE(last_commit(ui_).starts_with("Plan: \u201cBasket\u201d reopened\n"));

  // A plan file the person changed stays uncommitted beside the change.
  write_file(ui_ / "design/plan/tasks.md", "# Tasks\n\n- [ ] Basket (app)\n- [ ] Till\n- [ ] Mine\n");
  // Taken after the hand edit and before the tick, to show that the tick adds no commit.
  const std::string head = sh_ok("git rev-parse HEAD", ui_);
  call("plan_mark", {{"project", "Shop"}, {"line", 5}, {"done", true}});
  EXPECT_EQ(sh_ok("git rev-parse HEAD", ui_), head);
  EXPECT_EQ(read_file(ui_ / "design/plan/tasks.md"), "# Tasks\n\n- [ ] Basket (app)\n- [ ] Till\n- [x] Mine\n");
}

// Only a live agent in the home blocks writing; the sessions are added in steps to show which ones
// do not count.
TEST_F(PlanCommands, WritingIsRefusedWhileAnAgentWorksInTheHomeButReadingIsNot) {
  auto add = [&](std::string label, SessionRole role, bool live) {
    // The folder ends in a slash on purpose: it must still be recognised as the home, whose path
    // has none.
    ide_->main().sessions->lock_anyway()->push_back(
        Session{.id = label, .role = role, .label = label, .cwd = ui_.string() + "/", .live = live});
  };
  // An orchestrator that is live and an agent that has ended are both in the home here, and the
  // write after them must still succeed.
  add("Orchestrator", SessionRole::orchestrator, true);
  add("Gone", SessionRole::agent, false);
  call("plan_write", {{"project", "Shop"}, {"kind", "brief"}, {"text", "# Brief\n"}});
  add("Helper 1", SessionRole::agent, true);
  add("Helper 2", SessionRole::agent, true);
  // Both live helpers are named in the refusal, and the next check shows the earlier text was left
  // alone.
  EXPECT_EQ(refusal("plan_write", {{"project", "Shop"}, {"kind", "brief"}, {"text", "x"}}),
            "Helper 1, Helper 2 is writing in " + ui_.string() + ", so the plan is read-only to you until it stops.");
  EXPECT_EQ(read_file(ui_ / "design/plan/brief.md"), "# Brief\n");
  EXPECT_EQ(call("plan_get", {{"project", "Shop"}})["documents"][0]["state"], "written");
  // Project names match by case: "shop" does not find "Shop".
  EXPECT_EQ(refusal("plan_get", {{"project", "shop"}}), "There is no project called \"shop\".");
}

// Covers the ways a file can differ from what the editor opened: edited, created or deleted
// meanwhile, for documents and for collection entries.
TEST_F(PlanCommands, ASaveOverAFileChangedOnDiskSinceItWasOpenedWritesNothingAndSaysSo) {
  call("plan_write", {{"project", "Shop"}, {"kind", "brief"}, {"text", "# Brief\n"}});
  call("plan_write_entry", {{"project", "Shop"}, {"kind", "pages"}, {"name", "Home"}, {"text", "# Home\n"}});
  const Json opened = call("plan_get", {{"project", "Shop"}});
  // These marks stand for what an open editor would hold. They are taken before the edits below,
  // so they are out of date by the time they are sent back.
  const std::string brief_mark = opened["documents"][0]["sha256"];
  const std::string page_mark = opened["collections"][0]["entries"][0]["sha256"];
  EXPECT_EQ(opened["documents"][1]["sha256"], nullptr) << "a document not written yet has no mark";
  // Both files are committed by now, so a refused save must leave this commit as the latest.
  const std::string head = sh_ok("git rev-parse HEAD", ui_);

  // The person adds a line in their own editor while the room's editor is open.
  write_file(ui_ / "design/plan/brief.md", "# Brief\nMy own line\n");
  write_file(ui_ / "design/plan/pages/home.md", "# Home\nMine too\n");
  const std::string kept =
      ", so nothing was saved. Your text is still in the editor: copy what you need, then open the file again to see "
      "what changed.";
  // The text sent differs from the person's edit; without the check it would replace their line.
  EXPECT_EQ(
      refusal("plan_write",
              {{"project", "Shop"}, {"kind", "brief"}, {"text", "# Brief\nFrom the room\n"}, {"opened", brief_mark}}),
      "design/plan/brief.md changed on disk since you opened it here" + kept);
  EXPECT_EQ(refusal("plan_write_entry", {{"project", "Shop"},
                                         {"kind", "pages"},
                                         {"name", "Home"},
                                         {"text", "# Home\nFrom the room\n"},
                                         {"opened", page_mark}}),
            "design/plan/pages/home.md changed on disk since you opened it here" + kept);
  EXPECT_EQ(read_file(ui_ / "design/plan/brief.md"), "# Brief\nMy own line\n");
  EXPECT_EQ(read_file(ui_ / "design/plan/pages/home.md"), "# Home\nMine too\n");
  EXPECT_EQ(sh_ok("git rev-parse HEAD", ui_), head) << "nothing was committed";

  // Opened again, the file as it is now saves; a new document saves while nobody else wrote it,
  // and a new one somebody wrote meanwhile is refused.
  const Json again = call("plan_get", {{"project", "Shop"}});
  EXPECT_EQ(again["documents"][0]["text"], "# Brief\nMy own line\n");
  // Sends the mark from the second reading, which matches the file with the person's line, so the
  // same kind of save now goes through.
  call("plan_write", {{"project", "Shop"},
                      {"kind", "brief"},
                      {"text", "# Brief\nMy own line\nFrom the room\n"},
                      {"opened", again["documents"][0]["sha256"]}});
  EXPECT_EQ(read_file(ui_ / "design/plan/brief.md"), "# Brief\nMy own line\nFrom the room\n");
  // An empty mark says there was no file when the editor opened, and there still is none, so the
  // document is created.
  call("plan_write", {{"project", "Shop"}, {"kind", "features"}, {"text", "# Features\n"}, {"opened", ""}});
  // Created by hand after the room would have opened a new, empty page: the same empty mark must
  // now be refused.
  write_file(ui_ / "design/plan/pages/about.md", "# About, by hand\n");
  EXPECT_EQ(refusal("plan_write_entry",
                    {{"project", "Shop"}, {"kind", "pages"}, {"name", "About"}, {"text", "# About\n"}, {"opened", ""}}),
            "design/plan/pages/about.md is already there, so nothing was saved. Your text is still in the editor: copy "
            "what you need, then open that file to change it.");
  // The last case: the file is gone although the mark says there was one. The save must not bring
  // it back, which the final check confirms.
  stdfs::remove(ui_ / "design/plan/brief.md");
  EXPECT_TRUE(refusal("plan_write", {{"project", "Shop"}, {"kind", "brief"}, {"text", "x"}, {"opened", brief_mark}})
                  .starts_with("design/plan/brief.md was deleted since you opened it here, so nothing was saved."));
  EXPECT_FALSE(stdfs::exists(ui_ / "design/plan/brief.md"));
}

TEST_F(PlanCommands, EntriesReferencesAndMockAddresses) {
  call("plan_write_entry", {{"project", "Shop"}, {"kind", "mock"}, {"name", "Sign in"}, {"text", "<h1>Sign in</h1>"}});
  // "Sign in" and "sign-in!" lead to one file name, so this replaces the first page instead of
  // adding a second.
  call("plan_write_entry", {{"project", "Shop"}, {"kind", "mock"}, {"name", "sign-in!"}, {"text", "<h1>Again</h1>"}});
  EXPECT_EQ(read_file(ui_ / "design/plan/mock/sign-in.html"), "<h1>Again</h1>");
  // Asked for by the name a person would type, not by the file name.
  const Json url = call("plan_mock_url", {{"project", "Shop"}, {"name", "Sign in"}});
  EXPECT_TRUE(url.get<std::string>().ends_with("/design/plan/mock/sign-in.html")) << url;
  EXPECT_EQ(refusal("plan_mock_url", {{"project", "Shop"}, {"name", "About"}}), "There is no mock page called About.");
  // Nothing was ever written for this page, so taking it out is refused and not passed over as
  // done.
  const std::string gone = refusal("plan_remove_entry", {{"project", "Shop"}, {"kind", "pages"}, {"name", "About"}});
  // Only the start is compared, since the reason in brackets is the operating system's wording.
  EXPECT_TRUE(gone.starts_with("design/plan/pages/about.md could not be taken out (")) << gone;

  // The note has spaces around it that must not reach the file. The next call has a note of only
  // spaces, which must add no dash.
  call("plan_add_reference", {{"project", "Shop"}, {"what", "https://shop.example"}, {"note", " calm "}});
  call("plan_add_reference", {{"project", "Shop"}, {"what", "HTTPS://LOUD.example"}, {"note", "  "}});
  // Shows the heading made for a new file, one list item per call, and that the upper-case address
  // gets no angle brackets.
  EXPECT_EQ(read_file(ui_ / "design/plan/references.md"),
            "# Apps I like\n\n- <https://shop.example> \u2014 calm\n- HTTPS://LOUD.example\n");
  EXPECT_EQ(refusal("plan_add_reference", {{"project", "Shop"}, {"what", " "}, {"note", ""}}),
            "Say which app, or paste its address.");
  EXPECT_EQ(refusal("plan_remove_reference", {{"project", "Shop"}, {"line", 1}}), "line 1 is not a reference");
  const Json left = call("plan_remove_reference", {{"project", "Shop"}, {"line", 3}});
  EXPECT_EQ(read_file(ui_ / "design/plan/references.md"), "# Apps I like\n\n- HTTPS://LOUD.example\n");
  EXPECT_EQ(left["references"].size(), 1u);
}

// A task is sent only to a helper that can build it, and only once that helper has it: the plan
// then names that helper as its builder, and ticks the task when its work lands. Whatever cannot
// build it (an orchestrator offered none of the program's tools, a shell, a reader, an ended
// session, a helper of another repository) is refused with the way on, and nothing is marked.
TEST_F(PlanCommands, ATaskIsSentOnlyToAHelperThatHasItAndTheLandedTaskIsTicked) {
  call("plan_write",
       {{"project", "Shop"}, {"kind", "tasks"}, {"text", "# Tasks\n- [x] Done\n- [ ] Basket (app)\n- [ ] Till\n"}});
  std::vector<std::pair<std::string, std::string>> told;
  bool takes = true;
  // Replaces how a session is told with a function that records the words or refuses, as `takes`
  // says, so no real helper is needed.
  ide_->app().states->get<PlanReach>()->tell = [&](std::string_view session,
                                                   std::string_view words) -> std::expected<std::string, std::string> {
    if (!takes) return std::unexpected(std::string("Typed but not sent: its screen did not move."));
    told.emplace_back(session, words);
    return std::string("sent");
  };
  // Sets the repository and the working folder to the same place, because builder_of goes by the
  // first and the check for agents in the home uses the folder.
  const auto add = [&](std::string id, std::string label, SessionRole role, AgentKind agent, const stdfs::path& repo,
                       bool live) {
    ide_->main().sessions->lock_anyway()->push_back(Session{.id = id,
                                                            .role = role,
                                                            .repo_path = repo.string(),
                                                            .repo_name = repo.filename().string(),
                                                            .agent = agent,
                                                            .label = label,
                                                            .cwd = repo.string(),
                                                            .live = live});
  };
  // The first four each fail for one reason: role, a shell as the agent, role again, and not being
  // live. Of the last three, only u1 and a1 work in a repository of Shop.
  add("o1", "Orchestrator \u00b7 Shop", SessionRole::orchestrator, AgentKind::claude, ui_, true);
  add("d1", "Design \u00b7 ui", SessionRole::agent, AgentKind::shell, ui_, true);
  add("r1", "Reader \u00b7 ui", SessionRole::reader, AgentKind::claude, ui_, true);
  add("g1", "Claude Code \u00b7 gone", SessionRole::agent, AgentKind::claude, ui_, false);
  add("u1", "Claude Code \u00b7 ui", SessionRole::agent, AgentKind::claude, ui_, true);
  add("a1", "Claude Code \u00b7 app", SessionRole::agent, AgentKind::claude, app_, true);
  add("x1", "Claude Code \u00b7 elsewhere", SessionRole::agent, AgentKind::claude, dir_ / "elsewhere", true);
  const std::string way_on =
      "start a helper on it in the Team room, or send it to a helper of the project that is running.";
  // One refused request: who it goes to, which lines, and the full sentence expected.
  struct Refused {
    std::string session;
    std::vector<int> lines;
    std::string said;
  };
  for (const Refused& r : std::initializer_list<Refused>{
           {"o1",
            {4},
            "Orchestrator \u00b7 Shop cannot start a helper in this build: it is offered none of the program's tools. "
            "Instead, " +
                way_on},
           {"d1", {4}, "Design \u00b7 ui is not an AI helper, so it cannot build it: " + way_on},
           {"r1", {4}, "Reader \u00b7 ui is not an AI helper, so it cannot build it: " + way_on},
           {"g1", {4}, "Claude Code \u00b7 gone has ended, so it cannot build it: " + way_on},
           {"nobody", {4}, "There is no session nobody: " + way_on},
           {"x1", {4}, "Claude Code \u00b7 elsewhere works in elsewhere, which is not a repository of Shop: " + way_on},
           {"u1",
            {3, 4},
            "\u201cBasket\u201d is for app, and Claude Code \u00b7 ui works in ui: start a helper on it in app, or "
            "send "
            "it to one working there."},
       }) {
    EXPECT_EQ(refusal("plan_send", {{"project", "Shop"}, {"lines", r.lines}, {"session", r.session}}), r.said)
        << r.session;
  }
  // From here the session is one that could build the task, but telling it fails.
  takes = false;
  // The refusal ends with the reason given by the function that tells.
  EXPECT_EQ(refusal("plan_send", {{"project", "Shop"}, {"lines", {4}}, {"session", "u1"}}),
            "Claude Code \u00b7 ui did not get the task, so it is not marked sent. Typed but not sent: its screen did "
            "not move.");
  // Links are stored only after the helper has been told, so a failed telling must leave the store
  // empty.
  EXPECT_TRUE(read_plan_tasks(dir_ / "data").empty()) << "nothing is marked sent that no helper has";
  EXPECT_TRUE(told.empty());
  // Index 2 is Till, the third task: the plan as shown must agree with the store.
  const Json open = call("plan_get", {{"project", "Shop"}});
  EXPECT_TRUE(open["tasks"][2]["sentAt"].is_null()) << open["tasks"][2].dump();

  takes = true;
  // No lines picked is answered like lines without an open task, before the session is looked at.
  EXPECT_EQ(refusal("plan_send", {{"project", "Shop"}, {"lines", Json::array()}, {"session", "a1"}}),
            "There is no open task on those lines of the plan: it may have been ticked or edited. Read it again.");
  const Json sent = call("plan_send", {{"project", "Shop"}, {"lines", {3, 3}}, {"session", "a1"}});
  // The path starts with "ui", the home's folder, though the helper works in app, and the task's
  // repository is added as "(in app)".
  const std::string request =
      "Build this task from Shop's plan (ui/design/plan/tasks.md):\n- line 3: Basket (in app)\n"
      "Build it where you work; when your work lands, the IDE ticks it in the plan. If a task needs a decision first, "
      "ask me before starting it.";
  EXPECT_EQ(sent["request"], request);
  EXPECT_EQ(sent["to"], "Claude Code \u00b7 app");
  EXPECT_EQ(sent["outcome"], "sent");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], std::make_pair(std::string("a1"), request));
  // Index 1 is Basket. The plan inside the answer must already show the sending, not only a later
  // reading.
  EXPECT_TRUE(sent["plan"]["tasks"][1]["sentAt"].is_number());
  EXPECT_EQ(sent["plan"]["tasks"][1]["helper"], "Claude Code \u00b7 app");
  EXPECT_EQ(sent["plan"]["tasks"][1]["helperLive"], true);
  // Till names no repository, so the helper in ui can take it, even while it works in the plan's
  // home.
  const Json both = call("plan_send", {{"project", "Shop"}, {"lines", {4}}, {"session", "u1"}});
  EXPECT_TRUE(both["request"].get<std::string>().starts_with("Build this task from Shop's plan")) << both;
  // One link for each sent task, Basket with a1 and Till with u1.
  EXPECT_EQ(read_plan_tasks(dir_ / "data").size(), 2u);

  // The basket's helper's work lands.
  EXPECT_EQ(tick_landed_task(dir_ / "data", "nobody"), std::nullopt);
  // The session's id alone leads to the task, through the link stored when it was sent.
  const auto note = tick_landed_task(dir_ / "data", "a1");
  ASSERT_TRUE(note.has_value());
  EXPECT_TRUE(note->starts_with(
      "Ticked \u201cBasket\u201d in the plan: Claude Code \u00b7 app's work for it landed; committed as "))
      << *note;
  // The landed task's link is used up, and Till's stays for when its own helper's work lands.
  EXPECT_EQ(read_plan_tasks(dir_ / "data").size(), 1u);
  // The tick changes only the box: the text and its "(app)" stay as they were.
  EXPECT_NE(read_file(ui_ / "design/plan/tasks.md").find("- [x] Basket (app)"), std::string::npos);
  // A tick made by a landing has its own message, naming the IDE and the helper where a tick by
  // hand names the person.
  EXPECT_TRUE(last_commit(ui_).starts_with(
      "Plan: \u201cBasket\u201d is done\n\nTicked by the Morvik IDE when Claude Code \u00b7 app's"))
      << last_commit(ui_);
}

}  // namespace
}  // namespace morvik::ide
