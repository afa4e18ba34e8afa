// The built-in tools' dispatcher: the whole name and seat table as one matrix, what a seat that may
// not call a tool reads, and how names are matched.
#include "ide/mcp/builtin_tools.hpp"

#include <gtest/gtest.h>

#include "ide/mcp/tool_bodies.hpp"
#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

// One column of the matrix. The column text serves only to name the seat in failure messages;
// split stands in for what the dispatcher would read from the talk-split file.
struct Seat {
  const char* column;
  Session session;
  bool split = false;
};

// The order here must match the header line of the expected matrix, because marks are written by
// position. Each call builds fresh sessions with the same ids, so a test can register one set and
// make its calls with another.
std::vector<Seat> every_seat() {
  auto orchestrator = [](std::string id, OrchestratorLevel level) {
    return Session{.id = std::move(id),
                   .role = SessionRole::orchestrator,
                   .project = "Shop",
                   .repo_path = "/src/shop",
                   .repo_name = "shop",
                   .label = "Lead",
                   .level = level};
  };
  auto role = [](std::string id, SessionRole role) {
    return Session{
        .id = std::move(id), .role = role, .repo_path = "/src/shop", .repo_name = "shop", .label = "Someone"};
  };
  // Same role and level as the "project" seat but with a different id and project. Its marks
  // therefore differ from that column only where the split flag matters: the rows of add_task,
  // talk_status and helper_prose.
  Session blog_seat = orchestrator("s", OrchestratorLevel::project);
  blog_seat.project = "Blog";
  return {{"helper", role("h", SessionRole::agent)},
          {"reader", role("r", SessionRole::reader)},
          {"service", role("v", SessionRole::service)},
          {"terminal", role("t", SessionRole::terminal)},
          {"main", orchestrator("m", OrchestratorLevel::main)},
          {"project", orchestrator("p", OrchestratorLevel::project)},
          {"repo", orchestrator("o", OrchestratorLevel::repository)},
          // Another project's seat, so that only this one is split.
          {"split", blog_seat, true}};
}

// Every tool and every seat: "x" where the seat may call the tool, "." where it may not.
TEST(BuiltinTools, TheSeatMatrixOfEveryToolAndEverySeat) {
  // Asks seat_allows directly, without running a tool, so entries that have no body would be
  // covered as well.
  const std::vector<Seat> seats = every_seat();
  std::string matrix = "helper reader service terminal main project repo split\n";
  // Takes the decision as a callback so that table rows and the board row share one format. For
  // start_orchestrator only the main seat passes, the fifth of eight, which gives
  // "start_orchestrator: . . . . x . . .".
  auto row = [&](std::string_view name, auto offered) {
    matrix += std::string(name) + ":";
    for (const Seat& seat : seats) matrix += offered(seat) ? " x" : " .";
    matrix += "\n";
  };
  for (const BuiltinTool& tool : builtin_tools())
    row(tool.name, [&](const Seat& seat) { return seat_allows(tool.seat, seat.session, seat.split); });
  // The board's tools are not in builtin_tools(), so this row is a fixed statement that the
  // dispatcher checks no seat for them; it does not exercise the dispatcher.
  row("board_*", [](const Seat&) { return true; });

  // One comparison of the whole text also pins the order and the number of the tools: adding,
  // moving or removing an entry in either table has to be matched here. In the persons_control row
  // "x x . x" closes the line because main and project level pass, repository level does not, and
  // the split seat is of project level.
  EXPECT_EQ(matrix,
            "helper reader service terminal main project repo split\n"
            "why: x x x x x x x x\n"
            "look_check: x x x x x x x x\n"
            "open_canvas: x x x x x x x x\n"
            "browser_open: x x x x x x x x\n"
            "browser_look: x x x x x x x x\n"
            "browser_type: x x x x x x x x\n"
            "stop_preview: x x x x x x x x\n"
            "read_history: x x x x x x x x\n"
            "browser_click: x x x x x x x x\n"
            "browser_console: x x x x x x x x\n"
            "run_recipe: x x x x x x x x\n"
            "list_recipes: x x x x x x x x\n"
            "file_goal: . . . . x x x x\n"
            "ask_waiver: . . . . x x x x\n"
            "keep_record: . . . . x x x x\n"
            "machine_care: . . . . x x x x\n"
            "report: x . . . . . . .\n"
            "add_task: . . . . . . . x\n"
            "whats_new: . . . . x x x x\n"
            "read_plan: x x x x x x x x\n"
            "adopt_kit: x x x x x x x x\n"
            "read_agent: x x x x x x x x\n"
            "ask_person: x x x x x x x x\n"
            "build_task: . . . . x x x x\n"
            "write_plan: x x x x x x x x\n"
            "checkpoint: . . . . x x x x\n"
            "connectors: x x x x x x x x\n"
            "project_map: x x x x x x x x\n"
            "read_record: x x x x x x x x\n"
            "settle_card: . . . . x x x x\n"
            "talk_status: . . . . . . . x\n"
            "read_answer: x x x x x x x x\n"
            "draft_answer: x x x x x x x x\n"
            "person_focus: x x x x x x x x\n"
            "helper_prose: . . . . . . . x\n"
            "open_session: . . . . x x x x\n"
            "stop_session: . . . . x x x x\n"
            "check_record: x x x x x x x x\n"
            "message_agent: x x x x x x x x\n"
            "account_usage: x x x x x x x x\n"
            "clear_session: . . . . x x x x\n"
            "list_accounts: x x x x x x x x\n"
            "no_connectors: x x x x x x x x\n"
            "machine_status: . . . . x x x x\n"
            "remove_project: . . . . x x x x\n"
            "resume_session: . . . . x x x x\n"
            "choose_account: . . . . x x x x\n"
            "request_rewind: . . . . x x x x\n"
            "create_project: . . . . x x x x\n"
            "switch_account: x x x x x x x x\n"
            "add_repository: x x x x x x x x\n"
            "persons_control: . . . . x x . x\n"
            "request_landing: . . . . x x x x\n"
            "propose_decision: x x x x x x x x\n"
            "connector_signin: x x x x x x x x\n"
            "connector_remove: x x x x x x x x\n"
            "read_observations: x x x x x x x x\n"
            "link_repositories: x x x x x x x x\n"
            "remove_repository: x x x x x x x x\n"
            "find_repositories: x x x x x x x x\n"
            "connector_connect: x x x x x x x x\n"
            "connector_helpers: x x x x x x x x\n"
            "record_observation: x x x x x x x x\n"
            "start_orchestrator: . . . . x . . .\n"
            "propose_decision_change: x x x x x x x x\n"
            "connector_connect_approved: x x x x x x x x\n"
            "board_*: x x x x x x x x\n");
}

