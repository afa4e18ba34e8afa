// start_orchestrator through the dispatcher, with the scripted agent programs: the refusals that come
// before anything is written, an ordinary start, the seat already running, and a fresh start whose
// hand-over names the asker and the record it should read first.
#include <gtest/gtest.h>

#include "common/json/value.hpp"
#include "ide/mcp/builtin_tools.hpp"
#include "ide/mcp/tool_rig_test.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/projects/records_folder.hpp"
#include "ide/projects/set_aside.hpp"
#include "ide/sessions/agent_command_line.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_test_support.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;

// Runs start_orchestrator through the dispatcher with scripted agents and checks both its words
// and what it left behind. The rig sets up Shop and Blog with one repository each and Bare with
// none, and registers only the main orchestrator, so a registry of one session means that nothing
// was started. Tests take the newest session right after a start and build the expected answer
// from it. Scripted programs sleep for a while, which keeps a seat occupied for the calls that
// follow.
struct OrchestratorRig : test::SessionRig {
  OrchestratorRig() {
    // Only web is made on disk. Blog's path is just a name in the list, which is enough because
    // the tests start Blog's project seat and not its repository's.
    testing::make_repository(dir / "web");
    context->projects = std::make_shared<ProjectsStore>(
        dir / "data" / "projects.json",
        std::vector<Project>{
            Project{.name = "Shop", .repositories = {Repository{.path = (dir / "web").string(), .name = "web"}}},
            Project{.name = "Bare"},
            Project{.name = "Blog", .repositories = {Repository{.path = (dir / "blog").string(), .name = "blog"}}}});
    // A program that ended at once would free its seat, and the checks for a running orchestrator
    // would then start a second one.
    agents.set_scenario("", "sleep 30\n");
    // Put straight into the registry, without a start. The session counts in the tests include it.
    context->sessions->lock_anyway()->push_back(main_seat);
  }
  // Folds success and refusal into one string, so a test can compare either with a single
  // expectation. The parse result is used unchecked, so `args` has to be valid JSON.
  std::string call(const Session& caller, std::string_view args) {
    auto parsed = json::parse(args);
    auto items = run_builtin_tool(*stores.states(), caller, "start_orchestrator", parsed->root());
    if (!items) return "refused: " + items.error();
    return items->front().text;
  }
  std::string records() {
    return project_records_folder(*context->projects, context->data_folder, "Shop").value().folder;
  }
  // The wording of an ordinary start, the same for Codex and Claude Code.
  std::string trust_text(const Session& s) {
    return "Started " + s.label + " as session " + s.id + " in " + s.cwd +
           ". If it is a new Claude Code folder, the person first answers its trust question in the IDE; read_agent "
           "shows when it is ready.";
  }
  ToolStores stores{context};
  // Points the home folder into the rig's directory, so that a lookup there does not reach the
  // files of whoever runs the tests.
  test::ScopedEnv home{"HOME", (dir / "home").string()};
  // Registered without a program of its own, so the rig's clean-up does not wait for it to end.
  Session main_seat{.id = "m1",
                    .role = SessionRole::orchestrator,
                    .label = "Main orchestrator \u00b7 night",
                    .live = false,
                    .level = OrchestratorLevel::main};
};

// The newest session the registry holds.
Session newest(OrchestratorRig& rig) { return sessions_snapshot(rig.registry()).back(); }

// Each row of the table is refused at a different depth, and one look at the registry, the disk
// and the runs afterwards covers them together.
TEST(StartOrchestrator, RefusesInOrderBeforeAnythingIsWrittenOrStarted) {
  OrchestratorRig rig;
  // The record exists from the start, so the rows naming "cart" can only fail for want of `fresh`,
  // not for a missing file.
  testing::write_file(sfs::path(rig.records()) / "cart.md", "# Cart\n");
  // A project's orchestrator is not even shown this tool: it gets the answer for an unknown name,
  // not a rule about who may use it.
  const Session lead{.id = "p1",
                     .role = SessionRole::orchestrator,
                     .project = "Shop",
                     .label = "Orchestrator \u00b7 Shop",
                     .level = OrchestratorLevel::project};
  EXPECT_EQ(rig.call(lead, R"({"project":"Shop"})"), "refused: There is no tool called start_orchestrator.");
  struct Case {
    std::string_view args;
    std::string refusal;
  };
  // "shop" and "Web" differ from real names only in case, which is enough to miss. The row with
  // "fresh":"true" shows that a string does not count as true: it gets the same refusal as leaving
  // `fresh` out.
  for (const Case& c : std::initializer_list<Case>{
           {"{}", "`project` is required."},
           {R"({"project":"shop"})", "There is no project called \"shop\"; project_map lists them."},
           {R"({"project":"Bare"})", "\"Bare\" has no repositories yet; add one before starting its orchestrator."},
           {R"({"project":"Shop","repository":"Web"})",
            "\"Web\" is not one of Shop's repositories; project_map lists them."},
           {R"({"project":"Shop","agent":"cursor"})", "There is no agent called cursor."},
           {R"({"project":"Shop","report":"cart"})",
            "`report` is what a fresh start reads first; it needs `fresh: true` beside it."},
           {R"({"project":"Shop","report":"cart","fresh":"true"})",
            "`report` is what a fresh start reads first; it needs `fresh: true` beside it."},
           {R"({"project":"Shop","fresh":true,"agent":"codex"})",
            "A fresh start with a handover is given to Claude Code only; Codex continues its own conversation."},
           {R"({"project":"Shop","fresh":true,"report":"lunch"})",
            "There is no record \"lunch\" in Shop's records (" + rig.records() + "); keep it with keep_record first."},
       })
    EXPECT_EQ(rig.call(rig.main_seat, c.args), "refused: " + c.refusal) << c.args;
  // Only the prefix is compared, so the reason may be reworded freely as long as a name with a
  // path in it is refused.
  EXPECT_TRUE(
      rig.call(rig.main_seat, R"({"project":"Shop","fresh":true,"report":"../cart"})").starts_with("refused: "));
  // The one session is the main orchestrator from the rig.
  EXPECT_EQ(sessions_snapshot(rig.registry()).size(), 1u);
  // The brief is written before a session starts, so its absence shows that the refusals came
  // before the folder was touched.
  EXPECT_FALSE(sfs::exists(rig.dir / "data" / "projects" / "Shop" / "CLAUDE.md"));
  EXPECT_TRUE(rig.agents.runs().empty());
}

