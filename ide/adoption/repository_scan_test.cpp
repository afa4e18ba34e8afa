/*
 * Checks the scan and the adoption records around it against real temporary folders. The record
 * tests write a value, read it back and compare both value and bytes, then alter the text to see
 * what the reader rejects. The scan tests plant small repositories, with and without git, and
 * expect the same project facts from both listings. Others pin the arithmetic of the estimate, the
 * file cap, the split of large folders and the handling of files that must not be read.
 */
#include "ide/adoption/repository_scan.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/json/read.hpp"
#include "ide/adoption/adoption_folder.hpp"
#include "ide/adoption/adoption_stages.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

TEST(AdoptionStateFolder, IsNamedByTheRepositoryAndItsExactPath) {
  const stdfs::path data = "/data";
  const auto shop = adoption_state_path(data, "/work/Shop");
  EXPECT_EQ(shop.parent_path(), stdfs::path("/data/adoptions"));
  EXPECT_EQ(shop.filename().string().substr(0, 5), "Shop-");
  // "Shop-" is five characters and the suffix ten, which as hex digits make up 40 bits of hash.
  EXPECT_EQ(shop.filename().string().size(), 5u + 10u);
  // A trailing slash does not make another repository.
  EXPECT_EQ(adoption_state_path(data, "/work/Shop/"), shop);
  // Paths are case-sensitive here: another case is another repository, with records of its own.
  EXPECT_NE(adoption_state_path(data, "/WORK/Shop").filename(), shop.filename());
  // The space and the dot each turn into a dash, and the last dash is the separator before the
  // hash.
  EXPECT_EQ(adoption_state_path(data, "/work/My Shop.v2").filename().string().substr(0, 11), "My-Shop-v2-");
  // The accented letter is replaced as well. Five characters are compared, so this does not pin
  // down how many dashes it leaves.
  EXPECT_EQ(adoption_state_path(data, "/work/Café").filename().string().substr(0, 5), "Caf--");
  // The root path has no last component to use, so a fixed word takes its place.
  EXPECT_EQ(adoption_state_path(data, "/").filename().string().substr(0, 11), "repository-");
  // FNV-1a of the empty key keeps the start value's low 40 bits.
  EXPECT_EQ(adoption_state_path(data, "").filename().string(), "repository-e484222325");
}

