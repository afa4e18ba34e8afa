// `morvik check --json` driven from outside over fixture repositories.

#include "engine/core/checks/brain_check.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "engine/core/checks/install_integrity.hpp"
#include "engine/core/checks/no_versioning_check.hpp"
#include "engine/core/checks/record_check.hpp"
#include "engine/core/checks/references_check.hpp"
#include "engine/core/checks/skills_router.hpp"
#include "engine/core/checks/structure_check.hpp"
#include "engine/core/setup/embedded_kit.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using morvik::testing::TempDir;

using morvik::testing::write_file;

struct CheckRun {
  int status = -1;
  Json envelope;
};

CheckRun run_check(const fs::path& repo) {
  const std::string program = (morvik::testing::build_dir() / "engine" / "morvik").string();
  const auto run = morvik::testing::sh("'" + program + "' check --json 2>/dev/null", repo);
  return {run.status, Json::parse(run.output)};
}

const std::vector<std::string> k_guards = {"brain:check:no-versioning", "brain:check:structure",
                                           "brain:check:skills-router", "brain:check:references", "brain:check:record"};

// In a repository with no brain the structure guard blocks because the brain root it should walk
// does not exist, and the references guard because there is no registry to load; the others have
// nothing to judge there.
TEST(BrainCheck, ARepositoryWithoutABrainBlocksOnTheGuardsThatCannotLook) {
  TempDir dir;
  const CheckRun run = run_check(dir.path());
  EXPECT_EQ(run.status, 1);
  const Json& e = run.envelope;
  EXPECT_EQ(e["operation"], "CheckBrain");
  EXPECT_EQ(e["outcome"], "blocking");
  EXPECT_EQ(e["exit"], 1);
  EXPECT_EQ(e["summary"], "brain:check did not pass; blocking: brain:check:structure, brain:check:references.");
  EXPECT_EQ(e["result"]["kind"], "check");
  EXPECT_EQ(e["result"]["verdict"], "blocking");
  EXPECT_EQ(e["result"]["blocking"], Json({k_guards[1], k_guards[3]}));
  ASSERT_EQ(e["findings"].size(), 2U);
  EXPECT_EQ(e["findings"][0], Json::parse(R"({"code": "guard-brain:check:structure", "severity": "blocking",
      "message": "brain:check:structure reported blocking findings.", "path": null,
      "source": "brain:check:structure"})"));
  const Json& report = e["result"]["detail"];
  EXPECT_EQ(report["installRelease"]["state"], "no-node-engines");
  EXPECT_EQ(report["installIntegrity"]["ok"], true);
  EXPECT_EQ(report["installIntegrity"]["verified"], false);
  EXPECT_EQ(report["certification"]["claim"], nullptr);
  EXPECT_EQ(report["upgradeUnresolved"], Json({{"pending", false}}));
  EXPECT_EQ(report["trustedBoot"]["kitRelease"], "0.3.0");
  EXPECT_TRUE(report["trustedBoot"]["executable"].get<std::string>().starts_with("sha256:"));
}