// Only a set-aside that lasts closes the project: once its orchestrator is brought back, the marker
// it keeps of that set-aside no longer stops a start.
TEST(StartOrchestrator, ASetAsideProjectRefusesAndABroughtBackOneStarts) {
  OrchestratorRig rig;
  // Uses the same time and checkpoint as the marker kept further down, so the two halves differ
  // only in whether the set-aside still stands.
  record_plain_project(*rig.context->set_aside, "Shop", {.at = 5, .checkpoint = "c1"}, {(rig.dir / "web").string()});
  EXPECT_EQ(rig.call(rig.main_seat, R"({"project":"Shop"})"),
            "refused: The person has set the orchestrator aside in Shop to work in a plain IDE, so nothing new starts "
            "there.");
  EXPECT_EQ(sessions_snapshot(rig.registry()).size(), 1u);

  // Emptying `plain` ends the set-aside, and the marker is then put back alone. A check that
  // looked at markers would still refuse the start below.
  rig.context->set_aside->plain.lock_anyway()->clear();
  keep_set_aside_marker(*rig.context->set_aside, "Shop", {.at = 5, .checkpoint = "c1"});
  const std::string started = rig.call(rig.main_seat, R"({"project":"Shop"})");
  EXPECT_EQ(started, rig.trust_text(newest(rig)));
}

// The steps build on each other: web's seat is taken first, then asked for again, and then Shop's
// own seat is started fresh while web's is still running, since the two are separate seats.
TEST(StartOrchestrator, StartsTheSeatOnceAndAFreshStartIsHandedTheRecordFirst) {
  OrchestratorRig rig;
  const std::string started = rig.call(rig.main_seat, R"({"project":"Shop","repository":"web","agent":"codex"})");
  const Session web = newest(rig);
  EXPECT_EQ(web.label, "Orchestrator \u00b7 Shop \u203a web");
  // The later calls for web name no agent and so ask for Claude Code, yet they find this Codex
  // session: a seat is taken whatever program runs in it.
  EXPECT_EQ(web.agent, AgentKind::codex);
  EXPECT_EQ(started, rig.trust_text(web));
  ASSERT_TRUE(rig.agents.wait_for_run("codex"));

  // The running seat is answered, not started twice, and is never started fresh under itself.
  EXPECT_EQ(rig.call(rig.main_seat, R"({"project":"Shop","repository":"web"})"),
            "Orchestrator \u00b7 Shop \u203a web is already running, as session " + web.id +
                ". Message it with message_agent.");
  // Passes the agent check, because Claude Code is the default, and is refused only once the seat
  // is found running.
  EXPECT_EQ(rig.call(rig.main_seat, R"({"project":"Shop","repository":"web","fresh":true})"),
            "refused: Orchestrator \u00b7 Shop \u203a web is running, as session " + web.id +
                ", so it was not started fresh: a new conversation would cut off what it is coordinating. Ask it to "
                "finish and stop, then start it fresh.");
  // The main orchestrator and web: neither of the two calls above added a session.
  EXPECT_EQ(sessions_snapshot(rig.registry()).size(), 2u);

  const sfs::path record = sfs::path(rig.records()) / "cart.md";
  testing::write_file(record, "# Cart\n");
  // The spaces around "cart" are deliberate; the name must still lead to cart.md.
  const std::string fresh = rig.call(rig.main_seat, R"({"project":"Shop","fresh":true,"report":" cart "})");
  const Session lead = newest(rig);
  const auto conversation = remembered_conversation(rig.tables().conversations, lead.id);
  // Stops the test before the conversation is dereferenced, and prints the answer that should have
  // named it.
  ASSERT_TRUE(conversation) << fresh;
  EXPECT_EQ(fresh, "Started Orchestrator \u00b7 Shop as session " + lead.id + " in " + lead.cwd +
                       ", as a NEW conversation (" + *conversation +
                       "); its first message is its handover, given at its start so it is read once it is ready. "
                       "read_agent shows when it is.");
  const auto run = rig.agents.wait_for_run("claude");
  ASSERT_TRUE(run);
  // Joins the arguments so the hand-over can be searched for without fixing which argument carries
  // it.
  std::string args;
  for (const std::string& a : run->args) args += a + "\n";
  EXPECT_NE(args.find(*conversation), std::string::npos) << args;
  // The asker's label has a middle dot in the registry and a colon here, so this checks the form
  // made for the hand-over.
  EXPECT_NE(args.find("Main orchestrator: night"), std::string::npos) << args;
  // The full path is expected, not the name "cart", so the new conversation can open the record
  // directly.
  EXPECT_NE(args.find(record.string()), std::string::npos) << args;

  // An ordinary start of Claude Code is told as one, whatever conversation it was given.
  const std::string blog = rig.call(rig.main_seat, R"({"project":"Blog"})");
  // What picks the wording is the hand-over, not the presence of a remembered conversation.
  EXPECT_EQ(blog, rig.trust_text(newest(rig)));
  EXPECT_EQ(newest(rig).agent, AgentKind::claude);
}

}  // namespace
}  // namespace morvik::ide
