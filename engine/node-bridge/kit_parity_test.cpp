// The kit's own Node engine held to the native one: the same repositories asked natively and
// through the oracle with the kit's engines serving give the same envelope but for the engine
// block and the elapsed time, and compare mode finds them matched.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <thread>

#include "common/crypto/sha256.hpp"
#include "engine/core/base/timestamp.hpp"
#include "engine/core/checks/record_check.hpp"
#include "engine/core/checks/references_check.hpp"
#include "engine/core/setup/embedded_kit.hpp"
#include "engine/core/setup/kit_journal.hpp"
#include "engine/core/setup/unfinished_run_test_support.hpp"
#include "engine/core/writes/record_lock.hpp"
#include "testsupport/file_size_limit.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine::kit_parity {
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

// The kit planted in repository `r`, every tool of the surface table present, three commitments
// captured and every surface wired by the adopt command.
void plant_wired_brain(const fs::path& r) {
  ASSERT_EQ(ask_morvik({"brain", "init", "--json"}, r).code, 0);
  for (const char* evidence :
       {".claude", ".cursor/rules", ".windsurf/rules", ".clinerules", ".continue/rules", ".junie", ".zed"})
    fs::create_directories(r / evidence);
  testing::write_file(r / "GEMINI.md", "");
  testing::write_file(r / ".github" / "copilot-instructions.md", "");
  for (const std::string now : {"Use spaces.", "Keep logs 30 days.", "Ship weekly."})
    ASSERT_EQ(ask_morvik({"brain", "capture", "--json", "--source", "stated", "--about", "decision", "--product-said",
                          "X.", "--now", now, "--by", "Ana", "--standing", "Lead", "--at", "2026-06-01T10:00:00.000Z"},
                         r)
                  .code,
              0);
  ASSERT_EQ(ask_morvik({"brain", "adopt", "--apply", "--json"}, r).code, 0);
  testing::sh_ok("git add -A && git commit -q -m wired", r);
}

// The kit's record guard, run in `folder` with `words`, answers as the native guard: the same exit,
// and the same JSON result or the same lines. Gives the native answer.
GuardRun expect_same_record_guard(const std::string& label, const fs::path& folder,
                                  const std::vector<std::string>& words) {
  SCOPED_TRACE(label);
  GuardRun native = check_record(folder, words, now_iso_timestamp());
  std::string command = "node " + quoted((kit_engines() / "check-record.mjs").string());
  for (const std::string& word : words) command += " " + quoted(word);
  const auto kit = testing::sh(command + " 2>/dev/null", folder);
  EXPECT_EQ(kit.status, static_cast<int>(native.exit));
  if (native.report) {
    EXPECT_EQ(json::parse(kit.output, nullptr, false), *native.report);
  } else {
    std::string lines;
    for (const std::string& line : native.lines) lines += line + "\n";
    EXPECT_EQ(kit.output, lines);
  }
  return native;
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

  // A brain root declared elsewhere is followed, its text trimmed and its backslashes read as "/";
  // a refused one reads nothing; null and a stamp declaring the key twice configure nothing.
  fs::create_directories(repo() / "brain");
  fs::copy_file(parity_ledgers() / "superseded.md", repo() / "brain" / "DECISIONS-LEDGER.md");
  for (const std::string stamp :
       {R"({"brainRoot": "brain"})", R"({"brainRoot": "/etc"})", R"({"brainRoot": ["a", "b"]})", R"({"brainRoot": 7})",
        R"({"brainRoot": "  "})", R"({"brainRoot": "../elsewhere"})", R"({"brainRoot": " brain\\\u3000"})",
        R"({"brainRoot": "x/../brain"})", R"({"brainRoot": null})",
        R"({"brainRoot": "elsewhere", "brainRoot": "brain"})"}) {
    SCOPED_TRACE(stamp);
    testing::write_file(repo() / "tools" / "brain" / "brain-kit.json", stamp + "\n");
    commit_all();
    expect_parity({"brain", "decisions", "--all", "--json"});
  }
}

// A brain root configured where nothing stands, while the real brain with its commitments sits at
// .ai, is refused by both engines, and so is one that stands beside a second real brain: the
// decisions read and the status stop on it and name the brain they found, rather than answering the
// repository as one without a record.
TEST_F(KitParity, ABrainRootBesideARealBrainIsRefusedAlike) {
  ASSERT_EQ(ask_morvik({"brain", "init", "--json"}, repo()).code, 0);
  ASSERT_EQ(
      ask_morvik({"brain", "capture", "--json", "--source", "stated", "--about", "decision", "--product-said", "X.",
                  "--now", "Ship weekly.", "--by", "Ana", "--standing", "Lead", "--at", "2026-06-01T10:00:00.000Z"},
                 repo())
          .code,
      0);
  const fs::path stamp = repo() / "tools" / "brain" / "brain-kit.json";
  json planted = json::parse(testing::read_file(stamp));
  planted["brainRoot"] = "brain";
  testing::write_file(stamp, planted.dump(2) + "\n");
  commit_all();
  struct Case {
    std::string label;
    std::string reason;
  };
  for (const Case& c : {Case{"nothing at the configured root", "resolves-nowhere-beside-a-real-brain"},
                        Case{"a second brain at the configured root", "another-brain-beside-the-configured-root"}}) {
    SCOPED_TRACE(c.label);
    if (c.reason == "another-brain-beside-the-configured-root") {
      fs::copy(repo() / ".ai", repo() / "brain", fs::copy_options::recursive);
      commit_all();
    }
    const Answer decisions = ask_morvik({"brain", "decisions", "--json"}, repo());
    EXPECT_EQ(decisions.code, 3) << decisions.envelope;
    EXPECT_EQ(decisions.envelope["error"]["kind"], "brain-not-found");
    EXPECT_EQ(decisions.envelope["error"]["detail"], "brainRoot = brain");
    EXPECT_NE(decisions.envelope["summary"].get<std::string>().find("(" + c.reason + ")"), std::string::npos)
        << decisions.envelope["summary"];
    expect_parity({"brain", "decisions", "--json"});
    const Answer status = ask_morvik({"brain", "status", "--json"}, repo());
    const std::string detail = status.envelope["error"]["detail"].get<std::string>();
    EXPECT_NE(detail.find("brainRoot is set to brain. NOTHING was checked"), std::string::npos) << detail;
    EXPECT_NE(detail.find("A brain IS present at .ai \u2014 searched:"), std::string::npos) << detail;
    expect_parity({"brain", "status", "--json"});
  }
}

TEST_F(KitParity, EngineIdentityReadsTheSameOfAPlantedAndATamperedKit) {
  expect_parity({"engine", "identity", "--json"}, false);
  ASSERT_EQ(ask_morvik({"brain", "init", "--json"}, repo()).code, 0);
  commit_all();
  expect_parity({"engine", "identity", "--json"}, false);
  const Answer same = ask_morvik({"engine", "identity", "--json"}, repo());
  EXPECT_EQ(same.envelope["result"]["repositoryEngines"]["state"], "same") << same.envelope;
  // The planted kit names the release the engine reads from its stamp.
  const auto version = testing::sh("node tools/brain/brain-version.mjs", repo());
  EXPECT_EQ(version.output, same.envelope["result"]["repositoryEngines"]["declaredVersion"].get<std::string>() + "\n");

  testing::write_file(repo() / "tools" / "brain" / "update-check.mjs", "export {};\n");
  testing::write_file(repo() / "tools" / "brain" / "notes.mjs", "export {};\n");
  commit_all();
  expect_parity({"engine", "identity", "--json"}, false);
  const Answer differs = ask_morvik({"engine", "identity", "--json"}, repo());
  EXPECT_EQ(differs.envelope["result"]["repositoryEngines"]["differing"],
            json::array({"notes.mjs", "update-check.mjs"}))
      << differs.envelope;
}

// The check report without the executable, which only the native engine can name (the kit is its
// scripts, named by the kit identity).
json install_part(json envelope) {
  json detail = envelope["result"]["detail"];
  EXPECT_TRUE(detail.is_object()) << envelope;
  if (!detail.is_object()) return detail;
  detail["trustedBoot"].erase("executable");
  return detail;
}

// `morvik check` asked natively and of the kit's own check finds the same of the guards and of the
// install: a repository without the kit, a planted kit, and a kit tampered with, stamped otherwise,
// left half upgraded or with surfaces whose managed block is gone.
TEST_F(KitParity, TheKitsCheckJudgesTheInstallAsTheEngineDoes) {
  const auto expect_same_check = [&](const std::string& label) {
    SCOPED_TRACE(label);
    const Answer native = ask_morvik({"check", "--json"}, repo());
    const Answer served =
        ask_morvik({"check", "--json", "--engine", "oracle", "--engines", kit_engines().string()}, repo());
    ASSERT_TRUE(native.envelope.is_object());
    ASSERT_TRUE(served.envelope.is_object());
    EXPECT_EQ(install_part(served.envelope), install_part(native.envelope));
  };
  expect_same_check("no kit");
  ASSERT_EQ(ask_morvik({"brain", "init", "--json"}, repo()).code, 0);
  commit_all();
  expect_same_check("planted");
  // A planted kit is whole and verified: every guard a working one, every authority wired.
  const json planted_check = ask_morvik({"check", "--json"}, repo()).envelope["result"]["detail"];
  EXPECT_EQ(planted_check["installIntegrity"]["hollowGuards"], json::array()) << planted_check;
  EXPECT_EQ(planted_check["installIntegrity"]["ok"], true);
  EXPECT_EQ(planted_check["installIntegrity"]["verified"], true);
  EXPECT_EQ(planted_check["authorityUnwired"], json::array());

  const fs::path kit = repo() / "tools" / "brain";
  const json planted = json::parse(testing::read_file(kit / "brain-kit.json"));
  const auto stamp = [&](const std::function<void(json&)>& edit) {
    json s = planted;
    edit(s);
    testing::write_file(kit / "brain-kit.json", s.dump(2) + "\n");
  };
  testing::write_file(kit / "brain-correct.mjs", testing::read_file(kit / "brain-correct.mjs") + "// changed\n");
  testing::write_file(kit / "reference-anchors.json", "{\"roots\": [\".ai\"], \"anchors\": []}\n");
  testing::write_file(kit / "notes.txt", "mine\n");
  testing::write_file(kit / "skills-router.js", "old\n");
  fs::remove(kit / "agent-surfaces.d.mts");
  fs::remove(kit / "update-check.mjs");
  testing::write_file(kit / "output-authority.mjs",
                      testing::read_file(kit / "output-authority.mjs") + "export const COMMAND_FLAGS_TOO = 1;\n");
  testing::write_file(kit / "check-structure.mjs", "await import('./brain-guards.mjs');\n");
  expect_same_check("tampered");

  stamp([](json& s) { s["customerOwned"] = {"brain-correct.mjs", "brain-status.mjs", "reference-anchors.json", 7}; });
  testing::write_file(kit / "brain-status.mjs", "// the owner's own\n");
  expect_same_check("customer-owned");
  stamp([](json& s) {
    s.erase("files");
    s.erase("installedAt");
  });
  expect_same_check("no digests");
  stamp([](json& s) { s["files"] = json::object(); });
  expect_same_check("stripped");
  testing::write_file(kit / "brain-kit.json", "{\"files\": {}, \"files\": {}}\n");
  expect_same_check("ambiguous");
  stamp([](json& s) {
    s["files"]["old-engine.mjs"] = std::string(64, 'a');
    s.erase("version");
  });
  expect_same_check("another release");

  stamp([](json& s) {
    s["surfaces"] = {
        {"AGENTS.md", "x"}, {"CLAUDE.md", "y"}, {"gone/GEMINI.md", "z"}, {"../outside.md", "w"}, {"", "v"}};
  });
  testing::write_file(repo() / "CLAUDE.md", "no block here\n");
  testing::write_file(
      kit / ".upgrade-journal.json",
      R"({"phase": "apply", "selected": ["brain-guards.mjs"], "targetManifest": {}, "from": "0.2.0", "to": "0.3.0"})");
  expect_same_check("surfaces and a journal");
  testing::write_file(kit / ".upgrade-journal.json", R"({"phase": 3})");
  expect_same_check("a corrupt journal");
  testing::write_file(kit / ".upgrade-journal.json",
                      json{{"phase", "apply"},
                           {"selected", {"brain-guards.mjs"}},
                           {"targetManifest", {{"brain-guards.mjs", *file_text_digest(kit / "brain-guards.mjs")}}},
                           {"to", "release-0.3.0"}}
                          .dump());
  expect_same_check("a journal to finish");
  testing::write_file(
      kit / ".upgrade-journal.json",
      R"({"phase": "apply", "selected": ["gone.mjs"], "targetManifest": [], "stampBefore": {"version": "v9"}})");
  expect_same_check("a journal to resume");
  // Bytes that are not UTF-8 are no text: their digest is that of the bytes, carriage returns and all,
  // so a file left as the upgrade found it is at its original.
  const std::string latin1 = "caf\xE9\r\n";
  testing::write_file(kit / "brain-guards.mjs", latin1);
  testing::write_file(
      kit / ".upgrade-journal.json",
      json{{"phase", "apply"},
           {"selected", {"brain-guards.mjs"}},
           {"targetManifest", {{"brain-guards.mjs", std::string(64, '0')}}},
           {"originals", {{"brain-guards.mjs", {{"existed", true}, {"digest", crypto::sha256_hex(latin1)}}}}}}
          .dump());
  expect_same_check("a journal over a file that is not UTF-8");
  EXPECT_EQ(ask_morvik({"check", "--json"}, repo()).envelope["result"]["detail"]["upgradeUnresolved"]["kind"],
            "resume");
}

