/*
 * Exercises the desktop services against real stores in a temporary folder, mostly through the
 * Desk fixture. The fixture owns each store while the services hold weak handles, so dropping the
 * fixture's pointers is enough to reach the closing answers. Two counters stand in for the
 * interface and the delivery: `actions_changed` grows with each registry notice, and `delivered`
 * keeps each message as one line of text. Several tests build on state left by their earlier
 * steps, so the order of the expectations matters.
 */
#include "ide/extensions/host_services.hpp"

#include <gtest/gtest.h>

#include "ide/actions/action_runs.hpp"
#include "ide/events/event_log.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using morvik::testing::TempDir;
using morvik::testing::write_file;

// The stores the services reach, each owned here so a test can drop them.
struct Desk {
  // The JSON files must be written before ProjectsStore::load reads the folder. Members with
  // initialisers, such as `runs` and `sessions`, already exist when this body starts.
  Desk() {
    write_file(dir / "data" / "projects.json",
               R"({"projects":[{"name":"Shop","repositories":[{"path":"/src/shop","name":"shop"}]}]})");
    write_file(dir / "data" / "person.json", R"({"name":"Ada","standing":"maker"})");
    events = std::make_shared<EventLog>(dir / "data" / "events.jsonl");
    extensions->data_folder = dir / "data";
    extensions->events = events;
    projects = ProjectsStore::load(dir / "data");
    // The listener captures `this`, as does the delivery below, so a Desk has to stay where it was
    // built and must not be copied or moved. The lock lasts for this one statement.
    if (auto listeners = runs->listeners.lock()) (**listeners).push_back([this] { ++actions_changed; });
    HostServicesReach reach;
    reach.extensions = extensions;
    reach.action_runs = runs;
    reach.projects = projects;
    reach.sessions = sessions;
    reach.deliver = [this](const std::string& session, const std::string& from, const std::string& words) {
      // Joins the receiver, the sender and the words with bars, so one comparison checks all three
      // and the order of delivery.
      delivered.push_back(session + "|" + from + "|" + words);
      return std::expected<void, std::string>();
    };
    services = std::make_shared<DesktopHostServices>(reach);
  }

  void session(std::string id, std::string label, SessionRole role, std::string project, bool live = true,
               std::string cwd = "", bool worktree = false, std::string repo_path = "") {
    Session s;
    s.repo_path = std::move(repo_path);
    s.id = std::move(id);
    s.label = std::move(label);
    s.role = role;
    // An empty string leaves the project unset, which is how a test makes a session whose record
    // names none.
    if (!project.empty()) s.project = std::move(project);
    s.live = live;
    s.cwd = std::move(cwd);
    s.worktree = worktree;
    // An ASSERT here returns from this helper only: the test is marked as failed but runs on
    // without the session.
    ASSERT_TRUE(register_session(*sessions, s));
  }

  // Every store gone, as when the desktop program closes.
  void close() {
    // The service object itself stays, so it can still be called. Both pointers to the event log,
    // the Desk's own and the store's, are dropped here.
    extensions.reset();
    events.reset();
    runs.reset();
    projects.reset();
    sessions.reset();
  }

  // Declared first and so destroyed last: the folder outlasts the stores that use files in it.
  TempDir dir;
  std::shared_ptr<EventLog> events;
  std::shared_ptr<ExtensionsStore> extensions = std::make_shared<ExtensionsStore>();
  std::shared_ptr<ActionRuns> runs = std::make_shared<ActionRuns>();
  std::shared_ptr<ProjectsStore> projects;
  std::shared_ptr<SessionRegistry> sessions = std::make_shared<SessionRegistry>();
  std::shared_ptr<DesktopHostServices> services;
  int actions_changed = 0;
  std::vector<std::string> delivered;
};

// Each action made here has the same plain name, so the registry can tell them apart only by id
// and extension.
extensions::ExtensionActionRecord action(std::string id, std::string extension) {
  extensions::ExtensionActionRecord r;
  r.hand = extensions::DoorOpen{"the palette"};
  r.talk = extensions::DoorNever{"by hand only"};
  r.id = std::move(id);
  r.extension = std::move(extension);
  r.plain = "Sync";
  return r;
}

