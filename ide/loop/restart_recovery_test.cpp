/*
 * Tests the restart recovery in three layers: the plan made from handover notes, the reading of a
 * single note, and whole runs with their effects. Plan tests write JSON notes into a temporary
 * root, walk them from `main.json`, and compare seats and notices as plain strings, so order and
 * wording are both checked. Run tests use a fixture whose callbacks read and append to its own
 * lists; a fake tool can therefore add a session, and the recovery sees it on its next look at the
 * registry. The audit log lives in the fixture's data folder and carries over between runs on one
 * fixture, which the repeat test depends on. Only the test of the once-per-process start uses a
 * second thread, and it waits for the final message before reading the results.
 */
#include "ide/loop/restart_recovery.hpp"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/fs/read_file.hpp"
#include "common/text/unicode.hpp"
#include "ide/events/audit_log.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/loop/scripted_loop_test.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using NoteJson = nlohmann::ordered_json;

// The children are a list of their own: a braced single child handed to a json parameter is the
// child itself for one compiler and an array of it for another.
NoteJson note_json(std::string_view seat, std::string_view tier, std::vector<NoteJson> children = {},
                   NoteJson more = NoteJson::object()) {
  // The fixed time lets a note pass the check that it says when it was written. Tests that need an
  // older or newer note change the file's modification time, not this member.
  NoteJson n{{"seat", seat}, {"tier", tier}, {"writtenAt", "2026-12-18T08:00:00Z"}, {"children", std::move(children)}};
  // Setting by key replaces a member that is already there, so `more` can override the four
  // defaults but cannot produce a member given twice; that takes raw text through `put_text`.
  for (auto& [k, v] : more.items()) n[k] = v;
  return n;
}
// The seat is what the parent expects to find and the file is where it looks. Tests make the two
// disagree on purpose, for instance by listing project:alpha against a note that calls itself
// Project:alpha.
NoteJson child_ref(std::string_view seat, std::string_view file) { return NoteJson{{"seat", seat}, {"note", file}}; }

// A notes root: `notes/` with the files a test writes.
struct NotesRoot {
  testing::TempDir dir;
  void put(std::string_view name, const NoteJson& content) const { put_text(name, content.dump()); }
  // Files go into the `notes` subfolder while `roots()` hands out its parent, because the reader
  // adds `notes` to each root itself.
  void put_text(std::string_view name, std::string_view text) const { testing::write_file(dir / "notes" / name, text); }
  std::vector<std::filesystem::path> roots() const { return {dir.path()}; }
  // Default facts mean no live claims, no paused teams, no memory check and agents off, so a test
  // names just the facts it is about. The walk starts at `main.json`.
  RecoveryPlan plan(const RecoveryFacts& facts = {}) const {
    const auto r = roots();
    // The reader lambda holds its own copy of the roots, so it does not depend on the local above
    // it.
    return plan_recovery(
        "main.json", [r](std::string_view name) { return read_handover_note(r, name); }, facts);
  }
};

// Keeps the order of the steps, so comparing the result checks the order of the walk as well as
// its members.
std::vector<std::string> step_seats(const std::vector<RecoveryStep>& steps) {
  std::vector<std::string> out;
  for (const auto& s : steps) out.push_back(s.seat);
  return out;
}

// The addressee's numeric value indexes the names, so their order must follow the enumeration, and
// a further addressee needs a fifth name here or the index runs past the end.
std::string shown_notices(const RecoveryNotice& n) {
  static constexpr std::array<std::string_view, 4> to = {"main", "project", "repository", "person"};
  return n.seat + " -> " + std::string(to[static_cast<int>(n.addressee)]) + ": " + tier_report_text(n.report);
}

// Keeps the order in which the plan raised the notices; the tests compare whole lists, so an extra
// or missing notice fails too.
std::vector<std::string> shown_notices(const RecoveryPlan& plan) {
  std::vector<std::string> out;
  for (const auto& n : plan.notices) out.push_back(shown_notices(n));
  return out;
}

// main -> project:alpha -> (repo:alpha/web -> agent:alpha/y), agent:alpha/x; main -> project:beta.
void write_tiers_tree(const NotesRoot& notes) {
  notes.put("main.json", note_json("main", "main",
                                   {child_ref("project:alpha", "alpha.json"), child_ref("project:beta", "beta.json")}));
  // The claim has no effect until a test reports `build-7` as live; with no such fact,
  // project:alpha is planned like any other seat.
  notes.put("alpha.json", note_json("project:alpha", "project",
                                    {child_ref("repo:alpha/web", "web.json"), child_ref("agent:alpha/x", "x.json")},
                                    {{"slotClaim", "build-7"}}));
  notes.put("beta.json", note_json("project:beta", "project"));
  notes.put("web.json", note_json("repo:alpha/web", "repository", {child_ref("agent:alpha/y", "y.json")}));
  // agent:alpha/x names a session to resume and agent:alpha/y does not, so the tree holds both
  // kinds of agent note.
  notes.put("x.json", note_json("agent:alpha/x", "agent", {}, {{"session", "s-x"}}));
  notes.put("y.json", note_json("agent:alpha/y", "agent"));
}

