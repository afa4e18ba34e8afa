/*
 * Pins down what check_step answers for real catalogue actions and for one extension action. The
 * cases cover how a step is taken, the exact wording of its problems, and the part the registry
 * plays in the lookup. Because the texts are compared in full, a change to a message, a catalogue
 * title or a tool's schema can show up here.
 */
#include "ide/recipes/step_check.hpp"

#include <gtest/gtest.h>

#include "ide/actions/action_runs.hpp"

namespace morvik::ide {
namespace {

TEST(StepCheck, FindsTheActionAndHowTheStepIsTaken) {
  // Blank words and a padded id in one step: the id must come out trimmed, and the words must be
  // replaced by the action's plain title. The null registry limits the lookup to the catalogue.
  const CheckedStep tool = check_step(nullptr, 3, {"", "  checkpoint.create ", {"{}"}});
  EXPECT_EQ(tool.n, 3u);
  EXPECT_EQ(tool.action, "checkpoint.create");
  EXPECT_EQ(tool.words, "Checkpoint the project");
  EXPECT_EQ(tool.how, StepHow::gate);
  EXPECT_EQ(tool.tool, "checkpoint");
  EXPECT_FALSE(tool.problem);

  const CheckedStep offer = check_step(
      nullptr, 1,
      {"Keep it", "record.capture", {R"({"repository":"shop","decision":"d","class":"ledger","class_why":"w"})"}});
  EXPECT_EQ(offer.how, StepHow::proposes);
  // The streamed `*offer.problem` is evaluated only when the expectation fails, which is when
  // there is a problem to read.
  EXPECT_FALSE(offer.problem) << *offer.problem;

  // A by-hand step with an open door: the door's note lands in `hand`, and no tool is named.
  const CheckedStep hand = check_step(nullptr, 1, {"", "projects.all", {"{}"}});
  EXPECT_EQ(hand.how, StepHow::by_hand);
  EXPECT_EQ(hand.tool, std::nullopt);
  EXPECT_EQ(hand.hand, "Ctrl K › All projects at once; the palette");

  // A tool whose gate is the person's alone is done by hand too.
  EXPECT_EQ(check_step(nullptr, 1, {"", "landing.land", {"{}"}}).how, StepHow::by_hand);
}

TEST(StepCheck, TheFirstProblemIsTheStepsProblem) {
  struct Case {
    std::string action;
    std::string arguments;
    std::string problem;
  };
  // The rows follow the order of the checks: lookup, recipe actions, the shape of the arguments,
  // then the schema. For {"matching":"x","c":1}, `matching` is known and its text fits, so the
  // loop moves on to `c` and lists the two known names. Both 2.5 and "2" fail the integer test and
  // share one message.
  for (const Case& c : std::initializer_list<Case>{
           {"no.such", "{}",
            "There is no action no.such in the action list: an extension that adds it may be off or not installed."},
           {"recipe.run", "{}", "A recipe does not run or save recipes: write the steps themselves here."},
           {"checkpoint.create", "[1]", "Its arguments are not a JSON object {…}."},
           {"observation.read", R"({"most":2.5})", "`most` should be a whole number."},
           {"observation.read", R"({"most":"2"})", "`most` should be a whole number."},
           {"observation.read", R"({"matching":"x","c":1})", "`c` is not one of its arguments (matching, most)."},
           {"project.map", R"({"c":1})", "`c` is not one of its arguments: it takes none."},
           {"repository.uses", R"({"uses":"b"})", "It needs `repository`."},
           {"history.read", R"({"repository":"a","what":"all"})", "`what` is one of \"log\", \"diff\", \"status\"."},
           {"machine.care", R"({"paths":"a"})", "`paths` should be a array."},
           {"board.evidence", R"({"id":"1","commit":"x"})", "`commit` should be a object."},
       }) {
    const CheckedStep step = check_step(nullptr, 1, {"w", c.action, {c.arguments}});
    EXPECT_EQ(step.problem, c.problem) << c.action << " " << c.arguments;
  }
  // The counterpart to the two refused `most` values: the whole number 2 passes.
  EXPECT_FALSE(check_step(nullptr, 1, {"w", "observation.read", {R"({"most":2})"}}).problem);
}

TEST(StepCheck, AnExtensionsActionIsFoundAfterTheCatalogue) {
  ActionRuns runs;
  extensions::ExtensionActionRecord record{.hand = extensions::DoorNever{"its own panel only"},
                                           .talk = extensions::DoorNever{"not for agents"},
                                           .id = "tidy.sweep",
                                           .extension = "tidy",
                                           .plain = "Sweep the floor",
                                           .gate = extensions::Gate::person_only};
  // The checks below need the record to be in the registry after this call. ASSERT ends the test
  // here if the call answers with anything, since the later results would mean little.
  ASSERT_EQ(check_action(runs.registry, runs, RegistryAction{record, {}}), std::nullopt);
  const CheckedStep step = check_step(&runs.registry, 1, {"", "tidy.sweep", {"{}"}});
  EXPECT_EQ(step.words, "Sweep the floor");
  EXPECT_EQ(step.how, StepHow::by_hand);
  // DoorNever is not DoorOpen, so the step has no place to be done and its text closes the
  // problem.
  EXPECT_EQ(step.problem, "Only you can do this step, and it has no hand door yet: its own panel only");
  // The same id without the registry is unknown, which shows that the extension's action was found
  // there and not in the catalogue.
  EXPECT_EQ(check_step(nullptr, 1, {"", "tidy.sweep", {"{}"}}).problem,
            "There is no action tidy.sweep in the action list: an extension that adds it may be off or not installed.");
}

}  // namespace
}  // namespace morvik::ide