// The surfaces the stamp records: a missing block, a missing file, a folder, a link out of the
// repository, a dangling link, a link inside it, a binary file and a 50 MB file that both hold the
// block, and a key that climbs out; the rows in the order the engine lists names.
TEST(BrainCheck, ManagedBlocksAreReadOnlyInsideTheRepositoryAndNeverPassUnread) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  const fs::path outside = dir / "outside.md";
  const std::string marker = "<!-- brain:adapter:start -->";
  write_file(outside, marker + "\n");
  write_file(dir / "escape.md", "no block here\n");
  write_file(repo / "tools" / "brain" / "brain-kit.json",
             R"({"surfaces": {"AGENTS.md": {}, "CLAUDE.md": {}, "docs": {}, "linked.md": {}, "binary.md": {},
                 "big.md": {}, "../escape.md": {}, "": {}, "Zoo.md": {}, "dangling.md": {}, "inner.md": {}}})");
  write_file(repo / "AGENTS.md", "# Agents\nthe block was cut out\n");
  fs::create_directories(repo / "docs");
  fs::create_symlink(outside, repo / "linked.md");
  fs::create_symlink("nowhere.md", repo / "dangling.md");
  write_file(repo / "docs" / "held.md", marker + "\n");
  fs::create_symlink("docs/held.md", repo / "inner.md");
  write_file(repo / "binary.md", std::string("\xff\xfe\x00\x01", 4) + marker + std::string("\x80\x00", 2));
  std::string big(50U << 20, 'x');
  big.replace(big.size() - marker.size() - 1, marker.size(), marker);
  write_file(repo / "big.md", big);
  write_file(repo / "tools" / "brain" / ".upgrade-journal.json",
             R"({"phase": "applying", "selected": ["a.mjs"], "targetManifest": {}, "from": "0.2.0"})");

  const CheckRun run = run_check(repo);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.envelope["outcome"], "blocking");
  const Json& report = run.envelope["result"]["detail"];
  EXPECT_EQ(report["trustedBoot"]["managedBlocksMissing"], Json::parse(R"([
      {"path": "AGENTS.md", "reason": "block-removed"},
      {"path": "CLAUDE.md", "reason": "file-missing"},
      {"path": "dangling.md", "reason": "file-missing"},
      {"path": "docs", "reason": "unreadable"},
      {"path": "linked.md", "reason": "unreadable"},
      {"path": "Zoo.md", "reason": "file-missing"}])"));
  EXPECT_EQ(report["upgradeUnresolved"],
            Json::parse(R"({"pending": true, "kind": "resume", "from": "0.2.0", "to": null})"));
  EXPECT_EQ(report["installIntegrity"]["manifest"], "no-digests");
}

// The managed blocks are looked for in the surfaces the stamp names, read with one leading
// byte-order mark allowed and the last of a repeated key taken; the manifest state reads the stamp
// strictly, so a repeated key makes it ambiguous.
TEST(BrainCheck, TheStampTakesOneLeadingMarkAndTheLastOfARepeatedKey) {
  struct Case {
    std::string_view label;
    std::string stamp;
    std::string manifest;
    Json missing;
  };
  const std::string mark = "\xEF\xBB\xBF";
  const Json a_missing = Json::parse(R"([{"path": "A.md", "reason": "file-missing"}])");
  const Json b_missing = Json::parse(R"([{"path": "B.md", "reason": "file-missing"}])");
  for (const Case& c : std::initializer_list<Case>{
           {"one mark", mark + R"({"surfaces": {"A.md": {}}})", "no-digests", a_missing},
           {"two marks", mark + mark + R"({"surfaces": {"A.md": {}}})", "no-digests", Json::array()},
           {"not an object", "[1]", "no-digests", Json::array()},
           {"repeated keys", R"({"surfaces": {"A.md": {}}, "surfaces": {"B.md": {}, "B.md": 1}})", "ambiguous",
            b_missing},
       }) {
    TempDir dir;
    write_file(dir / "tools" / "brain" / "brain-kit.json", c.stamp);
    const InstallFacts f = examine_install(dir.path());
    EXPECT_EQ(f.manifest, c.manifest) << c.label;
    EXPECT_EQ(f.managed_blocks_missing, c.missing) << c.label;
  }
}

// Engines only count directly in the kit folder: a folder of them elsewhere is no Node install.
TEST(BrainCheck, EnginesInASubfolderAreNoNodeInstall) {
  TempDir dir;
  write_file(dir / "tools" / "brain" / "engines" / "check-record.mjs", "export {}\n");
  const InstallFacts f = examine_install(dir.path());
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.release, InstallRelease::NoNodeEngines);
  EXPECT_EQ(f.manifest, "absent");
}

