// keep_record through the dispatcher: only orchestrators have it, the answer names the file and the
// folder, and each section is in the event log.
#include <gtest/gtest.h>

#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

// Appends one section and checks the answer, the file and the event, then sends calls that must be
// refused and checks that the file has not changed.
TEST(KeepRecord, AnOrchestratorAppendsADatedSectionToItsProjectsRecord) {
  ToolRig rig;
  // The folder is named "shop" in lower case, while the answers and events call the project
  // "Shop".
  const auto folder = rig.dir / "data" / "projects" / "shop" / "records";
  const std::string answer = rig.call(rig.lead, "keep_record", R"({"record":"NOTES","text":"Chose the cart."})");
  EXPECT_EQ(answer, "Added a dated section to " + (folder / "NOTES.md").string() +
                        " (the IDE's own folder for this project's records: the person has not chosen one). Nothing "
                        "before it was changed.");
  const std::string kept = testing::read_file(folder / "NOTES.md");
  // The heading holds the current time, so only the parts before and after it can be compared.
  EXPECT_TRUE(kept.starts_with("## ")) << kept;
  EXPECT_TRUE(kept.ends_with(" UTC \u00b7 Orchestrator: Shop\n\nChose the cart.\n")) << kept;
  const auto events = events_since(*rig.context->events, 0);
  ASSERT_FALSE(events.empty());
  // The event is looked for at the end of the log, so this must come before any other call that
  // adds one.
  EXPECT_EQ(events.back().kind, "record-kept");
  EXPECT_EQ(events.back().summary, "Orchestrator: Shop added a section to Shop's record NOTES.");
  EXPECT_EQ(events.back().session, "p1");

  struct Case {
    const Session* caller;
    const char* args;
    const char* answer;
  };
  // The rows cover a seat without the tool, a missing or unusable argument, a project outside the
  // session, and an investigation with two of its six sections. A number and blank text get the
  // same refusal as no text at all.
  for (const Case& c : std::initializer_list<Case>{
           {&rig.helper, R"({"record":"NOTES","text":"x"})", "refused: There is no tool called keep_record."},
           {&rig.lead, R"({"text":"x"})", "refused: `record` is required."},
           {&rig.lead, R"({"record":"NOTES","text":7})", "refused: `text` is required: the section's words."},
           {&rig.lead, R"({"record":"NOTES","text":"  "})", "refused: `text` is required: the section's words."},
           {&rig.lead, R"({"record":"NOTES","text":"x","project":"Blog"})",
            "refused: \"Blog\" is not a project this session belongs to. It belongs to \"Shop\"."},
           {&rig.lead, R"({"record":"NOTES","text":"Evidence and root causes","template":"investigation"})",
            "refused: An investigation is kept with every section, and this one has no Options, Recommendation, Not "
            "verified, The person's pick. The shape: Evidence \u00b7 Root causes \u00b7 Options \u00b7 "
            "Recommendation \u00b7 Not verified \u00b7 The person's pick. Write \"none yet\" under a section with "
            "nothing in it."},
       })
    EXPECT_EQ(rig.call(*c.caller, "keep_record", c.args), c.answer) << c.args;
  // Compares the whole file with the copy read earlier, which shows that none of the refused calls
  // wrote to it.
  EXPECT_EQ(testing::read_file(folder / "NOTES.md"), kept);
  // Only the template named exactly asks for the investigation's sections.
  EXPECT_TRUE(rig.call(rig.lead, "keep_record", R"({"record":"LOG","text":"Chose","template":" investigation"})")
                  .starts_with("Added a dated section to "));
}

}  // namespace
}  // namespace morvik::ide
