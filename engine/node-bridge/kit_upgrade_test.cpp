// The kit's upgrade command held to what the engine reads of an upgrade: killed at each of its
// writes in turn, every kit file holds its old bytes or the release's, the journal it leaves is the
// one the engine classifies as the kit does (never a journal it cannot read, never files it cannot
// trace), and a re-run completes; a copy with one file off its own record is refused whole.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/core/js/js_value.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/setup/kit_readings.hpp"
#include "engine/node-bridge/swap_race_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine::kit_upgrade {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path kit() { return testing::source_dir() / "kit" / "tools" / "brain"; }
std::string morvik() { return testing::shell_quoted((testing::build_dir() / "engine" / "morvik").string()); }
std::string upgrade() { return "node " + testing::shell_quoted((kit() / "brain-upgrade.mjs").string()); }

using Files = std::map<std::string, std::optional<std::string>>;

// Every plain file of a folder by name (no subfolders).
Files folder_files(const fs::path& folder) {
  Files files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = testing::read_file(entry.path());
  return files;
}

// What the engine's check says of an unfinished upgrade.
json native_pending(const fs::path& repo) {
  const auto run = testing::sh(morvik() + " check --json 2>/dev/null", repo);
  const json envelope = json::parse(run.output, nullptr, false);
  return envelope.is_object() ? envelope["result"]["detail"]["upgradeUnresolved"] : json();
}

// The same reading taken in this process, as the check composes it from the engine's classifier.
json native_pending_here(const fs::path& repo) {
  const PendingUpgrade upgrade = interrupted_upgrade_status(brain_root_origin(repo));
  if (!upgrade.pending) return {{"pending", false}};
  const auto value = [](const std::optional<JsValue>& v) { return v ? json::parse(json_stringify(*v)) : json(); };
  return {{"pending", true},
          {"kind", upgrade.kind.empty() ? json() : json(upgrade.kind)},
          {"from", value(upgrade.from)},
          {"to", value(upgrade.to)}};
}

// What the kit's own classifier says of the journal in `repo`.
std::string kit_pending(const fs::path& repo) {
  const std::string script = "import { readUpgradeJournal, classifyInterruptedUpgrade } from " +
                             json((kit() / "upgrade-verdicts.mjs").string()).dump() +
                             ";\n"
                             "const read = readUpgradeJournal(process.cwd());\n"
                             "process.stdout.write(read.state === 'journal' ? "
                             "classifyInterruptedUpgrade(process.cwd(), read.journal).action : read.state);\n";
  return testing::sh("node --input-type=module -e " + testing::shell_quoted(script), repo).output;
}

// What the kit's classifier says of the journal in each of `repos`, from one node process that
// reads each as it reads the repository it is started in.
std::vector<std::string> kit_pendings(const std::vector<fs::path>& repos) {
  json folders = json::array();
  for (const fs::path& repo : repos) folders.push_back(repo.string());
  const std::string script = "import { readUpgradeJournal, classifyInterruptedUpgrade } from " +
                             json((kit() / "upgrade-verdicts.mjs").string()).dump() +
                             ";\n"
                             "const kinds = [];\n"
                             "for (const folder of JSON.parse(process.argv[1])) {\n"
                             "  process.chdir(folder);\n"
                             "  const read = readUpgradeJournal(process.cwd());\n"
                             "  kinds.push(read.state === 'journal' ? "
                             "classifyInterruptedUpgrade(process.cwd(), read.journal).action : read.state);\n"
                             "}\n"
                             "process.stdout.write(JSON.stringify(kinds));\n";
  const auto run = testing::sh("node --input-type=module -e " + testing::shell_quoted(script) + " " +
                               testing::shell_quoted(folders.dump()));
  const json kinds = json::parse(run.output, nullptr, false);
  if (!kinds.is_array() || kinds.size() != repos.size()) {
    ADD_FAILURE() << "the kit's classifier did not answer: " << run.output;
    return std::vector<std::string>(repos.size());
  }
  return kinds.get<std::vector<std::string>>();
}