// A seat the table leaves out reads exactly what a name no tool has reads (the split-seat tools
// say which seat they are for, persons_control refuses in words of its own), before any argument is
// looked at; a seat it lets in never does.
TEST(BuiltinTools, EverySeatTheTableLeavesOutReadsTheUnknownToolAnswer) {
  // Goes through the real dispatch, unlike the matrix test. Every session is registered before the
  // first call, and the split seat also has its split recorded, since the dispatcher works that
  // out from stored state and not from the Seat struct.
  ToolRig rig;
  for (const Seat& seat : every_seat()) {
    ASSERT_TRUE(register_session(*rig.context->sessions, seat.session));
    if (seat.split) rig.split_talk(seat.session);
  }
  for (const BuiltinTool& tool : builtin_tools()) {
    // An entry without a body answers as unknown even to seats it is meant for, which would fail
    // the check for allowed seats below.
    if (!tool.body && !tool.items_body) continue;
    for (const Seat& seat : every_seat()) {
      // The arguments are the same for every tool and need not suit any of them. An allowed seat
      // may well be refused by the body for that reason.
      const std::string answer = rig.call(seat.session, tool.name, R"({"x":1})");
      const std::string unknown = "refused: There is no tool called " + std::string(tool.name) + ".";
      // So an allowed seat is held only to not reading the unknown-tool text; what else it reads
      // is left open.
      if (seat_allows(tool.seat, seat.session, seat.split)) {
        EXPECT_NE(answer, unknown) << tool.name << " from " << seat.column;
      } else if (tool.name == "persons_control") {
        // Tested before the general case because this entry carries a refusal of its own, which
        // seat_refusal prefers to the unknown-tool text.
        EXPECT_EQ(answer, "refused: " + std::string(tool_bodies::k_persons_control_seat_refusal)) << seat.column;
      } else if (tool.seat == ToolSeat::split_seat) {
        EXPECT_EQ(answer, "refused: " + std::string(tool.name) +
                              " is for a seat whose Talk and loop are apart; this one is a single chat.")
            << seat.column;
      } else {
        EXPECT_EQ(answer, unknown) << tool.name << " from " << seat.column;
      }
    }
  }
}

// Covers each route through the dispatcher with whole answers: the board prefix, the first half
// falling through to the second, a seat refusal in the second half, and names found nowhere.
TEST(BuiltinTools, NamesAreMatchedWholeAndExactly) {
  ToolRig rig;
  struct Case {
    const Session* caller;
    const char* name;
    const char* answer;
  };
  // "board_" and "board_read " with its trailing space both pass the prefix test and are refused
  // by the board's own dispatch. "Board_read" fails that test on its capital letter and is refused
  // by the second half. keep_record from the helper falls through from the first half, while
  // report from the lead is found in the second half and refused for its seat.
  for (const Case& c : std::initializer_list<Case>{
           {&rig.lead, "board_", "refused: There is no tool called board_."},
           {&rig.lead, "board_read", "Your board is empty."},
           {&rig.lead, "board_read ", "refused: There is no tool called board_read ."},
           {&rig.lead, "Board_read", "refused: There is no tool called Board_read."},
           {&rig.helper, "keep_record", "refused: There is no tool called keep_record."},
           {&rig.lead, "report", "refused: There is no tool called report."},
           {&rig.lead, "start_orchestrator", "refused: There is no tool called start_orchestrator."},
           {&rig.helper, "", "refused: There is no tool called ."},
           {&rig.helper, "no_such_tool_of_any_length", "refused: There is no tool called no_such_tool_of_any_length."},
       }) {
    EXPECT_EQ(rig.call(*c.caller, c.name), c.answer) << c.name;
  }
}

}  // namespace
}  // namespace morvik::ide