TEST(AdoptionRecords, RoundTripByteExactAndReadStrictly) {
  testing::TempDir dir;
  Scan scan;
  scan.name = "shop";
  scan.git = true;
  scan.files = 3;
  scan.languages = {{"TypeScript", 2, 40, 800}, {"JSON", 1, 10, 200}};
  scan.layout = {{"src", 2, 40}};
  // One manifest without a manager and one with, so that both forms of the optional value reach
  // the file.
  scan.manifests = {{"package.json", "npm", std::nullopt}, {"web/package.json", "npm", "yarn"}};
  scan.commands = {{"npm run dev", "vite"}, {"cargo build", std::nullopt}};
  scan.brain.stamp = "0.3.0";
  ASSERT_TRUE(write_record(dir.path(), "scan", scan));
  const std::string text = testing::read_file(dir / "scan.json");
  EXPECT_TRUE(text.starts_with("{\n  \"name\": \"shop\",\n  \"git\": true,"));
  // An absent optional is written out as null and not left out.
  EXPECT_NE(text.find("\"manager\": null"), std::string::npos);
  const auto back = read_scan(dir.path());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, scan);
  // Writing the value that was read must give the same bytes again, which equality of the values
  // alone would not show.
  EXPECT_EQ(record_file_text(*back), text);
  // No partial file may be left beside the finished record.
  EXPECT_FALSE(stdfs::exists(dir / "scan.json.part"));

  struct Case {
    std::string_view what;
    std::string_view from, to;
    bool reads;
  };
  // Each case replaces the first occurrence of `from` in the good file. Most leave valid JSON, so
  // the record's own rules are on trial and not the parser: "brain null", for instance, moves the
  // old object under the unused key "b".
  const Case cases[] = {
      {"an extra key", "\"name\": \"shop\",", "\"name\": \"shop\", \"note\": 1,", true},
      {"a key twice", "\"name\": \"shop\",", "\"name\": \"shop\", \"name\": \"x\",", false},
      {"skipped missing", "\"skipped\": [],", "", false},
      {"brain null", "\"brain\": {", "\"brain\": null, \"b\": {", false},
      {"perMille negative", "\"perMille\": 800", "\"perMille\": -1", false},
      {"perMille fraction", "\"perMille\": 800", "\"perMille\": 1.5", false},
      {"text after the object", "\"capped\": false\n}", "\"capped\": false\n} x", false},
  };
  for (const Case& c : cases) {
    // Starts from the unchanged text each time, so the edits do not pile up.
    std::string changed = text;
    const auto at = changed.find(c.from);
    // Without this check a change in the file's layout would make the replacement miss its target.
    ASSERT_NE(at, std::string::npos) << c.what;
    changed.replace(at, c.from.size(), c.to);
    testing::write_file(dir / "scan.json", changed);
    EXPECT_EQ(read_scan(dir.path()).has_value(), c.reads) << c.what;
  }

  // A stage record with an optional key left out, and one whose required key is missing.
  testing::write_file(dir / "wire.json", R"({"at":1,"consented":true,"wrote":["AGENTS.md"],"exit":0})");
  ASSERT_TRUE(read_wired(dir.path()));
  // The record may leave out `said`, which then reads as empty.
  EXPECT_FALSE(read_wired(dir.path())->said);
  // Here `exit` is the key left out, and the whole record is refused.
  testing::write_file(dir / "wire.json", R"({"at":1,"consented":true,"wrote":[]})");
  EXPECT_FALSE(read_wired(dir.path()));

  // Covers the three shapes of an entry: a print with its second value absent, no print at all,
  // and a print with both values.
  FilePrints prints{{"a.md", FilePrint{12, std::nullopt}}, {"gone.md", std::nullopt}, {"b.md", FilePrint{3, 7}}};
  ASSERT_TRUE(write_record_text(dir.path(), "before", prints_file_text(prints)));
  EXPECT_EQ(read_prints(dir.path(), "before"), prints);
}

// Writes the record, reads it back, and checks both the value and the bytes of the file.
template <class T>
void expect_round_trip(const stdfs::path& folder, std::string_view stem, const T& record) {
  ASSERT_TRUE(write_record(folder, stem, record));
  const std::string text = testing::read_file(folder / (std::string(stem) + ".json"));
  const auto back = read_record<T>(folder, stem);
  // An ASSERT returns from this helper and not from the test that called it, so the remaining
  // records are still checked after a failure.
  ASSERT_TRUE(back) << stem;
  EXPECT_EQ(*back, record) << stem;
  EXPECT_EQ(record_file_text(*back), text) << stem;
}

