// Step diffs read from transcript files written in the agents' own shapes.
#include "ide/review/step_diffs.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// `input` is spliced in as raw JSON, so a caller passes a whole object. The returned text is one
// complete transcript line, which lets the tests build a transcript by adding strings together.
std::string use(std::string_view id, std::string_view name, std::string_view input) {
  return R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"tool_use","id":")" + std::string(id) +
         R"(","name":")" + std::string(name) + R"(","input":)" + std::string(input) + "}]}}\n";
}
// `reported` is raw JSON too and lands beside "message", not inside it; an empty one leaves the
// "toolUseResult" key out altogether. The id is what ties this line to the call made by `use`.
std::string result(std::string_view id, std::string_view reported, bool is_error = false) {
  return R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":")" +
         std::string(id) + R"(","is_error":)" + (is_error ? "true" : "false") + "}]}" +
         (reported.empty() ? std::string() : R"(,"toolUseResult":)" + std::string(reported)) + "}\n";
}
// The arguments go into JSON strings without escaping, so callers write them already escaped:
// `C:\\w` in a raw literal is what the reader sees as `C:\w`.
std::string edit(std::string_view id, std::string_view file, std::string_view from, std::string_view to) {
  return use(id, "Edit",
             R"({"file_path":")" + std::string(file) + R"(","old_string":")" + std::string(from) +
                 R"(","new_string":")" + std::string(to) + R"("})");
}

// Every reading uses the same file name, so a test that reads twice in one folder relies on the
// second write replacing the first text.
std::vector<StepDiff> read(const TempDir& dir, const std::string& text, AgentKind agent, std::string cwd) {
  const stdfs::path file = dir / "t.jsonl";
  write_file(file, text);
  return step_diffs_from_transcript(file, {agent, std::move(cwd)});
}

TEST(StepDiffs, AClaudeEditGivesAFiveLinePatchRelativeToTheFolder) {
  TempDir dir;
  auto steps =
      read(dir, edit("t1", R"(C:\\w\\src\\x.txt)", "old", "new") + result("t1", "{}"), AgentKind::claude, "c:/w/");
  ASSERT_EQ(steps.size(), 1u);
  // The folder was given as "c:/w/" and the file as `C:\w\src\x.txt`: drive case, slash direction
  // and the trailing slash all differ, yet the file still counts as inside.
  EXPECT_EQ(steps[0], (StepDiff{1, "src/x.txt", "--- a/src/x.txt\n+++ b/src/x.txt\n@@ -1,1 +1,1 @@\n-old\n+new\n"}));

  // Outside the folder the path stays as the tool wrote it.
  steps = read(dir, edit("t1", R"(D:\\elsewhere\\y.txt)", "a", "b") + result("t1", "{}"), AgentKind::claude, "c:/w");
  ASSERT_EQ(steps.size(), 1u);
  // Backslashes survive here because only a path inside the folder is rewritten.
  EXPECT_EQ(steps[0].file, R"(D:\elsewhere\y.txt)");
}

