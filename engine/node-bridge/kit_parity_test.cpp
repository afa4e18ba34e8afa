// The kit's own Node engine held to the native one: the same repositories asked natively and
// through the oracle with the kit's engines serving give the same envelope but for the engine
// block and the elapsed time, and compare mode finds them matched.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

fs::path kit_engines() { return testing::source_dir() / "kit" / "tools" / "brain"; }
fs::path parity_ledgers() { return testing::source_dir() / "tests" / "kit-parity" / "ledgers"; }

// The program's JSON answer to `args` in `repo` (standard output only) and its exit code.
struct Answer {
  json envelope;
  int code = -1;
};

Answer ask_morvik(const std::vector<std::string>& args, const fs::path& repo) {
  std::string command = quoted((testing::build_dir() / "engine" / "morvik").string());
  for (const std::string& arg : args) command += " " + quoted(arg);
  const auto run = testing::sh(command + " 2>/dev/null", repo);
  Answer answer{.code = run.status};
  answer.envelope = json::parse(run.output, nullptr, false);
  return answer;
}

// The envelope without what differs by nature between the two engines: the engine block, the time
// taken, and whether the checkout is dirty (the oracle asks git; the native engine leaves it unsaid).
json comparable(json envelope) {
  envelope.erase("engine");
  envelope.erase("elapsedMs");
  if (envelope.contains("repository")) envelope["repository"].erase("dirty");
  return envelope;
}

class KitParity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::isolate_git(); }
  void SetUp() override { testing::make_repository(repo()); }
  fs::path repo() const { return dir_.path() / "repo"; }

  void commit_all() { testing::sh_ok("git add -A && git commit -q -m fixture", repo()); }

  // Asks natively, through the oracle and in compare mode; the first two must agree.
  void expect_parity(const std::vector<std::string>& request, bool compared = true) {
    std::vector<std::string> oracle = request;
    oracle.insert(oracle.end(), {"--engine", "oracle", "--engines", kit_engines().string()});
    const Answer native = ask_morvik(request, repo());
    const Answer served = ask_morvik(oracle, repo());
    ASSERT_TRUE(native.envelope.is_object());
    ASSERT_TRUE(served.envelope.is_object()) << served.envelope;
    EXPECT_EQ(served.envelope["engine"]["served"], "node-oracle");
    EXPECT_EQ(comparable(served.envelope), comparable(native.envelope));
    EXPECT_EQ(served.code, native.code);
    if (!compared) return;
    std::vector<std::string> both = request;
    both.insert(both.end(), {"--engine", "compare", "--engines", kit_engines().string()});
    const Answer compare = ask_morvik(both, repo());
    ASSERT_TRUE(compare.envelope.is_object());
    const json& findings = compare.envelope["findings"];
    ASSERT_FALSE(findings.empty()) << compare.envelope;
    EXPECT_EQ(findings.back()["code"], "parity-matched") << compare.envelope;
  }

  testing::TempDir dir_;
};

TEST_F(KitParity, EveryLedgerFixtureListsTheSameDecisions) {
  std::vector<fs::path> ledgers;
  for (const auto& entry : fs::directory_iterator(parity_ledgers())) ledgers.push_back(entry.path());
  std::sort(ledgers.begin(), ledgers.end());
  ASSERT_GE(ledgers.size(), 10u);
  for (const fs::path& ledger : ledgers) {
    SCOPED_TRACE(ledger.filename().string());
    fs::create_directories(repo() / ".ai");
    fs::copy_file(ledger, repo() / ".ai" / "DECISIONS-LEDGER.md", fs::copy_options::overwrite_existing);
    commit_all();
    expect_parity({"brain", "decisions", "--all", "--json"});
    expect_parity({"brain", "decisions", "--json"}, false);
  }
}

TEST_F(KitParity, MissingMisnamedAndRefusedLedgersAnswerAlike) {
  expect_parity({"brain", "decisions", "--all", "--json"});

  fs::create_directories(repo() / ".ai");
  fs::copy_file(parity_ledgers() / "healthy.md", repo() / ".ai" / "decisions-ledger.md");
  commit_all();
  expect_parity({"brain", "decisions", "--all", "--json"});

  // A brain root declared elsewhere is followed; a refused one reads nothing.
  fs::create_directories(repo() / "brain");
  fs::copy_file(parity_ledgers() / "superseded.md", repo() / "brain" / "DECISIONS-LEDGER.md");
  for (const std::string stamp :
       {R"({"brainRoot": "brain"})", R"({"brainRoot": "/etc"})", R"({"brainRoot": ["a", "b"]})", R"({"brainRoot": 7})",
        R"({"brainRoot": "  "})", R"({"brainRoot": "../elsewhere"})"}) {
    SCOPED_TRACE(stamp);
    testing::write_file(repo() / "tools" / "brain" / "brain-kit.json", stamp + "\n");
    commit_all();
    expect_parity({"brain", "decisions", "--all", "--json"});
  }
}