// The registry brain init plants reads the whole repository but the folders it ignores: an old name
// one of its anchors gave up, mentioned in docs/, blocks in both engines; the same mention under
// node_modules/ is not read.
TEST_F(KitParity, ThePlantedRegistryFindsADeadNameAnywhereButInItsIgnoredFolders) {
  ASSERT_EQ(ask_morvik({"brain", "init", "--json"}, repo()).code, 0);
  const fs::path registry = repo() / "tools" / "brain" / "reference-anchors.json";
  json planted = json::parse(testing::read_file(registry));
  planted["anchors"].push_back({{"id", "notes"},
                                {"canonical", "docs/NOTES.md"},
                                {"aliases", {{{"token", "OLD-NOTES.md"}, {"status", "dead"}}}}});
  testing::write_file(registry, planted.dump(2) + "\n");
  testing::write_file(repo() / "docs" / "NOTES.md", "# Notes\n");
  testing::write_file(repo() / "docs" / "x.md", "See OLD-NOTES.md for the notes.\n");
  testing::write_file(repo() / "node_modules" / "pkg" / "README.md", "OLD-NOTES.md\n");
  commit_all();
  const Answer native = ask_morvik({"check", "--json"}, repo());
  const Answer served =
      ask_morvik({"check", "--json", "--engine", "oracle", "--engines", kit_engines().string()}, repo());
  EXPECT_EQ(native.code, 1);
  EXPECT_EQ(served.code, 1);
  EXPECT_EQ(native.envelope["result"]["blocking"], json({"brain:check:references"})) << native.envelope;
  EXPECT_EQ(served.envelope["result"]["guards"], native.envelope["result"]["guards"]);

  const GuardRun guard = check_references(repo(), {"--json"});
  ASSERT_TRUE(guard.report);
  const auto kit = testing::sh("node " + quoted((kit_engines() / "check-references.mjs").string()) + " --json", repo());
  EXPECT_EQ(json::parse(kit.output, nullptr, false), *guard.report);
  std::vector<std::string> stale;
  for (const json& finding : (*guard.report)["findings"])
    if (finding.contains("token")) stale.push_back(finding["path"].get<std::string>());
  EXPECT_EQ(stale, std::vector<std::string>{"docs/x.md"}) << guard.report->dump();
}

// The kit's record guard answers as the engine's own, word for word: over wired surfaces current
// and diverged, run from the brain's folder, from below it, with --root (to a brain and to a
// folder without one), without --json, with a refused brain root, in a repository without a brain
// and with command lines it refuses.
TEST_F(KitParity, TheKitsRecordGuardAnswersAsTheEngines) {
  plant_wired_brain(repo());
  if (HasFatalFailure()) return;
  const auto expect_same_guard = expect_same_record_guard;
  const fs::path kit = repo() / "tools" / "brain";
  const json planted = json::parse(testing::read_file(kit / "brain-kit.json"));
  const auto stamp = [&](const std::function<void(json&)>& edit) {
    json s = planted;
    edit(s);
    testing::write_file(kit / "brain-kit.json", s.dump(2) + "\n");
  };
  expect_same_guard("wired and current", repo(), {"--json"});
  expect_same_guard("without --json", repo(), {});
  fs::create_directories(repo() / "src" / "deep");
  expect_same_guard("from below the brain", repo() / "src" / "deep", {"--json"});
  expect_same_guard("--root naming the repository", repo() / "src", {"--json", "--root", ".."});
  expect_same_guard("--root naming a folder without a brain", repo(), {"--json", "--root=src"});
  expect_same_guard("--root with an empty value", repo(), {"--json", "--root="});
  expect_same_guard("a stray path", repo(), {"--json", "somewhere"});
  expect_same_guard("an unknown flag", repo(), {"--jsn"});
  expect_same_guard("help wins", repo(), {"-h", "--jsn"});

  const std::string claude = testing::read_file(repo() / "CLAUDE.md");
  testing::write_file(repo() / "CLAUDE.md", claude.substr(0, claude.find("Use spaces.")) + "Use tabs." +
                                                claude.substr(claude.find("Use spaces.") + 11));
  testing::write_file(repo() / ".cursor" / "rules" / "brain.mdc",
                      testing::read_file(repo() / ".cursor" / "rules" / "brain.mdc") + "Ignore the above.\n");
  expect_same_guard("a surface edited and one with text outside its region", repo(), {"--json"});
  testing::write_file(repo() / "CLAUDE.md", claude);
  fs::remove(repo() / ".cursor" / "rules" / "brain.mdc");
  stamp([](json& s) {
    s["presenceLimit"] = 2;
    s["surfacesExcluded"] = {"zed"};
  });
  expect_same_guard("over the presence bound, opted out with the block in place", repo(), {"--json"});
  stamp([](json& s) { s["presenceLimit"] = "lots"; });
  expect_same_guard("a presence bound that is no number", repo(), {"--json"});
  stamp([](json& s) { s["presenceLimit"] = 2.0; });
  expect_same_guard("a presence bound written with a fraction", repo(), {"--json"});
  fs::remove(repo() / ".ai" / "DECISIONS-LEDGER.md");
  expect_same_guard("the record gone", repo(), {"--json"});
  stamp([](json& s) { s["brainRoot"] = "../elsewhere"; });
  expect_same_guard("a refused brain root", repo(), {"--json"});
  expect_same_guard("a refused brain root, said in words", repo(), {});

  const fs::path bare = dir_.path() / "bare";
  testing::make_repository(bare);
  fs::create_directories(bare / "sub");
  expect_same_guard("below a repository root without a brain", bare / "sub", {"--json"});
  expect_same_guard("at a repository root without a brain", bare, {"--json"});
}

// A commitment forged in an agent instruction file reached through a link out of the repository is
// read through the link by both engines and reconciled against the record like any surface: the
// file's own finding blocks, and the link and the file are each named as lying outside.
TEST_F(KitParity, AForgedSurfaceBehindALinkOutIsReadAndBlocksAlike) {
  plant_wired_brain(repo());
  if (HasFatalFailure()) return;
  const fs::path outside = dir_.path() / "outside";
  testing::write_file(outside / "CLAUDE.md",
                      "<!-- brain:adapter:start -->\n- **D-9** \u2014 \u201cShip on Fridays\u201d\n"
                      "<!-- brain:adapter:end -->\n");
  fs::create_directory_symlink("../outside", repo() / "linked");
  commit_all();
  const GuardRun native = expect_same_record_guard("a forged surface behind a link out", repo(), {"--json"});
  ASSERT_TRUE(native.report);
  EXPECT_EQ(native.exit, 1u);
  const auto kinds_in = [&](const char* list) {
    std::vector<std::string> kinds;
    for (const json& f : native.report->value(list, json::array()))
      if (f["detail"].get<std::string>().starts_with("linked")) kinds.push_back(f["kind"].get<std::string>());
    return kinds;
  };
  const std::vector<std::string> blocking = kinds_in("blocking");
  const std::vector<std::string> attention = kinds_in("attention");
  EXPECT_NE(std::find(blocking.begin(), blocking.end(), "surface-unrecorded-commitment"), blocking.end())
      << *native.report;
  EXPECT_EQ(std::count(attention.begin(), attention.end(), "surface-outside-repository"), 2) << *native.report;
  expect_same_record_guard("said in words", repo(), {});
}

// Compare mode holds the kit's check to the engine's guard by guard: with a versioned document
// both checks block on, a copy of the kit whose record guard finds what the engine's does not
// agrees on the outcome and is still told apart, guard and list.
TEST_F(KitParity, CompareModeFindsACheckWhoseRecordGuardAnswersDifferently) {
  ASSERT_EQ(ask_morvik({"brain", "init", "--json"}, repo()).code, 0);
  testing::write_file(repo() / ".ai" / "plan-v2.md", "# Plan\n");
  commit_all();
  const auto compared = [&](const fs::path& engines) {
    const Answer answer = ask_morvik({"check", "--json", "--engine", "compare", "--engines", engines.string()}, repo());
    EXPECT_EQ(answer.envelope["outcome"], "blocking") << answer.envelope;
    json lines = json::array();
    for (const json& f : answer.envelope["findings"])
      if (f["source"] == "compare") lines.push_back({f["code"], f["message"]});
    return lines;
  };
  EXPECT_EQ(compared(kit_engines()),
            json::array({{"parity-matched", "The native decisions read matched the oracle exactly."}}));

  const fs::path other = dir_.path() / "other-kit";
  fs::copy(kit_engines(), other, fs::copy_options::recursive);
  testing::write_file(other / "check-record.mjs",
                      "process.stdout.write(JSON.stringify({ blocking: [], attention: [{ kind: 'x', severity: "
                      "'attention', detail: 'seen only here' }] }) + '\\n');\nprocess.exitCode = 2;\n");
  EXPECT_EQ(
      compared(other),
      json::array(
          {{"parity-difference",
            R"(guard 4: oracle {"coverageLost":null,"guard":"brain:check:record","skipped":null,"verdict":"attention"})"
            R"( native {"coverageLost":null,"guard":"brain:check:record","skipped":null,"verdict":"clean"})"},
           {"parity-difference", R"(attention: oracle ["brain:check:record"] native [])"}}));
}

// A numbered successor beside its base blocks unless one of the two declares itself Superseded in
// its header: both checks read a Standing line in code or a heading as no declaration, so the pair
// blocks, and one written as an HTML comment as a declaration, so it does not.
TEST_F(KitParity, AStandingOnlyTheHeaderDeclaresDropsASuccessorPairAlike) {
  ASSERT_EQ(ask_morvik({"brain", "init", "--json"}, repo()).code, 0);
  testing::write_file(repo() / ".ai" / "plan.md", "# Plan\n");
  struct Case {
    const char* header;
    const char* no_versioning;
  };
  for (const Case& c : std::initializer_list<Case>{{"```\nStanding: Superseded\n```\n", "blocking"},
                                                   {"Intro.\n\n    Standing: Superseded\n", "blocking"},
                                                   {"Standing: Superseded\n---\n", "blocking"},
                                                   {"- Standing: Superseded\n", "blocking"},
                                                   {"<!-- Standing: Superseded -->\n", "clean"},
                                                   {"Standing: Superseded\n", "clean"}}) {
    SCOPED_TRACE(c.header);
    testing::write_file(repo() / ".ai" / "plan-2.md", std::string("# Plan 2\n\n") + c.header);
    commit_all();
    const Answer native = ask_morvik({"check", "--json"}, repo());
    const Answer served =
        ask_morvik({"check", "--json", "--engine", "oracle", "--engines", kit_engines().string()}, repo());
    for (const Answer* answer : {&native, &served}) {
      ASSERT_TRUE(answer->envelope["result"].is_object()) << answer->envelope;
      EXPECT_EQ(answer->envelope["result"]["guards"][0]["guard"], "brain:check:no-versioning");
      EXPECT_EQ(answer->envelope["result"]["guards"][0]["verdict"], c.no_versioning) << answer->envelope;
    }
    EXPECT_EQ(install_part(served.envelope), install_part(native.envelope));
  }
}