// A brain every guard passes: its six documents with the entry point declaring its class, a
// readable decisions ledger, the install stamp, and the reference registry the kit installs.
void clean_brain(const fs::path& repo) {
  fs::create_directories(repo / ".git");
  write_file(repo / ".ai" / "00_NAVIGATION.md", "# Navigation\n**Authority-Class:** CANONICAL\n");
  for (const char* name : {"PROJECT-BRAIN.md", "CURRENT-REALITY.md", "EXECUTION-QUEUE.md", "CHANGELOG-DELTA.md"})
    write_file(repo / ".ai" / name, "# x\n");
  write_file(
      repo / ".ai" / "DECISIONS-LEDGER.md",
      "# Decisions\n\n**Authority-Class:** CANONICAL\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n");
  write_file(repo / "tools" / "brain" / "brain-kit.json", "{}\n");
  std::string anchors;
  for (const char* name :
       {"PROJECT-BRAIN", "00_NAVIGATION", "CURRENT-REALITY", "DECISIONS-LEDGER", "EXECUTION-QUEUE", "CHANGELOG-DELTA"})
    anchors += std::string(anchors.empty() ? "" : ",") + R"({"id": ")" + name + R"(", "canonical": ".ai/)" + name +
               R"(.md", "aliases": [], "frozen": []})";
  write_file(repo / "tools" / "brain" / "reference-anchors.json",
             R"({"roots": ["."], "ignore": ["node_modules", ".git"], "anchors": [)" + anchors + "]}");
}

std::map<std::string, std::string> guard_severities(const Json& envelope) {
  std::map<std::string, std::string> out;
  for (const Json& g : envelope["result"]["detail"]["guards"]) out[g["command"]] = g["severity"];
  return out;
}

// Each verdict the check can reach from a repository, with its envelope and exit code. "note" comes
// only from the kit inventory's notes, which this engine does not take yet; "could-not-run" only
// from a guard that exits outside 0 to 2, which no native guard does; "unchecked" never from here.
TEST(BrainCheck, VerdictsOfFixtureRepositoriesFromOutside) {
  struct Case {
    std::string_view label;
    std::map<std::string, std::string> files;  // added to a clean brain
    int exit;
    std::string_view outcome, summary;
    std::string_view guard;  // the one guard that is not clean
  };
  for (const Case& c : std::initializer_list<Case>{
           {"clean", {}, 0, "clean", "Every brain:check guard ran and passed.", ""},
           {"attention",
            {{"vendor/kit/.ai/DECISIONS-LEDGER.md", "# Decisions\n"}},
            2,
            "attention",
            "brain:check passed; 1 need attention: brain:check:record.",
            "brain:check:record"},
           {"blocking",
            {{".ai/plan-v2.md", "# Plan\n"}},
            1,
            "blocking",
            "brain:check did not pass; blocking: brain:check:no-versioning.",
            "brain:check:no-versioning"},
       }) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    clean_brain(dir.path());
    for (const auto& [path, bytes] : c.files) write_file(dir / path, bytes);
    const CheckRun run = run_check(dir.path());
    EXPECT_EQ(run.status, c.exit);
    EXPECT_EQ(run.envelope["exit"], c.exit);
    EXPECT_EQ(run.envelope["outcome"], c.outcome);
    EXPECT_EQ(run.envelope["summary"], c.summary);
    EXPECT_EQ(run.envelope["result"]["verdict"], c.outcome);
    for (const auto& [guard, severity] : guard_severities(run.envelope))
      EXPECT_EQ(severity, guard == c.guard ? c.outcome : "clean") << guard;
    EXPECT_EQ(run.envelope["result"]["detail"]["certification"]["withheld"], false);
  }
}

// A link in the brain of `repo` to a document outside it (in `dir`), and a binary file where a
// document should be.
void add_a_link_out_and_a_binary_document(const fs::path& dir, const fs::path& repo) {
  write_file(dir / "outside.md", "# Outside\nthe v2 plan\n");
  fs::create_symlink(dir / "outside.md", repo / ".ai" / "linked.md");
  write_file(repo / ".ai" / "binary.md", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18));
}

