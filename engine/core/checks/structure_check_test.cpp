// The structure guard over small fixture brains: its findings in process, and its verdict through
// `morvik check --json` from outside.

#include "engine/core/checks/structure_check.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "engine/core/ledger/ledger_file.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using morvik::testing::TempDir;

using morvik::testing::write_file;

// A brain with its six required documents, its entry point declaring its class.
void complete_brain(const fs::path& repo) {
  // The entry point counts as an index, and an index without an Authority-Class draws a finding,
  // so it declares one. The five others are leaves, which need no class. Together they give no
  // findings, so whatever a case reports comes from the files it added.
  write_file(repo / ".ai" / "00_NAVIGATION.md", "# Navigation\n**Authority-Class:** CANONICAL\n");
  for (const char* name :
       {"DECISIONS-LEDGER.md", "PROJECT-BRAIN.md", "CURRENT-REALITY.md", "EXECUTION-QUEUE.md", "CHANGELOG-DELTA.md"})
    write_file(repo / ".ai" / name, "# x\n");
}

// Each finding as "severity path: detail".
std::vector<std::string> findings_of(const Json& result) {
  // The report's own order is kept, and the tests compare whole vectors, so a finding that moves
  // fails a test just as one with changed wording does.
  std::vector<std::string> out;
  for (const Json& f : result["findings"])
    out.push_back(f["severity"].get<std::string>() + " " + f["path"].get<std::string>() + ": " +
                  f["detail"].get<std::string>());
  return out;
}

// Both lists are spelled out here rather than taken from the engine, so the expected messages pin
// the accepted values and the order in which a reader is told them.
const std::string k_classes = "CANONICAL, WITNESS, DERIVED, ABSTRACTED, PROPOSED";
const std::string k_layers = "L0, L1, L2, L3, L4, Projection";

