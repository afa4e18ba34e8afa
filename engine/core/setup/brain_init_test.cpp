// `morvik brain init` run as the program on real git repositories: the whole result and report of a
// first install and a re-run, a dry run that writes nothing, the refusals, the foreign copies and the
// held version, and a run killed at each file change it makes.

#include "engine/core/setup/brain_init.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <ranges>
#include <regex>
#include <sstream>

#include "engine/core/setup/embedded_kit.hpp"
#include "engine/core/setup/unfinished_run_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// Callers put this path between single quotes in a shell command, so spaces in the build folder do
// not split it.
std::string init_program() { return (morvik::testing::build_dir() / "engine" / "morvik").string(); }

// `envelope` stays a null JSON value when the run printed nothing, as a killed run may, so a test
// reads fields from it only where the run is expected to finish.
struct InitRun {
  int exit = -1;
  nlohmann::json envelope;
};

// `args` goes into the shell command unquoted, so the shell splits it into words: `. --force`
// arrives as two, and `''` as one empty word. `env` stands before the program name, as in `NAME=1
// 'morvik' …`, and so is set for this one run and not for the test process.
InitRun run_init(const fs::path& cwd, std::string_view args, std::string_view env = "") {
  // Standard error is dropped so that the text parsed below is the JSON envelope alone.
  const auto run = morvik::testing::sh(
      std::string(env) + " '" + init_program() + "' brain init --json " + std::string(args) + " 2>/dev/null", cwd);
  InitRun out{.exit = run.status};
  // Parsing empty text would throw, and a run killed on purpose can end before it prints its
  // envelope.
  if (!run.output.empty()) out.envelope = nlohmann::json::parse(run.output);
  return out;
}

// Every path under `root` with its bytes (folders, links and pipes named as such), in path order.
std::string tree_of(const fs::path& root) {
  // Lines are gathered first and joined after sorting, because directory iteration comes in no
  // specified order and two snapshots must compare equal when nothing changed.
  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    // Git's own data is left out of the comparison. This is a prefix test on the relative path, so
    // a name such as .gitignore at the top is left out with it.
    if (rel.starts_with(".git")) continue;
    // The link test comes first because is_directory() and is_regular_file() follow links: a link
    // to a folder would otherwise be listed as a plain folder, and its target would not show in
    // the snapshot.
    if (e.is_symlink())
      lines.push_back(rel + " -> " + fs::read_symlink(e.path()).string());
    else if (e.is_directory())
      lines.push_back(rel + "/");
    else if (!e.is_regular_file())
      lines.push_back(rel + " (neither a file nor a folder)");
    else
      lines.push_back(rel + " = " + read_file(e.path()));
  }
  std::ranges::sort(lines);
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Sorts by each file's `order` field, not by its place in kit_files(), since that is the sequence
// the report lists. The tests match entry i of this list with row i of the result, and rebuild the
// report's file lists from it.
std::vector<std::string> kit_paths_in_report_order() {
  std::vector<const KitFile*> files;
  // Pointers to the entries are kept after this loop, so the entries of kit_files() must outlive
  // it.
  for (const KitFile& f : kit_files()) files.push_back(&f);
  std::ranges::sort(files, [](const KitFile* a, const KitFile* b) { return a->order < b->order; });
  std::vector<std::string> out;
  for (const KitFile* f : files) out.emplace_back(f->path);
  return out;
}

// What the report of an install with no package.json says after its file lists (the test
// repository's README names no agent tool, so none is detected).
const std::string k_no_manifest_tail =
    "  no package.json found — run guards directly: node tools/brain/check-no-versioning.mjs\n"
    "\n"
    "  no agent instruction files detected yet — once you use a tool (Claude/Cursor/Copilot/…),\n"
    "    run `node tools/brain/brain-adopt.mjs` to connect the brain to it.\n"
    "\n"
    "Next:\n"
    "  1. Run `node tools/brain/brain-status.mjs .ai` — your repository explains itself in one\n"
    "     glance (Repository Intelligence: health, memory debt, and which Morvik commands are wired).\n"
    "  2. Open .ai/00_NAVIGATION.md, then fill PROJECT-BRAIN.md, CURRENT-REALITY.md, and your\n"
    "     first real domain under .ai/domains/.\n"
    "  3. Run `node tools/brain/brain-adopt.mjs` to connect the brain to every agent you use.\n"
    "  4. Run each guard under tools/brain/ (check-*.mjs) — five guards\n"
    "     (no-versioning, structure, skills-router, references, record) — and add it to CI so the\n"
    "     brain stays on track as the codebase grows.\n"
    "\n"
    "  (No package.json here, so there are no `npm run` scripts — the direct `node tools/brain/…`\n"
    "  invocations above are the same commands. docs/GETTING-STARTED.md §2 explains installation and direct "
    "forms.)\n";

// Each test gets a fresh temporary folder with one repository named `repo` in it. Files that must
// lie outside the repository, such as link targets and the trace, go straight into `dir_`, where
// tree_of(repo_) does not see them.
class BrainInit : public ::testing::Test {
 protected:
  // Runs once for the suite, before the first SetUp() makes a repository.
  static void SetUpTestSuite() { morvik::testing::isolate_git(); }
  void SetUp() override { morvik::testing::make_repository(repo_); }
  TempDir dir_;
  // Initialised from `dir_`, so it must stay declared after it: members are built in declaration
  // order.
  fs::path repo_ = dir_ / "repo";
};