TEST(StepDiffs, ClaudeToolsMakeTheirPatchesAndFailedCallsTakeNoNumber) {
  TempDir dir;
  const std::string text =
      // 1: a failed result, 2: a result reported as text: neither counts.
      edit("e1", "/w/a.txt", "x", "y") + result("e1", "{}", true) + edit("e2", "/w/a.txt", "x", "y") +
      result("e2", R"("Error: no")") +
      // A ready-made patch is used as written.
      edit("e3", "/w/b.txt", "x", "y") +
      result("e3",
             R"({"structuredPatch":[{"oldStart":3,"oldLines":2,"newStart":3,"newLines":1,"lines":[" k","-x"]}]})") +
      // A negative start drops the whole step.
      edit("e4", "/w/b.txt", "x", "y") +
      result("e4", R"({"structuredPatch":[{"oldStart":-1,"oldLines":1,"newStart":1,"newLines":1,"lines":[]}]})") +
      use("m1", "MultiEdit", R"({"file_path":"/w/c.txt","edits":[]})") + result("m1", "{}") +
      use("m2", "MultiEdit",
          R"({"file_path":"/w/c.txt","edits":[{"old_string":"a\nb","new_string":"c"},{"old_string":1}]})") +
      result("m2", "{}") + use("w1", "Write", R"({"file_path":"/w/d.txt","content":""})") + result("w1", "{}") +
      use("w2", "Write", R"({"file_path":"/w/d.txt"})") + result("w2", R"({"content":"one\r\ntwo\n"})") +
      // A use never answered counts for nothing.
      edit("e5", "/w/e.txt", "x", "y");
  const auto steps = read(dir, text, AgentKind::claude, "/w");
  // Numbers go only to calls that yield a patch, so e3 becomes step 1 although it is the third
  // call, and m1 follows as step 2 because e4 is dropped. An empty edit list or empty content
  // still makes a step, with headers and no hunk. In m2 the pair whose old_string is a number is
  // skipped and the other pair stays. For w2 the input has no content, so the text comes from the
  // result, with its carriage return removed.
  const std::vector<StepDiff> expected{
      {1, "b.txt", "--- a/b.txt\n+++ b/b.txt\n@@ -3,2 +3,1 @@\n k\n-x\n"},
      {2, "c.txt", "--- a/c.txt\n+++ b/c.txt\n"},
      {3, "c.txt", "--- a/c.txt\n+++ b/c.txt\n@@ -1,2 +1,1 @@\n-a\n-b\n+c\n"},
      {4, "d.txt", "--- /dev/null\n+++ b/d.txt\n"},
      {5, "d.txt", "--- /dev/null\n+++ b/d.txt\n@@ -0,0 +1,2 @@\n+one\n+two\n"},
  };
  EXPECT_EQ(steps, expected);
}

TEST(StepDiffs, ACodexCallGivesOneStepForAllItsFilesInPatchOrder) {
  TempDir dir;
  const std::string patch =
      "*** Begin Patch\n*** Add File: /w/new.txt\n+hello\n*** Update File: /w/a.txt\n*** Move to: /w/b.txt\n@@ fn "
      "main\n"
      " keep\n\n-old\n+new\n*** Delete File: /w/gone.txt\n*** End Patch";
  // Only line feeds are escaped, so a patch body used here must hold no quotes or backslashes.
  auto escaped = [](std::string_view s) {
    std::string out;
    for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
  };
  auto call = [&](std::string_view id, std::string_view body) {
    return R"({"type":"response_item","payload":{"type":"custom_tool_call","name":"apply_patch","call_id":")" +
           std::string(id) + R"(","input":")" + escaped(body) + "\"}}\n";
  };
  // `said` is raw JSON because the output may be an object with a "text" member or a plain string;
  // c1 and c4 below cover one form each.
  auto output = [](std::string_view id, std::string_view said) {
    return R"({"type":"response_item","payload":{"type":"custom_tool_call_output","call_id":")" + std::string(id) +
           R"(","output":)" + std::string(said) + "}}\n";
  };
  // c2 is answered with an error and c3 has no answer, so neither takes a number. c4 reaches
  // apply_patch through the shell tool, whose arguments are JSON held inside a JSON string; that
  // is why its line feeds carry two backslashes.
  const std::string text =
      call("c1", patch) + output("c1", R"({"text":"Success. Updated the following files:\nA new.txt"})") +
      call("c2", "*** Begin Patch\n*** Add File: x.txt\n+x\n*** End Patch") + output("c2", R"("error: no")") +
      call("c3", "*** Begin Patch\n*** Add File: y.txt\n+y\n*** End Patch") +
      R"({"type":"response_item","payload":{"type":"function_call","name":"shell","call_id":"c4","arguments":"{\"command\":[\"apply_patch\",\"*** Begin Patch\\n*** Add File: z.txt\\n+z\\n*** End Patch\"]}"}})"
      "\n" +
      output("c4", R"("Success. Updated the following files:\nA z.txt")");
  const auto steps = read(dir, text, AgentKind::codex, "/w");
  // The three files of c1 share step 1, and c4 gets step 2. In the a.txt hunk the blank patch line
  // becomes a context line of one space, so the old side counts keep, blank and old, and the new
  // side keep, blank and new: 3 and 3. A moved file is listed under its old name, with the new
  // name only in the "+++" header.
  const std::vector<StepDiff> expected{
      {1, "new.txt", "--- /dev/null\n+++ b/new.txt\n@@ -0,0 +1,1 @@\n+hello\n"},
      {1, "a.txt", "--- a/a.txt\n+++ b/b.txt\n@@ -1,3 +1,3 @@ fn main\n keep\n \n-old\n+new\n"},
      {1, "gone.txt", "--- a/gone.txt\n+++ /dev/null\n"},
      {2, "z.txt", "--- /dev/null\n+++ b/z.txt\n@@ -0,0 +1,1 @@\n+z\n"},
  };
  EXPECT_EQ(steps, expected);
}

