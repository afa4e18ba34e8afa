// The wiring of the fifteen brain:* script keys read from fixture repositories, and the import scan
// under it: each way a key can lead somewhere other than a working kit engine has its state and
// sentence, and `brain status` carries the same verdict in its tooling row.

#include "engine/core/setup/script_wiring.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "engine/core/setup/import_scan.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::TempDir;
using morvik::testing::write_file;

const WiringRow& row_of(const WiringReport& report, std::string_view key) {
  for (const WiringRow& row : report.capabilities)
    if (row.key == key) return row;
  throw std::runtime_error("no row " + std::string(key));
}

// A repository whose package.json holds `scripts` and whose tools/brain holds brain-status.mjs.
fs::path wired_repository(const fs::path& repo, const nlohmann::json& scripts) {
  fs::create_directories(repo / ".git");
  write_file(repo / "package.json", nlohmann::json{{"name", "fixture"}, {"scripts", scripts}}.dump(2));
  write_file(repo / "tools/brain/brain-status.mjs", "import { a } from './a.mjs';\nconsole.log(a);\n");
  write_file(repo / "tools/brain/a.mjs", "export const a = 1;\n");
  return repo;
}

// The details are rendered inert as a whole, so the backticks around a command come out full-width.
TEST(ScriptWiring, EachWayAKeyCanLeadIsNamed) {
  TempDir dir;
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
         write_file(r / "tools/brain/a.mjs", "export const a = 1;\nconst later = () => import( './d.mjs' );\n");
       },
       "degraded",
       "\"brain:status\" runs tools/brain/brain-status.mjs, which is here, but tools/brain/d.mjs \u2014 which it loads "
       "while running \u2014 is not. Expect this command to fail, or to do less than it says."},
      {"import only in a comment",
       {{"brain:status", "node tools/brain/brain-status.mjs"}},
       [](const fs::path& r) {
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
    EXPECT_EQ(row_of(report, "brain:adopt").state, "absent");
  }
}

TEST(ScriptWiring, TheCheckKeyReachesItsGuardsAndTheStatusRowSaysWhatIsBroken) {
  TempDir dir;
  const fs::path repo = wired_repository(dir / "repo", {{"brain:check", "node tools/brain/check-brain.mjs"},
                                                        {"brain:status", "node tools/brain/brain-status.mjs"}});
  for (std::string_view f : {"check-brain.mjs", "check-no-versioning.mjs", "check-structure.mjs",
                             "check-skills-router.mjs", "check-references.mjs", "check-record.mjs"})
    write_file(repo / "tools/brain" / f, "\n");
  const WiringRow check = row_of(read_script_wiring(repo), "brain:check");
  EXPECT_EQ(check.state, "verified");
  ASSERT_TRUE(check.reach);
  EXPECT_EQ(check.reach->via, "dispatcher");
  EXPECT_EQ(check.reach->reached, 5u);
  EXPECT_EQ(check.runs, "tools/brain/check-brain.mjs");
  EXPECT_TRUE(
      check.detail.starts_with("\"brain:check\" runs 6 files in sequence (tools/brain/check-brain.mjs, "
                               "tools/brain/check-no-versioning.mjs,"))
      << check.detail;

  // A chain of 401 modules: the scan stops at its budget and finds nothing missing within it.
  std::string chain = "import './m1.mjs';\n";
  write_file(repo / "tools/brain/a.mjs", chain);
  for (int i = 1; i <= 401; ++i)
    write_file(repo / "tools/brain" / ("m" + std::to_string(i) + ".mjs"),
               i == 401 ? std::string("import './gone.mjs';\n") : "import './m" + std::to_string(i + 1) + ".mjs';\n");
  EXPECT_FALSE(unresolved_imports(repo / "tools/brain/a.mjs", repo).static_missing);
  EXPECT_TRUE(unresolved_imports(repo / "tools/brain/m300.mjs", repo).static_missing);

  // A pipe where a module should be is a file that could not be read, never a wait.
  ASSERT_EQ(::mkfifo((repo / "tools/brain/m2.mjs.fifo").c_str(), 0600), 0);
  write_file(repo / "tools/brain/p.mjs", "import './m2.mjs.fifo';\n");
  fs::rename(repo / "tools/brain/m2.mjs.fifo", repo / "tools/brain/fifo.mjs");
  write_file(repo / "tools/brain/p.mjs", "import './fifo.mjs';\n");
  EXPECT_EQ(unresolved_imports(repo / "tools/brain/p.mjs", repo).static_missing, repo / "tools/brain/fifo.mjs");

  // Through the program: brain status's tooling row names the broken key.
  fs::remove(repo / "tools/brain/check-record.mjs");
  const std::string program = (morvik::testing::build_dir() / "engine" / "morvik").string();
  const auto status = morvik::testing::sh("'" + program + "' brain status --json", repo);
  const auto envelope = nlohmann::json::parse(status.output, nullptr, false);
  ASSERT_TRUE(envelope.is_object()) << status.output;
  const std::string text = envelope.dump();
  EXPECT_NE(text.find("runs tools/brain/check-record.mjs (step 6 of 6 in that chain), and that file is not here."),
            std::string::npos)
      << text.substr(0, 2000);
}

}  // namespace
}  // namespace morvik::engine
