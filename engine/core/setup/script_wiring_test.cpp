// The wiring of the fifteen brain:* script keys read from fixture repositories, and the import scan
// under it: each way a key can lead somewhere other than a working kit engine has its state and
// sentence, and `brain status` carries the same verdict in its tooling row.

#include "engine/core/setup/script_wiring.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// Finds a key's row by walking the report in order. The reference points into the report given, so
// that report must outlive it; a key without a row throws, which fails the test at the lookup
// instead of handing back an unrelated row.
const WiringRow& row_of(const WiringReport& report, std::string_view key) {
  for (const WiringRow& row : report.capabilities)
    if (row.key == key) return row;
  throw std::runtime_error("no row " + std::string(key));
}

// A repository whose package.json holds `scripts` and whose tools/brain holds brain-status.mjs.
fs::path wired_repository(const fs::path& repo, const nlohmann::json& scripts) {
  // The engine's one static import of a.mjs is what several cases below work on: removing a.mjs
  // breaks start-up, rewriting it adds imports one step further down. The script table goes into
  // package.json as it is given, so an empty object leaves the key unwired while the engine file
  // is still there.
  fs::create_directories(repo / ".git");
  write_file(repo / "package.json", nlohmann::json{{"name", "fixture"}, {"scripts", scripts}}.dump(2));
  write_file(repo / "tools/brain/brain-status.mjs", "import { a } from './a.mjs';\nconsole.log(a);\n");
  write_file(repo / "tools/brain/a.mjs", "export const a = 1;\n");
  return repo;
}

// The tooling row of `morvik brain status --json` run in the repository.
nlohmann::json tooling_row(const fs::path& repo) {
  const std::string program = (morvik::testing::build_dir() / "engine" / "morvik").string();
  const auto status = morvik::testing::sh("'" + program + "' brain status --json", repo);
  // With exceptions turned off, output that is not JSON parses to a discarded value, which is no
  // object, so it falls through to the failure below with the output shown.
  const auto envelope = nlohmann::json::parse(status.output, nullptr, false);
  if (envelope.is_object())
    for (const nlohmann::json& check : envelope["result"]["detail"]["health"]["checks"])
      if (check["id"] == "tooling-wired") return check;
  // Recorded as a non-fatal failure because a fatal gtest assertion can only be used in a function
  // returning void, and this one has to return a value.
  ADD_FAILURE() << "no tooling row in " << status.output;
  return nlohmann::json::object();
}

// What the tooling row must say of a report: each key that is verified or wired but broken is
// examined; a broken brain:correct is failing and any other broken key flagged, each with the row's
// own sentence as its finding.
void expect_tooling_row_matches(const nlohmann::json& row, const WiringReport& report) {
  std::size_t examined = 0, failing = 0;
  std::vector<std::string> broken;
  for (const WiringRow& r : report.capabilities) {
    // These three states are the wired but broken ones. "outside", "foreign", "opaque",
    // "not-wired" and "absent" are neither verified nor broken, so the next line leaves them out
    // of the count altogether.
    const bool fails = r.state == "broken-target" || r.state == "broken-import" || r.state == "degraded";
    if (!report.has_package_json || !(r.verified || fails)) continue;
    ++examined;
    if (!fails) continue;
    // Kept in the report's own order, since the vector comparison at the end is sensitive to order
    // as well as to content.
    broken.push_back(r.detail);
    if (r.key == "brain:correct") ++failing;
  }
  EXPECT_EQ(row["examined"], examined) << row;
  EXPECT_EQ(row["failing"], failing) << row;
  // The failing count never exceeds the broken list, as it is raised only just after a push, so
  // the unsigned subtraction cannot wrap. With brain:status alone wired and broken, the row has
  // examined 1, failing 0 and flagged 1.
  EXPECT_EQ(row["flagged"], broken.size() - failing) << row;
  std::vector<std::string> findings;
  for (const nlohmann::json& f : row["findings"]) findings.push_back(f["detail"]);
  EXPECT_EQ(findings, broken);
}