TEST(StructureGuard, FindingsOfSmallBrains) {
  // One brain and what the guard must say of it. An empty `findings` is a claim too: the list is
  // compared either way, so the brain must come out with nothing reported.
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;  // below .ai/, added to a complete brain
    std::vector<std::string> findings;
  };
  // Enough documents that they are checked on several threads; what each gives still comes where
  // the walk reached it.
  std::map<std::string, std::string> many{{"many/01_a.md", "x\n"},
                                          {"many/01_b.md", "x\n"},
                                          {"many/p-33.md", "caf\xE9\n"},
                                          {"many/sub/x.md", "**Layer:** L8\n"}};
  const std::string no_index =
      ": folder has documents but no index (00_INDEX.md / 00_NAVIGATION.md / 00_OVERVIEW.md / README.md)";
  // The expected order follows the walk: the folder's missing index, its documents' header
  // findings, the clashing numbers among its entries, then the subfolder. The undecodable p-33.md
  // is expected after them all, although it sits in the first folder, because it is a coverage
  // event and not a structure issue.
  std::vector<std::string> many_findings{"blocking .ai/many" + no_index};
  for (int k = 0; k < 70; ++k) {
    // The leading zero makes name order equal number order; without it "p-9.md" would sort after
    // "p-10.md". The "p-" keeps the digits away from the start, so no name carries an ordering
    // number that could clash.
    const std::string name = "many/p-" + std::string(k < 10 ? "0" : "") + std::to_string(k) + ".md";
    // The numbers 0, 10 and so on up to 60 get an unknown layer, so seven of the seventy documents
    // must be reported, spread over the batch and still in name order.
    if (k % 10 != 0) {
      // try_emplace leaves an existing entry alone. For k = 33 the Latin-1 bytes set above must
      // survive, or the undecodable finding expected at the end would not come.
      many.try_emplace(name, "**Layer:** L2\n");
      continue;
    }
    many.emplace(name, "**Layer:** L9\n");
    many_findings.push_back("attention .ai/" + name + ": declares Layer \"L9\", which is not one of " + k_layers);
  }
  many_findings.push_back("blocking .ai/many: duplicate ordering 01_: \"01_a.md\" and \"01_b.md\"");
  many_findings.push_back("blocking .ai/many/sub" + no_index);
  many_findings.push_back("attention .ai/many/sub/x.md: declares Layer \"L8\", which is not one of " + k_layers);
  many_findings.push_back(
      "attention .ai/many/p-33.md: the scan reached this file and its bytes are not valid UTF-8, and Morvik does not "
      "guess at an encoding or convert one for you \u2014 so the rules that apply to a document were not checked "
      "here and this run's result does not cover it. Save it as UTF-8, or exclude it deliberately. \u2014 so this "
      "guard's verdict does NOT cover it");
  // Some rules show only in the expected lists. `domains` holds no document itself, yet owes an
  // index because a folder below it has some. "1-c" clashes with "01_a.md" since numbers compare
  // by value and folders are siblings too, while "7days.md" has no separator after its digit and
  // so no number. U+1F600 comes before U+FF23 because its first UTF-16 unit is D83D; by UTF-8
  // bytes, F0 against EF, it would come after.
  const std::vector<Case> cases = {
      {"a complete brain", {}, {}},
      {"many documents", many, many_findings},
      {"a folder with documents and no index (a lower-case index name is not one)",
       {{"domains/example/01_OVERVIEW.md", "x\n"}, {"domains/example/00_index.md", "x\n"}},
       {"blocking .ai/domains: folder has documents but no index (00_INDEX.md / 00_NAVIGATION.md / "
        "00_OVERVIEW.md / README.md)",
        "blocking .ai/domains/example: folder has documents but no index (00_INDEX.md / 00_NAVIGATION.md / "
        "00_OVERVIEW.md / README.md)"}},
      {"dot-named files and pictures are no children",
       {{"pics/.draft.md", "**Authority-Class:** NONSENSE\n"}, {"pics/a.png", "x"}, {"pics/notes.old.md", "x"}},
       {}},
      {"siblings sharing an ordering number, each reported against the first",
       {{"d/00_INDEX.md", "**Authority-Class:** DERIVED\n"},
        {"d/01_a.md", "x\n"},
        {"d/01_b.md", "x\n"},
        {"d/1-c/README.md", "**Authority-Class:** DERIVED\n"},
        {"d/123_x.md", "x\n"},
        {"d/123_y.md", "x\n"},
        {"d/7days.md", "x\n"},
        {"d/7days-b.md", "x\n"}},
       {"blocking .ai/d: duplicate ordering 01_: \"01_a.md\" and \"01_b.md\"",
        "blocking .ai/d: duplicate ordering 01_: \"01_a.md\" and \"1-c\"",
        "blocking .ai/d: duplicate ordering 123_: \"123_x.md\" and \"123_y.md\""}},
      {"header values: an index without a class, unknown, conflicting and repeated values",
       {{"h/README.md", "# no header\n"},
        {"h/leaf.md", "# a leaf needs no class\n"},
        {"h/layer.md", "**Layer:** L9\n"},
        {"h/standing.MD", "**Standing:** Ratified\n**Standing:** Withdrawn\n"},
        {"h/twice.md", "**Authority-Class:** CANONICAL\nAuthority-Class: CANONICAL\n"},
        {"h/note.md", "**Authority-Class:** CANONICAL \u2014 DERIVED pages must cite this\n"},
        {"h/bom.md", "\xEF\xBB\xBF\xEF\xBB\xBF**Authority-Class:** WITNESS\n**Layer:** L2\n"}},
       {"attention .ai/h/README.md: has no Authority-Class header \u2014 add one naming " + k_classes,
        "attention .ai/h/layer.md: declares Layer \"L9\", which is not one of " + k_layers,
        "attention .ai/h/note.md: declares Authority-Class: CANONICAL, and its note also names DERIVED \u2014 if a "
        "second class was meant, a document cannot carry two; if the word belongs to the note, reword it so the "
        "class this document carries is unmistakable",
        "blocking .ai/h/standing.MD: declares conflicting Standing values (Ratified, Withdrawn) \u2014 it cannot "
        "hold two lifecycle postures",
        "attention .ai/h/twice.md: declares Authority-Class: CANONICAL 2 times \u2014 one declaration is enough"}},
      {"documents come in the walk's order, names compared by UTF-16 code units",
       {{"u/00_INDEX.md", "**Authority-Class:** DERIVED\n"},
        {"u/\uff23.md", "**Layer:** L9\n"},
        {"u/\U0001F600.md", "**Layer:** L9\n"},
        {"u/Z.md", "**Layer:** L9\n"}},
       {"attention .ai/u/Z.md: declares Layer \"L9\", which is not one of " + k_layers,
        "attention .ai/u/\U0001F600.md: declares Layer \"L9\", which is not one of " + k_layers,
        "attention .ai/u/\uff23.md: declares Layer \"L9\", which is not one of " + k_layers}},
      {"an excluded folder is no child, and is told as a boundary",
       {{"d/node_modules/x.md", "x\n"}},
       {"coverage .ai: 1 folder(s) were deliberately not examined for structure (declared-exclusion): d/node_modules "
        "\u2014 this guard's verdict does not extend to them"}},
      {"a document in Latin-1 is not guessed at",
       {{"latin.md", "**Authority-Class:** CANONICAL caf\xE9\n"}},
       {"attention .ai/latin.md: the scan reached this file and its bytes are not valid UTF-8, and Morvik does not "
        "guess at an encoding or convert one for you \u2014 so the rules that apply to a document were not checked "
        "here and this run's result does not cover it. Save it as UTF-8, or exclude it deliberately. \u2014 so this "
        "guard's verdict does NOT cover it"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case keeps the files of one from giving the next an index, a clash
    // or a finding.
    TempDir dir;
    complete_brain(dir.path());
    for (const auto& [path, bytes] : c.files) write_file(dir / ".ai" / path, bytes);
    const GuardRun run = run_structure_guard(dir.path(), {"--json"});
    ASSERT_TRUE(run.report);
    EXPECT_EQ(findings_of(*run.report), c.findings);
    // `scanned` counts brains and not documents, so it stays 1 even for the case with more than
    // seventy files.
    EXPECT_EQ((*run.report)["scanned"], Json::parse(R"({"count": 1, "unit": "brains"})"));
  }
}

TEST(StructureGuard, EntryPointAndRequiredFilesOfTheLocatedBrain) {
  TempDir dir;
  // The charter is one of the required files, and the subfolder's index below declares its class,
  // so neither adds a finding. What is left to report is what the brain lacks.
  write_file(dir / ".ai" / "PROJECT-BRAIN.md", "# charter\n");
  write_file(dir / ".ai" / "domains" / "README.md", "**Authority-Class:** DERIVED\n");
  const GuardRun run = run_structure_guard(dir.path(), {"--json"});
  ASSERT_TRUE(run.report);
  const Json& r = *run.report;
  EXPECT_EQ(r["verdict"], "blocking");
  EXPECT_EQ(run.exit, 1U);
  const auto found = findings_of(r);
  // Three blocking required files and three reported ones, then the missing entry point.
  ASSERT_EQ(found.size(), 6U);
  // The required files are reported ahead of the entry point, with the ledger first. Their
  // severities differ: a missing ledger blocks, while a missing execution queue asks for
  // attention.
  EXPECT_TRUE(found[0].starts_with("blocking .ai/DECISIONS-LEDGER.md: ")) << found[0];
  EXPECT_TRUE(found[3].starts_with("attention .ai/EXECUTION-QUEUE.md: ")) << found[3];
  EXPECT_EQ(found[5],
            "blocking .ai: zuv izive has no entry point \u2014 add 00_NAVIGATION.md (or 00_INDEX.md). Every agent "
            "instruction file tells agents to read it first, so without it they arrive nowhere");
  // Run from a folder below the repository's top, the guard checks the brain found above it, named by
  // its path, and that brain owes its required files.
  fs::create_directories(dir / ".git");
  // `src/app` has no brain of its own, so the guard has to climb to find one.
  fs::create_directories(dir / "src" / "app");
  const GuardRun below = run_structure_guard(dir / "src" / "app", {"--json"});
  ASSERT_TRUE(below.report);
  // The findings can equal those of the first run because their paths begin with the root's own
  // name, ".ai", however the root was reached. Where it really lies shows in `root`.
  EXPECT_EQ(findings_of(*below.report), found);
  EXPECT_EQ((*below.report)["findings"][0]["root"], (dir / ".ai").string());
  // The same folder named as a root that is not the located brain owes no required files.
  write_file(dir / "tools" / "brain" / "brain-kit.json", R"({"brainRoot": "elsewhere"})");
  write_file(dir / "elsewhere" / "00_NAVIGATION.md", "**Authority-Class:** CANONICAL\n");
  const GuardRun named = run_structure_guard(dir.path(), {"--json", ".ai"});
  // With the setting in place `elsewhere` is the located brain and `.ai` is just a named folder.
  // Its missing required files drop out, and the missing entry point is the one finding left.
  EXPECT_EQ(findings_of(*named.report).size(), 1U);
}

// Links are followed only inside the brain; what cannot be read is said, never passed.
TEST(StructureGuard, LinksOutBinaryAndHugeDocumentsAreReportedNotPassed) {
  TempDir dir;
  complete_brain(dir.path());
  // The class is nonsense on purpose: if either link below were followed out of the brain, a
  // header finding for it would turn up in the expected list.
  write_file(dir / "outside" / "secret.md", "**Authority-Class:** NONSENSE\n");
  fs::create_directory_symlink(dir / "outside", dir / ".ai" / "out");
  fs::create_symlink(dir / "outside" / "secret.md", dir / ".ai" / "linked.md");
  // This link leads back to the brain itself. A walk that did not remember the real folders it had
  // entered would go round in it; here it must give one `cycle` event.
  fs::create_directory_symlink(dir / ".ai", dir / ".ai" / "loop");
  fs::create_directory(dir / ".ai" / "node_modules");
  // The length is passed because the bytes end in two NULs. Built from the literal alone, the
  // string would stop after ten bytes.
  write_file(dir / ".ai" / "binary.md", std::string("\x89PNG\r\n\x1a\n\xff\xfe\0\0", 12));
  // 50 MiB of the letter "a" is valid UTF-8, so what gets this document refused is its size and
  // not its content.
  write_file(dir / ".ai" / "big.md", std::string(50U << 20, 'a'));
  fs::create_symlink(dir / "nowhere.md", dir / ".ai" / "dangling.md");
  // A pipe named like a document is no document: opening it would wait for a writer.
  ASSERT_EQ(::mkfifo((dir / ".ai" / "pipe.md").c_str(), 0600), 0);
  const GuardRun run = run_structure_guard(dir.path(), {"--json"});
  ASSERT_TRUE(run.report);
  const Json& r = *run.report;
  // A finding without a rule shows as "-", so a plain structure issue among the events would
  // appear in the comparison instead of throwing.
  std::vector<std::string> got;
  for (const Json& f : r["findings"])
    got.push_back(f["severity"].get<std::string>() + " " + f["path"].get<std::string>() + " " +
                  f.value("rule", std::string("-")));
  // A folder's documents are read when its listing is in hand, before the walk goes through its
  // entries, so their events come first.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "attention .ai/big.md unreadable-file",
                     "attention .ai/binary.md undecodable-file",
                     "attention .ai/dangling.md unrecognised-entry",
                     "coverage .ai/linked.md escapes-root",
                     "coverage .ai/out escapes-root",
                     "attention .ai/pipe.md unrecognised-entry",
                     "coverage .ai cycle",
                     "coverage .ai declared-exclusion",
                 }));
  EXPECT_EQ(r["verdict"], "attention");
  // The exit codes are no scale of severity: 0 is clean, 1 is blocking and 2 is attention.
  EXPECT_EQ(run.exit, 2U);
  // Eight events, eight skipped. Coverage is lost by the four at "attention": the big, binary,
  // dangling and pipe entries. The two links out, the cycle and the exclusion are known boundaries
  // and do not count as lost.
  EXPECT_EQ(r["skipped"], 8);
  EXPECT_EQ(r["coverageLost"], 4);
  EXPECT_EQ(r["findings"][6]["detail"],
            "1 path(s) resolve to folders this scan had already examined under another name (loop) \u2014 each was "
            "entered once and not followed again, so nothing under them is unexamined");
  EXPECT_EQ(r["findings"][7]["detail"],
            "1 folder(s) were deliberately not examined for structure (declared-exclusion): node_modules \u2014 this "
            "guard's verdict does not extend to them");
}

