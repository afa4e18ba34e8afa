/*
 * Checks the text a session is given as its instructions, by building Session values in memory and
 * calling seat_instructions on them. One test compares the closing "Where you are" part exactly,
 * through a table of seats and scopes. The other looks for passages at the joins between the
 * assembled pieces, where a lost space or a wrong branch would show.
 */
#include "ide/sessions/seat_instructions.hpp"

#include <gtest/gtest.h>

namespace morvik::ide {
namespace {

std::string where_of(const std::string& instructions) {
  // Searches from the end because the where line is the last part appended. Text without the
  // marker gives an empty string, so the comparison fails and prints the case's label.
  const auto at = instructions.rfind("Where you are:");
  return at == std::string::npos ? "" : instructions.substr(at);
}

// Repeats the closing words instead of sharing the constant, so a change of wording there fails
// here too, the final line break included.
constexpr std::string_view k_actions_tail =
    "\nYour actions here — each one the person can also do by hand; their permission level may still ask them "
    "first:\n";

TEST(SeatInstructions, TheWhereLineNamesTheRoomAndThePlace) {
  Session helper;
  helper.label = "Helper · web";
  helper.repo_name = "web";
  Session unplaced = helper;
  unplaced.repo_name.clear();
  Session designer = helper;
  designer.label = "Design \u00b7 home";
  Session not_designer = helper;
  // Same first word but no " · " after it: the Design room is chosen by the whole prefix "Design ·
  // ", so this one must fall back to Build.
  not_designer.label = "Design home";
  Session main;
  main.role = SessionRole::orchestrator;
  main.level = OrchestratorLevel::main;
  // Set to show that it is ignored: only a repository-level orchestrator has its repository named
  // in the where line.
  main.repo_name = "web";
  Session repository_seat = main;
  repository_seat.level = OrchestratorLevel::repository;
  repository_seat.project = "Shop";
  Session service = helper;
  service.role = SessionRole::service;

  struct Case {
    std::string_view label;
    // A reference, so the sessions above must outlive the table.
    const Session& session;
    std::vector<std::string> in_scope;
    std::string where;
  };
  // With no project of its own, a session takes the names in scope, joined as A", "B and then
  // wrapped in quotes, which gives "A", "B".
  const std::vector<Case> cases = {
      {"helper in a project",
       helper,
       {"Shop"},
       "the Build room of the Morvik IDE, in the project \"Shop\", repository web."},
      {"helper in no project", helper, {}, "the Build room of the Morvik IDE, in web, which is in no project yet."},
      {"helper without repository or project", unplaced, {}, "the Build room of the Morvik IDE."},
      {"design helper", designer, {}, "the Design room of the Morvik IDE, in web, which is in no project yet."},
      {"Design without the dot",
       not_designer,
       {},
       "the Build room of the Morvik IDE, in web, which is in no project yet."},
      {"main with two projects", main, {"A", "B"}, "the Talk room of the Morvik IDE, for the project \"A\", \"B\"."},
      {"main with none", main, {}, "the Talk room of the Morvik IDE, for every project."},
      {"repository seat",
       repository_seat,
       {},
       "the Talk room of the Morvik IDE, in the project \"Shop\", repository web."},
      {"service", service, {}, "the Build room of the Morvik IDE, in web, which is in no project yet."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(where_of(seat_instructions(c.session, c.in_scope)),
              "Where you are: " + c.where + std::string(k_actions_tail))
        << c.label;
  }
}

TEST(SeatInstructions, EachSeatGetsItsOwnText) {
  Session helper;
  helper.label = "Helper · web";
  helper.cwd = "/work/web";
  // Taken before the branch and worktree are set, so it holds the wording for a session in the
  // repository's own checkout.
  const auto text = seat_instructions(helper, {});
  EXPECT_TRUE(
      text.starts_with("You are Helper · web, one of the agents in the Morvik IDE. You work in /work/web — "
                       "the repository's own checkout — while"))
      << text;
  helper.branch = "agent/x";
  helper.worktree = true;
  EXPECT_NE(seat_instructions(helper, {}).find("You work in /work/web on branch agent/x — your own worktree — "),
            std::string::npos);
  EXPECT_NE(text.find("anything that cannot be undone. Only what the product is"), std::string::npos);
  EXPECT_NE(text.find("never move his words elsewhere silently.\n\nWhere you are:"), std::string::npos);

  Session repository_seat;
  repository_seat.role = SessionRole::orchestrator;
  repository_seat.level = OrchestratorLevel::repository;
  repository_seat.repo_name = "api";
  EXPECT_TRUE(
      seat_instructions(repository_seat, {})
          .starts_with(
              "You are the orchestrator of one repository, api, in the project \"this project\" in the Morvik IDE."));

  Session main = repository_seat;
  main.level = OrchestratorLevel::main;
  const auto main_text = seat_instructions(main, {});
  // Only the first action's phrase may appear here: the tier rules add any of the other five that
  // the main tier may take in a project's repositories, so loosening a rule changes this sentence.
  EXPECT_NE(main_text.find("The one exception is starting an operations helper: allowed, logged, and told to the "
                           "project's orchestrator at once. A repository in no project is yours to work in directly. "
                           "create_project proposes"),
            std::string::npos);
  EXPECT_NE(main_text.find("after three rounds with a helper"), std::string::npos);

  Session project_seat = main;
  // An orchestrator with no level is neither main nor repository, and so gets the project text.
  project_seat.level.reset();
  project_seat.project = "Shop";
  EXPECT_TRUE(seat_instructions(project_seat, {}).starts_with("You are the orchestrator of the project \"Shop\" in"));
}

}  // namespace
}  // namespace morvik::ide