// A link out of the repository, a binary file where a document should be and a 50 MB document:
// every guard that meets them says what it did not read, and the run finishes.
TEST(BrainCheck, LinksOutBinaryAndHugeDocumentsAreReportedByEveryGuard) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  clean_brain(repo);
  add_a_link_out_and_a_binary_document(dir.path(), repo);
  write_file(repo / ".ai" / "big.md", "# Big\n" + std::string(50U << 20, 'x') + "\n");
  const CheckRun run = run_check(repo);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.envelope["outcome"], "attention");
  // The big and the binary document are coverage lost (attention) to the guards that read
  // documents, except that the references guard reports binary files apart, by extension; the link
  // is a boundary none of them crosses, and an agent reading the folder follows it, so the record
  // guard names it as a surface outside the repository.
  Json facts = Json::object();
  for (const Json& g : run.envelope["result"]["detail"]["guards"])
    facts[g["command"].get<std::string>()] = {g["severity"], g.value("coverageLost", Json())};
  EXPECT_EQ(facts, Json::parse(R"({"brain:check:no-versioning": ["attention", 2],
                                   "brain:check:structure": ["attention", 2],
                                   "brain:check:skills-router": ["clean", 0],
                                   "brain:check:references": ["attention", 1],
                                   "brain:check:record": ["attention", null]})"));
  std::vector<std::string> links;
  for (const Json& r : run.envelope["result"]["detail"]["coverage"]["notCovered"])
    if (r["path"] == ".ai/linked.md")
      links.push_back(r["guard"].get<std::string>() + " " + r["reason"].get<std::string>());
  EXPECT_EQ(links,
            (std::vector<std::string>{"brain:check:no-versioning escapes-root", "brain:check:structure escapes-root"}));
}

// Asked for the check, each guard makes only what the check keeps of it, and what the check keeps
// of that answer is what it keeps of the whole one: the verdict, the coverage counts and every
// not-covered finding, in a brain where every guard finds something of each severity it has.
TEST(BrainCheck, EachGuardAskedForTheCheckGivesWhatTheCheckKeepsOfItsWholeAnswer) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  clean_brain(repo);
  add_a_link_out_and_a_binary_document(dir.path(), repo);
  write_file(repo / ".ai" / "area" / "plan-v2.md", "# Plan\n\n**Layer:** L9\n\nSee parser_v3 and budget-v4.\n");
  write_file(repo / ".ai" / "area" / "00_INDEX.md", "# Index\n\n**Authority-Class:** DERIVD\n");
  write_file(repo / ".claude" / "skills" / "x" / "SKILL.md", "---\nname: [\n---\n");
  write_file(repo / "vendor" / "kit" / ".ai" / "DECISIONS-LEDGER.md", "# Decisions\n");
  const std::string now = "2026-06-01T00:00:00.000Z";
  using Guard = std::function<GuardRun(GuardAnswer)>;
  const std::vector<std::pair<std::string, Guard>> guards = {
      {"brain:check:no-versioning", [&](GuardAnswer a) { return check_no_versioning(repo, {"--json"}, a); }},
      {"brain:check:structure", [&](GuardAnswer a) { return run_structure_guard(repo, {"--json"}, a); }},
      {"brain:check:skills-router", [&](GuardAnswer a) { return check_skills_router(repo, {"--json"}, now, a); }},
      {"brain:check:references", [&](GuardAnswer a) { return check_references(repo, {"--json"}, a); }},
      {"brain:check:record", [&](GuardAnswer a) { return check_record(repo, {"--json"}, now, a); }},
  };
  const auto kept = [](const GuardFacts& f) {
    return Json{{"status", f.status},
                {"severity", f.severity},
                {"skipped", f.skipped ? Json(*f.skipped) : Json()},
                {"coverageLost", f.coverage_lost ? Json(*f.coverage_lost) : Json()},
                {"notCovered", f.not_covered}};
  };
  std::set<std::string> severities;
  for (const auto& [command, run] : guards) {
    SCOPED_TRACE(command);
    const GuardRun whole = run(GuardAnswer::whole);
    if (whole.report && whole.report->contains("findings"))
      for (const Json& f : (*whole.report)["findings"])
        severities.insert(command + " " + f["severity"].get<std::string>());
    const GuardRun for_the_check = run(GuardAnswer::for_the_check);
    EXPECT_EQ(kept(guard_facts(command, for_the_check)), kept(guard_facts(command, whole)));
  }
  EXPECT_EQ(severities,
            (std::set<std::string>{"brain:check:no-versioning attention", "brain:check:no-versioning blocking",
                                   "brain:check:no-versioning coverage", "brain:check:references coverage",
                                   "brain:check:skills-router blocking", "brain:check:structure attention",
                                   "brain:check:structure coverage"}));
}