class KitUpgrade : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::isolate_git(); }

  void SetUp() override {
    testing::make_repository(repo());
    testing::sh_ok(morvik() + " brain init --json >/dev/null", repo());
    // The release the copy carries: two files changed and one the install lost.
    fs::remove(brain() / "refs-radius.mjs");
    testing::sh_ok("git add -A && git commit -q -m install", repo());
    fs::create_directories(copy());
    for (const auto& [name, bytes] : folder_files(brain())) testing::write_file(copy() / name, *bytes);
    testing::write_file(copy() / "refs-radius.mjs", testing::read_file(kit() / "refs-radius.mjs"));
    testing::write_file(copy() / "brain-version.mjs", testing::read_file(copy() / "brain-version.mjs") + "// next\n");
    testing::write_file(copy() / "skills.mjs", testing::read_file(copy() / "skills.mjs") + "// next\n");
    record_copy();
    before_ = folder_files(brain());
    release_ = folder_files(copy());
  }

  // The copy's own record: version 0.4.0 and the digest of each of its files.
  void record_copy() {
    testing::sh_ok("node -e " + testing::shell_quoted(
                                    "const fs = require('fs'), c = require('crypto');\n"
                                    "const s = JSON.parse(fs.readFileSync('brain-kit.json', 'utf8'));\n"
                                    "s.version = '0.4.0';\n"
                                    "for (const n of fs.readdirSync('.').sort()) if (n !== 'brain-kit.json') "
                                    "s.files[n] = c.createHash('sha256').update(fs.readFileSync(n)).digest('hex');\n"
                                    "fs.writeFileSync('brain-kit.json', JSON.stringify(s, null, 2) + '\\n');\n"),
                   copy());
  }

  void reset() {
    testing::sh_ok("git checkout -q -- . && git clean -qfdx tools && rm -f .git/morvik-brain.lock*", repo());
  }

  fs::path repo() const { return dir_.path() / "repo"; }
  fs::path brain() const { return repo() / "tools" / "brain"; }
  fs::path copy() const { return dir_.path() / "copy"; }

  testing::TempDir dir_;
  Files before_, release_;
};