TEST(AdoptionRecords, EveryStageRecordRoundTripsByteExact) {
  testing::TempDir dir;
  // Shared by the plan and the survey below, so the nested estimate is tried inside both records.
  // The text holds a dash outside ASCII.
  const Estimate estimate{.known = false,
                          .low = 0,
                          .high = 0,
                          .basis = "b",
                          .unknown = "too much — to say",
                          .chunks = {{"(the files at the top)", 2, 30}}};
  // The exit is the smallest 32-bit signed value, written as a subtraction because 2147483648 does
  // not fit an int before the minus is applied.
  expect_round_trip(dir.path(), "plan",
                    AdoptionPlan{.kit_version = std::nullopt,
                                 .reinstall = true,
                                 .adds = {".ai/A.md"},
                                 .changes = {{"package.json", "the kit's scripts added: a"}},
                                 .refused = {"x: no"},
                                 .surfaces = {{"AGENTS.md", "Codex / AGENTS.md", "add-block", true}},
                                 .exit = -2147483647 - 1,
                                 .said = {"said \"this\""},
                                 .estimate = estimate});
  expect_round_trip(dir.path(), "scaffold",
                    Scaffolded{.at = 7, .kit_version = "0.3.0", .added = {"a"}, .changed = {}, .exit = 2, .said = {}});
  expect_round_trip(dir.path(), "wire", Wired{.at = 1, .consented = true, .wrote = {}, .exit = 1, .said = "Café"});
  expect_round_trip(dir.path(), "commit",
                    Committed{.at = 1, .written = {"a"}, .commit = std::nullopt, .uncommitted = "why"});
  expect_round_trip(
      dir.path(), "verify",
      Verified{.at = 1, .severity = "note", .exit = 0, .placeholders = {}, .finished = false, .summary = "s"});
  // The largest 64-bit unsigned value. A reader that went through a double would change it, as a
  // double cannot hold it exactly.
  expect_round_trip(dir.path(), "cancelled", Cancelled{.at = 18446744073709551615ull, .stage = ""});
  expect_round_trip(dir.path(), "failed",
                    Failed{.at = 2, .stage = "scaffold", .reason = "The kit refused to scaffold: “a folder”."});
  expect_round_trip(dir.path(), "survey",
                    AdoptionSurvey{.at = 3,
                                   .session = "s1",
                                   .label = "Builder",
                                   .cwd = "/w",
                                   .branch = std::nullopt,
                                   .base = "abc",
                                   .chunks = estimate.chunks,
                                   .estimate = estimate,
                                   .brief = "a\nb"});
  // A plan without `said`, or with an `exit` past 32 bits, is no plan.
  testing::write_file(dir / "plan.json", R"({"reinstall":false,"adds":[],"changes":[],"refused":[],"surfaces":[],)"
                                         R"("exit":2147483648,"said":[],"estimate":{"known":true,"low":0,"high":0,)"
                                         R"("basis":"b","chunks":[]}})");
  // The exit in this text is 2147483648, one above the largest 32-bit signed value.
  EXPECT_FALSE(read_adoption_plan(dir.path()));
}

TEST(AdoptionEstimate, FollowsTheScanFigures) {
  Scan scan;
  scan.readable_files = 120;
  scan.readable_bytes = 400000;
  scan.parts = {{"a", 1, 1}, {"b", 1, 1}, {"c", 1, 1}};
  Estimate e = make_estimate(scan);
  EXPECT_TRUE(e.known);
  // 400000 / 16 + 3 * 2000 + 20000 is 51000, already a whole thousand, so rounding adds nothing.
  EXPECT_EQ(e.low, 51000u);
  // 400000 / 4 + 3 * 6000 + 40000 is 158000. The 390 KB below is 400000 / 1024 with the fraction
  // cut off.
  EXPECT_EQ(e.high, 158000u);
  EXPECT_TRUE(
      e.basis.starts_with("120 readable files, 390 KB of text, at about 4 characters to a token; mapped in 3 "
                          "parts"));
  EXPECT_EQ(e.chunks, scan.parts);

  scan.parts.clear();
  scan.readable_bytes = 0;
  e = make_estimate(scan);
  // With no text and no parts the fixed bases are all that remains.
  EXPECT_EQ(e.low, 20000u);
  EXPECT_EQ(e.high, 40000u);
  EXPECT_NE(e.basis.find("mapped in 0 parts,"), std::string::npos);
  scan.parts = {{"a", 1, 1}};
  EXPECT_NE(make_estimate(scan).basis.find("mapped in 1 part,"), std::string::npos);

  // 8000003 / 4 is cut to 2000000, which is still within the bound; one more byte gives 2000001
  // and the figures are withheld.
  scan.readable_bytes = 8000003;
  EXPECT_TRUE(make_estimate(scan).known);
  scan.readable_bytes = 8000004;
  e = make_estimate(scan);
  EXPECT_FALSE(e.known);
  EXPECT_EQ(e.low, 0u);
  EXPECT_TRUE(e.unknown && e.unknown->starts_with("It holds about 2000001 tokens of text"));
  // With so little text, the cap alone is what makes the estimate unknown.
  scan.readable_bytes = 10;
  scan.capped = true;
  EXPECT_FALSE(make_estimate(scan).known);
}