// Inside a request that names its ledger, the guard judges the ledger by the request's one reading
// of it: what the file became since is not seen, and a ledger it would refuse on its own (not text,
// over its limit) it refuses the same way.
TEST(StructureGuard, JudgesTheLedgerOfARequestByItsOneReading) {
  // A run that gave no report yields a text of its own, so it cannot pass for a run with an empty
  // list of findings.
  const auto findings = [](const fs::path& repo) {
    const GuardRun run = run_structure_guard(repo, {"--json"});
    return run.report ? (*run.report)["findings"].dump() : std::string("no report");
  };
  // The third ledger is 16 MiB plus the four bytes of its heading, which takes it over the size
  // limit while it is still valid text.
  for (const std::string& ledger :
       {std::string("# x\n"), std::string("\xff\xfe not text\n"), std::string("# x\n") + std::string(16U << 20, 'a')}) {
    TempDir dir;
    complete_brain(dir.path());
    const fs::path file = dir / ".ai" / "DECISIONS-LEDGER.md";
    write_file(file, ledger);
    // Taken before the request exists, so this is what the guard says when it reads the file by
    // itself. The request opened next ends with the loop body, so the following ledger starts
    // without one again.
    const std::string alone = findings(dir.path());
    const ledger::LedgerReadings request(file);
    EXPECT_EQ(findings(dir.path()), alone) << ledger.size();
    // The new bytes are not UTF-8. For the first ledger a fresh reading would now report an
    // undecodable file, so equal findings show that the request's earlier reading was used.
    write_file(file, "\xff changed since\n");
    EXPECT_EQ(findings(dir.path()), alone) << ledger.size();
  }
}