TEST_F(KitUpgrade, KilledAtEachWriteLeavesOldOrNewFilesAJournalTheEngineReadsAlikeAndARerunCompletes) {
  bool completed = false;
  bool checked_journal = false, checked_none = false;
  struct Left {
    int stop;
    fs::path folder;
    json native_kind;
  };
  std::vector<Left> left_by_kills;
  int stop = 1;
  for (; !completed && stop < 200; ++stop) {
    SCOPED_TRACE("killed at write " + std::to_string(stop));
    reset();
    const auto run = testing::sh("MORVIK_KIT_DIE_AT=" + std::to_string(stop) + " exec " + upgrade() +
                                     " --apply --from " + testing::shell_quoted(copy().string()) + " >/dev/null 2>&1",
                                 repo());
    completed = run.status == 0;
    if (!completed) {
      ASSERT_EQ(run.status, 128 + 9) << run.output;
    }

    // Every file of the kit and of the release, the install stamp among them.
    for (const auto& [name, _] : release_) {
      const std::optional<std::string> now =
          fs::exists(brain() / name) ? std::optional(testing::read_file(brain() / name)) : std::nullopt;
      const auto old = before_.find(name);
      const std::optional<std::string> was = old == before_.end() ? std::nullopt : old->second;
      EXPECT_TRUE(now == was || now == release_.at(name)) << name;
    }
    const bool journal = fs::exists(brain() / ".upgrade-journal.json");
    // The engine's reading in this process, and once for a journal and once without through the
    // program's own check, which must say the same.
    const json native = native_pending_here(repo());
    if (!(journal ? checked_journal : checked_none)) {
      (journal ? checked_journal : checked_none) = true;
      EXPECT_EQ(native_pending(repo()), native);
    }
    ASSERT_TRUE(native.is_object());
    if (journal) {
      // The kit's classifier reads a copy of the kit folder as the kill left it, with the others
      // after the last kill.
      const fs::path left = dir_.path() / ("left-" + std::to_string(stop));
      fs::create_directories(left / "tools");
      fs::copy(brain(), left / "tools" / "brain", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      left_by_kills.push_back({stop, left, native["kind"]});
      EXPECT_EQ(native["pending"], true);
      EXPECT_EQ(native["from"], "0.3.0");
      EXPECT_EQ(native["to"], "0.4.0");
    } else {
      EXPECT_EQ(native["pending"], false);
      // Without a journal the upgrade either never began replacing or is over.
      const Files now = folder_files(brain());
      const bool untouched = now.at("skills.mjs") == before_.at("skills.mjs");
      EXPECT_EQ(now.at("brain-kit.json") == before_.at("brain-kit.json"), untouched);
    }

    // A re-run completes: with a journal it resumes from the copy the journal names.
    const std::string rerun =
        upgrade() + " --apply" + (journal ? "" : " --from " + testing::shell_quoted(copy().string()));
    const auto again = testing::sh(rerun + " 2>&1", repo());
    ASSERT_EQ(again.status, 0) << again.output;
    const Files done = folder_files(brain());
    for (const auto& [name, bytes] : release_)
      if (name != "brain-kit.json") {
        EXPECT_EQ(done.at(name), bytes) << name;
      }
    EXPECT_EQ(done.size(), release_.size()) << "a temporary sibling or the journal was left";
    EXPECT_FALSE(fs::exists(brain() / ".upgrade-backup"));
    const json stamp = json::parse(*done.at("brain-kit.json"));
    EXPECT_EQ(stamp["version"], "0.4.0");
    EXPECT_EQ(stamp["files"], json::parse(*release_.at("brain-kit.json"))["files"]);
  }
  EXPECT_TRUE(completed);
  EXPECT_TRUE(checked_journal);
  std::vector<fs::path> folders;
  for (const Left& left : left_by_kills) folders.push_back(left.folder);
  const std::vector<std::string> kinds = kit_pendings(folders);
  for (std::size_t i = 0; i < left_by_kills.size(); ++i) {
    SCOPED_TRACE("the journal left by the kill at write " + std::to_string(left_by_kills[i].stop));
    EXPECT_TRUE(kinds[i] == "resume" || kinds[i] == "finish") << kinds[i];
    EXPECT_EQ(left_by_kills[i].native_kind, kinds[i]);
  }
  EXPECT_EQ(native_pending(repo())["pending"], false);
  EXPECT_GT(stop, 20) << "the upgrade made fewer writes than its files, journal, backups and stamp take";
}

TEST_F(KitUpgrade, ACopyWithOneFileOffItsRecordIsRefusedWithNothingWritten) {
  testing::write_file(copy() / "skills.mjs", testing::read_file(copy() / "skills.mjs") + "// tampered\n");
  const std::string state = testing::untouched_state(repo());
  const auto run =
      testing::sh(upgrade() + " --apply --from " + testing::shell_quoted(copy().string()) + " 2>&1", repo());
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("skills.mjs does not match the digest"), std::string::npos) << run.output;
  EXPECT_EQ(testing::untouched_state(repo()), state);
  EXPECT_EQ(folder_files(brain()), before_);
  EXPECT_FALSE(fs::exists(brain() / ".upgrade-backup"));
  EXPECT_FALSE(fs::exists(repo() / ".git" / "morvik-brain.lock"));
}

// Journals an upgrade the kit did not write: the kit refuses to go on where the engine says a
// person must look, and resumes where the engine says it can.
TEST_F(KitUpgrade, TheKitActsOnAForeignJournalAsTheEngineClassifiesIt) {
  const std::string digest = json::parse(*release_.at("brain-kit.json"))["files"]["skills.mjs"];
  struct Case {
    std::string label, journal, kind;
    int exit;
  };
  const std::string head = R"({"phase": "applying", "from": "0.3.0", "to": "0.4.0", "staging": )" +
                           json(copy().string()).dump() + R"(, "targetManifest": {"skills.mjs": ")" + digest +
                           R"("}, )";
  const std::vector<Case> cases = {
      {"a file neither original nor target",
       head + R"("selected": ["skills.mjs"], "originals": {"skills.mjs": {"existed": true, "digest": "00"}}})",
       "ambiguous", 2},
      {"a selected name leading out", head + R"("selected": ["../x"]})", "unreadable-journal", 2},
      {"an implausible version", R"({"phase": "applying", "from": "banana", "selected": [], "targetManifest": {}})",
       "unreadable-journal", 2},
      {"not JSON", "{", "unreadable-journal", 2},
      {"a file at its original",
       head + R"("selected": ["skills.mjs"], "originals": {"skills.mjs": {"existed": true, "digest": ")" +
           json::parse(*before_.at("brain-kit.json"))["files"]["skills.mjs"].get<std::string>() + R"("}}})",
       "resume", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    reset();
    testing::write_file(brain() / ".upgrade-journal.json", c.journal);
    EXPECT_EQ(native_pending(repo())["kind"], c.kind);
    const std::string kit_kind = kit_pending(repo());
    EXPECT_EQ(kit_kind == "corrupt" ? "unreadable-journal" : kit_kind, c.kind);
    const Files held = folder_files(brain());
    const auto run = testing::sh(upgrade() + " --apply 2>&1", repo());
    EXPECT_EQ(run.status, c.exit) << run.output;
    if (c.exit != 0)
      EXPECT_EQ(folder_files(brain()), held);
    else
      EXPECT_EQ(folder_files(brain()).at("skills.mjs"), release_.at("skills.mjs"));
  }
}