TEST(AdoptionInitResult, FoldsRowsAndWiringAfterTheEnginesOwnLists) {
  Envelope envelope;
  // The rows cover a creation, an update, a refusal with and one without a reason, and a change
  // spelled "Created".
  envelope.result = json::Raw{R"({"adds":["x.md"],"rows":[
      {"target":".ai/A.md","change":"would-create","writeClass":"k","stampFields":null},
      {"target":"package.json","change":"would-update","writeClass":"merge"},
      {"target":"b","change":"refused","refusal":"no"},
      {"target":"c","change":"failed","refusal":null},
      {"target":"d","change":"Created"}],
    "wiring":{"added":["brain:check"],"refused":null},"extra":[1,2]})"};
  auto read = read_init_result(envelope);
  ASSERT_TRUE(read);
  const InitResult folded = fold_init_rows(*read);
  // The engine's own entry comes first and the row's is appended. "d" appears in none of the three
  // lists, because its change is not one of the values that are folded in.
  EXPECT_EQ(folded.adds, (std::vector<std::string>{"x.md", ".ai/A.md"}));
  ASSERT_EQ(folded.changes.size(), 1u);  // the row that updates package.json keeps the wiring out
  EXPECT_EQ(folded.changes[0].what, "the kit's own fields (merge)");
  // A refused row carries its reason after a colon; a failed one with a null refusal is named
  // alone.
  EXPECT_EQ(folded.refused, (std::vector<std::string>{"b: no", "c"}));

  // A null where the list of lines belongs is refused, and so is a result that is an array instead
  // of an object.
  envelope.result = json::Raw{R"({"said":null})"};
  EXPECT_FALSE(read_init_result(envelope));
  envelope.result = json::Raw{R"([])"};
  EXPECT_FALSE(read_init_result(envelope));
  envelope.result = json::Raw{R"({"wiring":{"added":["a","b"]}})"};
  const InitResult wired = fold_init_rows(*read_init_result(envelope));
  EXPECT_TRUE(wired.changes.empty());  // without rows the lists stand as the engine gave them
}

// One small repository for both ways of listing its files.
void plant_shop(const stdfs::path& repo) {
  // The scripts are out of order and one is a number, to show the sorting and the missing text;
  // "main" repeats its "./" to show that all of them are stripped.
  testing::write_file(repo / "package.json",
                      R"({"scripts":{"test":"vitest","dev":"vite","n":3},"main":"./././dist/index.js",)"
                      R"("bin":{"a":"bin/a.js","b":"bin/b.js"}})");
  testing::write_file(repo / "pnpm-lock.yaml", "lock\n");
  // This file and the next make up the 400 bytes of TypeScript that the share is computed from
  // later.
  testing::write_file(repo / "src" / "main.ts", std::string(300, 'x'));
  testing::write_file(repo / "src" / "main.test.ts", std::string(100, 'x'));
  testing::write_file(repo / "web" / "package.json", "{}");
  testing::write_file(repo / "web" / "yarn.lock", "");
  testing::write_file(repo / "backend" / "requirements.txt", "");
  // Two lock files side by side, so the result depends on their priority: uv goes before poetry.
  testing::write_file(repo / "backend" / "poetry.lock", "");
  testing::write_file(repo / "backend" / "uv.lock", "");
  testing::write_file(repo / "tests" / "test_app.py", std::string(100, 'y'));
  testing::write_file(repo / "CLAUDE.md", "# agents\n");
  stdfs::create_directories(repo / ".claude");
  testing::write_file(repo / ".claude" / "settings.json", "{}");
  testing::write_file(repo / "tools" / "brain" / "brain-kit.json", R"({"version":"0.2.9","installedAt":null})");
  // Must not be counted by either listing: git leaves it out through .gitignore, the walk by the
  // folder's name.
  testing::write_file(repo / "node_modules" / "x" / "index.js", "ignored");
  testing::write_file(repo / ".gitignore", "node_modules/\n");
}