// The tree tells breadth-first from depth-first: project:beta must come before repo:alpha/web, and
// agent:alpha/x, two levels below main, before agent:alpha/y, three levels below, though y's
// parent is listed ahead of x.
TEST(RecoveryWalk, AWholeTreeComesBackBreadthFirstWithAgentsReadyWhenTheyAreOff) {
  NotesRoot notes;
  write_tiers_tree(notes);
  auto plan = notes.plan();
  EXPECT_EQ(step_seats(plan.steps),
            (std::vector<std::string>{"main", "project:alpha", "project:beta", "repo:alpha/web"}));
  // With agents off, their seats are still visited and their notes read, but they land in
  // `ready_agents` instead of `steps`, and no notice is raised about them.
  EXPECT_EQ(step_seats(plan.ready_agents), (std::vector<std::string>{"agent:alpha/x", "agent:alpha/y"}));
  EXPECT_TRUE(plan.notices.empty());
  EXPECT_EQ(plan.steps[3].parent, "project:alpha");
  EXPECT_EQ(plan.ready_agents[0].session, "s-x");

  // The same tree with agents on: both agents become steps at the end, in the order they had in
  // the ready list.
  plan = notes.plan({.agents = true});
  EXPECT_EQ(step_seats(plan.steps), (std::vector<std::string>{"main", "project:alpha", "project:beta", "repo:alpha/web",
                                                              "agent:alpha/x", "agent:alpha/y"}));
}

// `other.json` is not written, so the empty notice list at the end also shows that a repeated seat
// is dropped before its missing note could be reported. The notes of alpha and beta point at each
// other and alpha's points back to main, so the walk ends only if visited seats are remembered.
TEST(RecoveryWalk, CyclesAndSeatsListedTwiceAreTakenOnceAtTheirFirstPlace) {
  NotesRoot notes;
  notes.put("main.json", note_json("main", "main",
                                   {child_ref("project:alpha", "alpha.json"), child_ref("project:alpha", "other.json"),
                                    child_ref("project:beta", "beta.json")}));
  notes.put("alpha.json", note_json("project:alpha", "project",
                                    {child_ref("project:beta", "beta.json"), child_ref("main", "main.json")}));
  notes.put("beta.json", note_json("project:beta", "project", {child_ref("project:alpha", "alpha.json")}));
  const auto plan = notes.plan();
  EXPECT_EQ(step_seats(plan.steps), (std::vector<std::string>{"main", "project:alpha", "project:beta"}));
  // Both main and project:alpha list project:beta. Main's list is walked first, so main becomes
  // the parent.
  EXPECT_EQ(plan.steps[2].parent, "main");
  EXPECT_TRUE(plan.notices.empty());
}