TEST(StructureGuard, NamesAndNotes) {
  EXPECT_EQ(names_with_more({"a", "b", "c", "d", "e", "f"}), "a, b, c, d, e, f");
  // Eight names show the first six and count the other two; exactly six, as above, get no tail.
  EXPECT_EQ(names_with_more({"a", "b", "c", "d", "e", "f", "g", "h"}), "a, b, c, d, e, f, and 2 more");
  for (const char* name : {"01_OVERVIEW.md", "data.JSON", "x.yml", "README.MD"}) EXPECT_TRUE(is_document_name(name));
  // "notes.old.md" is refused because its extension, taken from the first dot, is ".old.md".
  for (const char* name : {".md", "notes.old.md", "Makefile", "a.txt"}) EXPECT_FALSE(is_document_name(name));
  TempDir dir;
  complete_brain(dir.path());
  for (const char* name : {".obsidian", ".trash"}) fs::create_directories(dir / ".ai" / name);
  const GuardRun run = run_structure_guard(dir.path(), {"--json"});
  ASSERT_TRUE(run.report);
  EXPECT_EQ((*run.report)["verdict"], "clean");
  // Two folders but one skip: those left out for the same reason share one finding, and that
  // finding is what is counted. The verdict stays clean, as a deliberate exclusion does not lower
  // it.
  EXPECT_EQ((*run.report)["skipped"], 1);
  EXPECT_EQ(findings_of(*run.report),
            std::vector<std::string>{"coverage .ai: 2 folder(s) were deliberately not examined for structure "
                                     "(dot-directory): .obsidian, .trash \u2014 this guard's verdict does not extend "
                                     "to them"});
}