TEST_F(BrainInit, AFirstInstallPlantsTheWholeKitAndReportsEveryFile) {
  const InitRun run = run_init(repo_, "");
  ASSERT_EQ(run.exit, 0) << run.envelope.dump(2);
  const auto& result = run.envelope["result"];
  // The same sentence is the envelope's summary and the first line of the report, so it is built
  // once and compared in both places.
  const std::string header = "Scaffolded dededero-vaduv filing system into " + repo_.string() + "  (brain kit v0.3.0)";
  EXPECT_EQ(run.envelope["summary"], header);
  EXPECT_EQ(run.envelope["outcome"], "clean");
  EXPECT_EQ(result["target"], repo_.string());
  EXPECT_EQ(result["newDirectory"], false);
  EXPECT_EQ(result["reinstall"], false);
  EXPECT_EQ(result["kitVersion"], "0.3.0");
  EXPECT_EQ(result["brainRoot"], ".ai");
  EXPECT_EQ(result["brainPresent"], true);
  EXPECT_EQ(result["collisions"], nlohmann::json::array());
  EXPECT_EQ(result["versionHeld"], nullptr);
  EXPECT_EQ(result["wiring"], (nlohmann::json{{"hadPackageJson", false},
                                              {"added", nlohmann::json::array()},
                                              {"present", nlohmann::json::array()},
                                              {"conflicts", nlohmann::json::array()},
                                              {"refused", nullptr}}));

  const std::vector<std::string> order = kit_paths_in_report_order();
  // A fatal check, because the loop below indexes the rows by position and reading past the end of
  // a const JSON array is undefined. The count changes whenever a file is added to or taken from
  // the kit.
  ASSERT_EQ(result["rows"].size(), 62u);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto& row = result["rows"][i];
    // Compares position as well as content: the rows must come in the report's order, not just
    // hold the same paths.
    EXPECT_EQ(row["target"], order[i]);
    EXPECT_EQ(row["change"], "created");
    EXPECT_EQ(row["refusal"], nullptr);
    // The stamp is the one row treated differently. The install fills in its `installedAt` and
    // `files`, so it has its own write class, reports its changed fields, and cannot be compared
    // with the kit's bytes as the other files are below.
    const bool stamp = order[i] == "tools/brain/brain-kit.json";
    EXPECT_EQ(row["writeClass"], stamp ? "whole-file-governed-authority" : "kit-owned-replacement");
    if (stamp)
      EXPECT_EQ(row["stampFields"], (nlohmann::json{{"populated", {"installedAt", "files"}},
                                                    {"refreshed", nlohmann::json::array()},
                                                    {"preserved", nlohmann::json::array()}}));
    else
      EXPECT_EQ(row["stampFields"], nullptr);
    if (!stamp) {
      EXPECT_EQ(read_file(repo_ / order[i]), find_kit_file(order[i])->contents) << order[i];
    }
  }

  // The report is rebuilt in full and compared as one string, so a change to a single space or
  // line of the scaffolder's wording must be made here and in k_no_manifest_tail too.
  std::string expected = header + "\n  created (62):\n";
  for (const std::string& path : order) expected += "    + " + path + "\n";
  expected += k_no_manifest_tail;
  EXPECT_EQ(result["text"], expected);

  // The stamp holds the kit's fields and the digest of every engine file the kit ships.
  const auto stamp = nlohmann::ordered_json::parse(read_file(repo_ / "tools/brain/brain-kit.json"));
  EXPECT_EQ(stamp["version"], "0.3.0");
  EXPECT_EQ(stamp["source"], "morvik-brain-kit");
  // Fewer than the 62 planted files, since only files with a digest row are recorded. The keys are
  // names inside tools/brain/, such as `skills.mjs`, without the folder.
  ASSERT_EQ(stamp["files"].size(), 51u);
  for (const KitFileDigest& row : kit_file_digests()) EXPECT_EQ(stamp["files"][std::string(row.name)], row.digest);

  // The planted engines are the ones this program carries.
  const auto identity = morvik::testing::sh("'" + init_program() + "' engine identity --json", repo_);
  // Asks another command of the same program to compare the planted engines with its own, which
  // checks the install by a path that does not go through the init result.
  EXPECT_EQ(nlohmann::json::parse(identity.output)["result"]["repositoryEngines"]["state"], "same");
}

TEST_F(BrainInit, AReRunOffersOnlyTheToolingAndSkipsEverythingThatExists) {
  ASSERT_EQ(run_init(repo_, "").exit, 0);
  // Removed before the snapshot is taken, so the final comparison of trees also fails if the
  // re-run plants it again.
  fs::remove(repo_ / "AGENTS.md");
  const std::string before = tree_of(repo_);
  const InitRun run = run_init(repo_, "");
  ASSERT_EQ(run.exit, 0) << run.envelope.dump(2);
  const auto& result = run.envelope["result"];
  EXPECT_EQ(result["reinstall"], true);
  // A first install has 62 rows; the ten kit files outside tools/brain/ are not offered again once
  // an install record exists.
  ASSERT_EQ(result["rows"].size(), 52u);
  for (const auto& row : result["rows"]) {
    EXPECT_TRUE(row["target"].get<std::string>().starts_with("tools/brain/"));
    EXPECT_EQ(row["change"], "skipped") << row["target"];
  }
  std::string text = "Scaffolded dededero-vaduv filing system into " + repo_.string() +
                     "  (brain kit v0.3.0)\n  created (0):\n  skipped — already present (52):\n";
  for (const std::string& path : kit_paths_in_report_order())
    if (path.starts_with("tools/brain/")) text += "    = " + path + "\n";
  EXPECT_EQ(result["text"], text + k_no_manifest_tail);
  EXPECT_FALSE(fs::exists(repo_ / "AGENTS.md"));  // a re-run never plants what a person removed
  // tree_of() compares the stamp with its recorded instant unblanked, so this also shows that a
  // re-run with nothing to do leaves `installedAt` as it was.
  EXPECT_EQ(tree_of(repo_), before);
}