// Who gets a notice depends on depth here: main and the seats directly beneath it go to the person
// as decisions, while agent:delta/z, one level lower, goes to main as a block.
TEST(RecoveryWalk, NotesThatCannotBeUsedBecomeNoticesForTheRightReader) {
  const std::string fresh_main = ". Start main fresh from the programme's records?";
  const std::string yes_main =
      " Recommended: Yes: start main through the takeover (orch:EQ-101), which reads the records and starts the "
      "project orchestrators.";
  // The parent is a parameter because the advice names who holds the seat's open items: main for a
  // project, project:delta for its agent.
  const auto start = [](std::string seat, std::string parent) {
    return "Start " + seat + " fresh on its branch's last commit, with the open items " + parent +
           " holds for it, and have it write its note at once.";
  };
  {
    NotesRoot none;
    EXPECT_EQ(shown_notices(none.plan()),
              (std::vector<std::string>{"main -> person: A decision: main's handover note at main.json could not be "
                                        "used: there is no note main.json in " +
                                        (none.dir / "notes").string() + fresh_main + yes_main}));
  }
  {
    NotesRoot notes;
    // The file reads well and its seat is right, but its tier is not, so the notice speaks of a
    // wrong note rather than an unreadable one.
    notes.put("main.json", note_json("main", "project"));
    EXPECT_EQ(shown_notices(notes.plan()),
              (std::vector<std::string>{"main -> person: A decision: the note at main.json is a Project-tier note, not "
                                        "main's" +
                                        fresh_main + yes_main}));
    // Raw text, since a JSON object in memory cannot hold `seat` twice. Column 51 is the closing
    // quote of the second `seat`: the comma before it is column 45 and the quoted name fills 46 to
    // 51.
    notes.put_text("main.json", R"({"seat":"main","tier":"main","writtenAt":"x","seat":"main"})");
    EXPECT_EQ(shown_notices(notes.plan()),
              (std::vector<std::string>{"main -> person: A decision: main's handover note at main.json could not be "
                                        "used: the note does not read: duplicate field `seat` at line 1 column 51" +
                                        fresh_main + yes_main}));
  }
  NotesRoot notes;
  notes.put("main.json",
            note_json("main", "main",
                      {child_ref("project:alpha", "alpha.json"), child_ref("repo:alpha/web", "web.json"),
                       child_ref("project:gamma", "../gamma.json"), child_ref("project:delta", "delta.json")}));
  // Seat names are compared with their case, so this capital letter alone makes the note somebody
  // else's.
  notes.put("alpha.json", note_json("Project:alpha", "project"));
  // This note is sound in itself. It is refused for its place, because a repository seat may not
  // sit directly under main.
  notes.put("web.json", note_json("repo:alpha/web", "repository"));
  // project:delta raises no notice of its own; its note is there so that the walk reaches the
  // agent beneath it.
  notes.put("delta.json", note_json("project:delta", "project", {child_ref("agent:delta/z", "z.json")}));
  // Two blanks count as no time at all: the value is present but says nothing once trimmed.
  notes.put("z.json", NoteJson{{"seat", "agent:delta/z"}, {"tier", "agent"}, {"writtenAt", "  "}});
  EXPECT_EQ(shown_notices(notes.plan()),
            (std::vector<std::string>{
                "project:alpha -> person: A decision: the note at alpha.json is Project:alpha's, not project:alpha's "
                "Recommended: " +
                    start("project:alpha", "main"),
                "repo:alpha/web -> person: A decision: repo:alpha/web is a Repository-tier seat, which does not sit "
                "under a Main tier Recommended: " +
                    start("repo:alpha/web", "main"),
                "project:gamma -> person: A decision: project:gamma's handover note at ../gamma.json could not be "
                "used: the note \"../gamma.json\" is not a file name in the notes folder Recommended: " +
                    start("project:gamma", "main"),
                "agent:delta/z -> main: A block: agent:delta/z's handover note at z.json could not be used: the "
                "note "
                "says nothing of when it was written. Proposed: " +
                    start("agent:delta/z", "project:delta")}));
}

// Three reasons to hold a seat back, with different effects below it: a live claim or a lack of
// memory leaves the children waiting unvisited, while a pause lets the walk go on into them.
TEST(RecoveryWalk, ClaimsMemoryAndPausesHoldSeatsBackAndClaimOrMemoryKeepTheirChildrenWaiting) {
  NotesRoot notes;
  write_tiers_tree(notes);
  // The claim holds project:alpha; its children wait with it.
  auto plan = notes.plan({.live_claims = {"build-7"}, .agents = true});
  // The waiting list holds project:alpha's two direct children. agent:alpha/y is not in it,
  // because repo:alpha/web's note, which names it, was not walked.
  EXPECT_EQ(step_seats(plan.steps), (std::vector<std::string>{"main", "project:beta"}));
  ASSERT_EQ(plan.waiting_children.size(), 2u);
  EXPECT_EQ(plan.waiting_children[0].seat, "repo:alpha/web");
  EXPECT_EQ(plan.waiting_children[1].parent, "project:alpha");
  EXPECT_EQ(shown_notices(plan),
            (std::vector<std::string>{
                "project:alpha -> person: A decision: project:alpha's note names the compile-slot claim "
                "'build-7', which is still live Recommended: Check it with `compile-slot.sh who`, "
                "withdraw 'build-7' and end its processes, then resume project:alpha."}));

  // A paused team's step_seats are refused, but their children are still visited.
  plan = notes.plan({.paused_teams = {"alpha"}});
  // Agents are off in these facts, so the two agents of the paused team raise no notice; the
  // project and the repository seat each raise one.
  EXPECT_EQ(step_seats(plan.steps), (std::vector<std::string>{"main", "project:beta"}));
  EXPECT_EQ(shown_notices(plan),
            (std::vector<std::string>{
                "project:alpha -> person: A decision: project:alpha was not resumed: the person has paused everyone "
                "Recommended: Resume project:alpha from its note when the person resumes.",
                "repo:alpha/web -> main: A block: repo:alpha/web was not resumed: the person has paused everyone. "
                "Proposed: Resume repo:alpha/web from its note when the person resumes."}));

  // Memory for main and both projects (2 live sessions + 1 + steps made so far, at 700 MB each):
  // the repository seat is the fourth step and needs 5 × 700.
  plan = notes.plan({.memory_check = true, .memory_budget_mb = 3000, .live_sessions = 1, .agents = true});
  // The count for a seat is live sessions plus steps made plus one. project:beta comes to 1 + 2 +
  // 1 = 4, or 2800 MB, and fits in 3000; repo:alpha/web comes to 1 + 3 + 1 = 5, or 3500 MB, and
  // does not.
  EXPECT_EQ(step_seats(plan.steps), (std::vector<std::string>{"main", "project:alpha", "project:beta"}));
  EXPECT_EQ(shown_notices(plan)[0],
            "repo:alpha/web -> main: A machine problem: repo:alpha/web was not resumed: 5 live sessions at about 700 "
            "MB each would pass the 3000 MB budget. Proposed: Resume repo:alpha/web once a session ends or memory is "
            "freed; stop an idle session first.");
  // A refused seat adds nothing to the count, so agent:alpha/x is also measured as the fifth
  // session and fails at the same 3500 MB.
  EXPECT_EQ(shown_notices(plan)[1],
            "agent:alpha/x -> main: A machine problem: agent:alpha/x was not resumed: 5 live sessions at about 700 MB "
            "each would pass the 3000 MB budget. Proposed: Resume agent:alpha/x once a session ends or memory is "
            "freed; stop an idle session first.");
  EXPECT_EQ(plan.waiting_children.size(), 1u);  // agent:alpha/y waits with its repository
  plan = notes.plan({.memory_check = true, .memory_budget_mb = 600});
  // With nothing running, main alone needs 1 × 700 MB against 600. Since main itself is held back,
  // the notice goes to the person as a decision and not as a machine problem.
  EXPECT_EQ(shown_notices(plan)[0],
            "main -> person: A decision: main was not resumed: 1 live sessions at about 700 MB each would pass the "
            "600 MB budget. Resume it? Recommended: Resume main once a session ends or memory is freed; stop an idle "
            "session first.");
}