TEST(StepDiffs, OnlyTheLastFiveHundredStepsAreKept) {
  TempDir dir;
  std::string text;
  for (int i = 1; i <= 700; ++i) {
    const std::string id = "t" + std::to_string(i);
    // The old text is the step's own number, so the patch itself shows which step was kept.
    text += edit(id, "/w/f.txt", std::to_string(i), "x") + result(id, "{}");
  }
  const auto steps = read(dir, text, AgentKind::claude, "/w");
  ASSERT_EQ(steps.size(), 500u);
  // 700 steps less the 500 kept leaves 201 as the first; steps keep their numbers when earlier
  // ones are dropped.
  EXPECT_EQ(steps.front().step, 201u);
  EXPECT_EQ(steps.front().patch, "--- a/f.txt\n+++ b/f.txt\n@@ -1,1 +1,1 @@\n-201\n+x\n");
  EXPECT_EQ(steps.back().step, 700u);
}

TEST(StepDiffs, ReadingStopsAtALineThatIsNotUtf8AndOtherAgentsGiveNothing) {
  TempDir dir;
  std::string text;
  for (int i = 1; i <= 4; ++i) {
    const std::string id = "t" + std::to_string(i);
    text += edit(id, "/w/f.txt", "a", "b") + result(id, "{}");
  }
  // The t9 pair after the bad line is well formed, so a count of 4 shows that reading stopped
  // there and did not merely skip the line.
  text += "\xff\xfe not text\n" + edit("t9", "/w/f.txt", "a", "b") + result("t9", "{}");
  // A last line without its line feed still counts; a half-written one does not parse.
  EXPECT_EQ(read(dir, text, AgentKind::claude, "/w").size(), 4u);
  const std::string whole = edit("t1", "/w/f.txt", "a", "b") + result("t1", "{}");
  EXPECT_EQ(read(dir, whole.substr(0, whole.size() - 1), AgentKind::claude, "/w").size(), 1u);
  // Cutting five characters removes `:{}}` and the line feed, so the result line is broken JSON
  // and the edit before it stays unanswered.
  EXPECT_EQ(read(dir, whole.substr(0, whole.size() - 5), AgentKind::claude, "/w").size(), 0u);
  EXPECT_EQ(read(dir, whole, AgentKind::gemini, "/w").size(), 0u);
  EXPECT_EQ(step_diffs_from_transcript(dir / "missing.jsonl", {AgentKind::claude, "/w"}).size(), 0u);
}

TEST(StepDiffs, PathHelpers) {
  struct Case {
    std::string_view path, folder, expected;
  };
  // "/wx/a" shares the letters of "/w" but has no slash after them, so it is outside. The folder
  // itself has no rest to show and stays whole, and an empty folder contains nothing.
  for (const Case& c : std::initializer_list<Case>{{"/w/a/b", "/w", "a/b"},
                                                   {"/W/a", "/w/", "a"},
                                                   {"/w", "/w", "/w"},
                                                   {"/wx/a", "/w", "/wx/a"},
                                                   {"/w/a", "", "/w/a"},
                                                   {R"(C:\w\a)", "c:/w", "a"}})
    EXPECT_EQ(relative_to_folder(c.path, c.folder), c.expected) << c.path << " in " << c.folder;
  EXPECT_EQ(split_lines("a\r\nb\n\nc"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  EXPECT_EQ(split_lines(""), std::vector<std::string_view>{});
  // An empty line counts on both sides like a context line, giving 2 old (blank, -b) and 2 new
  // (blank, +a), and it is written without a leading space.
  EXPECT_EQ(hunk_from_lines({"", "+a", "-b"}, "ctx"), "@@ -1,2 +1,2 @@ ctx\n\n+a\n-b\n");
}

}  // namespace
}  // namespace morvik::ide