TEST(StructureGuard, ArgumentsNamedRootsAndRefusedSettings) {
  TempDir dir;
  complete_brain(dir.path());
  // A document without an index blocks on its own. That lets the first run show that a missing
  // root hides even a blocking finding, and it supplies the errors of the run over two roots.
  write_file(dir / ".ai" / "x" / "01_a.md", "x\n");
  // A missing named root hides what the others found and blocks.
  GuardRun run = run_structure_guard(dir.path(), {"--json", ".ai", "nowhere"});
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.exit, 1U);
  EXPECT_EQ((*run.report)["errors"], 1);
  EXPECT_EQ((*run.report)["scanned"]["count"], 1);
  EXPECT_EQ(findings_of(*run.report),
            std::vector<std::string>{"blocking nowhere: this named root does not exist and was NOT scanned"});
  run = run_structure_guard(dir.path(), {"nowhere"});
  EXPECT_EQ(run.lines, std::vector<std::string>{"\ncheck:structure \u2014 1 named root(s) do not exist and were NOT "
                                                "scanned (nowhere). A named root that scanned nothing is not a "
                                                "pass; fix the path(s)."});
  // The same root twice is walked twice; in lines an error fails the run.
  run = run_structure_guard(dir.path(), {".ai", ".ai"});
  // The one missing index under `x` is met in both walks, so it counts as two errors across two
  // brains.
  EXPECT_EQ(run.exit, 1U);
  EXPECT_EQ(run.lines,
            std::vector<std::string>{"\ncheck:structure FAILED \u2014 2 error(s), 0 warning(s) across 2 brain(s)."});
  // Asking for help wins even after an unknown option, and the run ends with 0. The same option
  // without it is refused, as the next run shows.
  EXPECT_EQ(run_structure_guard(dir.path(), {"--bogus", "-h"}).exit, 0U);
  run = run_structure_guard(dir.path(), {"--bogus"});
  EXPECT_EQ(run.exit, 1U);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_TRUE(run.lines.front().starts_with("check:structure \u2014 ")) << run.lines.front();
  EXPECT_EQ(run.lines.back(), "  NOTHING was checked \u2014 this is not a pass.");
  // A brain-root setting that cannot be honoured checks nothing.
  write_file(dir / "tools" / "brain" / "brain-kit.json", R"({"brainRoot": "/etc"})");
  run = run_structure_guard(dir.path(), {"--json"});
  EXPECT_EQ(run.exit, 1U);
  ASSERT_TRUE(run.report);
  // A refused setting has its own verdict but the exit code of a blocking one, so a caller that
  // looks only at the code still stops.
  EXPECT_EQ((*run.report)["verdict"], "could-not-run");
  EXPECT_EQ((*run.report)["error"]["kind"], "brain-root-configuration-refused");
  EXPECT_EQ((*run.report)["error"]["outcome"], "absolute");
}