// The project is the text between the colon and the first slash, or the end when there is no
// slash: agent:alpha/x/y gives alpha. A name without a colon or with an unknown prefix, such as
// seat:alpha, gives none.
TEST(RecoveryWalk, ProjectOfASeat) {
  for (auto [seat, project] :
       std::initializer_list<std::pair<std::string_view, std::optional<std::string>>>{{"main", std::nullopt},
                                                                                      {"project:alpha", "alpha"},
                                                                                      {"design:alpha", "alpha"},
                                                                                      {"repo:alpha/web", "alpha"},
                                                                                      {"agent:alpha/x/y", "alpha"},
                                                                                      {"repo:alpha", "alpha"},
                                                                                      {"seat:alpha", std::nullopt}})
    EXPECT_EQ(project_of_seat(seat), project) << seat;
}

TEST(HandoverNotes, OnlyPlainNamesOfRegularFilesUnderTheCapAreRead) {
  NotesRoot first;
  NotesRoot second;
  second.put_text("n.json", "second");
  // One byte over the limit, the smallest size that must be refused.
  testing::write_file(first.dir / "notes" / "big.json", std::string(k_note_size_limit + 1, ' '));
  std::filesystem::create_directories(first.dir / "notes" / "folder.json");
  std::filesystem::create_directory_symlink(second.dir / "notes", first.dir / "notes" / "linked");
  // The link leads to a note that reads perfectly well under its real name, so the refusal below
  // can come only from its being a link.
  std::filesystem::create_symlink(second.dir / "notes" / "n.json", first.dir / "notes" / "link.json");
  const std::vector roots{first.dir.path(), second.dir.path()};
  const std::string both = (first.dir / "notes").string() + " or " + (second.dir / "notes").string();
  // The blanks around the name are trimmed, and the note stands in the second root alone, so the
  // lookup has to pass over the first.
  EXPECT_EQ(read_handover_note(roots, "  n.json ").value(), "second");
  // These names are refused for their shape. `linked/n.json` would lead to a real note through the
  // linked folder, yet gets the same answer as `a/b` because of its slash.
  for (std::string_view name : {"", "   ", ".hidden", "a/b", "a\\b", "c:d", "linked/n.json"})
    EXPECT_EQ(read_handover_note(roots, name).error(),
              "the note \"" + std::string(text::trim_white_space(name)) + "\" is not a file name in the notes folder")
        << name;
  // A folder or a link at the name counts as no note, and the message lists each root that was
  // searched. An oversized file is instead named by its full path with the reason.
  EXPECT_EQ(read_handover_note(roots, "folder.json").error(), "there is no note folder.json in " + both);
  EXPECT_EQ(read_handover_note(roots, "link.json").error(), "there is no note link.json in " + both);
  EXPECT_EQ(read_handover_note(roots, "big.json").error(),
            (first.dir / "notes" / "big.json").string() + " could not be read (larger than 1 MiB)");
}