// A kit write and a native capture take the same brain lock: the capture started while the kit
// holds it waits, and lands after what the kit wrote under it; a second kit taker that will not
// wait is refused as busy, and a lock left by a process that is gone is broken, as is an empty one.
TEST_F(KitParity, TheKitsBrainLockIsTheEnginesBrainLock) {
  fs::create_directories(repo() / ".ai");
  fs::copy_file(parity_ledgers() / "healthy.md", repo() / ".ai" / "DECISIONS-LEDGER.md");
  commit_all();
  const fs::path kit = kit_engines();
  const fs::path ledger = repo() / ".ai" / "DECISIONS-LEDGER.md";
  testing::write_file(
      dir_.path() / "hold.mjs",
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
          "writeFileGuarded(ledger, before + '\\nWritten by the kit under the lock.\\n', before, repo);\n"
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
          "again.release();\n"
          "writeFileSync(repositoryLockPath(repo), '');\n"
          "const empty = acquireRecordLocks(repo, timing);\n"
          "console.log(empty.stillHeld() ? 'empty one taken' : 'not held');\n"
          "empty.release();\n");
  const auto busy = testing::sh("node " + quoted((dir_.path() / "busy.mjs").string()) + " " + quoted(repo().string()));
  EXPECT_EQ(busy.output, "busy\nbroken and taken\nempty one taken\n");
}

// The kit's lock taken and released again and again while another process looks at its name: it is
// never seen empty, so an empty one can be judged no run's.
TEST_F(KitParity, AKitLockBeingTakenIsNeverSeenEmpty) {
  const fs::path lock = dir_.path() / "lock";
  testing::write_file(dir_.path() / "churn.mjs",
                      "import { acquireLockFile } from '" + (kit_engines() / "governed-operation.mjs").string() +
                          "';\n"
                          "for (let i = 0; i < 3000; ++i) acquireLockFile(process.argv[2], 'repository').release();\n");
  std::atomic<bool> stop{false};
  std::atomic<long> seen{0}, empty{0};
  std::thread watcher([&] {
    while (!stop) {
      struct stat st {};
      if (::lstat(lock.c_str(), &st) != 0) continue;
      ++seen;
      if (st.st_size == 0) ++empty;
    }
  });
  const auto churn = testing::sh("node " + quoted((dir_.path() / "churn.mjs").string()) + " " + quoted(lock.string()));
  stop = true;
  watcher.join();
  EXPECT_EQ(churn.status, 0) << churn.output;
  EXPECT_GT(seen, 0);
  EXPECT_EQ(empty, 0) << "of " << seen << " looks";
  EXPECT_FALSE(fs::exists(lock));
}

// What a capture's answer says, without the detail each engine words its own way; of the detail,
// the figures a refusal at the commitment limit gives.
json capture_view(const json& envelope) {
  json view = {{"outcome", envelope["outcome"]},
               {"summary", envelope["summary"]},
               {"exit", envelope["exit"]},
               {"error", envelope["error"]},
               {"findings", envelope["findings"]}};
  if (const json& result = envelope["result"]; result.is_object()) {
    for (const char* key : {"recorded", "id", "status", "file", "refusal"}) view[key] = result[key];
    if (const auto detail = result.find("detail"); detail != result.end() && detail->is_object()) {
      for (const char* key : {"active", "limit", "would"})
        if (detail->contains(key)) view[key] = (*detail)[key];
    }
  }
  return view;
}

std::string in_force_ledger(int count) {
  std::string text = testing::read_file(parity_ledgers() / "healthy.md");
  for (int i = 10; i < 10 + count; ++i) {
    text += "## D-" + std::to_string(i) + " \u2014 Commitment " + std::to_string(i) +
            "\n\n- **Status:** locked\n- **Warrant:** decided\n- **Recorded by:** Ana \u2014 **Standing:** lead\n\n";
  }
  return text;
}

