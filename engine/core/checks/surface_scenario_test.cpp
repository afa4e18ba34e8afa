// One real git repository wired by the applier, taken through the things that happen to agent
// surfaces, each judged from outside by the built program: `morvik brain status --json` (its
// surfaces and projections rows and the findings they raise) and `morvik check --json` (the record
// guard's grade and the check's verdict).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/checks/surface_test_support.hpp"
#include "engine/core/surfaces/managed_block.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

Json run_program(const fs::path& repo, std::string_view words) {
  const std::string program = (morvik::testing::build_dir() / "engine" / "morvik").string();
  const auto run =
      morvik::testing::sh("timeout -s KILL 120 '" + program + "' " + std::string(words) + " 2>/dev/null", repo);
  Json out = Json::parse(run.output, nullptr, false);
  EXPECT_FALSE(out.is_discarded()) << words << ": " << run.output;
  return out;
}

// What the two commands say about the surfaces, in one line: rows 8 and 9 of the status answer as
// result/certification, the surface findings of that answer as kind:severity, then the record
// guard's grade in the check and how many places the check could not cover.
std::string observe(const fs::path& repo) {
  const Json status = run_program(repo, "brain status --json");
  const Json check = run_program(repo, "check --json");
  if (status.is_discarded() || check.is_discarded()) return "unreadable";
  std::string out;
  const Json& rows = status["result"]["detail"]["health"]["checks"];
  for (const std::size_t i : {7U, 8U})
    out += "row" + std::to_string(i + 1) + " " + rows[i].value("result", "?") + "/" +
           rows[i].value("certification", "?") + " | ";
  for (const Json& f : status["findings"])
    if (f.value("source", "") == "surfaces") out += f.value("code", "?") + ":" + f.value("severity", "?") + " | ";
  std::string record = "?";
  for (const Json& g : check["result"]["detail"]["guards"])
    if (g.value("command", "") == "brain:check:record") record = g.value("severity", "?");
  const Json& coverage = check["result"]["detail"]["coverage"];
  return out + "record guard " + record + ", coverage lost " + coverage["coverageLost"].dump() + ", not covered " +
         std::to_string(coverage["notCovered"].size());
}

TEST(SurfaceScenario, EachThingThatHappensToASurfaceIsNamedByStatusAndCheck) {
  surface_test::WiredRepo repo;
  morvik::testing::sh_ok("git add -A && git commit -qm wired", repo.root);
  const std::string claude = repo.text("CLAUDE.md"), agents = repo.text("AGENTS.md");
  const auto restore = [&] {
    repo.put("CLAUDE.md", claude);
    repo.put("AGENTS.md", agents);
  };
  const auto block_of = [](const std::string& t) {
    const auto start = t.find(k_mark_start);
    return t.substr(start, t.find(k_mark_end) + k_mark_end.size() - start);
  };
  struct Step {
    std::string name;
    std::function<void()> act;
    std::string expected;
  };
  const std::string clean =
      "row8 clear/certified | row9 clear/certified | record guard clean, coverage lost 0, "
      "not covered 0";
  const std::vector<Step> steps{
      {"clean", [] {}, clean},
      {"hand edit", [&] { repo.edit("CLAUDE.md", "## Project brain", "\n## Project brain"); },
       "row8 flagged/attention | row9 clear/certified | surface-customer-diverged:attention | record guard attention, "
       "coverage lost 0, not covered 0"},
      {"locked record altered",
       [&] {
         restore();
         repo.edit("AGENTS.md", "\u201cUse tabs\u201d", "\u201cUse spaces\u201d");
       },
       "row8 failing/failing | row9 clear/certified | surface-content-mismatch:blocking | record guard blocking, "
       "coverage lost 0, not covered 0"},
      {"block deleted",
       [&] {
         restore();
         repo.edit("CLAUDE.md", block_of(claude), "");
       },
       "row8 failing/failing | row9 clear/withheld | surface-block-removed:blocking | record guard blocking, coverage "
       "lost 0, not covered 0"},
      {"tool excluded, its block removed",
       [&] {
         AdoptRequest exclude;
         exclude.exclude = exclude.requested_exclude = {"claude"};
         repo.adopt(exclude);
       },
       "row8 flagged/attention | row9 clear/certified | surface-not-projected-by-choice:attention | record guard "
       "attention, coverage lost 0, not covered 0"},
      // The opt-out stays recorded and honoured; the block that stands in the file anyway is named.
      {"tool excluded, its block standing", [&] { repo.put("CLAUDE.md", claude); },
       "row8 flagged/attention | row9 clear/withheld | surface-not-projected-by-choice:attention | "
       "surface-excluded-but-wired:attention | record guard attention, coverage lost 0, not covered 0"},
      {"block in a fence",
       [&] {
         AdoptRequest include;
         include.include = include.requested_include = {"claude"};
         repo.adopt(include);
         repo.put("CLAUDE.md", "~~~\n" + claude + "~~~\n");
       },
       "row8 failing/failing | row9 clear/withheld | surface-region-not-governing:blocking | record guard blocking, "
       "coverage lost 0, not covered 0"},
      {"nested ledger",
       [&] {
         restore();
         repo.put("vendor/kit/.ai/DECISIONS-LEDGER.md", "# Decisions\n");
       },
       "row8 flagged/attention | row9 clear/certified | surface-subtree-not-examined:attention | record guard "
       "attention, coverage lost 0, not covered 0"},
      // A link back up the tree: the walk enters the folder once and reports the second name as ground
      // already covered, so nothing is lost and nothing is accused.
      {"link loop",
       [&] {
         fs::remove_all(repo.root / "vendor");
         fs::create_directories(repo.root / "loop");
         fs::create_symlink("..", repo.root / "loop/up");
       },
       clean},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(observe(repo.root), step.expected) << step.name;
  }
}

}  // namespace
}  // namespace morvik::engine