// A recovery over fixture folders, with the person's inbox, the sessions' words and the tool path
// kept in lists.
struct RecoveryRun {
  // The data folder holds `recovery.json` and `audit.jsonl` and is separate from the notes. It
  // lasts as long as the fixture, so a second run finds the audit entries of the first.
  testing::TempDir data;
  NotesRoot notes;
  // Stands in for the session registry. A test's `tool_answer` may add to it during a run to play
  // a session that has started.
  std::vector<Session> sessions;
  std::vector<Project> projects;
  std::vector<std::string> asked;
  std::vector<std::string> told;
  std::vector<std::string> tools;
  std::ostringstream errors;
  // By default each tool is refused, so a test that sets nothing sees its starts fail, although
  // the calls are still recorded.
  std::function<std::expected<ToolAnswer, std::string>(std::string_view, std::string_view)> tool_answer =
      [](std::string_view tool, std::string_view) {
        return std::unexpected("There is no tool called " + std::string(tool) + ".");
      };
  Session main{.id = "s-main",
               .role = SessionRole::orchestrator,
               .label = "Main",
               .live = true,
               .level = OrchestratorLevel::main};

  // The callbacks hold a pointer to the fixture, so it must outlive the returned reach and any run
  // that uses it. `loop` stays null unless a test sets it.
  RecoveryReach reach() {
    RecoveryReach r;
    r.data_folder = data.path();
    r.projects = [this]() -> std::expected<std::vector<Project>, std::string> { return projects; };
    // Each project leads to the same notes root, so it does not matter which project a note is
    // looked up through.
    r.records_folder = [this](std::string_view) -> std::expected<std::filesystem::path, std::string> {
      return notes.dir.path();
    };
    // Hands out a copy, so a session added by a tool call does not disturb a list the recovery
    // already holds; it shows up the next time the registry is asked.
    r.sessions = [this] { return sessions; };
    r.team_paused = [](std::string_view) { return false; };
    // Far more than the largest tree here needs, 6 × 700 = 4200 MB, so memory does not hold a seat
    // back unless a test replaces this.
    r.available_memory_mb = [] { return std::optional<std::uint64_t>(64000); };
    r.slot_claims = [] { return std::vector<std::string>{}; };
    r.ask_person = [this](const Session& asking, std::string_view text,
                          std::optional<std::string> detail) -> std::expected<void, std::string> {
      asked.push_back(asking.id + ": " + std::string(text) + " | " + detail.value_or("-"));
      return {};
    };
    r.tell = [this](std::string_view session, std::string_view sender,
                    std::string_view words) -> std::expected<void, std::string> {
      told.push_back(std::string(session) + " from " + std::string(sender) + ":\n" + std::string(words));
      return {};
    };
    // The call is recorded before it is answered, so refused calls count in `tools`. `tool_answer`
    // is looked up at the time of the call and may be replaced after the reach was made.
    r.call_tool = [this](const Session& caller, std::string_view tool, std::string_view args) {
      tools.push_back(caller.id + " " + std::string(tool) + " " + std::string(args));
      return tool_answer(tool, args);
    };
    r.errors = &errors;
    return r;
  }
  void run() {
    // Adds main again on each run, so a fixture run twice has two records with the same id. Tests
    // that care about the number of live sessions fill the list themselves and call
    // `run_restart_recovery` directly.
    sessions.push_back(main);
    run_restart_recovery(main, reach());
  }
  // A log that is missing gives an empty list and a line that does not parse is left out, so a
  // test must check the number of entries to notice a spoiled one.
  std::vector<AuditEntry> audit() const {
    std::vector<AuditEntry> entries;
    auto text = morvik::fs::read_text_file(data / "audit.jsonl", morvik::fs::k_state_file_limit);
    if (!text) return entries;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);)
      if (auto e = json::read_text<AuditEntry>(line)) entries.push_back(*e);
    return entries;
  }
};

// Silence is the rule when there is nothing to report: no main note means no recovery, and a tree
// of main alone produces no message because main is already running.
TEST(RestartRecovery, WithoutAMainNoteOrWithOnlyMainBackNothingIsSaid) {
  RecoveryRun none;
  none.projects = {{.name = "Alpha"}};
  none.run();
  std::filesystem::create_directories(none.notes.dir / "notes" / "main.json");  // a folder does not count
  none.run();
  EXPECT_TRUE(none.asked.empty() && none.told.empty() && none.tools.empty() && none.errors.str().empty());

  RecoveryRun only_main;
  only_main.projects = {{.name = "Alpha"}};
  only_main.notes.put("main.json", note_json("main", "main"));
  only_main.run();
  EXPECT_TRUE(only_main.asked.empty() && only_main.told.empty() && only_main.errors.str().empty());

  // A settings file that does not read is said, and left where the person keeps it.
  for (const bool link : {false, true}) {
    RecoveryRun damaged;
    damaged.projects = {{.name = "Alpha"}};
    damaged.notes.put("main.json", note_json("main", "main"));
    const auto file = damaged.data / "recovery.json";
    if (link) {
      // The target is valid JSON, so the complaint must come from the link itself and not from
      // what it points to.
      testing::write_file(damaged.notes.dir / "elsewhere.json", R"({"agents":true})");
      std::filesystem::create_symlink(damaged.notes.dir / "elsewhere.json", file);
    } else {
      // The value is cut short, which makes the whole file unreadable; the run carries on with the
      // defaults.
      testing::write_file(file, R"({"agents":tru)");
    }
    damaged.run();
    const std::string said = damaged.errors.str();
    EXPECT_TRUE(said.starts_with("restart recovery: " + file.string() + " could not be read (")) << said;
    EXPECT_TRUE(said.ends_with(". Its defaults are used.\n")) << said;
    if (link) {
      EXPECT_NE(said.find("(a link)"), std::string::npos) << said;
    }
    EXPECT_TRUE(link ? std::filesystem::is_symlink(file) : std::filesystem::is_regular_file(file));
  }
}