TEST_F(BrainInit, ADryRunDecidesEverythingAndWritesNothing) {
  // Gives the wiring something to decide: with a manifest present the run must work out the
  // scripts it would add, and still leave the file alone.
  write_file(repo_ / "package.json", "{\"name\": \"x\"}\n");
  const std::string before = tree_of(repo_);
  const InitRun run = run_init(repo_, "--dry-run");
  ASSERT_EQ(run.exit, 0) << run.envelope.dump(2);
  EXPECT_EQ(tree_of(repo_), before);
  const auto& result = run.envelope["result"];
  EXPECT_EQ(run.envelope["summary"], "Dry run, nothing written: Scaffolded dededero-vaduv filing system into " +
                                         repo_.string() + "  (brain kit v0.3.0)");
  EXPECT_EQ(result["dryRun"], true);
  // The decisions are those of a real run under another word, `would-create` in place of
  // `created`, so a caller can tell planned rows from finished ones.
  for (const auto& row : result["rows"]) EXPECT_EQ(row["change"], "would-create") << row["target"];
  EXPECT_EQ(result["wiring"]["added"].size(), 15u);
  EXPECT_TRUE(result["text"].get<std::string>().starts_with("DRY RUN — nothing was written. A dry run can't"));

  // Into a folder that does not exist yet: told so, and still nothing is made.
  const InitRun fresh = run_init(dir_.path(), "--dry-run new-repo");
  EXPECT_EQ(fresh.exit, 0);
  EXPECT_EQ(fresh.envelope["result"]["newDirectory"], true);
  EXPECT_FALSE(fs::exists(dir_ / "new-repo"));
  // The body of a dry run keeps the wording of a real one, so it says the folder "was created"
  // although the check above finds none. It is the opening DRY RUN paragraph that tells the reader
  // nothing was written.
  EXPECT_NE(fresh.envelope["result"]["text"].get<std::string>().find("NOTE: " + (dir_ / "new-repo").string() +
                                                                     " did not exist, so it was created.\n"),
            std::string::npos);
}

