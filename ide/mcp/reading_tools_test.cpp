// read_agent, read_record, machine_status and machine_care through the dispatcher.
#include <gtest/gtest.h>

#include "ide/focus/focus.hpp"
#include "ide/inbox/card_updates.hpp"
#include "ide/machine/care_jobs.hpp"
#include "ide/mcp/tool_rig_test.hpp"
#include "ide/terminal/terminal.hpp"

namespace morvik::ide {
namespace {

// Checks the reading tools and machine_care by their answer text, calling them as the rig's
// orchestrator or helper. Parts the rig starts without, such as terminals and machine care, are
// put in place within the test that needs them. Steps within a test build on each other: a session
// gains a card and then ends, or a job runs and is then asked about. Refusals are matched with
// their "refused: " prefix, and a tool a role may not use is refused as if it did not exist.
TEST(ReadAgent, TheLastLinesOfAnotherSessionsScreenWithHowItStands) {
  ToolRig rig;
  rig.context->terminals = std::make_shared<TerminalRegistry>();
  // Twenty lines fit on 24 rows, so nothing scrolls away before it is read.
  auto screen = std::make_shared<LockedScreen>(24, 80);
  std::string output;
  // A terminal needs the carriage return as well: a bare newline moves down without going back to
  // the first column.
  for (int i = 1; i <= 20; ++i) output += "line " + std::to_string(i) + "\r\n";
  feed_terminal_screen(*screen, output);
  (**rig.context->terminals->screens.lock())["h1"] = screen;

  struct Case {
    const char* args;
    std::size_t lines;
  };
  // 0 is raised to 1, and 5000 is cut to 200, of which only 20 lines exist. "12" as text and -3
  // are not usable counts, so the default of 40 applies and again shows all 20.
  for (const Case& c : std::initializer_list<Case>{{R"({"session":"h1","lines":0})", 1},
                                                   {R"({"session":"h1","lines":3})", 3},
                                                   {R"({"session":"h1","lines":5000})", 20},
                                                   {R"({"session":"h1","lines":"12"})", 20},
                                                   {R"({"session":"h1","lines":-3})", 20}}) {
    const std::string shown = rig.call(rig.lead, "read_agent", c.args);
    const std::string head = "Helper \u00b7 shop (h1, running) shows:\n";
    ASSERT_TRUE(shown.starts_with(head)) << shown;
    // The heading ends in one newline and n lines have n - 1 between them, so the total is n: for
    // 3 lines, 1 + 2 = 3.
    EXPECT_EQ(std::ranges::count(shown, '\n'), static_cast<long>(c.lines)) << c.args;
    // The empty rows under the text are not part of the answer.
    EXPECT_TRUE(shown.ends_with("line 20")) << shown;
  }
  // A menu the session shows raises its card; a trust question wins over the earlier conversation.
  ASSERT_TRUE(add_inbox_card(*rig.inbox, rig.helper, "choice", "Do you trust the files in this folder?", std::nullopt,
                             std::nullopt, 1));
  // The card is now both a trust question and a replayed one, so the answer shows which check
  // comes first.
  ASSERT_TRUE(change_inbox_card(*rig.inbox, "q1", [](Stored& card) { card.from_replay = true; }));
  EXPECT_TRUE(
      rig.call(rig.lead, "read_agent", R"({"session":"h1","lines":1})")
          .starts_with("Helper \u00b7 shop (h1, waiting for trust: it is asking whether to trust its folder and "
                       "takes no task until the person answers q1 in Needs you; do not message it until then) "
                       "shows:\n"));
  mark_session_ended(*rig.context->sessions, "h1", 0);
  // The screen can still be read after the session has ended, and the card raised above no longer
  // shapes the state.
  EXPECT_TRUE(
      rig.call(rig.lead, "read_agent", R"({"session":"h1"})").starts_with("Helper \u00b7 shop (h1, ended) shows:"));

  EXPECT_EQ(rig.call(rig.lead, "read_agent", R"({"session":"h2"})"), "refused: Session h2 belongs to another project.");
  EXPECT_EQ(rig.call(rig.lead, "read_agent", R"({"session":"zz"})"),
            "refused: There is no session zz; project_map lists them.");
  // p1 passes the reach check but has no screen here, so this refusal comes from the later
  // terminal lookup; its wording differs from the one for zz.
  EXPECT_EQ(rig.call(rig.lead, "read_agent", R"({"session":"p1"})"), "refused: there is no session p1");
  EXPECT_EQ(rig.call(rig.lead, "read_agent", "{}"), "refused: `session` is required.");
}

TEST(ReadRecord, WhoMustNameTheRepository) {
  ToolRig rig;
  // A copy that differs from the helper only in role. It has the same folder to fall back on, so
  // the refusal below comes from the role alone.
  Session terminal = rig.helper;
  terminal.role = SessionRole::terminal;
  EXPECT_EQ(rig.call(rig.lead, "read_record"), "refused: `repository` is required.");
  EXPECT_EQ(rig.call(terminal, "read_record"), "refused: `repository` is required.");
  // The blog repository exists, but in another project, and the answer lists only what the
  // caller's project has.
  EXPECT_EQ(rig.call(rig.lead, "read_record", R"({"repository":"blog"})"),
            "refused: There is no repository called \"blog\" in this project. It has: shop.");
  // A repository without a brain reads as such, from the helper's own folder.
  const std::string view = rig.call(rig.helper, "read_record");
  EXPECT_TRUE(view.starts_with("{\n  \"hasBrain\": false")) << view;
}

TEST(MachineStatus, OnlyAHeavyWindowThatDoesNotFitIsRefused) {
  ToolRig rig;
  // Asked without heavy, so a report is expected even on a machine too busy for a heavy window.
  const std::string report = rig.call(rig.lead, "machine_status");
  EXPECT_FALSE(report.starts_with("refused: ")) << report;
  EXPECT_NE(report.find("\"freeDiskMb\""), std::string::npos) << report;
  // The figures are read live and move between two reads (the disk's free space above all), and a
  // verdict that refuses or slows a window names them, so the two answers are compared by their
  // verdict line with its figures left out.
  const auto verdict = [](const std::string& text) {
    // The verdict is the first line of the report; the figures that follow it are not compared.
    std::string line = text.substr(0, text.find('\n'));
    std::erase_if(line, [](char c) { return c >= '0' && c <= '9'; });
    return line;
  };
  // "true" in quotes is text, not a boolean, so it reads as false and no window is asked for. A
  // refusal would start the line differently and fail the comparison.
  EXPECT_EQ(verdict(rig.call(rig.lead, "machine_status", R"({"heavy":"true"})")), verdict(report));
  EXPECT_EQ(rig.call(rig.helper, "machine_status"), "refused: There is no tool called machine_status.");
}

TEST(PersonFocus, WhereThePersonIsAsTheirWindowLastSaid) {
  ToolRig rig;
  // Asked before any focus is set, which gets its own answer, unlike a window that reported having
  // no project open.
  EXPECT_EQ(rig.call(rig.helper, "person_focus"), "The person's window has not said where they are yet.");
  struct Case {
    Focus focus;
    std::string answer;
  };
  // The clock shows the time of day only: 3723 seconds is 1 h 2 min 3 s, so 01:02, and 86460 is a
  // minute into the second day, so 00:01. For a project that is not the caller's, the answer gives
  // neither its name nor the JSON. Fields left unset are written as null, while mode falls back to
  // "orchestrated".
  for (const Case& c : std::vector<Case>{
           {Focus{.project = "Blog", .at = 1}, "The person is in another project, not one of yours."},
           {Focus{.project = "Shop", .room = "Build", .root = "/src/shop", .file = "a.ts", .at = 3723},
            "The person is in Shop, in the Build room. The file open in front of them: a.ts in /src/shop. (As of "
            "01:02 UTC.)\n{\"project\":\"Shop\",\"mode\":\"orchestrated\",\"room\":\"Build\",\"root\":\"/src/shop\","
            "\"file\":\"a.ts\",\"at\":3723}"},
           {Focus{.project = "Shop", .mode = "plain", .room = "Build", .at = 86400 + 60},
            "The person is in Shop, with the orchestrator set aside: a plain IDE. They are building on their own; do "
            "not start anything new there. (As of 00:01 UTC.)\n{\"project\":\"Shop\",\"mode\":\"plain\",\"room\":"
            "\"Build\",\"root\":null,\"file\":null,\"at\":86460}"},
           {Focus{.at = 60},
            "The person has no project open. (As of 00:01 UTC.)\n{\"project\":null,\"mode\":"
            "\"orchestrated\",\"room\":null,\"root\":null,\"file\":null,\"at\":60}"},
       }) {
    **rig.focus->lock() = c.focus;
    // The lock taken by the assignment above lasts only for that statement, so the tool can take
    // it again here.
    EXPECT_EQ(rig.call(rig.helper, "person_focus"), c.answer);
  }
}

TEST(MachineCare, AnOrchestratorsActRunsAsAJobOnItsWord) {
  ToolRig rig;
  // The rig has no machine reach yet, so even a status request is refused.
  EXPECT_EQ(rig.call(rig.lead, "machine_care", R"({"act":"status"})"),
            "refused: Machine care is not set up in this program.");
  rig.machine = std::make_shared<MachineReach>();
  rig.machine->jobs = std::make_shared<CareJobs>();
  // Points the temp clearing at a folder inside the rig's own data, not the machine's real one.
  rig.machine->temp_folder = rig.context->data_folder / "tmp";
  EXPECT_EQ(rig.call(rig.lead, "machine_care", R"({"act":"status"})"), "No machine-care act has run yet.");
  // The act is known but its target is missing, so the refusal lists the targets and no job is
  // started.
  EXPECT_EQ(rig.call(rig.lead, "machine_care", R"({"act":"clear"})"),
            "refused: `what` is worktrees, releases, build-cache, temp, everything (those four) or npm-cache.");
  // The space before "clear" is ignored.
  const std::string cleared = rig.call(rig.lead, "machine_care", R"({"act":" clear","what":"temp"})");
  EXPECT_TRUE(cleared.starts_with("None of Morvik's own temp folders has sat an hour")) << cleared;
  // The id is mc-1 because the refused clear above used up no number. The job also records on
  // whose word it ran, here the orchestrator's label.
  const std::string status = rig.call(rig.lead, "machine_care", R"({"act":"status","job":"mc-1"})");
  EXPECT_TRUE(status.starts_with("mc-1 (clear temp, on Orchestrator: Shop's word) finished at ")) << status;
  EXPECT_EQ(rig.call(rig.helper, "machine_care", R"({"act":"status"})"),
            "refused: There is no tool called machine_care.");
}

}  // namespace
}  // namespace morvik::ide