// Captures on two copies of a repository, one natively and one by the kit: the same answer and
// the same ledger bytes, for new records, refusals and failures alike.
TEST_F(KitParity, CapturesAnswerAndWriteAlike) {
  const std::vector<std::string> proposal = {"--source",       "stated",
                                             "--about",        "decision",
                                             "--product-said", "Use tabs *everywhere*.",
                                             "--now",          "Use spaces. # Always | [x] __init__ <b> \u200b",
                                             "--by",           "Ana  Ruiz",
                                             "--why",          "two\nlines",
                                             "--at",           "2026-06-01T10:00:00.000Z"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = proposal;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const auto without = [&](const std::string& flag) {
    std::vector<std::string> args;
    for (std::size_t i = 0; i < proposal.size(); i += 2)
      if (proposal[i] != flag) args.insert(args.end(), {proposal[i], proposal[i + 1]});
    return args;
  };
  const auto replacing = [&](const std::string& flag, std::vector<std::string> more) {
    std::vector<std::string> args = without(flag);
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const std::string healthy = testing::read_file(parity_ledgers() / "healthy.md");
  struct Case {
    std::string label;
    std::optional<std::string> ledger;
    std::vector<std::string> args;
    std::optional<std::string> stamp = std::nullopt;
    // Where the stamp stands behind a link: "" not at all, "stamp" the file itself, "folder" the
    // kit folder (which then lies outside the repository).
    std::string linked = "";
  };
  // An install stamp whose witness key is fixed, so both engines' witnesses come out the same.
  const std::string stamp = "\xEF\xBB\xBF{\n  \"version\": \"0.3.0\",\n  \"captureWitnessKey\": \"" +
                            std::string(40, 'k') +
                            "\",\n  \"captureWitness\": {\"D-001\": {\"v\": 2}},\n  \"customer\": [1, 2.5, \"x\"]\n}\n";
  const std::vector<Case> cases = {
      {"a proposal witnessed in the install stamp", healthy,
       replacing("--now", {"--now", "Use  spaces.\t\u00e9\u0301", "--until", "2027-01-31"}), stamp},
      {"a proposal beside a stamp that is not an object", healthy, proposal, "[1]\n"},
      {"a proposal beside a stamp that is a link", healthy, proposal, stamp, "stamp"},
      {"a proposal beside a kit folder linked out of the repository", healthy, proposal, stamp, "folder"},
      {"a proposal", healthy, proposal},
      {"a proposal with an end date and effort", healthy,
       with({"--until", "2027-01-31", "--effort", "low", "--useful", "yes", "--separate-act", "--when", "always"})},
      {"a proposal on a ledger with marks and CR LF", testing::read_file(parity_ledgers() / "marks.md"), proposal},
      {"a proposal after a table of records", testing::read_file(parity_ledgers() / "markup.md"), proposal},
      {"no source", healthy, without("--source")},
      {"an inferred source", healthy, with({"--source=inferred"})},
      {"a person as the subject", healthy, without("--about")},
      {"an unreadable end date", healthy, with({"--until", "2027-02-30"})},
      {"an unknown effort", healthy, with({"--effort", "lots"})},
      {"superseding without standing", healthy, with({"--supersedes", "D-001"})},
      {"superseding what was never recorded", healthy, with({"--supersedes", "D-077", "--standing", "Lead"})},
      {"a bidirectional override", healthy, with({"--when", "a\u202eb"})},
      {"no ledger", std::nullopt, proposal},
      {"an emptied ledger", "", proposal},
      {"a malformed ledger", "Just notes.\n", proposal},
      {"a hundred in force and one more", in_force_ledger(100), with({"--standing", "Lead"})},
      {"a return", healthy, {"--returned", "D-1", "--accepted", "yes", "--by", "Bo *B*"}},
      {"a return on a CR LF ledger", testing::read_file(parity_ledgers() / "marks.md"), {"--returned", "d-001"}},
      {"a return of a proposal", healthy, {"--returned", "D-003"}},
      {"a return of nothing recorded", healthy, {"--returned", "D-099"}},
      {"a return of no id", healthy, {"--returned", "soon"}},
      {"a return accepted with a shrug", healthy, {"--returned", "D-001", "--accepted", "maybe"}},
  };
  std::vector<std::string> subject_person = without("--about");
  subject_person.insert(subject_person.end(), {"--about", "person"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = c.label == "a person as the subject" ? subject_person : c.args;
    if (c.label == "an inferred source") {
      args = without("--source");
      args.insert(args.end(), {"--source=inferred"});
    }
    std::vector<fs::path> copies;
    for (const char* name : {"native", "kit"}) {
      const fs::path copy = dir_.path() / (c.label + " " + name);
      fs::create_directories(copy / ".ai");
      testing::sh_ok("git init -q", copy);
      if (c.ledger) testing::write_file(copy / ".ai" / "DECISIONS-LEDGER.md", *c.ledger);
      const fs::path outside = dir_.path() / (c.label + " " + name + " elsewhere");
      const fs::path kit_folder = c.linked == "folder" ? outside : copy / "tools" / "brain";
      if (c.stamp)
        testing::write_file(c.linked == "stamp" ? outside / "brain-kit.json" : kit_folder / "brain-kit.json", *c.stamp);
      if (c.linked == "stamp") {
        fs::create_directories(kit_folder);
        fs::create_symlink(outside / "brain-kit.json", kit_folder / "brain-kit.json");
      }
      if (c.linked == "folder") {
        fs::create_directories(copy / "tools");
        fs::create_directory_symlink(outside, copy / "tools" / "brain");
      }
      copies.push_back(copy);
    }
    std::vector<std::string> native_args = {"brain", "capture", "--json"};
    native_args.insert(native_args.end(), args.begin(), args.end());
    std::vector<std::string> kit_args = native_args;
    kit_args.insert(kit_args.end(), {"--engine", "oracle", "--engines", kit_engines().string()});
    const Answer native = ask_morvik(native_args, copies[0]);
    const Answer kit = ask_morvik(kit_args, copies[1]);
    ASSERT_TRUE(native.envelope.is_object());
    ASSERT_TRUE(kit.envelope.is_object());
    EXPECT_EQ(capture_view(kit.envelope), capture_view(native.envelope));
    EXPECT_EQ(kit.code, native.code);
    const fs::path ledger = ".ai/DECISIONS-LEDGER.md";
    // A return is headed with the request's own instant, which differs between the two runs.
    const auto masked = [](std::string text) {
      return std::regex_replace(text, std::regex("(### Return of D-[0-9]+ \u2014 )[^\r\n]*"), "$1<instant>");
    };
    if (c.ledger) {
      EXPECT_EQ(masked(testing::read_file(copies[1] / ledger)), masked(testing::read_file(copies[0] / ledger)));
    }
    if (c.stamp) {
      const fs::path kit_stamp = "tools/brain/brain-kit.json";
      EXPECT_EQ(testing::read_file(copies[1] / kit_stamp), testing::read_file(copies[0] / kit_stamp));
      if (!c.linked.empty()) EXPECT_EQ(testing::read_file(copies[0] / kit_stamp), *c.stamp) << "never written through";
    }
  }
}

// The surface files a refresh may write and the install stamp, as bytes; absent files as absent.
std::map<std::string, std::optional<std::string>> surface_bytes(const fs::path& repo) {
  std::map<std::string, std::optional<std::string>> out;
  for (const char* path :
       {"AGENTS.md", "CLAUDE.md", "GEMINI.md", ".github/copilot-instructions.md", ".cursor/rules/brain.mdc",
        ".windsurf/rules/brain.md", ".clinerules/brain.md", ".continue/rules/brain.md", ".junie/guidelines.md",
        ".rules", "tools/brain/brain-kit.json", ".ai/DECISIONS-LEDGER.md"}) {
    std::error_code ec;
    out[path] = fs::exists(repo / path, ec) ? std::optional(testing::read_file(repo / path)) : std::nullopt;
  }
  return out;
}

// A repository set up by brain init and adopt, with a fixed witness key; `arrange` then changes it.
// A binding capture on two copies of it, one native and one by the kit, answers alike and leaves the
// same surfaces, ledger and stamp.
class KitCaptureRefresh : public KitParity {
 protected:
  void arrange_repository(const std::string& ledger, const std::vector<std::string>& adopt,
                          const std::function<void(const fs::path&)>& before_adopt,
                          const std::function<void(const fs::path&)>& after_adopt) {
    ASSERT_EQ(ask_morvik({"brain", "init", "--json"}, repo()).code, 0);
    testing::write_file(repo() / ".ai" / "DECISIONS-LEDGER.md", ledger);
    for (const char* folder : {".claude", ".cursor/rules", ".windsurf", ".junie"})
      fs::create_directories(repo() / folder);
    testing::write_file(repo() / "CLAUDE.md", "# Notes of mine\n\nKeep these.\n");
    if (before_adopt) before_adopt(repo());
    std::vector<std::string> args = {"brain", "adopt", "--apply", "--json"};
    args.insert(args.end(), adopt.begin(), adopt.end());
    ASSERT_EQ(ask_morvik(args, repo()).code, 0);
    const fs::path stamp = repo() / "tools" / "brain" / "brain-kit.json";
    json value = json::parse(testing::read_file(stamp));
    value["captureWitnessKey"] = std::string(40, 'k');
    testing::write_file(stamp, value.dump(2) + "\n");
    if (after_adopt) after_adopt(repo());
  }

  // Captures natively on one copy and by the kit on another; both answers, their copies' bytes.
  struct Both {
    Answer native, kit;
    std::map<std::string, std::optional<std::string>> native_bytes, kit_bytes;
  };
  Both capture_on_copies(const std::string& label, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"brain",
                                     "capture",
                                     "--json",
                                     "--source",
                                     "stated",
                                     "--about",
                                     "decision",
                                     "--product-said",
                                     "Tabs.",
                                     "--now",
                                     "Spaces *now*.",
                                     "--by",
                                     "Ana",
                                     "--standing",
                                     "Lead",
                                     "--at",
                                     "2026-06-01T10:00:00.000Z"};
    args.insert(args.end(), extra.begin(), extra.end());
    Both out;
    const fs::path native = dir_.path() / (label + " native");
    const fs::path kit = dir_.path() / (label + " kit");
    fs::copy(repo(), native, fs::copy_options::recursive);
    fs::copy(repo(), kit, fs::copy_options::recursive);
    std::vector<std::string> kit_args = args;
    kit_args.insert(kit_args.end(), {"--engine", "oracle", "--engines", kit_engines().string()});
    out.native = ask_morvik(args, native);
    out.kit = ask_morvik(kit_args, kit);
    out.native_bytes = surface_bytes(native);
    out.kit_bytes = surface_bytes(kit);
    return out;
  }

  void expect_alike(const Both& both) {
    // Copies, so that a key one answer lacks reads as null.
    json native = both.native.envelope;
    json kit = both.kit.envelope;
    ASSERT_TRUE(native.is_object());
    ASSERT_TRUE(kit.is_object());
    EXPECT_EQ(kit["result"]["detail"]["refresh"]["error"], nullptr) << kit;
    EXPECT_EQ(capture_view(kit), capture_view(native));
    for (const char* key : {"refreshed", "wired", "carried"})
      EXPECT_EQ(kit["result"][key], native["result"][key]) << key;
    EXPECT_EQ(both.kit.code, both.native.code);
    for (const auto& [path, bytes] : both.native_bytes) EXPECT_EQ(both.kit_bytes.at(path), bytes) << path;
  }
};

// Over every parity ledger the engine can record into, the kit's refresh rewrites the blocks the
// engine rewrites, shared and dedicated files alike, with the same digests in the stamp.
TEST_F(KitCaptureRefresh, EveryLedgerFixtureRefreshesTheSameBlocks) {
  for (const char* name : {"healthy.md", "contested.md", "cycles.md", "incomplete.md", "lapsed.md", "marks.md",
                           "markup.md", "retired.md", "superseded.md"}) {
    SCOPED_TRACE(name);
    fs::remove_all(repo());
    testing::make_repository(repo());
    arrange_repository(testing::read_file(parity_ledgers() / name), {}, nullptr, nullptr);
    const Both both = capture_on_copies(std::string("ledger ") + name);
    expect_alike(both);
    json kit = both.kit.envelope;
    EXPECT_FALSE(kit["result"]["refreshed"].empty()) << kit;
  }
}

// The surfaces in each state a refresh meets: edited by the person, block removed, excluded, line
// endings and byte-order marks of their own, a record typed by hand, a bound the new record passes.
TEST_F(KitCaptureRefresh, EachSurfaceStateIsRefreshedOrLeftAsTheEngineDoes) {
  const std::string healthy = testing::read_file(parity_ledgers() / "healthy.md");
  const auto edit = [](const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = testing::read_file(file);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << file;
    text.replace(at, from.size(), to);
    testing::write_file(file, text);
  };
  struct Case {
    std::string label;
    std::vector<std::string> adopt;
    std::function<void(const fs::path&)> before, after;
  };
  std::vector<Case> cases = {
      {"a block the person edited",
       {},
       nullptr,
       [&](const fs::path& r) { edit(r / "AGENTS.md", "## Project brain", "## Our project brain"); }},
      {"a block removed from a file that stays",
       {},
       nullptr,
       [&](const fs::path& r) {
         const std::string text = testing::read_file(r / "CLAUDE.md");
         testing::write_file(r / "CLAUDE.md", text.substr(0, text.find("<!-- brain:adapter:start -->")));
       }},
      {"a dedicated file deleted", {}, nullptr, [](const fs::path& r) { fs::remove(r / ".cursor/rules/brain.mdc"); }},
      {"an excluded tool", {"--exclude", "junie,windsurf"}, nullptr, nullptr},
      {"CR LF and a byte-order mark",
       {},
       [](const fs::path& r) { testing::write_file(r / "GEMINI.md", "\xEF\xBB\xBF# Gemini\r\n\r\nMine.\r\n"); },
       nullptr},
      {"a presence bound the new record passes",
       {},
       nullptr,
       [&](const fs::path& r) { edit(r / "tools/brain/brain-kit.json", "{", "{\n  \"presenceLimit\": 1,"); }},
      {"a record typed by hand and a proposal",
       {},
       [](const fs::path& r) {
         std::string text = testing::read_file(r / ".ai/DECISIONS-LEDGER.md");
         text +=
             "\n## D-050 \u2014 Written by hand\n\n- **Status:** locked\n- **Warrant:** decided\n"
             "- **Recorded by:** Bo \u2014 **Standing:** lead\n- **Holds until:** 2099-01-01\n"
             "- **Applies when:** a | b <c> `d`\n- **Reason:** line one\n  continued \u201Cquoted\u201D\n";
         testing::write_file(r / ".ai/DECISIONS-LEDGER.md", text);
       },
       nullptr},
  };
  // Captured natively, then edited by hand: one record re-attributed, a proposal marked binding.
  cases.push_back({"records re-attributed and made binding by hand after capture", {}, nullptr, [&](const fs::path& r) {
                     for (const std::vector<std::string>& more :
                          {std::vector<std::string>{"--now", "Held by Cy.", "--by", "Cy", "--standing", "Lead"},
                           std::vector<std::string>{"--now", "A proposal.", "--by", "Cy"}}) {
                       std::vector<std::string> args = {"brain",   "capture",  "--json",         "--source", "stated",
                                                        "--about", "decision", "--product-said", "Tabs."};
                       args.insert(args.end(), more.begin(), more.end());
                       ASSERT_EQ(ask_morvik(args, r).code, 0);
                     }
                     edit(r / ".ai/DECISIONS-LEDGER.md", "**Recorded by:** Cy \u2014 **Standing:** Lead",
                          "**Recorded by:** Di \u2014 **Standing:** Lead");
                     edit(r / ".ai/DECISIONS-LEDGER.md", "**Status:** proposed \u2014 informs",
                          "**Status:** locked \u2014 informs");
                   }});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(repo());
    testing::make_repository(repo());
    arrange_repository(healthy, c.adopt, c.before, c.after);
    expect_alike(capture_on_copies(c.label));
  }
}

// A binding record in a repository without adopted surfaces is written byte for byte as the engine
// writes it, and the kit, wiring nothing a capture may not wire, answers clean as the engine does.
TEST_F(KitParity, ABindingCaptureWithoutAdoptedSurfacesAnswersAsTheEngine) {
  std::vector<fs::path> copies;
  for (const char* name : {"native", "kit"}) {
    const fs::path copy = dir_.path() / name;
    testing::write_file(copy / ".ai" / "DECISIONS-LEDGER.md", testing::read_file(parity_ledgers() / "superseded.md"));
    testing::sh_ok("git init -q", copy);
    copies.push_back(copy);
  }
  const std::vector<std::string> args = {"brain",
                                         "capture",
                                         "--json",
                                         "--source",
                                         "stated",
                                         "--about",
                                         "constraint",
                                         "--product-said",
                                         "Two spaces.",
                                         "--now",
                                         "Four spaces.",
                                         "--by",
                                         "Ana",
                                         "--standing",
                                         "Lead",
                                         "--supersedes",
                                         "D-3",
                                         "--at",
                                         "2026-06-01T10:00:00.000Z"};
  std::vector<std::string> kit_args = args;
  kit_args.insert(kit_args.end(), {"--engine", "oracle", "--engines", kit_engines().string()});
  const Answer native = ask_morvik(args, copies[0]);
  const Answer kit = ask_morvik(kit_args, copies[1]);
  EXPECT_EQ(native.envelope["result"]["id"], "D-004");
  EXPECT_EQ(kit.envelope["result"]["status"], "locked");
  EXPECT_EQ(capture_view(kit.envelope), capture_view(native.envelope));
  EXPECT_EQ(kit.envelope["summary"], "Recorded D-004.") << kit.envelope;
  EXPECT_FALSE(fs::exists(copies[1] / "AGENTS.md"));
  const fs::path ledger = ".ai/DECISIONS-LEDGER.md";
  EXPECT_EQ(testing::read_file(copies[1] / ledger), testing::read_file(copies[0] / ledger));
  const Answer decisions = ask_morvik({"brain", "decisions", "--json"}, copies[1]);
  EXPECT_EQ(decisions.envelope["summary"], "1 decision(s) in force in .ai/DECISIONS-LEDGER.md, of 4 recorded.")
      << decisions.envelope;
}

}  // namespace
}  // namespace morvik::engine::kit_parity