// What `morvik check --json` reports of the structure guard for each kind of brain.
TEST(StructureGuard, VerdictThroughTheCheckCommand) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    Json facts;
  };
  const std::vector<Case> cases = {
      {"clean", {}, Json::parse(R"({"severity": "clean", "status": 0, "skipped": 0, "coverageLost": 0})")},
      {"attention",
       {{"latin.md", "caf\xE9\n"}},
       Json::parse(R"({"severity": "attention", "status": 2, "skipped": 1, "coverageLost": 1})")},
      {"blocking",
       {{"d/01_a.md", "x\n"}},
       Json::parse(R"({"severity": "blocking", "status": 1, "skipped": 0, "coverageLost": 0})")},
  };
  const std::string program = (morvik::testing::build_dir() / "engine" / "morvik").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    complete_brain(dir.path());
    for (const auto& [path, bytes] : c.files) write_file(dir / ".ai" / path, bytes);
    // Standard error is dropped so that what is parsed next is the JSON document alone.
    const auto out = morvik::testing::sh("'" + program + "' check --json 2>/dev/null", dir.path());
    const Json envelope = Json::parse(out.output);
    // Starts as null. If the envelope has no entry for this guard, the erase below throws on the
    // null value and the case fails instead of comparing nothing.
    Json facts;
    for (const Json& g : envelope["result"]["detail"]["guards"])
      if (g["command"] == "brain:check:structure") facts = g;
    facts.erase("command");
    // The rest of the entry is compared whole, so a field added to it fails here until the
    // expected facts name it.
    EXPECT_EQ(facts, c.facts);
  }
}

}  // namespace
}  // namespace morvik::engine