TEST(RestartRecovery, SeatsAreActedOnInTheRecoverysNameAndTheMainOrchestratorToldExactly) {
  RecoveryRun r;
  write_tiers_tree(r.notes);
  // build-9 is not among the live claims, which are empty here, so project:beta is acted on
  // despite the claim in its note.
  r.notes.put("beta.json", note_json("project:beta", "project", {}, {{"slotClaim", "build-9"}}));
  // The blank `sharedNotes` counts as not given, and `agents` set to true is what brings the
  // resume call about.
  testing::write_file(r.data / "recovery.json", R"({"agents":true,"sharedNotes":"  "})");
  r.projects = {{.name = "Alpha", .repositories = {{.path = "/src/web", .name = "Web"}}}, {.name = "Beta"}};
  r.tool_answer = [&r](std::string_view tool, std::string_view args) -> std::expected<ToolAnswer, std::string> {
    // Answers without making s-x live, so the agent is reported as not started, with the tool's
    // words as the reason.
    if (tool == "resume_session") return ToolAnswer{json::Raw{R"({"type":"text","text":"resumed"})"}};
    // Alpha's orchestrator starts; the others answer without starting one.
    if (args == R"({"project":"Alpha","agent":"claude"})")
      r.sessions.push_back({.id = "s-alpha",
                            .role = SessionRole::orchestrator,
                            .project = "Alpha",
                            .live = true,
                            .level = OrchestratorLevel::project});
    // The image item is skipped and the two texts are joined by one blank, which gives the
    // "started twice" in the message below.
    return ToolAnswer{json::Raw{R"({"type":"text","text":"started"})"}, json::Raw{R"({"type":"image"})"},
                      json::Raw{R"({"type":"text","text":"twice"})"}};
  };
  // The session exists but is not live. Its repository path is what the audit entry for the resume
  // call must carry.
  r.sessions.push_back({.id = "s-x", .role = SessionRole::agent, .repo_path = "/src/web", .live = false});
  r.run();

  // Calls follow the order of the steps and are made as the recovery's own session, not as main.
  // agent:alpha/y has no call, because its parent did not start.
  EXPECT_EQ(r.tools,
            (std::vector<std::string>{
                R"(morvik-restart-recovery start_orchestrator {"project":"Alpha","agent":"claude"})",
                R"(morvik-restart-recovery start_orchestrator {"project":"Beta","agent":"claude"})",
                R"(morvik-restart-recovery start_orchestrator {"project":"Alpha","agent":"claude","repository":"Web"})",
                R"(morvik-restart-recovery resume_session {"session":"s-x"})"}));
  const auto audit = r.audit();
  // One entry for each tool call. The words of an entry are the tool's name, a blank and its
  // arguments, which is also what a later run looks for.
  ASSERT_EQ(audit.size(), 4u);
  for (const AuditEntry& e : audit) {
    EXPECT_EQ(e.session, "morvik-restart-recovery");
    EXPECT_EQ(e.label, "Morvik \u00b7 restart recovery");
    EXPECT_EQ(e.verdict, "done by the IDE's restart recovery");
  }
  EXPECT_EQ(audit[3].words, R"(resume_session {"session":"s-x"})");
  EXPECT_EQ(audit[3].repository, "/src/web");
  EXPECT_EQ(audit[0].repository, "");

  ASSERT_EQ(r.told.size(), 1u);
  // A seat counts as running when a live session for it stands in the registry, not when the tool
  // answers without an error: project:alpha gained a session, while project:beta got the same
  // answer and gained none.
  EXPECT_EQ(r.told[0],
            "s-main from the IDE's restart:\n"
            "The restart, from the tiers' handover notes (MV \u00a77n B):\n"
            "- main: running, as session s-main.\n"
            "- project:alpha: running, as session s-alpha.\n"
            "- project:beta: not started: started twice\n"
            "- repo:alpha/web: not started: started twice\n"
            "- agent:alpha/x: not started: resumed\n"
            "- agent:alpha/y: not started: its parent repo:alpha/web did not start: started twice");
  // Seats that were tried and did not start are told to main; they do not become questions for the
  // person.
  EXPECT_TRUE(r.asked.empty());
  EXPECT_TRUE(r.errors.str().empty());
}