void expect_shop_facts(const Scan& scan) {
  ASSERT_FALSE(scan.manifests.empty());
  // The order is by depth first, so the top-level file precedes "backend/...", which would come
  // first by name alone.
  EXPECT_EQ(scan.manifests[0], (ScanManifest{"package.json", "npm", "pnpm"}));
  EXPECT_EQ(scan.manifests[1], (ScanManifest{"backend/requirements.txt", "python", "uv"}));
  EXPECT_EQ(scan.manifests[2], (ScanManifest{"web/package.json", "npm", "yarn"}));
  ASSERT_GE(scan.commands.size(), 3u);
  EXPECT_EQ(scan.commands[0], (ScanScript{"pnpm run dev", "vite"}));
  // The script "n" has a number for its value, so the command is listed without text.
  EXPECT_EQ(scan.commands[1], (ScanScript{"pnpm run n", std::nullopt}));
  EXPECT_EQ(scan.entry_points, (std::vector<std::string>{"bin/a.js", "bin/b.js", "dist/index.js", "src/main.ts"}));
  EXPECT_EQ(scan.agent_surfaces, (std::vector<std::string>{".claude", "CLAUDE.md"}));
  // src/main.test.ts counts by its name; tests/test_app.py matches by both folder and name but
  // adds one.
  EXPECT_EQ(scan.tests, 2u);
  EXPECT_EQ(scan.brain.stamp, "0.2.9");
  ASSERT_FALSE(scan.languages.empty());
  EXPECT_EQ(scan.languages[0].name, "TypeScript");
  std::uint64_t with_language = 0;
  for (const auto& l : scan.languages) with_language += l.bytes;
  // Repeats the rounding of the scan over the sum it reported itself, so the sizes of the other
  // files need not be spelled out here.
  EXPECT_EQ(scan.languages[0].per_mille, (400 * 1000 + with_language / 2) / with_language);
  // tools/ holds only the kit's engine, so it is no part to read.
  for (const auto& part : scan.parts) EXPECT_NE(part.name, "tools");
  EXPECT_EQ(scan.parts.front().name, "(the files at the top)");
}

TEST(AdoptionScan, ListsFromGitOrByAWalk) {
  testing::TempDir dir;
  const auto repo = dir / "shop";
  testing::make_repository(repo);
  plant_shop(repo);
  auto git = scan_repository(repo);
  ASSERT_TRUE(git);
  EXPECT_TRUE(git->git);
  // Only the walk records skipped folders; git's ignore rules leave no trace in the scan.
  EXPECT_TRUE(git->skipped.empty());
  // Fourteen planted files lie outside node_modules, and README.md from make_repository is the
  // fifteenth.
  EXPECT_EQ(git->files, 15u);  // node_modules is ignored
  expect_shop_facts(*git);

  const auto plain = dir / "plain";
  plant_shop(plain);
  auto walked = scan_repository(plain);
  ASSERT_TRUE(walked);
  EXPECT_FALSE(walked->git);
  // The same files without git: the walk reports the folder it passed over, while the project
  // facts stay the same.
  EXPECT_EQ(walked->skipped, (std::vector<std::string>{"node_modules"}));
  expect_shop_facts(*walked);

  EXPECT_EQ(scan_repository(dir / "missing").error(),
            (dir / "missing").string() + " is not a folder on this computer.");
}