// A kit the program planted, judged by the program: its files match the record, none of its guard
// scripts is hollow, and an edited reference registry is told apart.
TEST(BrainCheck, APlantedKitIsJudgedFileByFileFromOutside) {
  TempDir dir;
  fs::create_directories(dir / ".git");
  const std::string program = (morvik::testing::build_dir() / "engine" / "morvik").string();
  ASSERT_EQ(morvik::testing::sh("'" + program + "' brain init --json >/dev/null 2>&1", dir.path()).status, 0);
  Json integrity = run_check(dir.path()).envelope["result"]["detail"]["installIntegrity"];
  EXPECT_EQ(integrity["manifest"], "ok");
  EXPECT_EQ(integrity["missing"], Json::array());
  EXPECT_EQ(integrity["corrupt"], Json::array());
  EXPECT_EQ(integrity["hollowGuards"], Json::array());
  EXPECT_EQ(integrity["ok"], true);

  write_file(dir / "tools" / "brain" / "reference-anchors.json", "{\"roots\": [\".\"]}\n");
  write_file(dir / "tools" / "brain" / "brain-correct.mjs", "export {};\n");
  integrity = run_check(dir.path()).envelope["result"]["detail"]["installIntegrity"];
  EXPECT_EQ(integrity["configurationEdited"], Json({"reference-anchors.json"}));
  EXPECT_EQ(integrity["corrupt"], Json({"brain-correct.mjs"}));

  // The engine names the kit it carries by the content identity of the kit's sources.
  const Json boot = run_check(dir.path()).envelope["result"]["detail"]["trustedBoot"];
  EXPECT_EQ(boot["kitRelease"], "0.3.0");
  EXPECT_EQ(
      boot["kitIdentity"],
      "sha256:" + kit_content_identity(sorted_folder_entries(morvik::testing::source_dir() / "kit/tools/brain"), {}));
}