TEST(RestartRecovery, PersonAddressedNoticesBecomeQuestionsAndFailuresRunDownTheTree) {
  RecoveryRun r;
  write_tiers_tree(r.notes);
  // A repository-tier note at a project's place, which the plan refuses and puts to the person.
  r.notes.put("beta.json", note_json("project:beta", "repository"));
  r.projects = {{.name = "Alpha"}};
  // With the memory unreadable and no loop, the budget is only (live sessions + live main) × 700.
  RecoveryReach reach = r.reach();
  reach.available_memory_mb = [] { return std::optional<std::uint64_t>(); };
  reach.slot_claims = [] { return std::vector<std::string>{"build-7"}; };
  r.sessions = {r.main, {.id = "h1", .live = true}, {.id = "h2", .live = true}};
  // Records the question and then fails, so the test can show that one failed question stops
  // neither the next one nor the message to main.
  reach.ask_person = [&r](const Session&, std::string_view text,
                          std::optional<std::string> detail) -> std::expected<void, std::string> {
    r.asked.push_back(std::string(text) + " | " + detail.value_or("-"));
    return std::unexpected(std::string("the inbox is unavailable"));
  };
  run_restart_recovery(r.main, reach);
  ASSERT_EQ(r.asked.size(), 2u);
  // The question and its recommendation arrive apart: the text holds the matter to decide and the
  // detail holds the advice.
  EXPECT_EQ(r.asked[0],
            "project:alpha's note names the compile-slot claim 'build-7', which is still live | Check it with "
            "`compile-slot.sh who`, withdraw 'build-7' and end its processes, then resume project:alpha.");
  EXPECT_EQ(r.asked[1],
            "project:beta is a Repository-tier seat, which does not sit under a Main tier | Start project:beta fresh "
            "on its branch's last commit, with the open items main holds for it, and have it write its note at once.");
  EXPECT_EQ(r.errors.str(),
            "the restart could not put a question to the person (project:alpha): the inbox is unavailable\n"
            "the restart could not put a question to the person (project:beta): the inbox is unavailable\n");
  ASSERT_EQ(r.told.size(), 1u);
  EXPECT_NE(r.told[0].find("\n- repo:alpha/web: waits with project:alpha."), std::string::npos) << r.told[0];
  EXPECT_NE(r.told[0].find("\n- project:alpha: not resumed. A decision: project:alpha's note"), std::string::npos);
}