TEST(AdoptionScan, GitsEntriesThatAreNoFilesDoNotHideThatTheListWasCut) {
  testing::TempDir dir;
  const auto repo = dir / "r";
  testing::make_repository(repo);
  testing::write_file(repo / "a.md", "a");
  testing::write_file(repo / "zz.md", "z");
  // The two removed files stay in git's index, so git still lists them although they are gone from
  // disk.
  testing::sh_ok("git add -A && git commit -qm files && rm README.md a.md", repo);
  testing::write_file(repo / "u1.md", "1");
  testing::write_file(repo / "u2.md", "2");
  // git lists u1.md and u2.md, then the deleted README.md and a.md, then zz.md: three files for a
  // cap of two.
  auto scan = scan_repository(repo, 2);
  ASSERT_TRUE(scan);
  EXPECT_TRUE(scan->capped);
  // Three files are kept to detect the cut, and the scan is then trimmed to the cap.
  EXPECT_EQ(scan->files, 2u);
  EXPECT_EQ(scan->top_files, (std::vector<std::string>{"u1.md", "u2.md"}));
  // The same three files now fill the cap exactly, which is not a cut.
  scan = scan_repository(repo, 3);
  ASSERT_TRUE(scan);
  EXPECT_FALSE(scan->capped);
  EXPECT_EQ(scan->top_files, (std::vector<std::string>{"u1.md", "u2.md", "zz.md"}));
}

TEST(AdoptionScan, BreaksALargeFolderDownOneLevel) {
  testing::TempDir dir;
  testing::write_file(dir / "src" / "main.ts", "x");
  testing::write_file(dir / "src" / "components" / "nav" / "bar.ts", "x");
  ::truncate((dir / "src" / "components" / "nav" / "bar.ts").c_str(), 3 << 20);
  // truncate has stretched bar.ts to 3 MiB without writing data, which takes "src" over the 2 MiB
  // bound.
  auto scan = scan_repository(dir.path());
  ASSERT_TRUE(scan);
  ASSERT_EQ(scan->parts.size(), 2u);
  // "src" stands for main.ts, the file lying directly in the folder.
  EXPECT_EQ(scan->parts[0].name, "src");
  EXPECT_EQ(scan->parts[1].name, "src/components");
  EXPECT_EQ(scan->readable_files, 1u);  // the large file is measured, not read
}

TEST(AdoptionScan, ReadsNoHostileFile) {
  testing::TempDir dir;
  const auto repo = dir / "hostile";
  testing::make_repository(repo);
  // Opening a FIFO for reading waits until something writes to it, so a scan that opened this one
  // would hang instead of failing.
  ASSERT_EQ(::mkfifo((repo / "package.json").c_str(), 0644), 0);
  // /dev/zero never ends, so reading it whole would not finish. The second link puts the same
  // device where the kit's stamp is looked for.
  stdfs::create_symlink("/dev/zero", repo / "tools-link");
  stdfs::create_directories(repo / "tools" / "brain");
  stdfs::create_symlink("/dev/zero", repo / "tools" / "brain" / "brain-kit.json");
  testing::write_file(repo / "AGENTS.md", "");
  ::truncate((repo / "AGENTS.md").c_str(), 200 << 20);
  auto scan = scan_repository(repo);
  ASSERT_TRUE(scan);
  // package.json is listed by name but yields no scripts, as it is not a regular file.
  EXPECT_TRUE(scan->commands.empty());
  EXPECT_FALSE(scan->brain.stamp);
  EXPECT_FALSE(read_repository_file(repo, "package.json", 1 << 20));
  EXPECT_FALSE(read_repository_file(repo, "tools-link", 1 << 20));
  // A regular file this time, refused for its size: 200 MiB against a limit of 1 MiB.
  EXPECT_FALSE(read_repository_file(repo, "AGENTS.md", 1 << 20));
}

}  // namespace
}  // namespace morvik::ide