// A chain of `length` modules from brain-status.mjs, the last importing a module that is gone.
void plant_import_chain(const fs::path& repo, int length) {
  // Overwrites the fixture's engine, so a.mjs stays on disk but is no longer loaded. A length of 2
  // gives m1.mjs importing m2.mjs, and m2.mjs importing gone.mjs, which nothing creates; the
  // length has to be at least 1, or m1.mjs itself would be the missing file.
  write_file(repo / "tools/brain/brain-status.mjs", "import './m1.mjs';\n");
  for (int i = 1; i <= length; ++i)
    write_file(
        repo / "tools/brain" / ("m" + std::to_string(i) + ".mjs"),
        i == length ? std::string("import './gone.mjs';\n") : "import './m" + std::to_string(i + 1) + ".mjs';\n");
}

// The details are rendered inert as a whole, so the backticks around a command come out full-width.
// The scan takes 400 files from its queue: a chain of 399 modules after the engine is read to its
// end, one of 401 is not, so the module missing at its end is never seen.
TEST(ScriptWiring, EachWayAKeyCanLeadIsNamedAndTheStatusRowSaysTheSame) {
  TempDir dir;
  // One repository per case: scripts fills package.json, arrange then changes the files written by
  // wired_repository, and state and detail are the expected row of brain:status, the sentence
  // compared word for word.
  struct Case {
    std::string name;
    nlohmann::json scripts;
    std::function<void(const fs::path&)> arrange;
    std::string state, detail;
  };
  const auto none = [](const fs::path&) {};
  const std::vector<Case> cases = {
      {"present",
       {{"brain:status", "node tools/brain/brain-status.mjs"}},
       none,
       "verified",
       "\"brain:status\" runs tools/brain/brain-status.mjs; that file and everything it loads are present."},
      {"absent key", nlohmann::json::object(), none, "not-wired",
       "You have tools/brain/brain-status.mjs, but no \"brain:status\" script runs it. Run it by path, or wire it."},
      {"missing file",
       {{"brain:status", "node tools/brain/brain-status.mjs"}},
       [](const fs::path& r) { fs::remove(r / "tools/brain/brain-status.mjs"); },
       "broken-target",
       "\"brain:status\" runs tools/brain/brain-status.mjs, and that file is not here. This command fails when you "
       "run it."},
      {"outside",
       {{"brain:status", "node ../elsewhere/tools/brain/brain-status.mjs"}},
       none,
       "outside",
       "\"brain:status\" runs a file OUTSIDE this repository (../elsewhere/tools/brain/brain-status.mjs). Whatever "
       "it does is not something this repository owns or can vouch for."},
      {"own script",
       {{"brain:status", "node scripts/status.mjs"}},
       [](const fs::path& r) { write_file(r / "scripts/status.mjs", "\n"); },
       "foreign",
       "\"brain:status\" is a script of your own \u2014 it runs scripts/status.mjs, not tools/brain/brain-status.mjs. "
       "Morvik makes no claim about it and will not touch it."},
      {"alias to nowhere",
       {{"brain:status", "npm run something-else"}},
       none,
       "opaque",
       "\"brain:status\" runs \uFF40npm run something-else\uFF40, and \"something-else\" is not a script in this "
       "package.json "
       "\u2014 the chain leads nowhere, so nothing here does this work."},
      {"alias to echo",
       {{"brain:status", "npm run other"}, {"other", "echo ok"}},
       none,
       "opaque",
       "\"brain:status\" runs \uFF40npm run other\uFF40 \u2014 following it through this package.json never reaches a "
       "file, so "
       "there is nothing here that can be checked. Point it at tools/brain/brain-status.mjs to make it verifiable."},
      {"no file",
       {{"brain:status", "true"}},
       none,
       "opaque",
       "\"brain:status\" runs \uFF40true\uFF40, which names no script file \u2014 Morvik cannot tell whether that does "
       "this "
       "work, and does not assume it does."},
      {"static import gone",
       {{"brain:status", "node tools/brain/brain-status.mjs"}},
       [](const fs::path& r) { fs::remove(r / "tools/brain/a.mjs"); },
       "broken-import",
       "\"brain:status\" runs tools/brain/brain-status.mjs, which is here, but it needs tools/brain/a.mjs and that "
       "file is not. This command fails on start-up."},
      {"dynamic import gone",
       {{"brain:status", "node tools/brain/brain-status.mjs"}},
       [](const fs::path& r) {
         // The file still exports a, so the static import holds and only the import() call names a
         // missing file. That call has spaces inside its parentheses and sits in an arrow function
         // nobody calls, so it has to be found in the text, without tight spelling or execution.
         write_file(r / "tools/brain/a.mjs", "export const a = 1;\nconst later = () => import( './d.mjs' );\n");
       },
       "degraded",
       "\"brain:status\" runs tools/brain/brain-status.mjs, which is here, but tools/brain/d.mjs \u2014 which it loads "
       "while running \u2014 is not. Expect this command to fail, or to do less than it says."},
      {"import only in a comment",
       {{"brain:status", "node tools/brain/brain-status.mjs"}},
       [](const fs::path& r) {
         // Three ways of standing in a comment: inside a block, after two slashes, and on a line
         // that starts with an asterisk as in the middle of a block. None of the three missing
         // files may turn the verdict away from verified.
         write_file(r / "tools/brain/a.mjs",
                    "/* import { x } from './gone.mjs'; */\n// import './gone2.mjs';\n * import('./gone3.mjs')\n"
                    "export const a = 1;\n");
       },
       "verified",
       "\"brain:status\" runs tools/brain/brain-status.mjs; that file and everything it loads are present."},
      {"import outside the repository",
       {{"brain:status", "node tools/brain/brain-status.mjs"}},
       [](const fs::path& r) { write_file(r / "tools/brain/a.mjs", "import '../../../../x/y.mjs';\n"); },
       "verified",
       "\"brain:status\" runs tools/brain/brain-status.mjs; that file and everything it loads are present."},
      {"a chain of 399 modules",
       {{"brain:status", "node tools/brain/brain-status.mjs"}},
       [](const fs::path& r) { plant_import_chain(r, 399); },
       "broken-import",
       "\"brain:status\" runs tools/brain/brain-status.mjs, which is here, but it needs tools/brain/gone.mjs and "
       "that file is not. This command fails on start-up."},
      {"a chain of 401 modules",
       {{"brain:status", "node tools/brain/brain-status.mjs"}},
       [](const fs::path& r) { plant_import_chain(r, 401); },
       "verified",
       "\"brain:status\" runs tools/brain/brain-status.mjs; that file and everything it loads are present."},
      {"three steps, second gone",
       {{"brain:status", "node a.js && node b.js && node tools/brain/brain-status.mjs"}},
       [](const fs::path& r) { write_file(r / "a.js", "\n"); },
       "broken-target",
       "\"brain:status\" runs b.js (step 2 of 3 in that chain), and that file is not here. This command fails when "
       "you run it."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path repo = wired_repository(dir / ("r" + std::to_string(n++)), c.scripts);
    c.arrange(repo);
    const WiringReport report = read_script_wiring(repo);
    ASSERT_EQ(report.capabilities.size(), 15u);
    EXPECT_TRUE(report.has_package_json);
    const WiringRow& row = row_of(report, "brain:status");
    EXPECT_EQ(row.state, c.state);
    EXPECT_EQ(row.detail, c.detail);
    EXPECT_EQ(row.verified, c.state == "verified");
    // This fixture has neither a script nor an engine file for brain:adopt, which is what parts
    // "absent" from the "not-wired" of a key whose engine file is present.
    EXPECT_EQ(row_of(report, "brain:adopt").state, "absent");
    expect_tooling_row_matches(tooling_row(repo), report);
  }
}

// The fifteen keys as `brain init` plants them are each verified; without package.json none is
// wired, and without the kit none is here.
TEST(ScriptWiring, TheFifteenPlantedKeysAreVerifiedAndNamedWhenTheyAreGone) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  morvik::testing::make_repository(repo);
  // There is no scripts member, so the fifteen keys found afterwards can only have come from brain
  // init.
  write_file(repo / "package.json", "{\"name\": \"shop\"}\n");
  const std::string program = (morvik::testing::build_dir() / "engine" / "morvik").string();
  morvik::testing::sh_ok("'" + program + "' brain init > /dev/null", repo);

  const WiringReport planted = read_script_wiring(repo);
  ASSERT_EQ(planted.capabilities.size(), 15u);
  for (const WiringRow& row : planted.capabilities) EXPECT_EQ(row.state, "verified") << row.key << ": " << row.detail;
  // With all fifteen verified, the row has to show examined 15, failing 0, flagged 0 and no
  // findings.
  expect_tooling_row_matches(tooling_row(repo), planted);

  // Only package.json goes; the kit's files stay, which is why the rows become not-wired and not
  // absent.
  fs::remove(repo / "package.json");
  const WiringReport unwired = read_script_wiring(repo);
  EXPECT_FALSE(unwired.has_package_json);
  EXPECT_FALSE(unwired.unparseable_package_json);
  for (const WiringRow& row : unwired.capabilities) {
    EXPECT_EQ(row.state, "not-wired") << row.key;
    EXPECT_FALSE(row.command || row.runs || row.reach) << row.key;
  }
  EXPECT_EQ(tooling_row(repo)["emptyNote"], "no Morvik command is wired here yet");

  fs::remove_all(repo / "tools");
  // The loop names a member of the returned report directly, which keeps the whole temporary alive
  // until the loop ends.
  for (const WiringRow& row : read_script_wiring(repo).capabilities) EXPECT_EQ(row.state, "absent") << row.key;
}