TEST_F(KitParity, EngineIdentityReadsTheSameOfAPlantedAndATamperedKit) {
  expect_parity({"engine", "identity", "--json"}, false);
  ASSERT_EQ(ask_morvik({"brain", "init", "--json"}, repo()).code, 0);
  commit_all();
  expect_parity({"engine", "identity", "--json"}, false);
  const Answer same = ask_morvik({"engine", "identity", "--json"}, repo());
  EXPECT_EQ(same.envelope["result"]["repositoryEngines"]["state"], "same") << same.envelope;

  testing::write_file(repo() / "tools" / "brain" / "update-check.mjs", "export {};\n");
  testing::write_file(repo() / "tools" / "brain" / "notes.mjs", "export {};\n");
  commit_all();
  expect_parity({"engine", "identity", "--json"}, false);
  const Answer differs = ask_morvik({"engine", "identity", "--json"}, repo());
  EXPECT_EQ(differs.envelope["result"]["repositoryEngines"]["differing"],
            json::array({"notes.mjs", "update-check.mjs"}))
      << differs.envelope;
}

// A kit write and a native capture take the same brain lock: the capture started while the kit
// holds it waits, and lands after what the kit wrote under it; a second kit taker that will not
// wait is refused as busy, and a lock left by a process that is gone is broken.
TEST_F(KitParity, TheKitsBrainLockIsTheEnginesBrainLock) {
  fs::create_directories(repo() / ".ai");
  fs::copy_file(parity_ledgers() / "healthy.md", repo() / ".ai" / "DECISIONS-LEDGER.md");
  commit_all();
  const fs::path kit = kit_engines();
  const fs::path ledger = repo() / ".ai" / "DECISIONS-LEDGER.md";
  testing::write_file(dir_.path() / "hold.mjs",
                      "import { acquireRecordLocks } from '" + (kit / "governed-operation.mjs").string() +
                          "';\n"
                          "import { writeFileGuarded, sleepMs } from '" +
                          (kit / "customer-write.mjs").string() +
                          "';\n"
                          "import { readFileSync } from 'node:fs';\n"
                          "const [repo, ledger] = process.argv.slice(2);\n"
                          "const locks = acquireRecordLocks(repo);\n"
                          "process.stdout.write('held\\n');\n"
                          "sleepMs(800);\n"
                          "const before = readFileSync(ledger, 'utf8');\n"
                          "writeFileGuarded(ledger, before + '\\nWritten by the kit under the lock.\\n', before);\n"
                          "locks.release();\n");
  const std::string node_hold = "node " + quoted((dir_.path() / "hold.mjs").string()) + " " + quoted(repo().string()) +
                                " " + quoted(ledger.string());
  const std::string capture = quoted((testing::build_dir() / "engine" / "morvik").string()) +
                              " brain capture --json --repo " + quoted(repo().string()) +
                              " --source stated --about decision --product-said 'Use tabs.'"
                              " --now 'Use spaces.' --by Ana --standing Lead --at 2026-06-01T10:00:00.000Z";
  // The capture starts once the kit says it holds the lock.
  const auto run =
      testing::sh("(" + node_hold + " > held.txt &) ; until grep -q held held.txt 2>/dev/null; do sleep 0.02; done; " +
                      capture + " 2>/dev/null",
                  dir_.path());
  const json answer = json::parse(run.output, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << run.output;
  EXPECT_EQ(answer["outcome"], "clean") << answer;
  const std::string text = testing::read_file(ledger);
  const auto kit_line = text.find("Written by the kit under the lock.");
  const auto record = text.find("Use spaces.");
  ASSERT_NE(kit_line, std::string::npos);
  ASSERT_NE(record, std::string::npos);
  EXPECT_LT(kit_line, record);

  // Held by one process, a second taker that does not wait is refused; a dead owner's lock is broken.
  testing::write_file(
      dir_.path() / "busy.mjs",
      "import { acquireRecordLocks, repositoryLockPath } from '" + (kit / "governed-operation.mjs").string() +
          "';\n"
          "import { writeFileSync } from 'node:fs';\n"
          "const repo = process.argv[2];\n"
          "const timing = { waitMs: 100, pollMs: 10, staleMs: 30000 };\n"
          "const first = acquireRecordLocks(repo);\n"
          "try { acquireRecordLocks(repo, timing); console.log('taken twice'); }\n"
          "catch (error) { console.log(error.kind); }\n"
          "first.release();\n"
          "writeFileSync(repositoryLockPath(repo), JSON.stringify({ at: Date.now(), nonce: 'x', pid: 2147483646 }));\n"
          "const again = acquireRecordLocks(repo, timing);\n"
          "console.log(again.stillHeld() ? 'broken and taken' : 'not held');\n"
          "again.release();\n");
  const auto busy = testing::sh("node " + quoted((dir_.path() / "busy.mjs").string()) + " " + quoted(repo().string()));
  EXPECT_EQ(busy.output, "busy\nbroken and taken\n");
}

}  // namespace
}  // namespace morvik::engine