TEST_F(BrainInit, ArgumentsAreReadAsTheScaffolderReadsThem) {
  struct Case {
    std::string args;
    int exit;
    std::string summary;
    std::optional<std::string> error_kind;
  };
  // In the first case the help flag wins over the target `.` beside it and the run ends with 0.
  // The second passes one empty word, which counts as no target and gets the usage line. The third
  // has a valid target but an unknown flag, and that alone refuses the whole run.
  const std::vector<Case> cases{
      {"-h .", 0, "Morvik · Scaffold a brain — add the dededero-vaduv filing system to a repository", std::nullopt},
      {"''", 3, "Usage: node scripts/brain-init.mjs <targetDir>   (--help for details)", "invalid-request"},
      {". --force", 3, "Morvik · Scaffold a brain — REFUSED. Nothing was scaffolded.", "invalid-request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const InitRun run = run_init(repo_, c.args);
    EXPECT_EQ(run.exit, c.exit);
    EXPECT_EQ(run.envelope["summary"], c.summary);
    // Only refusals carry an error, and its message must equal the summary; for help the error
    // field is not examined.
    if (c.error_kind) {
      EXPECT_EQ(run.envelope["error"]["kind"], *c.error_kind);
      EXPECT_EQ(run.envelope["error"]["message"], c.summary);
    }
    // Neither help nor a refused argument reaches the scaffolding, so there is no result object,
    // unlike a run that starts and then refuses single files.
    EXPECT_EQ(run.envelope["result"], nullptr);
  }
  EXPECT_FALSE(fs::exists(repo_ / "tools"));
  // The message holds one headline; the explanation goes into `detail`, which must close with a
  // blank line and the usage line.
  const std::string detail = run_init(repo_, ". --force").envelope["error"]["detail"];
  EXPECT_TRUE(detail.ends_with("\n\nUsage: node scripts/brain-init.mjs <targetDir>   (--help for details)")) << detail;

  // A relative target is read from the current folder, not from --repo.
  fs::create_directory(dir_ / "elsewhere");
  // `repo` and `elsewhere` are siblings under the current folder. Read from there the target is
  // `repo_`; read from --repo it would be `elsewhere/repo`, and the comparison would fail.
  const InitRun relative = run_init(dir_.path(), "--dry-run --repo elsewhere repo");
  EXPECT_EQ(relative.envelope["result"]["target"], repo_.string());
}

TEST_F(BrainInit, ALinkAtADestinationIsRefusedAndNothingIsWrittenThroughIt) {
  // Two cases are set up together: a link standing at a destination itself (AGENTS.md), and a link
  // to a folder higher on the path (.ai). Each has its own refusal sentence, and both targets lie
  // outside the repository, where a write through the link would show.
  write_file(dir_ / "outside.md", "mine\n");
  fs::create_symlink(dir_ / "outside.md", repo_ / "AGENTS.md");
  fs::create_directory(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", repo_ / ".ai");
  const InitRun run = run_init(repo_, "");
  // The same exit as a refused argument, but here the result is filled in, so the caller can see
  // which files were refused and why.
  EXPECT_EQ(run.exit, 3);
  EXPECT_EQ(run.envelope["outcome"], "could-not-run");
  EXPECT_EQ(read_file(dir_ / "outside.md"), "mine\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
  const auto& rows = run.envelope["result"]["rows"];
  // The found row is dereferenced without a check, so `target` must be a path the result is known
  // to list.
  const auto row = [&](std::string_view target) {
    return *std::ranges::find_if(rows, [&](const auto& r) { return r["target"] == target; });
  };
  EXPECT_EQ(row("AGENTS.md")["change"], "refused");
  EXPECT_EQ(row("AGENTS.md")["refusal"],
            "the destination is a symbolic link, junction, or hard link, and the scaffolder will not write through "
            "it (it could modify a file outside your repository)");
  EXPECT_EQ(row(".ai/00_NAVIGATION.md")["refusal"],
            "it would be written outside the target repository (a link on the path resolves to " +
                fs::canonical(dir_ / "elsewhere").string() + ")");
  const std::string text = run.envelope["result"]["text"];
  EXPECT_TRUE(text.starts_with("Scaffolding incomplete for " + repo_.string()));
  // Ten is also the number of kit files outside tools/brain/ (62 less the 52 inside it), the part
  // of the kit that the two links stand in the way of.
  EXPECT_NE(text.find("  REFUSED — nothing was written to these (10):\n"), std::string::npos);
  EXPECT_NE(text.find("  A symbolic link or junction was already at one of these paths."), std::string::npos);
  EXPECT_NE(text.find("\nInstallation is incomplete."), std::string::npos);
}

// Whatever an agent left at the journal's name, an init either keeps its journal in that name's place
// (never writing through a second name or a link) and removes it when it ends, or is refused before it
// changes anything, and says why.
TEST_F(BrainInit, WhatStandsAtTheJournalsNameIsReplacedOrTheInitRefusedWithNothingChanged) {
  // Each kind of obstacle gets its own folder and repository, so what one init left behind cannot
  // change the outcome of the next.
  for (const unfinished_run_test::AtJournal& at : unfinished_run_test::k_at_journal) {
    SCOPED_TRACE(at.what);
    // A kind that cannot be set up in the current environment is passed over and does not fail the
    // test.
    if (!unfinished_run_test::can_place_at_journal(at)) continue;
    TempDir dir;
    const fs::path repo = dir / "repo";
    morvik::testing::make_repository(repo);
    // The journal lives in tools/brain/, which an uninstalled repository lacks, so the folder is
    // made by hand before anything can be placed in it.
    fs::create_directories(repo / "tools" / "brain");
    // Held in a named variable so that whatever place_at_journal() returns lives until the end of
    // this turn; declared after `dir`, it is destroyed before the folder is.
    const auto placed =
        unfinished_run_test::place_at_journal(at, repo / "tools/brain/.init-journal.json", dir / "outside.txt");
    const std::string before = tree_of(repo);
    const InitRun run = run_init(repo, "");
    // Checked before the two outcomes part, since the file outside must keep its text whether the
    // init went ahead or was refused.
    EXPECT_EQ(read_file(dir / "outside.txt"), "the person's own file, never a journal\n");
    if (at.refused) {
      const std::string refusal = unfinished_run_test::refusal_for("init", at);
      EXPECT_EQ(run.exit, 3);
      EXPECT_EQ(run.envelope["summary"], refusal);
      EXPECT_EQ(run.envelope["error"],
                nlohmann::json({{"kind", "engine-failed"}, {"message", refusal}, {"detail", nullptr}}));
      EXPECT_EQ(run.envelope["result"], nullptr);
      // The comparison includes the obstacle itself: a refused init may neither remove nor alter
      // it, nor leave a first kit file behind.
      EXPECT_EQ(tree_of(repo), before);
      continue;
    }
    EXPECT_EQ(run.exit, 0) << run.envelope.dump(2);
    // symlink_status() looks at the name itself. A plain exists(path) follows links and would call
    // a dangling link absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(repo / "tools/brain/.init-journal.json")));
    EXPECT_EQ(unfinished_run_test::leftover_temporaries(repo), std::vector<std::string>{});
  }
}

TEST_F(BrainInit, AnEditedEngineFileIsAForeignCopyUnlessItsDigestWasRecorded) {
  ASSERT_EQ(run_init(repo_, "").exit, 0);
  // Replaces the kit's bytes while the stamp still holds the kit's digest for this name, so the
  // file matches neither the kit nor the record.
  write_file(repo_ / "tools/brain/skills.mjs", "// my own skills\n");
  const InitRun edited = run_init(repo_, "");
  // Exit 2 means the run was carried out but leaves something for a person to settle, as opposed
  // to 3, where it could not do its work.
  EXPECT_EQ(edited.exit, 2);
  EXPECT_EQ(edited.envelope["outcome"], "attention");
  const auto& result = edited.envelope["result"];
  EXPECT_EQ(result["collisions"], nlohmann::json::array({"skills.mjs"}));
  // `missing` is about the kit's bytes, not the name: a file called skills.mjs exists, but it is
  // not the kit's, so the kit's version cannot be claimed.
  EXPECT_EQ(result["versionHeld"], (nlohmann::json{{"missing", {"skills.mjs"}}}));
  const std::string text = result["text"];
  EXPECT_NE(text.find("  NOT THIS KIT'S COPY (1) — a file of yours stands where one of this kit's\n"),
            std::string::npos);
  EXPECT_NE(text.find("    ! tools/brain/skills.mjs\n"), std::string::npos);
  EXPECT_NE(text.find("  RECORDED VERSION HELD at what it was — this kit is v0.3.0, and 1 file(s) of it\n"
                      "  are not on disk, so recording you as running it would be a claim the bytes do not support:\n"
                      "    ~ tools/brain/skills.mjs\n"),
            std::string::npos);

  // Declared the customer's: the version is no longer held by it, and its recorded digest makes it
  // this install's copy.
  auto stamp = nlohmann::ordered_json::parse(read_file(repo_ / "tools/brain/brain-kit.json"));
  // The stamp is parsed as ordered_json so that writing it back keeps its keys in the order the
  // install gave them.
  stamp["customerOwned"] = {"skills.mjs"};
  // The digest must be of exactly the text written above, final line feed included, or the file
  // would still count as a foreign copy.
  stamp["files"]["skills.mjs"] = text_digest("// my own skills\n");
  write_file(repo_ / "tools/brain/brain-kit.json", stamp.dump(2) + "\n");
  const InitRun declared = run_init(repo_, "");
  EXPECT_EQ(declared.exit, 0) << declared.envelope["result"]["text"];
  EXPECT_EQ(declared.envelope["result"]["collisions"], nlohmann::json::array());
  EXPECT_EQ(declared.envelope["result"]["versionHeld"], nullptr);
}

TEST_F(BrainInit, MissingKitFilesHoldTheRecordedVersion) {
  // A stamp on disk makes this a re-run, not a first install. Its empty `files` records no digest,
  // so nothing vouches for the two older engines written below.
  write_file(repo_ / "tools/brain/brain-kit.json", "{\"version\": \"0.2.0\", \"files\": {}}\n");
  fs::create_directories(repo_ / ".ai");
  for (const char* name : {"skills.mjs", "update-check.mjs"})
    write_file(repo_ / "tools/brain" / name, std::string("// an older ") + name + "\n");
  const InitRun run = run_init(repo_, "");
  EXPECT_EQ(run.exit, 2);
  const auto& result = run.envelope["result"];
  // Only the two files that were already there with other bytes are listed. The remaining tooling
  // was absent, so this run planted it and it does not hold the version back.
  EXPECT_EQ(result["versionHeld"], (nlohmann::json{{"missing", {"skills.mjs", "update-check.mjs"}}}));
  // Holding concerns `version` alone: the row and report line below show the same stamp being
  // updated in its other fields.
  EXPECT_EQ(nlohmann::json::parse(read_file(repo_ / "tools/brain/brain-kit.json"))["version"], "0.2.0");
  const auto stamp_row =
      *std::ranges::find_if(result["rows"], [](const auto& r) { return r["target"] == "tools/brain/brain-kit.json"; });
  EXPECT_EQ(stamp_row["change"], "updated");
  EXPECT_NE(
      result["text"].get<std::string>().find(
          "    ~ tools/brain/brain-kit.json — refreshed files (product-owned); added source, repo, installedAt\n"),
      std::string::npos)
      << result["text"];
}

// A manifest as people write it, through a whole first install: the exit, the wiring the result
// names, the report's line about it, and the file as left.
TEST_F(BrainInit, EachFormOfPackageJsonIsWiredInItsOwnLayoutOrRefusedUntouched) {
  const std::string guide = "docs/GETTING-STARTED.md \u00a72";
  struct Case {
    std::string label;
    std::string before;
    int exit;
    std::string wired;                   // what the file holds where the scripts begin, when wired
    std::optional<std::string> refused;  // the refusal, when the file is left alone
  };
  // The first five forms are wired. `wired` spells out the line break and the indentation at two
  // depths: with four spaces, "scripts" starts at column 4 and "brain:status" at 8; with a tab, at
  // one tab and two. The other five are refused, and their `refused` text is what the report must
  // say.
  const std::vector<Case> cases{
      {"two spaces", "{\n  \"name\": \"x\"\n}\n", 0, "\n  \"scripts\": {\n    \"brain:status\": ", std::nullopt},
      {"four spaces", "{\n    \"name\": \"x\"\n}\n", 0,
       "\n    \"scripts\": {\n        \"brain:status\": ", std::nullopt},
      {"a tab", "{\n\t\"name\": \"x\"\n}\n", 0, "\n\t\"scripts\": {\n\t\t\"brain:status\": ", std::nullopt},
      {"CR LF", "{\r\n  \"name\": \"x\"\r\n}\r\n", 0, "\r\n  \"scripts\": {\r\n    \"brain:status\": ", std::nullopt},
      {"a byte-order mark and no final line feed", "\xEF\xBB\xBF{\n  \"name\": \"x\"\n}", 0,
       "\n  \"scripts\": {\n    \"brain:status\": ", std::nullopt},
      {"two byte-order marks (R1)", "\xEF\xBB\xBF\xEF\xBB\xBF{}", 2, "",
       "package.json starts with 2 copies of the UTF-8 byte-order mark, and npm reads at most one \u2014 npm itself "
       "refuses this file, so the brain:* scripts would be commands npm cannot run. Remove the extra marker(s) and "
       "re-run, or add the scripts by hand."},
      {"not JSON (R2)", "{\"name\": }", 2, "",
       "package.json is not valid JSON, so it was left untouched (fix it and re-run, or add the brain:* scripts by "
       "hand)."},
      {"a list at the top (R3)", "[]\n", 2, "",
       "its top-level JSON value is a list rather than a package manifest object, so there is nowhere to add the "
       "brain:* scripts. Nothing was written. Make package.json a JSON object (or move it aside) and re-run, or add "
       "the commands by hand \u2014 " +
           guide + " explains installation and direct forms."},
      {"a repeated key (R4)", "{\"a\": 1, \"a\": 2}", 2, "",
       "package.json declares the same key more than once (\"a\" at the top level). npm keeps the last one, but "
       "rewriting the file would silently discard the earlier text you wrote, so Morvik will not rewrite an "
       "ambiguous manifest. Remove the duplicate and re-run, or add the brain:* scripts by hand \u2014 " +
           guide + " explains installation and direct forms."},
      // Not refused by the wiring itself: told inside the sentence of the refused write.
      {"scripts a number (R5)", "{\"scripts\": 7}", 2, "",
       "its \"scripts\" field is a number rather than a set of named commands, "
       "so there is nowhere to add the brain:* scripts. Nothing was written. Change \"scripts\" to an object (or "
       "remove it) and re-run, or add the commands by hand \u2014 " +
           guide + " explains installation and direct forms."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path repo = dir / "repo";
    // A plain folder without git, so these cases also show that init does not need a git
    // repository.
    fs::create_directories(repo);
    write_file(repo / "package.json", c.before);
    const InitRun run = run_init(repo, "");
    EXPECT_EQ(run.exit, c.exit) << run.envelope.dump(2);
    const auto& wiring = run.envelope["result"]["wiring"];
    const std::string text = run.envelope["result"]["text"];
    const std::string after = read_file(repo / "package.json");
    EXPECT_EQ(wiring["hadPackageJson"], true);
    if (c.refused) {
      const std::string refused = wiring["refused"];
      // In this case the expected text is only part of a longer sentence, so it is searched for;
      // the other refusals must match in full.
      if (c.label.ends_with("(R5)"))
        EXPECT_NE(refused.find(*c.refused), std::string::npos) << refused;
      else
        EXPECT_EQ(refused, *c.refused);
      EXPECT_EQ(wiring["added"], nlohmann::json::array());
      // The report must repeat the reason given in the result word for word, so both readers learn
      // the same thing.
      EXPECT_NE(text.find("  package.json NOT wired \u2014 " + refused + "\n"), std::string::npos) << text;
      // Byte for byte the text put there, byte-order marks and repeated keys included.
      EXPECT_EQ(after, c.before);
      continue;
    }
    EXPECT_EQ(wiring["refused"], nullptr);
    ASSERT_EQ(wiring["added"].size(), 15u);
    EXPECT_NE(text.find("  wired into package.json: brain:status, "), std::string::npos) << text;
    EXPECT_NE(after.find(c.wired), std::string::npos) << after;
    // The mark must be kept where there was one and not added where there was none.
    EXPECT_EQ(after.starts_with("\xEF\xBB\xBF"), c.before.starts_with("\xEF\xBB\xBF"));
    // One style of line end must hold throughout. In a CR LF file each LF needs a CR before it,
    // including those in the inserted scripts; in an LF file none may have one. A single mixed
    // line fails.
    const bool crlf = c.before.find("\r\n") != std::string::npos;
    for (std::size_t at = after.find('\n'); at != std::string::npos; at = after.find('\n', at + 1))
      ASSERT_EQ(at > 0 && after[at - 1] == '\r', crlf) << after;

    // Run again, the scripts are all there and the file is not written.
    const InitRun again = run_init(repo, "");
    EXPECT_EQ(again.exit, 0);
    EXPECT_EQ(again.envelope["result"]["wiring"]["present"].size(), 15u);
    EXPECT_EQ(read_file(repo / "package.json"), after);
  }

  // A person's own entry under a kit name stays theirs, and is said to.
  write_file(repo_ / "package.json", "{\"scripts\": {\"brain:check\": \"mine\"}}\n");
  const InitRun own = run_init(repo_, "");
  EXPECT_EQ(own.exit, 0);
  EXPECT_EQ(own.envelope["result"]["wiring"]["conflicts"], nlohmann::json::array({"brain:check"}));
  EXPECT_EQ(own.envelope["result"]["wiring"]["added"].size(), 14u);
  EXPECT_NE(own.envelope["result"]["text"].get<std::string>().find(
                "  kept as yours in package.json: brain:check \u2014 your command, not replaced; Morvik's forms run "
                "directly (node tools/brain/\u2026, " +
                guide + " explains installation and direct forms)\n"),
            std::string::npos);
  EXPECT_NE(read_file(repo_ / "package.json").find("\"brain:check\": \"mine\""), std::string::npos);
}

// Every path under `root` with its bytes, the instants the stamp records blanked.
std::string tree_without_times(const fs::path& root) {
  std::string tree = tree_of(root);
  // The searched text, `"installedAt": "`, is 16 characters long, so `at + 16` is where the
  // instant begins. Its 24 characters are replaced by as many `#`, which keeps the length
  // unchanged, and the search then goes on from `at + 1`.
  for (std::size_t at = tree.find("\"installedAt\": \""); at != std::string::npos;
       at = tree.find("\"installedAt\": \"", at + 1))
    tree.replace(at + 16, 24, std::string(24, '#'));
  return tree;
}

// Every regular file under `root` with its bytes, the install's journal left out.
std::string files_without_journal(const fs::path& root) {
  // Lines for folders and links carry no " = " and drop out, so a run killed after making only a
  // folder or its journal counts as having changed nothing. That is what the kill test needs to
  // know.
  std::string out;
  for (const std::string& line : std::views::split(tree_without_times(root), '\n') |
                                     std::views::transform([](auto r) { return std::string(r.begin(), r.end()); }))
    if (line.find(" = ") != std::string::npos && !line.starts_with("tools/brain/.init-journal.json"))
      out += line + "\n";
  return out;
}

// Killed at each file change a run makes in a repository `prepare` sets up: every kit file is absent
// or whole, package.json and the stamp are the old or the new file; whenever a file changed, the
// next status names the unfinished init and how to finish it, and no temporary file of a writer is
// left after it; and the next run ends as an uninterrupted one does.
void kill_at_each_file_change(const std::function<void(const fs::path&)>& prepare) {
  // One uninterrupted run comes first and supplies the yardsticks: the old and new package.json,
  // and the tree that every interrupted and resumed run has to arrive at.
  TempDir clean_dir;
  const fs::path clean = clean_dir / "repo";
  fs::create_directories(clean);
  prepare(clean);
  const std::string old_package = read_file(clean / "package.json");
  const std::string old_stamp =
      fs::exists(clean / "tools/brain/brain-kit.json") ? read_file(clean / "tools/brain/brain-kit.json") : "";
  ASSERT_EQ(run_init(clean, "").exit, 0);
  const std::string new_package = read_file(clean / "package.json");
  const std::string finished = tree_without_times(clean);

  // Every run makes some three hundred flushed writes: in memory they cost nothing.
  const char* tmpdir = std::getenv("TMPDIR");
  // Copied into a string because setenv() may invalidate the pointer getenv() returned. After this
  // the pointer is used only to tell whether the variable was set.
  const std::string saved = tmpdir ? tmpdir : "";
  if (fs::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
  // There is no fixed number of changes to try: k grows until a run ends without being killed,
  // which means it made fewer than k changes.
  for (int k = 1;; ++k) {
    SCOPED_TRACE("killed at mutation " + std::to_string(k));
    // A new folder for each k, so that change number k is always counted from the same starting
    // state.
    TempDir run_dir;
    const fs::path repo = run_dir / "repo";
    fs::create_directories(repo);
    prepare(repo);
    const std::string before = files_without_journal(repo);
    const InitRun killed = run_init(repo, "", "MORVIK_KILL_AT_MUTATION=" + std::to_string(k));
    for (const KitFile& file : kit_files()) {
      const fs::path at = repo / file.path;
      // An absent file is allowed, as the kill may have come before it was written. The stamp is
      // left to its own check below, since its content is not the kit's.
      if (!fs::exists(at) || file.path == "tools/brain/brain-kit.json") continue;
      EXPECT_EQ(read_file(at), file.contents) << file.path;
    }
    const std::string now_package = read_file(repo / "package.json");
    EXPECT_TRUE(now_package == old_package || now_package == new_package);
    if (fs::exists(repo / "tools/brain/brain-kit.json")) {
      const std::string stamp = read_file(repo / "tools/brain/brain-kit.json");
      // A new stamp carries the instant of its own run, so there is no fixed text to compare with.
      // That it parses as JSON shows it was not cut off partway.
      EXPECT_TRUE(stamp == old_stamp || nlohmann::json::accept(stamp)) << stamp;
    }
    // The shell reports a process ended by signal 9 as 128 + 9 = 137. Another status means that
    // the run reached its own end.
    if (killed.exit == 128 + 9) {
      // Asked for before the search for leftover temporary files below, because it is after this
      // status that none may remain.
      const std::vector<std::string> named = unfinished_run_test::unfinished_runs_named(repo);
      // Nothing needs naming if the kill came before the first change, or if the tree is already
      // the finished one. The second comparison counts the journal, so a run killed with only the
      // journal left to remove must still be named.
      if (files_without_journal(repo) != before && tree_without_times(repo) != finished) {
        ASSERT_EQ(named.size(), 1u);
        EXPECT_TRUE(named[0].starts_with("A brain init begun at ") &&
                    named[0].ends_with(" was interrupted before it finished. Run `brain init .` again to finish it."))
            << named[0];
      }
      EXPECT_EQ(unfinished_run_test::leftover_temporaries(repo), std::vector<std::string>{});
    }
    // Its exit is not checked; what matters is that the tree ends up equal to that of the
    // uninterrupted run, journal gone and instants apart.
    run_init(repo, "");
    EXPECT_EQ(tree_without_times(repo), finished);
    // Tested after the comparison, so the last turn also checks a run that was never interrupted,
    // followed by a re-run.
    if (killed.exit != 128 + 9) break;  // the run completed: every mutation has been tried
  }
  if (tmpdir)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

TEST_F(BrainInit, AFirstInstallKilledAtAnyFileChangeLeavesEveryFileOldOrNew) {
  // The helper works in bare folders, so the README that make_repository() wrote is carried over
  // to keep the starting content the same.
  const std::string readme = read_file(repo_ / "README.md");
  kill_at_each_file_change([&](const fs::path& repo) {
    write_file(repo / "README.md", readme);
    write_file(repo / "package.json", "{\n    \"name\": \"x\"\n}\n");
  });
}

// A re-run with work to do: kit files a person deleted planted again, the stamp refreshed and a
// package.json made since wired.
TEST_F(BrainInit, AReRunKilledAtAnyFileChangeLeavesEveryFileOldOrNew) {
  // `repo_` serves as the pattern: it is brought into the wanted state once, and `prepare` copies
  // it for each kill instead of installing again.
  ASSERT_EQ(run_init(repo_, "").exit, 0);
  // Without missing files and an unwired manifest a re-run would have nothing to write, and the
  // kill loop would end without having interrupted anything.
  fs::remove(repo_ / "tools/brain/skills.mjs");
  fs::remove(repo_ / "tools/brain/check-record.mjs");
  write_file(repo_ / "package.json", "{\n\t\"name\": \"x\"\n}\n");
  const std::string installed = tree_of(repo_);
  kill_at_each_file_change([&](const fs::path& repo) {
    // The iterator visits a folder before what is in it, so each folder exists in the copy by the
    // time a file is copied there.
    for (const auto& e : fs::recursive_directory_iterator(repo_)) {
      const fs::path rel = fs::relative(e.path(), repo_);
      if (rel.begin()->string() == ".git") continue;
      if (e.is_directory())
        fs::create_directories(repo / rel);
      else
        fs::copy_file(e.path(), repo / rel);
    }
  });
  // Shows that the runs worked on the copies alone: had one reached back into the pattern, later
  // turns would have started from another state.
  EXPECT_EQ(tree_of(repo_), installed);
}

// A folder init makes is only kept through a crash once its parent is flushed: watched through
// strace, every folder the run creates in the repository has its parent opened and flushed after the
// folder is made, tools/ included, although no file is ever renamed into it.
TEST_F(BrainInit, EveryFolderItMakesHasItsNameFlushedIntoItsParent) {
  // Traces a trivial command first, because strace can be installed and still not be allowed to
  // trace, as in some containers.
  if (morvik::testing::sh("strace -o /dev/null true").status != 0)
    GTEST_SKIP() << "strace is missing or cannot trace here";
  const fs::path trace = dir_ / "trace";
  // With -f the threads and children are traced too and each line starts with a process id, which
  // the expressions below rely on. The trace is written beside the repository, not into it.
  const auto run =
      morvik::testing::sh("strace -f -qq -s 4096 -e trace=mkdir,mkdirat,openat,openat2,fcntl,close,fsync -o '" +
                              trace.string() + "' '" + init_program() + "' brain init --json >/dev/null 2>&1",
                          repo_);
  ASSERT_EQ(run.status, 0);

  // Each line of the trace in order: the folders made, and the folders flushed, each named by the
  // folder its descriptor was opened as (from the working folder, or from another folder's).
  const std::regex made(R"re(^(\d+)\s+mkdir(?:at\((AT_FDCWD|\d+), |\()"([^"]+)", 0777\)\s+= 0)re");
  // Groups: process id, base descriptor, path, the remaining arguments with the flags, and the new
  // descriptor. A failed open returns -1, which the last group does not match, so it is ignored.
  const std::regex opened(R"re(^(\d+)\s+openat2?\((AT_FDCWD|\d+), "([^"]+)", ([^)]*)\)\s+= (\d+))re");
  // A duplicated descriptor stands for the same folder, so a flush through the copy must count for
  // it as well.
  const std::regex copied(R"re(^(\d+)\s+fcntl\((\d+), F_DUPFD_CLOEXEC, 0\)\s+= (\d+))re");
  const std::regex closed(R"re(^(\d+)\s+close\((\d+)\))re");
  const std::regex flushed(R"re(^(\d+)\s+fsync\((\d+)\)\s+= 0)re");
  // Descriptor numbers are reused after a close, so this map follows the trace line by line and
  // holds only what is open at the current one.
  std::map<std::string, fs::path> open_folders;  // "pid fd" -> the folder opened there
  // Turns a call's base and name into a full path. If descriptor 5 was opened as `<repo>/tools`,
  // base 5 with name `brain` gives `<repo>/tools/brain`. An unknown base gives an empty path.
  const auto folder_of = [&](const std::string& pid, const std::string& base, const std::string& name) {
    fs::path from = repo_;
    if (base != "AT_FDCWD") {
      const auto at = open_folders.find(pid + " " + base);
      if (at == open_folders.end()) return fs::path();
      from = at->second;
    }
    fs::path folder = (fs::path(name).is_absolute() ? fs::path(name) : from / name).lexically_normal();
    // "repo/." is "repo/" once normal: named without the trailing separator, as a parent is.
    if (!folder.has_filename() && folder != folder.root_path()) folder = folder.parent_path();
    return folder;
  };
  // Both hold line numbers of the trace, so "flushed after it was made" becomes a comparison of
  // two numbers.
  std::vector<std::pair<std::size_t, fs::path>> creations;
  std::map<fs::path, std::vector<std::size_t>> flushes;
  std::istringstream lines(read_file(trace));
  std::size_t at = 0;
  std::map<std::string, std::string> unfinished;  // pid -> the start of a call another thread interrupted
  for (std::string line; std::getline(lines, line); ++at) {
    const std::string pid = line.substr(0, line.find(' '));
    // With several threads strace may split a call over two lines. The first half is set aside by
    // process id, and `++at` in the loop header still counts the line, so the call takes the
    // number of the line where it finished.
    if (const auto cut = line.find(" <unfinished ...>"); cut != std::string::npos) {
      unfinished[pid] = line.substr(0, cut);
      continue;
    }
    if (const auto resumed = line.find(" resumed>"); resumed != std::string::npos && unfinished.contains(pid)) {
      // " resumed>" is 9 characters long. `12 fsync(7 <unfinished ...>` and `12 <... fsync
      // resumed>) = 0` join to `12 fsync(7) = 0`, which the expressions can match.
      line = unfinished[pid] + line.substr(resumed + 9);
      unfinished.erase(pid);
    }
    std::smatch m;
    if (std::regex_search(line, m, made)) {
      // Plain mkdir has no base argument, so group 2 is unmatched and the name is taken from the
      // working folder.
      creations.emplace_back(at, folder_of(pid, m[2].matched ? m[2].str() : "AT_FDCWD", m[3].str()));
    } else if (std::regex_search(line, m, opened)) {
      const std::string key = pid + " " + m[5].str();
      // When the number now belongs to something not opened as a folder, an older entry under it
      // has to go, or a later flush of that file would count as a flush of the folder.
      if (m[4].str().find("O_DIRECTORY") != std::string::npos)
        open_folders[key] = folder_of(pid, m[2].str(), m[3].str());
      else
        open_folders.erase(key);
    } else if (std::regex_search(line, m, copied)) {
      if (const auto from = open_folders.find(pid + " " + m[2].str()); from != open_folders.end())
        open_folders[pid + " " + m[3].str()] = from->second;
    } else if (std::regex_search(line, m, closed)) {
      // Forgotten at once, since the next open may be given the same number.
      open_folders.erase(pid + " " + m[2].str());
    } else if (std::regex_search(line, m, flushed)) {
      const auto folder = open_folders.find(m[1].str() + " " + m[2].str());
      // A flush of a descriptor not known as a folder, such as that of a written file, is no
      // evidence for a folder's name and is left out.
      if (folder != open_folders.end()) flushes[folder->second].push_back(at);
    }
  }

  std::vector<std::string> made_names;
  for (const auto& [line, folder] : creations) {
    const std::string name = fs::relative(folder, repo_).string();
    if (name.starts_with("..")) continue;  // the program's own cache in the home folder
    made_names.push_back(name);
    // A parent that was never flushed gets an empty list here, so the check below fails for it.
    const std::vector<std::size_t>& after = flushes[folder.parent_path()];
    EXPECT_TRUE(std::ranges::any_of(after, [&](std::size_t f) { return f > line; }))
        << "the parent of " << folder << " is never flushed after it is made";
  }
  // Guards against an empty success: if the expressions stopped matching strace's output,
  // `creations` would be empty and the loop above would check nothing.
  for (const std::string_view expected : {"tools", "tools/brain", ".ai"})
    EXPECT_NE(std::ranges::find(made_names, expected), made_names.end()) << expected;
}

}  // namespace
}  // namespace morvik::engine