// Kit folders planted by the program and then changed the ways installs go wrong, judged by the
// program: the install lists, the release and the interrupted upgrade of `morvik check --json`. Each
// case names only the hollow guards it adds to those of a freshly planted install.
TEST(BrainCheck, KitFoldersAreJudgedByTheirListsFromOutside) {
  const auto edit_stamp = [](const fs::path& kit, const std::function<void(Json&)>& change) {
    Json stamp = Json::parse(morvik::testing::read_file(kit / "brain-kit.json"));
    change(stamp);
    write_file(kit / "brain-kit.json", stamp.dump(2) + "\n");
  };
  const auto journal = [](const fs::path& kit, const std::string& target, const std::string& original) {
    write_file(kit / ".upgrade-journal.json",
               Json{{"schema", "morvik.upgrade-journal"},
                    {"phase", "applying"},
                    {"selected", {"skills.mjs"}},
                    {"targetManifest", {{"skills.mjs", target}}},
                    {"originals", {{"skills.mjs", {{"existed", true}, {"digest", original}}}}},
                    {"from", "0.2.0"},
                    {"to", "0.3.0"},
                    {"stampBefore", {{"version", "0.2.0"}}}}
                   .dump());
  };
  const auto skills = [](const fs::path& kit) { return text_digest(morvik::testing::read_file(kit / "skills.mjs")); };
  struct Case {
    std::string label;
    std::function<void(const fs::path&)> change;
    Json expected;          // the members of the report that differ from an install as planted
    std::string rewritten;  // a kit module whose code the case replaces, so its authorities may go unwired
  };
  const std::vector<Case> cases{
      {"as planted", [](const fs::path&) {}, Json::object()},
      {"saved with CR LF and a byte-order mark",
       [](const fs::path& kit) {
         std::string crlf = "\xEF\xBB\xBF";
         for (char c : morvik::testing::read_file(kit / "skills.mjs"))
           crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         write_file(kit / "skills.mjs", crlf);
       },
       Json::object()},
      {"tampered",
       [](const fs::path& kit) { write_file(kit / "brain-correct.mjs", "export {};\n"); },
       {{"corrupt", {"brain-correct.mjs"}}},
       "brain-correct.mjs"},
      {"stripped stamp",
       [&](const fs::path& kit) { edit_stamp(kit, [](Json& s) { s["files"] = Json::object(); }); },
       {{"manifest", "stripped"}}},
      {"customer-owned",
       [&](const fs::path& kit) {
         edit_stamp(kit, [](Json& s) { s["customerOwned"] = {"brain-status.mjs"}; });
         write_file(kit / "brain-status.mjs", "// the owner's own status\n");
       },
       {{"customerDeclared", {"brain-status.mjs"}}},
       "brain-status.mjs"},
      {"other release",
       [&](const fs::path& kit) {
         edit_stamp(kit, [](Json& s) {
           s["version"] = "0.2.0";
           s["files"]["old-engine.mjs"] = std::string(64, 'a');
         });
       },
       {{"missing", {"old-engine.mjs"}},
        {"hollowGuards", Json::array()},
        {"installRelease",
         {{"state", "other-release"},
          {"severity", "attention"},
          {"installedVersion", "0.2.0"},
          {"engineRelease", "0.3.0"},
          {"filesDiffering", 1},
          {"remedy", "the upgrade command arrives with the native upgrade"},
          {"detail", other_release_note("0.2.0", 1)}}}}},
      {"retired copy",
       [](const fs::path& kit) { write_file(kit / "skills-router.js", "old\n"); },
       {{"retiredFilesPresent", {"skills-router.js"}}}},
      {"a person's own file",
       [](const fs::path& kit) { write_file(kit / "notes.txt", "mine\n"); },
       {{"unrecognisedFilesPresent", {"notes.txt"}}}},
      {"hollow guard",
       [](const fs::path& kit) { write_file(kit / "check-structure.mjs", "await import('./brain-guards.mjs');\n"); },
       {{"corrupt", {"check-structure.mjs"}}, {"hollowGuards", {"check-structure.mjs"}}},
       "check-structure.mjs"},
      {"an upgrade to finish",
       [&](const fs::path& kit) { journal(kit, skills(kit), text_digest("old\n")); },
       {{"upgradeUnresolved", {{"pending", true}, {"kind", "finish"}, {"from", "0.2.0"}, {"to", "0.3.0"}}}}},
      {"an upgrade to resume",
       [&](const fs::path& kit) { journal(kit, text_digest("new\n"), skills(kit)); },
       {{"upgradeUnresolved", {{"pending", true}, {"kind", "resume"}, {"from", "0.2.0"}, {"to", "0.3.0"}}}}},
      {"an ambiguous upgrade",
       [&](const fs::path& kit) { journal(kit, text_digest("new\n"), text_digest("old\n")); },
       {{"upgradeUnresolved", {{"pending", true}, {"kind", "ambiguous"}, {"from", "0.2.0"}, {"to", "0.3.0"}}}}},
      {"an unreadable journal",
       [](const fs::path& kit) { write_file(kit / ".upgrade-journal.json", "{"); },
       {{"upgradeUnresolved",
         {{"pending", true}, {"kind", "unreadable-journal"}, {"from", nullptr}, {"to", nullptr}}}}},
  };
  const std::string program = (morvik::testing::build_dir() / "engine" / "morvik").string();
  // The lists this test reads, by where the report holds them.
  const std::vector<std::string> integrity_keys = {
      "ok",           "verified", "missing",      "corrupt", "configurationEdited", "customerDeclared",
      "unverifiable", "hollow",   "hollowGuards", "manifest"};
  const std::vector<std::string> report_keys = {"upgradeUnresolved",   "authorityUnwired",
                                                "declaredFilesAbsent", "unrecognisedFilesPresent",
                                                "retiredFilesPresent", "installRelease"};
  std::optional<Json> planted;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    fs::create_directories(dir / ".git");
    ASSERT_EQ(morvik::testing::sh("'" + program + "' brain init --json >/dev/null 2>&1", dir.path()).status, 0);
    c.change(dir / "tools/brain");
    const Json detail = run_check(dir.path()).envelope["result"]["detail"];
    Json lists = Json::object();
    for (const std::string& key : integrity_keys) lists[key] = detail["installIntegrity"][key];
    for (const std::string& key : report_keys) lists[key] = detail.value(key, Json());
    // The authorities a replaced module consumed are the authority check's to judge (below).
    Json& unwired = lists["authorityUnwired"];
    if (!c.rewritten.empty() && unwired.is_array())
      unwired.erase(std::remove_if(unwired.begin(), unwired.end(),
                                   [&](const Json& row) { return row["consumer"] == c.rewritten; }),
                    unwired.end());
    if (!planted) {
      // An install as planted holds nothing to report but the guards not written yet.
      planted = lists;
      for (const std::string key :
           {"missing", "corrupt", "configurationEdited", "customerDeclared", "unverifiable", "hollow",
            "authorityUnwired", "declaredFilesAbsent", "unrecognisedFilesPresent", "retiredFilesPresent"})
        EXPECT_EQ(lists[key], Json::array()) << key;
      EXPECT_EQ(lists["manifest"], "ok");
      EXPECT_EQ(lists["upgradeUnresolved"], Json({{"pending", false}}));
      EXPECT_EQ(lists["installRelease"], nullptr);
      EXPECT_EQ(lists["ok"], lists["hollowGuards"].empty());
    }
    Json expected = *planted;
    for (const auto& [key, value] : c.expected.items()) expected[key] = value;
    if (c.expected.contains("hollowGuards") && !c.expected["hollowGuards"].empty()) {
      // The guards this case hollows, beside those of every planted install, in the guards' order.
      const auto has = [](const Json& list, const std::string& name) {
        return std::find(list.begin(), list.end(), Json(name)) != list.end();
      };
      Json hollow = Json::array();
      for (const std::string guard : {"check-no-versioning.mjs", "check-structure.mjs", "check-skills-router.mjs",
                                      "check-references.mjs", "check-record.mjs"})
        if (has(c.expected["hollowGuards"], guard) || has((*planted)["hollowGuards"], guard)) hollow.push_back(guard);
      expected["hollowGuards"] = hollow;
    }
    const bool healthy = expected["missing"].empty() && expected["corrupt"].empty() &&
                         expected["customerDeclared"].empty() && expected["hollowGuards"].empty() &&
                         expected["manifest"] == "ok";
    expected["ok"] = healthy;
    expected["verified"] = healthy;
    EXPECT_EQ(lists, expected);
  }
}