TEST(HostServices, ReachThePersonAndTheEventLogOnlyWhileTheExtensionsStateLives) {
  TempDir dir;
  auto store = std::make_shared<ExtensionsStore>();
  store->data_folder = dir / "data";
  store->events = std::make_shared<EventLog>(dir / "data" / "events.jsonl");
  HostServicesReach reach;
  reach.extensions = store;
  DesktopHostServices services(std::move(reach));
  // No person.json exists yet, so the name is empty. The same object answers "Ada" once the file
  // is written, which shows that the name is not cached.
  EXPECT_EQ(services.current_person_name(), "");
  write_file(dir / "data" / "person.json", R"({"name":"Ada","standing":"maker"})");
  EXPECT_EQ(services.current_person_name(), "Ada");
  extensions::HostEvent installed;
  installed.kind = "extension-installed";
  installed.summary = "Notes was installed.";
  installed.by = services.current_person_name();
  services.post_event(installed);
  ASSERT_EQ(store->events->recent().size(), 1u);
  EXPECT_EQ(store->events->recent()[0].by, "Ada");

  // This extra handle keeps the log alive after the store is dropped. The count can then still be
  // read, and it stays at 1 because the second event was never recorded.
  auto events = store->events;
  store.reset();
  EXPECT_EQ(services.current_person_name(), "");
  installed.kind = "extension-removed";
  services.post_event(installed);
  EXPECT_EQ(events->recent().size(), 1u);
}

TEST(HostServices, OnceTheDesktopProgramIsClosingEachOperationAnswersItsClosingForm) {
  Desk d;
  // Shows the name is there before closing, so the empty answer afterwards comes from the closing
  // and not from a badly written file.
  EXPECT_EQ(d.services->current_person_name(), "Ada");
  d.close();
  EXPECT_EQ(d.services->current_person_name(), "");
  EXPECT_EQ(d.services->register_action(action("pub.tools.sync", "pub.tools")), "The IDE is closing.");
  EXPECT_TRUE(d.services->list_projects().empty());
  EXPECT_FALSE(d.services->action_owner("pub.tools.sync"));
  // Session "s1" was never registered, yet the answer is the closing one: a registry that is gone
  // is noticed before the session is looked up.
  EXPECT_EQ(d.services->say_to_orchestrator("Tidy", extensions::SessionRef{"s1", "Helper"}, "hi", {}).error(),
            "The IDE is closing.");
  // Running a process and asking the inbox give the same refusals as when the stores are there;
  // the inbox only skips recording its event.
  EXPECT_EQ(d.services->run_process({}).error(),
            (extensions::HostError{extensions::ErrorCause::refused, "This host runs no programs for extensions."}));
  EXPECT_EQ(d.services->inbox_ask("pub.tools", "Tools", "Which?", std::nullopt).error(),
            "pub.tools wanted to ask you something and this IDE cannot put its question to you yet. Nothing was done, "
            "and nothing was decided for you.");
}

TEST(HostServices, AnExtensionsQuestionIsRecordedAsAPermissionEventAndRefused) {
  Desk d;
  const auto answer = d.services->inbox_ask("pub.tools", "Tools", "Which branch?", "the detail");
  EXPECT_EQ(answer.error(),
            "pub.tools wanted to ask you something and this IDE cannot put its question to you yet. Nothing was done, "
            "and nothing was decided for you.");
  const auto recent = d.events->recent();
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].kind, "permission");
  EXPECT_EQ(recent[0].label, "pub.tools");
  EXPECT_EQ(
      recent[0].summary,
      "pub.tools could not ask you \"Tools\": this IDE has no way to put an extension's question to a person yet");
  // Compared as text, so the order of the keys is part of the expectation, and "the detail" must
  // not appear. The second piece needs the delimiter x because its text contains a parenthesis
  // followed by a quote, which would end a plain raw string.
  EXPECT_EQ(recent[0].payload,
            R"({"extension":"pub.tools","action":"Tools","question":"Which branch?",)"
            R"x("why":"the inbox asks on behalf of a session and an extension is not one (L1-110)"})x");
}