TEST(RestartRecovery, AStepWhoseCallStandsInTheAuditLogFromThisNoteIsNotActedOnTwice) {
  RecoveryRun r;
  r.notes.put("main.json", note_json("main", "main", {child_ref("project:alpha", "alpha.json")}));
  r.notes.put("alpha.json", note_json("project:alpha", "project"));
  r.projects = {{.name = "Alpha"}};
  // The default tool answer refuses the start, but the audit entry was written before the call,
  // and that entry is what the next run goes by.
  r.run();
  ASSERT_EQ(r.tools.size(), 1u);
  // The next run finds the entry the first wrote (as if it had stopped after writing it).
  r.told.clear();
  r.run();
  // Still one call: the entry is newer than the note's file, so the step counts as already acted
  // on even though it failed.
  EXPECT_EQ(r.tools.size(), 1u);
  ASSERT_EQ(r.told.size(), 1u);
  EXPECT_NE(r.told[0].find("- project:alpha: not started: an earlier restart already called start_orchestrator for "
                           "project:alpha from this note (audit entry "),
            std::string::npos)
      << r.told[0];
  // A note written again afterwards is acted on.
  std::filesystem::last_write_time(r.notes.dir / "notes" / "alpha.json",
                                   std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  // The note's content is unchanged, `writtenAt` included; the later modification time of the file
  // alone makes the old entry stale. The hour's gap puts it clearly after that entry.
  r.run();
  EXPECT_EQ(r.tools.size(), 2u);
}

TEST(RestartRecovery, TheLoopsStateAddsPausedTeamsAndLiveSessions) {
  RecoveryRun r;
  write_tiers_tree(r.notes);
  r.projects = {{.name = "Alpha"}};
  ScriptedLoop loop([](const loop_host::HostCall&) { return std::optional<LoopReply>(); });
  // The fixture's own `team_paused` answers false for each project, so the pause reported below
  // can come only from the loop's state.
  loop.set_state({"beta", "beta"}, 0);
  RecoveryReach reach = r.reach();
  reach.loop = std::make_shared<LoopSlot>();
  reach.loop->attach(loop.sender());
  r.sessions = {r.main};
  run_restart_recovery(r.main, reach);
  ASSERT_EQ(r.told.size(), 1u);
  EXPECT_NE(r.told[0].find("- project:beta: not resumed. A decision: project:beta was not resumed: the person has "
                           "paused everyone Recommended: Resume project:beta from its note when the person resumes."),
            std::string::npos)
      << r.told[0];
}

TEST(RestartRecovery, OnlyTheFirstMainOrchestratorInTheProcessStartsIt) {
  // An instance of its own, so the test neither depends on nor uses up the flag of
  // `process_recovery_once()`.
  RecoveryOnce once;
  RecoveryRun r;
  r.notes.put("main.json", note_json("main", "main", {child_ref("project:alpha", "alpha.json")}));
  r.notes.put("alpha.json", note_json("project:alpha", "project"));
  r.projects = {{.name = "Alpha"}};
  r.sessions = {r.main};
  // The run reads this fixture from a thread of its own: the test waits until it has told the
  // main orchestrator, the last thing it does, so that it never reads the fixture once it is gone.
  auto told = std::make_shared<std::promise<std::string>>();
  auto heard = told->get_future();
  RecoveryReach fields = r.reach();
  // Replaces the fixture's `tell`, so the run's message comes through the promise and not through
  // a list shared between threads. A promise takes one value, so a second message would throw.
  fields.tell = [told](std::string_view session, std::string_view,
                       std::string_view words) -> std::expected<void, std::string> {
    told->set_value(std::string(session) + ": " + std::string(words));
    return {};
  };
  auto reach = std::make_shared<const RecoveryReach>(std::move(fields));
  Session helper{.id = "h", .live = true};
  Session project{.id = "p", .role = SessionRole::orchestrator, .live = true, .level = OrchestratorLevel::project};
  // Neither session is a main orchestrator: the helper has no orchestrator role and the other has
  // the project level. Being turned away must not use up the single start, which the third call
  // then gets.
  EXPECT_FALSE(once.start(helper, reach));
  EXPECT_FALSE(once.start(project, reach));
  EXPECT_TRUE(once.start(r.main, reach));
  EXPECT_FALSE(once.start(r.main, reach));
  // The limit turns a run that hangs into a failed test instead of a test that does not end.
  ASSERT_EQ(heard.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  EXPECT_TRUE(heard.get().starts_with("s-main: The restart, from the tiers' handover notes"));
  // Reading the list here is sound because the tool call was recorded before the promise was set,
  // and the future has already been waited for.
  EXPECT_EQ(r.tools.size(), 1u);
}

// Seats carry slugs while the person's projects and repositories carry free names: big-shop must
// find Big Shop, and api-server must find API Server.
TEST(RestartRecovery, ActingOnSeatsFindsProjectsBySlugAndNamesWhatIsMissing) {
  RecoveryRun r;
  r.projects = {{.name = "Big Shop", .repositories = {{.path = "/src/api", .name = "API Server"}}}};
  r.sessions = {r.main};
  const auto act = [&](std::string seat, handover::Tier tier, std::optional<std::string> session = std::nullopt) {
    return act_on_seat(r.reach(), r.main, r.notes.roots(),
                       RecoveryStep{.seat = std::move(seat), .note = "n.json", .session = session, .tier = tier});
  };
  EXPECT_EQ(act("main", handover::Tier::main).value(), "s-main");
  // The refusal comes from the default tool, which shows that the project was found and the call
  // was made.
  EXPECT_EQ(act("project:big-shop", handover::Tier::project).error(), "There is no tool called start_orchestrator.");
  // The project matches but the repository does not, so the step ends before any tool is called.
  EXPECT_EQ(act("repo:big-shop/web", handover::Tier::repository).error(),
            "repo:big-shop/web's repository \"web\" is not one of Big Shop's");
  EXPECT_EQ(act("repo:big-shop/api-server", handover::Tier::repository).error(),
            "There is no tool called start_orchestrator.");
  EXPECT_EQ(act("project:small", handover::Tier::project).error(),
            "project:small's project \"small\" is not one of the person's projects");
  EXPECT_EQ(act("seat", handover::Tier::project).error(), "seat names no project");
  const auto tools_before = r.tools.size();
  // An agent without a session to resume is refused before the audit entry and the call, so both
  // counts below stay as they were.
  EXPECT_EQ(act("agent:big-shop/x", handover::Tier::agent).error(),
            "agent:big-shop/x's note names no session to resume");
  EXPECT_EQ(r.tools.size(), tools_before);
  EXPECT_EQ(r.audit().size(), tools_before);
  r.sessions.clear();
  // The registry decides whether main is running: the session passed in still says live, but with
  // no record of it the step fails.
  EXPECT_EQ(act("main", handover::Tier::main).error(), "the main orchestrator is not running");
}

}  // namespace
}  // namespace morvik::ide