// `text` with every whole use of `token` (no identifier character, ASCII letter, digit, "_" or "-",
// directly before or after it) replaced by `by`.
std::string replace_whole(std::string text, std::string_view token, std::string_view by) {
  const auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; };
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
    const std::size_t after = at + token.size();
    if ((at == 0 || !ident(text[at - 1])) && (after == text.size() || !ident(text[after]))) {
      text.replace(at, token.size(), by);
      at += by.size();
    } else {
      ++at;
    }
  }
  return text;
}

// The kit's authority rows proven against the consumers of a planted kit: a consumer that names an
// authority only in a comment, a self-consumed authority declared and never used, and a via-only
// row whose consumer reads it only through what it reads it by, each changed in a kit folder of its
// own; every row of the kit as planted is wired (the kit folder table above).
TEST(BrainCheck, TheKitsAuthoritiesAreProvenAgainstTheirConsumersFromOutside) {
  if (kit_authority_rows().empty()) GTEST_SKIP() << "the kit's authority registry lists no authority yet";
  const auto first = [](const std::function<bool(const AuthorityRow&)>& fits) -> const AuthorityRow* {
    for (const AuthorityRow& row : kit_authority_rows())
      if (fits(row)) return &row;
    return nullptr;
  };
  const std::string program = (morvik::testing::build_dir() / "engine" / "morvik").string();
  const auto unwired_after = [&](const std::string& file, const std::function<std::string(std::string)>& change) {
    TempDir dir;
    fs::create_directories(dir / ".git");
    EXPECT_EQ(morvik::testing::sh("'" + program + "' brain init --json >/dev/null 2>&1", dir.path()).status, 0);
    const fs::path path = dir / "tools/brain" / file;
    write_file(path, change(morvik::testing::read_file(path)));
    return run_check(dir.path()).envelope["result"]["detail"]["authorityUnwired"];
  };
  const auto entry = [](const AuthorityRow& row, const std::string& reason) {
    return Json{{"name", row.name}, {"module", row.module}, {"consumer", row.consumer}, {"reason", reason}};
  };
  const auto holds = [](const Json& list, const Json& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  };
  constexpr std::string_view other = "unrelated_name_x";

  if (const AuthorityRow* row = first([](const AuthorityRow& r) { return !r.via_only && r.consumer != r.module; })) {
    SCOPED_TRACE("named only in a comment: " + std::string(row->name));
    const Json unwired = unwired_after(std::string(row->consumer), [&](std::string text) {
      return replace_whole(replace_whole(std::move(text), row->reads, other), row->name, other) + "\n// " +
             std::string(row->name) + " " + std::string(row->reads) + "\n";
    });
    EXPECT_TRUE(
        holds(unwired, entry(*row, "its declared consumer does not use " + std::string(row->reads) + " in code")))
        << unwired.dump(2);
  }
  if (const AuthorityRow* row =
          first([](const AuthorityRow& r) { return !r.via_only && r.consumer == r.module && r.reads == r.name; })) {
    SCOPED_TRACE("self-consumed and named once: " + std::string(row->name));
    const Json unwired = unwired_after(std::string(row->module), [&](std::string text) {
      return replace_whole(std::move(text), row->name, other) + "\nexport const " + std::string(row->name) + " = 1;\n";
    });
    EXPECT_TRUE(holds(unwired, entry(*row,
                                     "it is declared in its own module and never used there \u2014 a "
                                     "declaration is not an enforcement")))
        << unwired.dump(2);
  }
  if (const AuthorityRow* row = first([](const AuthorityRow& r) {
        return r.via_only && r.reads != r.name && r.reads.find(r.name) == std::string_view::npos;
      })) {
    SCOPED_TRACE("via only: " + std::string(row->name));
    const Json unwired = unwired_after(
        std::string(row->consumer), [&](std::string text) { return replace_whole(std::move(text), row->name, other); });
    for (const Json& item : unwired) EXPECT_NE(item["name"], row->name) << unwired.dump(2);
  }
}

}  // namespace
}  // namespace morvik::engine