TEST(HostServices, ActionsLeaveByIdOrByExtensionAndTheInterfaceIsToldOnlyWhenOneWent) {
  Desk d;
  ASSERT_FALSE(d.services->register_action(action("pub.tools.sync", "pub.tools")));
  ASSERT_FALSE(d.services->register_action(action("pub.tools.push", "pub.tools")));
  ASSERT_FALSE(d.services->register_action(action("pub.other.go", "pub.other")));
  // The refused duplicate raises no notice, which is why the count below is 3 after four attempts.
  EXPECT_EQ(d.services->register_action(action("pub.tools.sync", "pub.tools")),
            "There is already an action pub.tools.sync.");
  EXPECT_EQ(d.services->action_owner("pub.other.go"), "pub.other");
  EXPECT_EQ(d.actions_changed, 3);

  // Two entries of one id (the registry's test keeps them apart; an older writer may not have).
  {
    // The inner block ends this lock before the steps run, since removing an action has to reach
    // the same entries. Copying the front entry makes four: sync, push, go and sync again.
    auto entries = d.runs->registry.entries.lock();
    (*entries)->push_back((*entries)->front());
  }
  // `left` is the number of entries after the step, and `told` is the total of notices since the
  // Desk was made, not the notices of that step.
  struct Step {
    std::function<void()> remove;
    std::size_t left;
    int told;
  };
  // The count of entries goes 4, 2, 2, 1. The first step matches nothing; the second takes both
  // sync entries with a single notice; the third finds none left and stays quiet; the last takes
  // push and leaves only pub.other.go.
  const Step steps[] = {
      {[&] { d.services->remove_extension_actions("pub.none"); }, 4, 3},
      {[&] { d.services->remove_action("pub.tools.sync"); }, 2, 4},
      {[&] { d.services->remove_action("pub.tools.sync"); }, 2, 4},
      {[&] { d.services->remove_extension_actions("pub.tools"); }, 1, 5},
  };
  for (const auto& step : steps) {
    step.remove();
    EXPECT_EQ((*d.runs->registry.entries.lock())->size(), step.left);
    EXPECT_EQ(d.actions_changed, step.told);
  }
}

TEST(HostServices, FixedRefusalsNameWhatWasAsked) {
  Desk d;
  EXPECT_EQ(d.services->read_brain("Shop", "status").error(),
            "This host reads no project's brain (asked for its status).");
  EXPECT_EQ(d.services->start_agent_tool({"pub.tools", "linter"}),
            "This host starts no agent tools; linter was not started.");
  EXPECT_EQ(d.services->post_to_panel(), "This host shows no panels.");
  EXPECT_EQ(d.services->start_agent_profiles({}),
            "This host loads no agent profiles yet, so they are installed and shown but cannot be started.");
  // With no session the call goes straight on to the action's explanation. In the next case the
  // unregistered session "s0" stops it before the action is considered.
  EXPECT_EQ(d.services->run_ide_action("no.such", std::nullopt), "There is no action no.such.");
  EXPECT_EQ(d.services->run_ide_action("project.map", extensions::SessionRef{"s0", "Helper"}),
            "Helper has ended, so nothing was done for it.");
  const auto projects = d.services->list_projects();
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].repositories.at(0).path, "/src/shop");
  // Projects are listed without looking up a branch, so it stays empty even though the path is
  // known.
  EXPECT_FALSE(projects[0].repositories.at(0).branch);
}