// With tools/brain a link to a folder outside the repository, the upgrade and its preview are
// refused in the kit's words and nothing outside changes; with tools/brain swapped for such a link
// again and again while upgrades run (each to the other of two releases), no run ever writes,
// replaces, backs up into or removes anything outside.
TEST_F(KitUpgrade, AKitFolderThatIsALinkOrIsSwappedForOneIsNeverUpgradedThroughIt) {
  const fs::path outside = dir_.path() / "outside";
  fs::rename(brain(), outside);
  fs::create_directory_symlink(fs::relative(outside, brain().parent_path()), brain());
  const auto planted = testing::entries_below(outside);
  for (const char* mode : {" --apply", ""}) {
    SCOPED_TRACE(*mode ? "apply" : "preview");
    const auto run =
        testing::sh(upgrade() + mode + " --from " + testing::shell_quoted(copy().string()) + " 2>&1", repo());
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("REFUSED. Nothing was changed."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("tools/brain is a link or no folder of this repository"), std::string::npos)
        << run.output;
    EXPECT_EQ(testing::entries_below(outside), planted)
        << testing::what_changed(planted, testing::entries_below(outside));
  }
  fs::remove(brain());
  fs::rename(outside, brain());

  // A second release to upgrade to in turn with the first.
  const fs::path later = dir_.path() / "later";
  fs::copy(copy(), later, fs::copy_options::recursive);
  testing::write_file(later / "skills.mjs", testing::read_file(later / "skills.mjs") + "// later\n");
  testing::sh_ok("node -e " + testing::shell_quoted(
                                  "const fs = require('fs'), c = require('crypto');\n"
                                  "const s = JSON.parse(fs.readFileSync('brain-kit.json', 'utf8'));\n"
                                  "s.version = '0.5.0';\n"
                                  "s.files['skills.mjs'] = c.createHash('sha256').update(fs.readFileSync('skills.mjs'))"
                                  ".digest('hex');\n"
                                  "fs.writeFileSync('brain-kit.json', JSON.stringify(s, null, 2) + '\\n');\n"),
                 later);
  fs::copy(brain(), outside, fs::copy_options::recursive);
  fs::create_directory_symlink(fs::relative(outside, brain().parent_path()), brain().parent_path() / "brain.swap");
  const auto untouched = testing::entries_below(outside);
  const fs::path kept = dir_.path() / "outside-as-planted";
  fs::copy(outside, kept, fs::copy_options::recursive);
  const int runs = testing::swap_race_runs(40);
  int touched = 0, applied = 0;
  std::string first;
  long flips = 0;
  {
    testing::Swapper swapper({{brain(), brain().parent_path() / "brain.swap"}});
    for (int run = 0; run < runs; ++run) {
      const fs::path from = run % 2 ? later : copy();
      applied += testing::sh(upgrade() + " --apply --from " + testing::shell_quoted(from.string()) + " >/dev/null 2>&1",
                             repo())
                     .status == 0;
      const auto now = testing::entries_below(outside);
      if (now == untouched) continue;
      ++touched;
      if (first.empty()) first = testing::what_changed(untouched, now);
      fs::remove_all(outside);
      fs::copy(kept, outside, fs::copy_options::recursive);
    }
    flips = swapper.flips();
  }
  std::printf("kit upgrade: %d of %d runs changed something outside, %d applied (%ld swaps)\n", touched, runs, applied,
              flips);
  EXPECT_GT(flips, runs);
  EXPECT_GT(applied, 0) << "no upgrade landed while the folder was swapped";
  EXPECT_EQ(touched, 0) << "first changed: " << first;
}

}  // namespace
}  // namespace morvik::engine::kit_upgrade