TEST(ScriptWiring, TheCheckKeyReachesItsGuardsAndTheStatusRowSaysWhatIsBroken) {
  TempDir dir;
  const fs::path repo = wired_repository(dir / "repo", {{"brain:check", "node tools/brain/check-brain.mjs"},
                                                        {"brain:status", "node tools/brain/brain-status.mjs"}});
  // Each file holds a lone newline, so the five guards cannot be found by reading check-brain.mjs;
  // the reach asserted below has to come from what the reader knows of that dispatcher.
  for (std::string_view f : {"check-brain.mjs", "check-no-versioning.mjs", "check-structure.mjs",
                             "check-skills-router.mjs", "check-references.mjs", "check-record.mjs"})
    write_file(repo / "tools/brain" / f, "\n");
  // Taken by value: the report is a temporary that ends with this statement, and a reference into
  // it would dangle.
  const WiringRow check = row_of(read_script_wiring(repo), "brain:check");
  EXPECT_EQ(check.state, "verified");
  ASSERT_TRUE(check.reach);
  EXPECT_EQ(check.reach->via, "dispatcher");
  EXPECT_EQ(check.reach->reached, 5u);
  // This member holds just the file the command itself names, while the sentence counts six: the
  // dispatcher and its five guards.
  EXPECT_EQ(check.runs, "tools/brain/check-brain.mjs");
  EXPECT_TRUE(
      check.detail.starts_with("\"brain:check\" runs 6 files in sequence (tools/brain/check-brain.mjs, "
                               "tools/brain/check-no-versioning.mjs,"))
      << check.detail;

  // Through the program: brain status's tooling row names the broken key.
  fs::remove(repo / "tools/brain/check-record.mjs");
  const std::string program = (morvik::testing::build_dir() / "engine" / "morvik").string();
  const auto status = morvik::testing::sh("'" + program + "' brain status --json", repo);
  const auto envelope = nlohmann::json::parse(status.output, nullptr, false);
  ASSERT_TRUE(envelope.is_object()) << status.output;
  const std::string text = envelope.dump();
  // Searched in the dumped text of the whole envelope, so the fragment starts after the quoted
  // key, whose quotation marks the dump escapes. Step 6 is the last guard behind the dispatcher.
  EXPECT_NE(text.find("runs tools/brain/check-record.mjs (step 6 of 6 in that chain), and that file is not here."),
            std::string::npos)
      << text.substr(0, 2000);
}

}  // namespace
}  // namespace morvik::engine