TEST(HostServices, WordsGoToTheProjectsLiveOrchestratorAndAnEndedSessionStopsThem) {
  Desk d;
  d.session("o1", "Shop · orchestrator", SessionRole::orchestrator, "Shop");
  d.session("h1", "Helper · shop", SessionRole::agent, "Shop", true, "/wt/shop-1", true, "/src/shop");
  d.session("h2", "Old helper", SessionRole::agent, "Shop", false, "/wt/shop-2", true);
  // A session in Shop's repository whose record names no project is in Shop all the same.
  d.session("d1", "Design · shop", SessionRole::agent, "", true, "/wt/shop-3", true, "/src/shop");
  // Neither a session nor a project is given, so the only live orchestrator decides: o1, for Shop.
  // The sender is then the extension itself.
  EXPECT_EQ(d.services->say_to_orchestrator("Tidy", std::nullopt, "ship it", {}).value(),
            "Said to Shop · orchestrator: ship it");
  EXPECT_EQ(d.services->say_to_orchestrator("Tidy", extensions::SessionRef{"h1", "Helper · shop"}, "done", {}).value(),
            "Said to Shop · orchestrator: done");
  // The session id is not in the registry, so nothing is delivered, although an orchestrator for
  // Shop is running.
  EXPECT_EQ(d.services->say_to_orchestrator("Tidy", extensions::SessionRef{"gone", "Gone helper"}, "x", {}).error(),
            "Gone helper has ended, so nothing was done for it.");
  EXPECT_EQ(d.services->say_to_orchestrator("Tidy", std::nullopt, "x", {{"project", "Lab"}}).error(),
            "No orchestrator is running for Lab; open Talk to start one, then try again.");
  // The record of d1 names no project, but its repository path /src/shop is listed under Shop in
  // projects.json, and that puts it in Shop's scope.
  EXPECT_EQ(
      d.services->say_to_orchestrator("Tidy", extensions::SessionRef{"d1", "Design · shop"}, "calmer", {}).value(),
      "Said to Shop · orchestrator: calmer");
  // Three lines for five calls: the ended session and the project without an orchestrator
  // delivered nothing.
  EXPECT_EQ(d.delivered, (std::vector<std::string>{"o1|the extension Tidy|ship it", "o1|Helper · shop|done",
                                                   "o1|Design · shop|calmer"}));

  EXPECT_EQ(d.services->session_writing_in("/wt/shop-1"), "Helper · shop");
  // A trailing slash does not make a different folder. The last case, with /WT, expects a system
  // whose path comparison keeps upper and lower case apart.
  EXPECT_EQ(d.services->session_writing_in("/wt/shop-1/"), "Helper · shop");
  EXPECT_FALSE(d.services->session_writing_in("/wt/shop-2")) << "a session that ended writes nowhere";
  EXPECT_FALSE(d.services->session_writing_in("/WT/shop-1")) << "paths are compared as this system does";
}

TEST(HostServices, ARepositorysWriterIsALiveSessionInItsCheckoutOrInAWorktreeOfItsOwn) {
  Desk d;
  // Each session tests one rule: w1 matches by its worktree's repository, c1 by its own working
  // folder, e1 would match but has ended, and n1 works below the checkout without a worktree.
  d.session("w1", "Helper", SessionRole::agent, "Shop", true, "/wt/shop-1", true, "/src/shop");
  d.session("c1", "In place", SessionRole::agent, "Blog", true, "/src/blog", false, "/src/blog");
  d.session("e1", "Ended", SessionRole::agent, "Old", false, "/src/old", false, "/src/old");
  d.session("n1", "Elsewhere", SessionRole::agent, "Lab", true, "/src/lab/tools", false, "/src/lab");
  EXPECT_EQ(d.services->folder_writer("/src/shop"), "w1");
  EXPECT_EQ(d.services->folder_writer("/src/blog/"), "c1");
  EXPECT_FALSE(d.services->folder_writer("/src/old")) << "a session that ended writes nowhere";
  EXPECT_FALSE(d.services->folder_writer("/src/lab")) << "a session in a folder of the checkout is not in it";
  d.close();
  // The same path gave "w1" a moment ago, so the empty answer comes from the registry being gone.
  EXPECT_FALSE(d.services->folder_writer("/src/shop"));
}

TEST(HostServices, AnActionAnExtensionRegisteredRunsOnTheHostWhileItRuns) {
  Desk d;
  ASSERT_FALSE(d.services->register_action(action("pub.tools.sync", "pub.tools")));
  const auto entry = find_action(d.runs->registry, "pub.tools.sync");
  ASSERT_TRUE(entry);
  // The Desk never calls attach, so the runner's host handle is empty. Registration still
  // succeeds, because the host is looked for only when the action is run.
  EXPECT_EQ(entry->runner(std::nullopt, {}).error(), "The extension host is not running.");
}

}  // namespace
}  // namespace morvik::ide