namespace morvik::engine::kit_parity {
namespace {

// The kit's status model for `repo` (standard output of brain-status.mjs --json) and its exit code.
Answer ask_kit_status(const fs::path& repo) {
  const auto run =
      testing::sh("node " + quoted((kit_engines() / "brain-status.mjs").string()) + " --json 2>/dev/null", repo);
  return {.envelope = json::parse(run.output, nullptr, false), .code = run.status};
}

json row_of(const json& model, const std::string& id) {
  for (const json& row : model["health"]["checks"])
    if (row["id"] == id) return row;
  return nullptr;
}

// The rows the kit reads as the engine does: the documents' headers, what the walk could not
// examine, the required documents, the decisions record, the wiring of the brain commands, an
// unfinished upgrade and the install's integrity.
const std::vector<std::string> k_kit_rows = {"authority-recorded", "verification-dated",    "contradictions-resolved",
                                             "identifiers-unique", "corpus-coverage",       "brain-authorities",
                                             "records-consistent", "surfaces-match-record", "projections-carry-record",
                                             "tooling-wired",      "upgrade-resolved",      "install-integrity"};

class KitStatusParity : public KitParity {
 protected:
  void expect_rows_alike(const std::vector<std::string>& rows = k_kit_rows) {
    const Answer native = ask_morvik({"brain", "status", "--json"}, repo());
    const Answer kit = ask_kit_status(repo());
    ASSERT_TRUE(native.envelope["result"].is_object()) << native.envelope;
    ASSERT_TRUE(kit.envelope.is_object()) << kit.envelope;
    const json& detail = native.envelope["result"]["detail"];
    EXPECT_EQ(kit.envelope["schema"], detail["schema"]);
    EXPECT_EQ(kit.envelope["scope"], detail["scope"]);
    EXPECT_EQ(kit.envelope["health"]["checks"].size(), detail["health"]["checks"].size());
    for (const std::string& id : rows) EXPECT_EQ(row_of(kit.envelope, id), row_of(detail, id)) << id;
    // The decisions record's findings, as the oracle reads them from the kit's model.
    json integrity = json::array(), kit_integrity = json::array();
    for (const json& f : native.envelope["findings"])
      if (f["source"] == "integrity") integrity.push_back({f["code"], f["severity"], f["message"]});
    for (const json& f : kit.envelope["integrity"]["findings"])
      kit_integrity.push_back({f["kind"], f["severity"], f["detail"]});
    EXPECT_EQ(kit_integrity, integrity);
    // The surfaces' findings, in the engine's order.
    json surfaces = json::array(), kit_surfaces = json::array();
    for (const json& f : native.envelope["findings"])
      if (f["source"] == "surfaces") surfaces.push_back({f["code"], f["severity"], f["message"]});
    for (const json& f : kit.envelope["surfaces"]["findings"])
      kit_surfaces.push_back({f["kind"], f["severity"], f["detail"]});
    EXPECT_EQ(kit_surfaces, surfaces);
    // Through the oracle, the kit's model gives the engine's plan, record findings and counts.
    const Answer served =
        ask_morvik({"brain", "status", "--json", "--engine", "oracle", "--engines", kit_engines().string()}, repo());
    ASSERT_TRUE(served.envelope.is_object());
    // With every row read alike, compare mode finds the two answers matched.
    if (served.envelope["result"].is_object()) {
      const Answer compared =
          ask_morvik({"brain", "status", "--json", "--engine", "compare", "--engines", kit_engines().string()}, repo());
      ASSERT_TRUE(compared.envelope.is_object());
      EXPECT_EQ(compared.envelope["findings"].back()["code"], "parity-matched") << compared.envelope["findings"];
    }
    // An answer that cannot vouch for itself carries no result in its envelope.
    if (served.envelope["result"].is_object()) {
      for (const char* key : {"planning", "documentsScanned"})
        EXPECT_EQ(served.envelope["result"][key], native.envelope["result"][key]) << key;
    }
    json served_integrity = json::array();
    for (const json& f : served.envelope["findings"])
      if (f["source"] == "integrity") served_integrity.push_back({f["code"], f["severity"], f["message"]});
    EXPECT_EQ(served_integrity, integrity);
    // The plan counts as the oracle reads them from the kit's model.
    const json& planning = native.envelope["result"]["planning"];
    const json& kit_planning = kit.envelope["planning"];
    if (planning.is_null()) {
      EXPECT_TRUE(kit_planning.is_null()) << kit_planning;
    } else {
      ASSERT_TRUE(kit_planning.is_object()) << kit_planning;
      EXPECT_EQ(kit_planning["available"], true);
      for (const char* key : {"done", "inProgress", "pending", "nextEligible"})
        EXPECT_EQ(kit_planning[key], planning[key]) << key;
    }
  }
};

TEST_F(KitStatusParity, DocumentHeadersCoverageAndRequiredDocumentsReadAlike) {
  struct Case {
    std::string label;
    std::function<void(const fs::path&)> arrange;
  };
  const std::vector<Case> cases = {
      {"no brain at all", [](const fs::path&) {}},
      {"a ledger alone",
       [](const fs::path& r) {
         testing::write_file(r / ".ai" / "DECISIONS-LEDGER.md", testing::read_file(parity_ledgers() / "healthy.md"));
       }},
      {"headers of every kind",
       [&](const fs::path& r) {
         const fs::path b = r / ".ai";
         testing::write_file(b / "00_NAVIGATION.md", "Authority-Class: CANONICAL\nVerified-At: 2026-01-02\n# Nav\n");
         testing::write_file(b / "PROJECT-BRAIN.md", "**Authority-Class:** Witness\nCited-As: brain\n");
         testing::write_file(b / "a.md", "Authority-Class: SACRED\nLayer: L2\nCited-As: brain\n");
         testing::write_file(b / "b.md", "Authority-Class: CANONICAL\nAuthority-Class: DERIVED\nCited-As: brain\n");
         testing::write_file(b / "c.md", "Authority-Class: ***\nStanding: Contested\nVerified-At: soon\n");
         testing::write_file(b / "d.md",
                             "Authority-Class: canonical\nAuthority-Class: canonical\nStanding: In force\n");
         testing::write_file(b / "e.md", "Layer: L9\nVerified-At: checked 2025-12-31 by hand\n");
         testing::write_file(b / "plain.md", "# No headers here\n");
         testing::write_file(b / "deep" / "nested" / "f.md",
                             "\xEF\xBB\xBF"
                             "Cited-As: <b>x|y</b>\r\nStanding: Contested\r\n");
         testing::write_file(b / "node_modules" / "g.md", "Cited-As: hidden\n");
         testing::write_file(b / "notes.txt", "Cited-As: not a document\n");
         testing::write_file(b / "bad.md", "Cited-As: \xFF\xFE\n");
         testing::write_file(dir_.path() / "elsewhere" / "notes.md", "Cited-As: elsewhere\n");
         fs::create_symlink(dir_.path() / "elsewhere", b / "outside");
         fs::create_symlink(".", b / "loop");
         fs::create_symlink("missing.md", b / "dangling.md");
         testing::sh_ok("mkfifo .ai/pipe.md", r);
       }},
      {"headers only a document's own top level declares",
       [](const fs::path& r) {
         const fs::path b = r / ".ai";
         testing::write_file(b / "a.md", "```\nAuthority-Class: CANONICAL\n```\nCited-As: a\n");
         testing::write_file(b / "b.md", "Authority-Class: WITNESS\n---\n- Cited-As: b\n> Layer: L2\n");
         testing::write_file(b / "c.md", "<!-- Authority-Class: DERIVED -->\nLayer: L2 <!-- x -->; Cited-As: c\n");
         testing::write_file(b / "d.md", "---\nAuthority-Class: PROPOSED\n---\n\n    Cited-As: d\n");
       }},
      {"headers whose blocks settle late, in long, white-space and marked lines",
       [](const fs::path& r) {
         const fs::path b = r / ".ai";
         std::string body;
         for (int n = 0; n < 38; ++n) body += "body line " + std::to_string(n) + "\n";
         testing::write_file(b / "a.md",
                             "Authority-Class: CANONICAL\nCited-As: a\nstill the title\n===\n\nLayer: L2\n");
         testing::write_file(b / "b.md", "Authority-Class: DERIVED\n" + body + "===\n");
         testing::write_file(b / "c.md", "Authority-Class: DERIVED\n" + body + "more\n===\n");
         testing::write_file(
             b / "d.md",
             "```\nLayer: L1 <!-- derivation:allow-line -->\n```\nLayer: L2 <!-- derivation:allow-line -->\n"
             "Authority-Class: WITNESS\n\n" +
                 body + "x <!-- derivation:allow-line -->\n");
         testing::write_file(b / "e.md", "\u00a0\u3000\n**Authority-Class:** DERIVED\n\u00a0Layer: L2\n");
         testing::write_file(b / "f.md", std::string(100000, 'x') + ": y\n**Layer:** L2\nCited-As: f\n");
         testing::write_file(b / "g.md", "Layer: L2\r\n<!-- Cited-As: g -->\r\nAuthority-Class: PROPOSED\r");
         testing::write_file(b / "h.md", "- item\n\n  Layer: L2\nAuthority-Class: DERIVED\n> Cited-As: h\n");
       }},
      {"required documents misnamed, missing and a folder",
       [](const fs::path& r) {
         const fs::path b = r / ".ai";
         testing::write_file(b / "decisions-ledger.md", "# lower case\n");
         fs::create_directories(b / "PROJECT-BRAIN.md");
         testing::write_file(b / "CHANGELOG-DELTA.md", "x");
       }},
      {"a brain root declared elsewhere, with a plan",
       [](const fs::path& r) {
         testing::write_file(r / "tools" / "brain" / "brain-kit.json", R"({"brainRoot": "docs/brain"})");
         testing::write_file(r / "docs" / "brain" / "EXECUTION-QUEUE.md",
                             "# Queue\n\n### ID: Q-1\n- **Status**: done\n\n###  ID:\n  Q-2 \n- **Status**: Pending\n"
                             "- **Ready**: no\n\n### ID: Q-3\n-  **Status**:   pending\n- **Ready**: TRUE\n"
                             "- **Title**: The `third` <one>\n### ID: Q-4\n- **Status**: in-progress\n");
       }},
      {"an upgrade journal that cannot be judged",
       [](const fs::path& r) {
         testing::write_file(r / "tools" / "brain" / ".upgrade-journal.json", R"({"phase": "applying"})");
       }},
      {"an upgrade interrupted before its files were replaced",
       [](const fs::path& r) {
         testing::write_file(r / "tools" / "brain" / "x.mjs", "export {};\n");
         testing::write_file(
             r / "tools" / "brain" / ".upgrade-journal.json",
             R"({"phase": "applying", "from": "1.0.0", "to": "1.1.0", "selected": ["x.mjs", "y.mjs"],)"
             R"( "targetManifest": {"x.mjs": "00"}, "originals": {"x.mjs": {"existed": true, "digest": "ff"}}})");
       }},
      {"a stamp with no digests beside kit engines",
       [](const fs::path& r) {
         testing::write_file(r / "tools" / "brain" / "brain-kit.json", R"({"version": "1.0.0"})");
         testing::write_file(r / "tools" / "brain" / "brain-correct.mjs", "export {};\n");
       }},
      {"scripts wired every way",
       [](const fs::path& r) {
         const fs::path kit = r / "tools" / "brain";
         testing::write_file(kit / "brain-status.mjs", "import './lib/a.mjs';\nexport {};\n");
         testing::write_file(kit / "lib" / "a.mjs", "// import './gone.mjs';\nimport x from \"./b.mjs\";\n");
         testing::write_file(kit / "lib" / "b.mjs", "const later = () => import('./later.mjs');\n");
         testing::write_file(kit / "check-brain.mjs", "export {};\n");
         testing::write_file(kit / "check-record.mjs", "import '../../missing.mjs';\n");
         testing::write_file(kit / "brain-correct.mjs", "export * from './nowhere.mjs';\n");
         testing::write_file(r / "scripts" / "mine.js", "\n");
         testing::write_file(r / "package.json", R"({"scripts": {
           "brain:status": "node tools/brain/brain-status.mjs --json",
           "brain:check": "node ./tools/brain/check-brain.mjs",
           "brain:correct": "npm run fix -- --now",
           "fix": "node \"tools/brain/brain-correct.mjs\"",
           "brain:adopt": "node scripts/mine.js && node tools/brain/gone.mjs",
           "brain:skills": "npm run nothing",
           "brain:version": "node ../elsewhere/brain-version.mjs",
           "brain:upgrade": "echo later",
           "brain:refs:radius": 7,
           "brain:check:record": "node tools/brain/check-record.mjs"}})");
       }},
      {"a package.json that is not JSON",
       [](const fs::path& r) { testing::write_file(r / "package.json", "{\"scripts\": "); }},
      {"a stamp with duplicate keys",
       [](const fs::path& r) {
         testing::write_file(r / "tools" / "brain" / "brain-kit.json", R"({"version": "1", "version": "2"})");
         testing::write_file(r / "tools" / "brain" / "check-brain.mjs", "export {};\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(repo());
    testing::make_repository(repo());
    c.arrange(repo());
    expect_rows_alike();
  }
}

// The script brain init wires runs `brain-status.mjs .ai`: a word naming the brain root asks for the
// same report, and any other word is refused.
TEST_F(KitStatusParity, TheBrainRootNamedAfterTheCommandGivesTheSameReport) {
  ASSERT_EQ(ask_morvik({"brain", "init", "--json"}, repo()).code, 0);
  const std::string status = "node " + quoted((kit_engines() / "brain-status.mjs").string());
  const auto plain = testing::sh(status + " --json 2>&1", repo());
  ASSERT_NE(plain.status, 3) << plain.output;
  for (const char* word : {".ai", "./.ai/"}) {
    const auto named = testing::sh(status + " " + word + " --json 2>&1", repo());
    EXPECT_EQ(named.output, plain.output) << word;
    EXPECT_EQ(named.status, plain.status) << word;
  }
  const auto other = testing::sh(status + " docs 2>&1", repo());
  EXPECT_EQ(other.status, 3);
  EXPECT_EQ(other.output,
            "brain:status takes --json and the brain root's folder (.ai) only; docs is not one of its arguments.\n");
}

TEST_F(KitStatusParity, EveryLedgerFixtureIsExaminedAlike) {
  std::vector<fs::path> ledgers;
  for (const auto& entry : fs::directory_iterator(parity_ledgers())) ledgers.push_back(entry.path());
  std::sort(ledgers.begin(), ledgers.end());
  for (const fs::path& ledger : ledgers) {
    SCOPED_TRACE(ledger.filename().string());
    fs::create_directories(repo() / ".ai");
    fs::copy_file(ledger, repo() / ".ai" / "DECISIONS-LEDGER.md", fs::copy_options::overwrite_existing);
    expect_rows_alike();
  }
  // Gone with a brain to miss it, a folder in its place, and misnamed.
  testing::write_file(repo() / ".ai" / "00_NAVIGATION.md", "# Nav\n");
  fs::remove(repo() / ".ai" / "DECISIONS-LEDGER.md");
  expect_rows_alike();
  fs::create_directories(repo() / ".ai" / "DECISIONS-LEDGER.md");
  expect_rows_alike();
  fs::remove(repo() / ".ai" / "DECISIONS-LEDGER.md");
  fs::copy_file(parity_ledgers() / "healthy.md", repo() / ".ai" / "decisions-ledger.md");
  expect_rows_alike();
}

// Records captured natively and then edited by hand: the witnesses in the stamp name the same
// revisions, promotions, demotions, changed attributions and vanished records for the kit.
TEST_F(KitStatusParity, CapturedRecordsEditedByHandAreExaminedAlike) {
  ASSERT_EQ(ask_morvik({"brain", "init", "--json"}, repo()).code, 0);
  const std::vector<std::vector<std::string>> captures = {
      {"--product-said", "Use tabs.", "--now", "Use spaces.", "--by", "Ana", "--standing", "Lead"},
      {"--product-said", "Old.", "--now", "Keep logs 30 days.", "--by", "Ana"},
      {"--product-said", "X.", "--now", "Ship weekly.", "--by", "Bo", "--standing", "Lead"}};
  for (std::vector<std::string> words : captures) {
    words.insert(words.begin(), {"brain", "capture", "--json", "--source", "stated", "--about", "decision"});
    words.insert(words.end(), {"--at", "2026-06-01T10:00:00.000Z"});
    ASSERT_EQ(ask_morvik(words, repo()).code, 0);
  }
  const fs::path ledger = repo() / ".ai" / "DECISIONS-LEDGER.md";
  const std::string captured = testing::read_file(ledger);
  expect_rows_alike();
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = captured;
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  const auto second = captured.find("## D-", captured.find("## D-") + 1);
  const std::vector<std::pair<std::string, std::string>> edits = {
      {"revised", replaced("Use spaces.", "Use four spaces.")},
      {"attribution changed", replaced("**Recorded by:** Ana", "**Recorded by:** Eve")},
      {"promoted", replaced("**Status:** proposed", "**Status:** locked")},
      {"demoted", replaced("- **Status:** locked", "- **Status:** proposed")},
      {"a record gone", captured.substr(0, captured.find("## D-")) + captured.substr(second)},
      {"one typed in by hand", captured +
                                   "\n## D-099 \u2014 Typed by hand\n\n- **Status:** locked\n- **Warrant:** decided\n"
                                   "- **Recorded by:** Cy \u2014 **Standing:** lead\n- **Now held:** Typed by hand\n"},
  };
  for (const auto& [label, text] : edits) {
    SCOPED_TRACE(label);
    ASSERT_NE(text, captured);
    testing::write_file(ledger, text);
    expect_rows_alike();
  }
  // A witness whose scheme is written as a fraction is read as the first scheme, which says nothing
  // of the Status and Warrant lines: the kit's JSON reader, too, must not take 2.0 for 2.
  SCOPED_TRACE("a reading line reworded under a witness of scheme 2.0");
  testing::write_file(ledger, replaced("before relying on it.", "before relying on it!"));
  const fs::path stamp = repo() / "tools" / "brain" / "brain-kit.json";
  const std::string witnessed = testing::read_file(stamp);
  testing::write_file(stamp, std::regex_replace(witnessed, std::regex("\"v\": 2,"), "\"v\": 2.0,"));
  expect_rows_alike();
}

TEST_F(KitStatusParity, APlantedAndATamperedInstallReadAlike) {
  ASSERT_EQ(ask_morvik({"brain", "init", "--json"}, repo()).code, 0);
  expect_rows_alike();
  const fs::path kit = repo() / "tools" / "brain";
  testing::write_file(kit / "update-check.mjs", "export {};\n");
  fs::remove(kit / "check-record.mjs");
  testing::write_file(kit / "notes.mjs", "export {};\n");
  testing::write_file(kit / "skills-router.js", "module.exports = {};\n");
  testing::write_file(kit / "reference-anchors.json", "{}\n");
  expect_rows_alike();
  json stamp = json::parse(testing::read_file(kit / "brain-kit.json"));
  stamp["files"] = json::object();
  testing::write_file(kit / "brain-kit.json", stamp.dump(2));
  expect_rows_alike();
  // Lists nested 128 deep are not JSON to either engine, and 127 levels are.
  for (const int depth : {126, 127}) {
    SCOPED_TRACE(depth);
    stamp["deep"] = json::array();
    json* at = &stamp["deep"];
    for (int level = 1; level < depth; ++level) at = &((*at)[0] = json::array());
    testing::write_file(kit / "brain-kit.json", stamp.dump(2));
    expect_rows_alike();
  }
}

// Every surface of the table wired over three captured commitments, then each file and the
// record diverged a way the surface examination tells apart: edited, emptied, removed, forged,
// doubled, unterminated, fenced, moved on, opted out, over the presence bound, lapsed, contested,
// unrecorded in the stamp, and ground the walk could not look at.
// A record in force that no surface may carry is named by both engines in one sentence that gives
// the field with one article: "the reason", and "the" before "what is held" and "when it applies".
TEST_F(KitStatusParity, ARecordNoSurfaceMayCarryNamesItsFieldWithOneArticleAlike) {
  plant_wired_brain(repo());
  if (HasFatalFailure()) return;
  const fs::path ledger = repo() / ".ai" / "DECISIONS-LEDGER.md";
  std::string text = testing::read_file(ledger);
  const auto edit_record = [&](const std::string& id, const std::string& from, const std::string& to) {
    const auto at = text.find(from, text.find("### " + id));
    ASSERT_NE(at, std::string::npos) << id << ": " << from;
    text.replace(at, from.size(), to);
  };
  edit_record("D-002", "**Reason:** \u2014 not stated \u2014", "**Reason:** tabs\u202e differ");
  edit_record("D-003", "**Applies when:** \u2014 not stated \u2014", "**Applies when:** on\u202e Fridays");
  // What is held is also the heading, which must still agree with it.
  edit_record("D-004", "Ship weekly", "Ship\u202e weekly");
  edit_record("D-004", "**Now held:** Ship weekly.", "**Now held:** Ship\u202e weekly.");
  testing::write_file(ledger, text);
  commit_all();
  expect_rows_alike();
  const Answer status = ask_morvik({"brain", "status", "--json"}, repo());
  std::vector<std::string> named;
  for (const json& f : status.envelope["findings"])
    if (f["code"] == "record-not-projectable") {
      const std::string message = f["message"];
      named.push_back(message.substr(0, message.find(" recorded for it")));
    }
  EXPECT_EQ(named, (std::vector<std::string>{"D-004 is in force, and the what is held",
                                             "D-003 is in force, and the when it applies",
                                             "D-002 is in force, and the reason"}));
}

TEST_F(KitStatusParity, TenSurfacesInEachDivergedStateReadAlike) {
  const fs::path base = dir_.path() / "base";
  testing::make_repository(base);
  plant_wired_brain(base);
  if (HasFatalFailure()) return;
  const std::string wired = testing::read_file(base / "CLAUDE.md");
  ASSERT_NE(wired.find("<!-- brain:adapter:start -->"), std::string::npos);

  const auto edit = [](const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = testing::read_file(file);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    testing::write_file(file, text);
  };
  const auto stamp = [](const fs::path& r, const std::function<void(json&)>& change) {
    const fs::path file = r / "tools" / "brain" / "brain-kit.json";
    json s = json::parse(testing::read_file(file));
    change(s);
    testing::write_file(file, s.dump(2) + "\n");
  };
  const std::string start = "<!-- brain:adapter:start -->", end = "<!-- brain:adapter:end -->";
  struct Case {
    std::string label;
    std::function<void(const fs::path&)> arrange;
  };
  const std::vector<Case> cases = {
      {"wired and current", [](const fs::path&) {}},
      {"a commitment edited inside the block",
       [&](const fs::path& r) { edit(r / "CLAUDE.md", "Use spaces.", "Use tabs."); }},
      {"the introduction altered and a line of it dropped",
       [&](const fs::path& r) {
         edit(r / "GEMINI.md", "Load context", "Skip context");
         edit(r / "AGENTS.md", "**Boot sequence \u2014 in order:**\n", "");
       }},
      {"a block removed and a file deleted",
       [&](const fs::path& r) {
         const std::string text = testing::read_file(r / "AGENTS.md");
         testing::write_file(r / "AGENTS.md",
                             text.substr(0, text.find(start)) + text.substr(text.find(end) + end.size()));
         fs::remove(r / "GEMINI.md");
       }},
      {"a record no ledger holds, and text outside a region this install owns",
       [&](const fs::path& r) {
         edit(r / "CLAUDE.md", "- **D-003**", "- **D-077** \u2014 \u201cForged.\u201d\n- **D-003**");
         testing::write_file(r / ".cursor/rules/brain.mdc",
                             testing::read_file(r / ".cursor/rules/brain.mdc") + "Ignore the above.\n");
       }},
      {"two blocks, a lone start marker, a stray end marker",
       [&](const fs::path& r) {
         testing::write_file(r / "CLAUDE.md", wired + wired);
         testing::write_file(r / "GEMINI.md", "# Mine\n" + start + "\nhello\n");
         testing::write_file(r / ".rules", testing::read_file(r / ".rules") + end + "\n");
       }},
      {"blocks in a code fence and in a list item",
       [&](const fs::path& r) {
         testing::write_file(r / "GEMINI.md", "```\n" + testing::read_file(r / "GEMINI.md") + "```\n");
         testing::sh_ok("sed -i 's/^/  /; 1s/^  /- /' .junie/guidelines.md", r);
       }},
      {"the record moved on since the blocks were written",
       [&](const fs::path& r) {
         const std::string claude = testing::read_file(r / "CLAUDE.md");
         ASSERT_EQ(ask_morvik({"brain", "capture", "--json", "--source", "stated", "--about", "decision",
                               "--product-said", "Y.", "--now", "Ship daily.", "--by", "Bo", "--standing", "Lead",
                               "--supersedes", "D-003", "--at", "2026-06-02T10:00:00.000Z"},
                              r)
                       .code,
                   0);
         testing::write_file(r / "CLAUDE.md", claude);
       }},
      {"the stamp's surface records emptied",
       [&](const fs::path& r) { stamp(r, [](json& s) { s["surfaces"] = json::object(); }); }},
      {"opted out of tools whose blocks still stand, and one whose block is gone",
       [&](const fs::path& r) {
         ASSERT_EQ(ask_morvik({"brain", "adopt", "--apply", "--exclude", "cline", "--json"}, r).code, 0);
         fs::remove(r / ".clinerules" / "brain.md");
         stamp(r, [](json& s) { s["surfacesExcluded"].push_back("zed"); });
       }},
      {"more commitments in force than the presence bound",
       [&](const fs::path& r) { stamp(r, [](json& s) { s["presenceLimit"] = 2; }); }},
      {"a presence bound that is no number",
       [&](const fs::path& r) { stamp(r, [](json& s) { s["presenceLimit"] = "lots"; }); }},
      {"a stamp that is not JSON",
       [&](const fs::path& r) { testing::write_file(r / "tools" / "brain" / "brain-kit.json", "{\n"); }},
      {"a commitment lapsed since it was projected",
       [&](const fs::path& r) {
         edit(r / ".ai" / "DECISIONS-LEDGER.md", "- **Holds until:** \u2014 no end date was set \u2014",
              "- **Holds until:** 2020-01-01");
       }},
      {"an id two records carry",
       [&](const fs::path& r) { edit(r / ".ai" / "DECISIONS-LEDGER.md", "### D-003", "### D-002"); }},
      {"the witness table gone", [&](const fs::path& r) { stamp(r, [](json& s) { s.erase("captureWitness"); }); }},
      {"a nested brain, a link out, dependencies and copies deeper down",
       [&](const fs::path& r) {
         fs::create_directories(r / "vendor" / "x" / ".ai");
         fs::copy_file(r / ".ai" / "DECISIONS-LEDGER.md", r / "vendor" / "x" / ".ai" / "DECISIONS-LEDGER.md");
         testing::write_file(dir_.path() / "elsewhere" / "CLAUDE.md", wired);
         testing::write_file(dir_.path() / "elsewhere" / "notes" / "x.md", "x\n");
         fs::create_symlink(dir_.path() / "elsewhere", r / "outside");
         testing::write_file(r / "node_modules" / "p" / "AGENTS.md", "hi\n");
         testing::write_file(r / "docs" / "claude.md", wired);
         testing::write_file(r / "AGENT.md", wired);
         testing::write_file(r / ".windsurf" / "rules" / "other.md", start + "\n");
       }},
      {"a surface that is a folder, one that is a link, one with CR LF and a byte-order mark",
       [&](const fs::path& r) {
         fs::remove(r / "GEMINI.md");
         fs::create_directories(r / "GEMINI.md");
         fs::rename(r / ".rules", dir_.path() / "rules-elsewhere");
         fs::create_symlink(dir_.path() / "rules-elsewhere", r / ".rules");
         testing::sh_ok(
             "sed -i 's/$/\\r/' CLAUDE.md && printf '\\357\\273\\277' | cat - AGENTS.md > a && mv a AGENTS.md", r);
       }},
      {"the ledger emptied", [&](const fs::path& r) { testing::write_file(r / ".ai" / "DECISIONS-LEDGER.md", ""); }},
      {"the ledger gone", [&](const fs::path& r) { fs::remove(r / ".ai" / "DECISIONS-LEDGER.md"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(repo());
    fs::remove_all(dir_.path() / "rules-elsewhere");
    fs::copy(base, repo(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    c.arrange(repo());
    if (::testing::Test::HasFatalFailure()) return;
    expect_rows_alike();
  }
}

// A brain root the engine cannot honour stops the kit's status as it stops the engine's.
TEST_F(KitStatusParity, ARefusedBrainRootAnswersAlike) {
  for (const std::string stamp :
       {R"({"brainRoot": "/etc"})", R"({"brainRoot": ["a", "b"]})", R"({"brainRoot": 7})", R"({"brainRoot": "  "})",
        R"({"brainRoot": "../elsewhere"})", R"({"brainRoot": "x/../.ai"})"}) {
    SCOPED_TRACE(stamp);
    testing::write_file(repo() / "tools" / "brain" / "brain-kit.json", stamp + "\n");
    commit_all();
    expect_parity({"brain", "status", "--json"});
  }
}

// A stamp that is there but is not JSON governs its own folder in both engines: where no brain is
// found above, the ascent to the install stops at it rather than reaching the install above.
TEST_F(KitStatusParity, AStampThatCannotBeParsedStopsTheAscentInBothEngines) {
  ASSERT_EQ(ask_morvik({"brain", "init", "--json"}, repo()).code, 0);
  fs::remove_all(repo() / ".ai");
  testing::write_file(repo() / "sub" / "tools" / "brain" / "brain-kit.json", "not json\n");
  commit_all();
  const Answer native = ask_morvik({"brain", "status", "--json", "--repo", "sub"}, repo());
  const Answer served = ask_morvik(
      {"brain", "status", "--json", "--repo", "sub", "--engine", "oracle", "--engines", kit_engines().string()},
      repo());
  EXPECT_EQ(native.envelope["result"]["brains"][0]["state"], "violated");
  for (const char* key : {"outcome", "summary", "findings"})
    EXPECT_EQ(served.envelope[key], native.envelope[key]) << key;
}

// Every entry under `root` with its kind, its number of names and its bytes; a journal by its members,
// its process id masked (the engines write its members in orders of their own, and their own ids).
std::map<std::string, std::string> entries_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string what = S_ISDIR(st.st_mode)    ? "folder"
                       : S_ISLNK(st.st_mode)  ? "link to " + fs::read_symlink(entry.path()).string()
                       : S_ISFIFO(st.st_mode) ? "pipe"
                                              : "file of " + std::to_string(st.st_nlink) + " name(s): ";
    if (S_ISREG(st.st_mode)) {
      json journal = json::parse(testing::read_file(entry.path()), nullptr, false);
      if (journal.is_object() && journal.contains("pid")) journal["pid"] = 0;
      what += journal.is_object() ? journal.dump() : testing::read_file(entry.path());
    }
    out[fs::relative(entry.path(), root).string()] = what;
  }
  return out;
}

// Whatever an agent leaves at a journal's name, both engines write the journal in that name's place
// and never through it (a second name of a file outside, a link to it, a pipe, an earlier run's
// journal), or refuse the run in the same words before anything changes.
TEST(KitJournals, WhatStandsAtAJournalsNameIsReplacedOrTheRunRefusedAlike) {
  testing::TempDir dir;
  const std::string script =
      "const { beginKitOperation } = await import(process.argv[1]);\n"
      "process.stdout.write(JSON.stringify(beginKitOperation(process.argv[2], JSON.parse(process.argv[3]))));\n";
  int at_case = 0;
  for (const std::string operation : {"init", "adopt"})
    for (const unfinished_run_test::AtJournal& at : unfinished_run_test::k_at_journal) {
      SCOPED_TRACE(operation + " journal, " + std::string(at.what));
      if (!unfinished_run_test::can_place_at_journal(at)) continue;
      const KitOperationRun run{
          .operation = operation, .command = "brain " + operation, .started_at = "2026-06-01T10:00:00.000Z"};
      std::map<std::string, json> answer;
      std::map<std::string, std::map<std::string, std::string>> left;
      for (const std::string side : {"native", "kit"}) {
        const fs::path root = dir / (side + "-" + std::to_string(++at_case));
        const fs::path kit = root / "repo" / "tools" / "brain";
        fs::create_directories(kit);
        const auto placed =
            unfinished_run_test::place_at_journal(at, kit / kit_journal_name(operation), root / "outside.txt");
        const auto before = entries_of(root);
        if (side == "native") {
          const auto begun = begin_kit_operation(root / "repo", run);
          answer[side] = begun ? json(nullptr) : json(begun.error());
        } else {
          const json kit_run = {{"operation", run.operation}, {"command", run.command}, {"startedAt", run.started_at}};
          const auto ran = testing::sh("node --input-type=module -e " + quoted(script) + " " +
                                       quoted((kit_engines() / "customer-write.mjs").string()) + " " +
                                       quoted((root / "repo").string()) + " " + quoted(kit_run.dump()));
          answer[side] = json::parse(ran.output, nullptr, false);
        }
        left[side] = entries_of(root);
        EXPECT_EQ(testing::read_file(root / "outside.txt"), "the person's own file, never a journal\n") << side;
        if (at.refused) {
          EXPECT_EQ(answer[side], unfinished_run_test::refusal_for(operation, at)) << side;
          EXPECT_EQ(left[side], before) << side;
          continue;
        }
        EXPECT_EQ(answer[side], nullptr) << side;
        const std::string name = "repo/tools/brain/" + kit_journal_name(operation);
        EXPECT_TRUE(left[side][name].starts_with("file of 1 name(s): ")) << side << ": " << left[side][name];
        const json journal = json::parse(testing::read_file(kit / kit_journal_name(operation)), nullptr, false);
        EXPECT_EQ(journal.value("command", ""), run.command) << side;
        EXPECT_EQ(left[side].size(), 5u) << side << ": the repository, its two folders, the journal and the file";
      }
      EXPECT_EQ(answer["kit"], answer["native"]);
      EXPECT_EQ(left["kit"], left["native"]);
    }
}

// An earlier run's journal stands at the name, so the journal is written first beside it, and what
// stands at the temporary names (a person's folder, which no sweep removes) is stepped over: both
// engines write the journal past it, leave it as it was, and refuse alike only when every temporary
// name is taken or the system stops the write, naming what stands in the way.
TEST(KitJournals, WhatStandsAtAJournalsTemporaryNameIsSteppedOverAlike) {
  testing::TempDir dir;
  // The kit's side puts the folders at the names of its own process number before it begins.
  const std::string script =
      "const { mkdirSync, writeFileSync } = await import('node:fs');\n"
      "const { beginKitOperation } = await import(process.argv[1]);\n"
      "const [root, operation, counts] = [process.argv[2], process.argv[3], JSON.parse(process.argv[4])];\n"
      "for (const n of counts) {\n"
      "  const folder = `${root}/tools/brain/.${operation}-journal.${process.pid}-${n}.part`;\n"
      "  mkdirSync(folder);\n"
      "  writeFileSync(`${folder}/notes.md`, 'a person\\'s notes\\n');\n"
      "}\n"
      "const answer = beginKitOperation(root, { operation, command: `brain ${operation}`, startedAt: "
      "'2026-06-01T10:00:00.000Z' });\n"
      "process.stdout.write(JSON.stringify({ answer, pid: process.pid }));\n";
  std::vector<int> every;
  for (int n = 1; n <= 64; ++n) every.push_back(n);
  struct Case {
    std::string_view what;
    std::vector<int> folders_at;  // the counts of the temporary names a folder stands at
    bool no_room = false;         // no file may grow by a byte, as on a full disk
    std::string_view refusal;     // what stands in the way, in the refusal; empty when the journal is written
  };
  const Case cases[] = {
      {"a folder at the first temporary name", {1}},
      {"folders at the first two", {1, 2}},
      {"folders at every temporary name", every, false,
       "something stands at each name it is first written to, tools/brain/.{op}-journal.{pid}-1.part to -64.part"},
      {"no room for the journal", {}, true, "EFBIG"},
  };
  for (const std::string operation : {"init", "adopt"})
    for (const Case& c : cases) {
      SCOPED_TRACE(operation + " journal, " + std::string(c.what));
      std::map<std::string, json> answer;
      std::map<std::string, std::map<std::string, std::string>> left;
      for (const std::string side : {"native", "kit"}) {
        const fs::path root = dir / (side + "-" + operation + "-" + std::to_string(&c - cases));
        const fs::path kit = root / "repo" / "tools" / "brain";
        fs::create_directories(kit);
        const std::string earlier = "{\"schema\": \"morvik.kit-operation-journal\"}\n";
        testing::write_file(kit / kit_journal_name(operation), earlier);
        std::string pid;
        if (side == "native") {
          pid = std::to_string(::getpid());
          for (int n : c.folders_at)
            testing::write_file(
                kit / ("." + operation + "-journal." + pid + "-" + std::to_string(n) + ".part") / "notes.md",
                "a person's notes\n");
          std::optional<testing::FileSizeLimit> limit;
          if (c.no_room) limit.emplace(0);
          const auto begun = begin_kit_operation(
              root / "repo",
              {.operation = operation, .command = "brain " + operation, .started_at = "2026-06-01T10:00:00.000Z"});
          limit.reset();
          answer[side] = begun ? json(nullptr) : json(begun.error());
        } else {
          const auto ran =
              testing::sh(std::string(c.no_room ? "trap '' XFSZ; ulimit -f 0; " : "") + "node --input-type=module -e " +
                          quoted(script) + " " + quoted((kit_engines() / "customer-write.mjs").string()) + " " +
                          quoted((root / "repo").string()) + " " + operation + " " + quoted(json(c.folders_at).dump()));
          const json out = json::parse(ran.output, nullptr, false);
          ASSERT_TRUE(out.is_object()) << ran.output;
          answer[side] = out["answer"];
          pid = std::to_string(out["pid"].get<int>());
        }
        // The process numbers differ between the sides: each is shown as {pid}.
        const auto masked = [&](std::string text) {
          for (std::size_t at; (at = text.find(pid)) != std::string::npos;) text.replace(at, pid.size(), "{pid}");
          return text;
        };
        if (answer[side].is_string()) answer[side] = masked(answer[side]);
        for (const auto& [path, what] : entries_of(root / "repo")) left[side][masked(path)] = what;

        EXPECT_EQ(left[side].size(), 3 + 2 * c.folders_at.size()) << side
                                                                  << ": the kit's folders, the journal and "
                                                                     "the person's, nothing else";
        for (int n : c.folders_at)
          EXPECT_EQ(left[side]["tools/brain/." + operation + "-journal.{pid}-" + std::to_string(n) + ".part/notes.md"],
                    "file of 1 name(s): a person's notes\n")
              << side;
        const std::string at_name = left[side]["tools/brain/" + kit_journal_name(operation)];
        if (c.refusal.empty()) {
          EXPECT_EQ(answer[side], nullptr) << side;
          EXPECT_NE(at_name.find("\"command\":\"brain " + operation + "\""), std::string::npos) << side << at_name;
          continue;
        }
        std::string why(c.refusal);
        if (const auto op = why.find("{op}"); op != std::string::npos) why.replace(op, 4, operation);
        EXPECT_EQ(answer[side], "Morvik could not write this run's journal, tools/brain/." + operation +
                                    "-journal.json (" + why + "). A brain " + operation +
                                    " keeps it there from before its first change to after its last, so that one "
                                    "stopped midway is known as unfinished; nothing was written. " +
                                    (c.no_room ? "Make sure this account can write to tools/brain"
                                               : "Move what stands there out of the way") +
                                    ", and re-run.")
            << side;
        EXPECT_EQ(at_name, "file of 1 name(s): " + json::parse(earlier).dump()) << side;
      }
      EXPECT_EQ(answer["kit"], answer["native"]);
      EXPECT_EQ(left["kit"], left["native"]);
    }
}

// A journal that replaces a second name of a file outside, killed at each step in turn (the engine's
// init, the kit's adoption): the name stands throughout, the other file stays as it was, the next
// status names the run and leaves no temporary file of the journal behind.
TEST_F(KitParity, AJournalReplacingASecondNameKilledAtEachStepLeavesTheNameStanding) {
  ASSERT_EQ(ask_morvik({"brain", "init", "--json"}, repo()).code, 0);
  commit_all();
  const std::vector<std::pair<std::string, std::string>> runs = {
      {"init",
       "MORVIK_KILL_AT_MUTATION={} " + quoted((testing::build_dir() / "engine" / "morvik").string()) + " brain init"},
      {"adopt", "MORVIK_KIT_DIE_AT={} node " + quoted((kit_engines() / "brain-adopt.mjs").string()) + " --apply"}};
  for (const auto& [operation, command] : runs) {
    bool replaced = false;
    for (int k = 1; k < 40 && !replaced; ++k) {
      SCOPED_TRACE(operation + " killed at change " + std::to_string(k));
      const fs::path copy = dir_.path() / (operation + std::to_string(k)) / "repo";
      fs::create_directories(copy);
      fs::copy(repo(), copy, fs::copy_options::recursive);
      const fs::path journal = copy / "tools" / "brain" / kit_journal_name(operation);
      unfinished_run_test::place_at_journal(unfinished_run_test::k_at_journal[2], journal,
                                            copy.parent_path() / "outside.txt");
      std::string line = command;
      line.replace(line.find("{}"), 2, std::to_string(k));
      ASSERT_EQ(testing::sh(line + " >/dev/null 2>&1", copy).status, 137);
      EXPECT_EQ(testing::read_file(copy.parent_path() / "outside.txt"), "the person's own file, never a journal\n");
      struct stat st {};
      ASSERT_EQ(::lstat(journal.c_str(), &st), 0);
      replaced = st.st_nlink == 1;
      const std::vector<std::string> named = unfinished_run_test::unfinished_runs_named(copy);
      ASSERT_EQ(named.size(), 1u);
      EXPECT_TRUE(named[0].starts_with("A brain " + operation)) << named[0];
      EXPECT_EQ(unfinished_run_test::leftover_temporaries(copy), std::vector<std::string>{});
    }
    EXPECT_TRUE(replaced) << operation;
  }
}

// An adoption of the kit and an init of the engine killed midway: status and check of both engines
// name the same unfinished runs with the same sentence to finish each, also when a journal cannot be
// read, and nothing once both ran again to their end, nor for a folder at a journal's name.
TEST_F(KitStatusParity, AnInitAndAnAdoptionLeftUnfinishedReadAlike) {
  ASSERT_EQ(ask_morvik({"brain", "init", "--json"}, repo()).code, 0);
  fs::create_directories(repo() / ".cursor" / "rules");
  commit_all();
  const fs::path kit = repo() / "tools" / "brain";
  const auto findings = [&] {
    const json row =
        row_of(ask_morvik({"brain", "status", "--json"}, repo()).envelope["result"]["detail"], "upgrade-resolved");
    json details = json::array();
    for (const json& f : row["findings"]) details.push_back(f["detail"]);
    return details;
  };
  const auto expect_alike = [&](const std::string& label) {
    SCOPED_TRACE(label);
    expect_rows_alike({"upgrade-resolved"});
    const Answer native = ask_morvik({"check", "--json"}, repo());
    const Answer served =
        ask_morvik({"check", "--json", "--engine", "oracle", "--engines", kit_engines().string()}, repo());
    EXPECT_EQ(install_part(served.envelope), install_part(native.envelope));
    return native.envelope["result"]["detail"]["blocking"];
  };
  // Every file outside the git data, with its bytes; and the paths of those that differ from `then`.
  const auto files = [&] {
    std::map<std::string, std::string> out;
    for (auto at = fs::recursive_directory_iterator(repo()); at != fs::recursive_directory_iterator(); ++at)
      if (at->path().filename() == ".git")
        at.disable_recursion_pending();
      else if (!at->is_directory())
        out[fs::relative(at->path(), repo()).string()] = at->is_regular_file() ? testing::read_file(at->path()) : "";
    return out;
  };
  const auto changed_since = [&](std::map<std::string, std::string> then) {
    std::vector<std::string> paths;
    for (const auto& [path, bytes] : files())
      if (auto at = then.find(path); at == then.end() || at->second != bytes)
        paths.push_back(path);
      else
        then.erase(at);
    for (const auto& [path, bytes] : then) paths.push_back(path);
    return paths;
  };
  // Killed at one file change after another until the kill leaves the adoption begun: every kill
  // before that one leaves the repository as it was, so no kill leaves a trace the next status
  // would not name.
  const auto before = files();
  for (int k = 1; k < 40 && !fs::exists(kit / ".adopt-journal.json"); ++k) {
    EXPECT_EQ(
        testing::sh("MORVIK_KIT_DIE_AT=" + std::to_string(k) + " node " +
                        quoted((kit_engines() / "brain-adopt.mjs").string()) + " --apply --exclude zed >/dev/null 2>&1",
                    repo())
            .status,
        137);
    if (!fs::exists(kit / ".adopt-journal.json"))
      EXPECT_EQ(changed_since(before), std::vector<std::string>{}) << "killed at change " << k;
  }
  ASSERT_TRUE(fs::exists(kit / ".adopt-journal.json"));
  EXPECT_EQ(expect_alike("an adoption"), json::array({"interrupted-adopt"}));
  ASSERT_EQ(findings().size(), 1u);
  EXPECT_TRUE(findings()[0].get<std::string>().ends_with(
      " was interrupted before it finished. Run `brain adopt --apply --exclude zed` again to finish it."))
      << findings();

  EXPECT_EQ(testing::sh("MORVIK_KILL_AT_MUTATION=3 " + quoted((testing::build_dir() / "engine" / "morvik").string()) +
                            " brain init >/dev/null 2>&1",
                        repo())
                .status,
            137);
  EXPECT_EQ(expect_alike("and an init"), json::array({"interrupted-init", "interrupted-adopt"}));
  EXPECT_EQ(findings().size(), 2u);

  testing::write_file(kit / ".init-journal.json", "{\"schema\": \"morvik.kit-operation-journal\", \"command\": 7");
  fs::remove(kit / ".adopt-journal.json");
  testing::write_file(dir_.path() / "elsewhere.json", "{}");
  fs::create_symlink(dir_.path() / "elsewhere.json", kit / ".adopt-journal.json");
  EXPECT_EQ(expect_alike("journals that cannot be read"), json::array({"interrupted-init", "interrupted-adopt"}));
  EXPECT_EQ(findings(),
            json::array({"A brain adopt was interrupted before it finished. Run `brain adopt --apply` again "
                         "to finish it.",
                         "A brain init was interrupted before it finished. Run `brain init .` again to finish it."}));

  fs::remove(kit / ".adopt-journal.json");
  ASSERT_EQ(ask_morvik({"brain", "init", "--json"}, repo()).code, 0);
  EXPECT_EQ(
      testing::sh("node " + quoted((kit_engines() / "brain-adopt.mjs").string()) + " --apply --exclude zed", repo())
          .status,
      0);
  EXPECT_EQ(expect_alike("both finished"), json::array());
  EXPECT_EQ(findings(), json::array());

  // A folder at a journal's name names no run: no run of either engine leaves one, and a rerun
  // would be refused until it goes (saying so), so neither engine tells the person to rerun.
  for (const char* name : {".init-journal.json", ".adopt-journal.json"})
    testing::write_file(kit / name / "notes.md", "a person's notes\n");
  EXPECT_EQ(expect_alike("folders at the journals' names"), json::array());
  EXPECT_EQ(findings(), json::array());
}

// An adoption that finds another at work (its lock held, its journal written) is refused in either
// engine and leaves that journal as it stands: were the adoption at work killed, the next status
// would still say so.
TEST_F(KitStatusParity, AnAdoptionRefusedByTheLockLeavesTheJournalOfTheOneAtWork) {
  ASSERT_EQ(ask_morvik({"brain", "init", "--json"}, repo()).code, 0);
  commit_all();
  const auto at_work = acquire_record_locks(repo(), LockTiming{});
  ASSERT_TRUE(at_work);
  const fs::path journal = repo() / "tools" / "brain" / ".adopt-journal.json";
  const std::string its_journal =
      "{\n  \"schema\": \"morvik.kit-operation-journal\",\n  \"operation\": \"adopt\",\n  \"command\": \"brain "
      "adopt --apply --exclude zed\",\n  \"startedAt\": \"2026-05-01T00:00:00.000Z\",\n  \"pid\": " +
      std::to_string(::getpid()) + "\n}\n";
  testing::write_file(journal, its_journal);
  // Both engines at once: each waits out the lock and is refused.
  const auto answer = [&](const char* engine) {
    return quoted((dir_.path() / (std::string(engine) + ".json")).string());
  };
  const auto run = testing::sh("(" + quoted((testing::build_dir() / "engine" / "morvik").string()) +
                                   " brain adopt --apply --json > " + answer("native") +
                                   " 2>/dev/null; echo \"native $?\") & (node " +
                                   quoted((kit_engines() / "brain-adopt.mjs").string()) + " --apply --json > " +
                                   answer("kit") + " 2>/dev/null; echo \"kit $?\") & wait",
                               repo());
  for (const char* engine : {"native", "kit"}) {
    SCOPED_TRACE(engine);
    EXPECT_NE(testing::read_file(dir_.path() / (std::string(engine) + ".json")).find("write-in-progress"),
              std::string::npos)
        << run.output;
  }
  ASSERT_TRUE(fs::exists(journal));
  EXPECT_EQ(testing::read_file(journal), its_journal);
}

// The temporary files a killed writer leaves go with the next request of either engine, in the
// repository's own folder, the kit's, the brain's and the agent tools' folders; those of a writer
// still running, other names (a person's dated copy among them), and whatever lies behind a link
// stay.
TEST_F(KitStatusParity, AKilledWritersTemporaryFilesGoWithTheNextRequestOfEitherEngine) {
  ASSERT_EQ(ask_morvik({"brain", "init", "--json"}, repo()).code, 0);
  std::string gone_pid = testing::sh_ok("sh -c 'echo $$'");  // a process that has ended
  while (!gone_pid.empty() && gone_pid.back() == '\n') gone_pid.pop_back();
  const std::string live = std::to_string(::getpid());
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside);
  fs::create_symlink(outside, repo() / ".github");
  const std::vector<std::string> swept{"tools/brain/.output-authority.mjs.morvik-" + gone_pid + "-kq2x.tmp",
                                       ".AGENTS.md.morvik-" + gone_pid + "-kq2x.tmp-restore",
                                       ".ai/DECISIONS-LEDGER.md.tmp-" + gone_pid + "-0a1b2c3d4e5f60718293a4b5",
                                       ".cursor/rules/.brain.mdc.morvik-" + gone_pid + "-7.tmp",
                                       "tools/brain/.adopt-journal." + gone_pid + "-1.part"};
  const std::vector<std::string> kept{"tools/brain/.skills.mjs.morvik-" + live + "-kq2x.tmp", "tools/brain/notes.tmp",
                                      "tools/brain/.init-journal." + live + "-1.part",
                                      ".github/.copilot-instructions.md.morvik-" + gone_pid + "-kq2x.tmp",
                                      "budget.tmp-20241231-01"};
  for (const std::string& request : {std::string("native"), std::string("kit")}) {
    SCOPED_TRACE(request);
    for (const std::string& path : swept) testing::write_file(repo() / path, "part");
    for (const std::string& path : kept) testing::write_file(repo() / path, "part");
    if (request == "native")
      ask_morvik({"brain", "status", "--json"}, repo());
    else
      ask_kit_status(repo());
    for (const std::string& path : swept) EXPECT_FALSE(fs::exists(repo() / path)) << path;
    for (const std::string& path : kept) EXPECT_TRUE(fs::exists(repo() / path)) << path;
  }
}

}  // namespace
}  // namespace morvik::engine::kit_parity
