// Wiring and refreshing the agent surfaces on a real repository: what a run writes, what it leaves
// alone and why, what it records in the install stamp, and what it refuses to write through.

#include "engine/core/surfaces/surface_refresh.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/js/js_parse.hpp"
#include "engine/core/surfaces/managed_block.hpp"
#include "engine/core/surfaces/surface_lifecycle.hpp"
#include "engine/core/surfaces/surface_stamp.hpp"
#include "engine/core/writes/write_seam.hpp"
#include "testsupport/ledger_fixture.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// Each run in these tests is given this one instant, so the exclusion test can compare the
// recorded "at" with it exactly.
const std::string k_now = "2026-06-01T00:00:00.000Z";

// Builds one ledger entry that begins and ends with a newline, so entries can be appended one
// after another. record("D-1", "Use tabs") gives the heading "### D-1 — Use tabs" and repeats "Use
// tabs" under "Now held"; the managed block is later searched for that id and that position.
std::string record(std::string_view id, std::string_view position) {
  return "\n### " + std::string(id) + " \u2014 " + std::string(position) +
         "\n\n- **Status:** locked \u2014 note\n- **Warrant:** **decided** \u2014 note\n- **Now held:** " +
         std::string(position) + "\n- **Recorded by:** Ana \u2014 **Standing:** Head of Platform\n";
}

// A fresh repository for one test or one table case. `dir` has to be declared before `root`, since
// members are initialised in declaration order and `root` is built from it. No AGENTS.md is laid
// down, so a run that reports it written has created it.
struct Repo {
  TempDir dir;
  fs::path root = dir / "repo";
  Repo() {
    morvik::testing::isolate_git();
    fs::create_directories(root);
    morvik::testing::make_repository(root);
    write_file(root / ".ai/DECISIONS-LEDGER.md",
               std::string(morvik::testing::k_empty_ledger) + record("D-1", "Use tabs"));
    // The stamp starts with the brain root alone: no digests, no consent key and no opt-outs, so
    // whatever else a test finds in it was recorded by a run.
    write_file(root / "tools/brain/brain-kit.json", "{\n  \"brainRoot\": \".ai\"\n}\n");
    // The CRLF endings are deliberate: they let the first test see that the appended block takes
    // on the endings of the file it joins.
    write_file(root / "CLAUDE.md", "# Team notes\r\n\r\nKeep this.\r\n");
    fs::create_directories(root / ".claude");
  }
  std::string ledger() const { return read_file(root / ".ai/DECISIONS-LEDGER.md"); }
  // Changes the record without touching a surface, so blocks written earlier go stale until the
  // next run.
  void add(std::string_view id, std::string_view position) {
    write_file(root / ".ai/DECISIONS-LEDGER.md", ledger() + record(id, position));
  }
  // Parses the file anew on each call. A value kept from an earlier call is therefore a snapshot
  // and does not follow later runs.
  JsValue stamp() const { return *js_parse(read_file(root / "tools/brain/brain-kit.json")); }
  // Stages the whole work tree and returns the id of its git tree. Two equal ids mean the same
  // paths and contents, which is how the tests show that a run wrote nothing. Ignored files are
  // not covered, nor are permission bits other than the executable one.
  std::string tree() const { return morvik::testing::sh_ok("git add -A && git write-tree", root); }
};

// The reference points into `r`, so the result must outlive it. A target without a row throws,
// which fails the test at once instead of letting it go on with an empty row.
const governed::LedgerRow& row_of(const SurfaceRefresh& r, std::string_view target) {
  for (const governed::LedgerRow& row : r.ledger.rows)
    if (row.target == target) return row;
  throw std::runtime_error("no row for " + std::string(target));
}

// Runs a full adoption with no lock handed over, so the run takes the brain lock itself. An error
// is recorded as a failure and an empty result returned; a later row_of on that result then
// throws.
SurfaceRefresh adopt(const Repo& repo, AdoptRequest request = {}) {
  auto r = apply_surface_wiring(repo.root, request, k_now, "json", nullptr);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? std::move(*r) : SurfaceRefresh{};
}

// A refresh runs only under a lock its caller holds, so the locks are taken here and kept in a
// local until the run has returned. The `true` is refresh_only: no new surface is adopted.
SurfaceRefresh refresh(const Repo& repo) {
  auto locks = acquire_record_locks(repo.root, LockTiming{});
  EXPECT_TRUE(locks);
  auto r = refresh_surfaces(repo.root, k_now, true, *locks);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? std::move(*r) : SurfaceRefresh{};
}

// Four runs over one repository, each starting from what the previous one left: adopt, adopt again
// unchanged, refresh after D-2, refresh after a hand edit and D-3. The steps cannot be reordered
// or split without rebuilding that state.
TEST(SurfaceRefresh, AdoptionWiresWhatIsHereAndACaptureRefreshCarriesTheNewRecord) {
  Repo repo;
  const SurfaceRefresh first = adopt(repo);
  EXPECT_EQ(first.will_write, (std::vector<std::string>{"AGENTS.md", "CLAUDE.md"}));
  EXPECT_EQ(row_of(first, "AGENTS.md").verdict, "written");
  EXPECT_EQ(row_of(first, "CLAUDE.md").verdict, "written");
  const std::string claude = read_file(repo.root / "CLAUDE.md");
  // The person's text and line endings stay; the block is appended in them.
  EXPECT_TRUE(claude.starts_with("# Team notes\r\n\r\nKeep this.\r\n\r\n" + std::string(k_mark_start) + "\r\n"));
  EXPECT_NE(claude.find("- **D-1** \u2014 \u201CUse tabs\u201D"), std::string::npos);
  const JsValue stamp = repo.stamp();
  EXPECT_EQ(recorded_surface_paths(&stamp), (std::set<std::string>{"AGENTS.md", "CLAUDE.md"}));
  // The recorded digest covers the normalised text of the block alone, not the file, so what the
  // person writes around the block does not make it look edited.
  EXPECT_EQ(recorded_surface_digest(&stamp, "CLAUDE.md"), normalized_text_digest(*extract_block(claude)));
  // `key` points into the local `stamp`, which must stay alive until the comparison after the
  // second run. That comparison shows the consent key is kept once made, not replaced by each run.
  const JsValue* key = stamp.object()->find("surfaceConsentKey");
  ASSERT_TRUE(key && key->string());
  EXPECT_EQ(key->string()->size(), 64u);

  // A second run on the unchanged repository writes nothing.
  const std::string tree = repo.tree();
  const SurfaceRefresh second = adopt(repo);
  EXPECT_TRUE(second.will_write.empty());
  EXPECT_EQ(row_of(second, "CLAUDE.md").action, "already-wired");
  EXPECT_EQ(row_of(second, "tools/brain/brain-kit.json").reason, "the record already holds what this run would record");
  EXPECT_EQ(repo.tree(), tree);
  EXPECT_EQ(*repo.stamp().object()->find("surfaceConsentKey")->string(), *key->string());

  // A new commitment: the capture's refresh rewrites both blocks and wires no new tool.
  fs::create_directories(repo.root / ".cursor/rules");
  // D-2 makes both wired blocks stale, while the new .cursor/rules folder offers a place for a
  // tool the stamp does not record. The refresh has to act on the first and leave the second
  // alone.
  repo.add("D-2", "Use spaces");
  const SurfaceRefresh third = refresh(repo);
  EXPECT_EQ(row_of(third, "AGENTS.md").action, "refresh-block");
  EXPECT_EQ(row_of(third, "CLAUDE.md").verdict, "written");
  EXPECT_EQ(row_of(third, ".cursor/rules/brain.mdc").action, "not-adopted");
  EXPECT_FALSE(fs::exists(repo.root / ".cursor/rules/brain.mdc"));
  for (std::string_view file : {"AGENTS.md", "CLAUDE.md"}) {
    const std::string text = read_file(repo.root / file);
    EXPECT_NE(text.find("- **D-2** \u2014 \u201CUse spaces\u201D"), std::string::npos) << file;
    // The digest must move together with the block. Were the old one left in the stamp, the next
    // refresh would find a mismatch and take its own text for the person's edit.
    const JsValue now_stamp = repo.stamp();
    EXPECT_EQ(recorded_surface_digest(&now_stamp, file), normalized_text_digest(*extract_block(text))) << file;
  }
  EXPECT_TRUE(read_file(repo.root / "CLAUDE.md").starts_with("# Team notes\r\n\r\nKeep this.\r\n"));

  // A block the person edited is theirs: it is preserved, and so is every byte of the file.
  std::string edited = read_file(repo.root / "CLAUDE.md");
  // The line goes in just before the D-2 entry, inside the block, because only a change there
  // departs from the recorded digest.
  edited.insert(edited.find("- **D-2**"), "My own line.\r\n");
  write_file(repo.root / "CLAUDE.md", edited);
  // D-3 gives the refresh something new to write, so an untouched CLAUDE.md proves preservation
  // and not merely a lack of work. AGENTS.md still receives D-3 in the same run: one preserved
  // surface does not hold back the others.
  repo.add("D-3", "Use both");
  const SurfaceRefresh fourth = refresh(repo);
  EXPECT_EQ(row_of(fourth, "CLAUDE.md").action, "preserve-yours");
  EXPECT_EQ(fourth.preserved, std::vector<std::string>{"CLAUDE.md"});
  EXPECT_EQ(read_file(repo.root / "CLAUDE.md"), edited);
  EXPECT_NE(read_file(repo.root / "AGENTS.md").find("D-3"), std::string::npos);
}

TEST(SurfaceRefresh, ExclusionIsRecordedWithWhatStoodThereAndLiftedWithoutATrace) {
  Repo repo;
  // An empty file stands at the surface's path: it is present but carries no block, which is why
  // the consent entry below records hadBlock as false.
  write_file(repo.root / ".cursor/rules/brain.mdc", "");
  AdoptRequest exclude;
  // Both lists are filled because the request keeps the canonical ids apart from the words as
  // typed; here the two are the same.
  exclude.exclude = exclude.requested_exclude = {"cursor"};
  const SurfaceRefresh first = adopt(repo, exclude);
  EXPECT_EQ(row_of(first, ".cursor/rules/brain.mdc").action, "skip-excluded");
  EXPECT_EQ(read_file(repo.root / ".cursor/rules/brain.mdc"), "");
  JsValue stamp = repo.stamp();
  EXPECT_EQ(excluded_surfaces(&stamp), std::vector<std::string>{"cursor"});
  const JsValue* consent = stamp.object()->find("surfaceConsent")->object()->find("cursor");
  ASSERT_TRUE(consent && consent->object());
  EXPECT_EQ(*consent->object()->find("at")->string(), k_now);
  EXPECT_EQ(*consent->object()->find("path")->string(), ".cursor/rules/brain.mdc");
  EXPECT_FALSE(*consent->object()->find("hadBlock")->boolean());

  // One run both lifts the opt-out and wires the surface, so no second adoption is needed after an
  // include.
  AdoptRequest include;
  include.include = include.requested_include = {"cursor"};
  const SurfaceRefresh second = adopt(repo, include);
  EXPECT_EQ(row_of(second, ".cursor/rules/brain.mdc").action, "add-block");
  stamp = repo.stamp();
  EXPECT_TRUE(excluded_surfaces(&stamp).empty());
  // The entry for the tool is erased, not marked as lifted; the surfaceConsent object itself
  // remains.
  EXPECT_FALSE(stamp.object()->find("surfaceConsent")->object()->find("cursor"));
  // The dedicated file this install wrote whole is recorded as its own.
  const std::string mdc = read_file(repo.root / ".cursor/rules/brain.mdc");
  EXPECT_TRUE(mdc.starts_with(std::string(k_mdc_frontmatter) + std::string(k_mark_start)));
  // An empty file stood here before the run, yet the origin still names this install, as every
  // byte the file now holds came from it.
  const JsValue* origin = stamp.object()->find("surfaceOrigins")->object()->find(".cursor/rules/brain.mdc");
  ASSERT_TRUE(origin && origin->string());
  EXPECT_EQ(*origin->string(), "written-by-this-install");
}

TEST(SurfaceRefresh, NothingIsWrittenThroughWhatCouldLeadOutOrLoseBytes) {
  // `arrange` puts one obstacle into a fresh repository, `target` names the row to judge, and
  // `reason_has` is a fragment that must appear somewhere in what that row says.
  struct Case {
    std::string_view label;
    std::function<void(Repo&)> arrange;
    std::string_view target;
    std::string_view reason_has;
  };
  const std::vector<Case> cases = {
      {"a link",
       [](Repo& r) {
         // The file has to go first, since a link cannot be created over an existing name. The
         // link leads to a file beside the repository, so writing through it would change
         // something outside.
         fs::remove(r.root / "CLAUDE.md");
         fs::create_symlink(r.dir / "elsewhere.md", r.root / "CLAUDE.md");
         write_file(r.dir / "elsewhere.md", "x");
       },
       "CLAUDE.md", "symbolic link"},
      {"a hard link", [](Repo& r) { fs::create_hard_link(r.root / "CLAUDE.md", r.dir / "second-name.md"); },
       "CLAUDE.md", "hard link"},
      {"a folder",
       [](Repo& r) {
         fs::remove(r.root / "CLAUDE.md");
         fs::create_directories(r.root / "CLAUDE.md");
       },
       "CLAUDE.md", "a DIRECTORY stands at CLAUDE.md"},
      {"a FIFO",
       [](Repo& r) {
         // Opening a FIFO for reading normally blocks until a writer comes, so a run that simply
         // opened this path could hang instead of failing.
         fs::remove(r.root / "CLAUDE.md");
         ::mkfifo((r.root / "CLAUDE.md").c_str(), 0600);
       },
       "CLAUDE.md", "could not be read as a file"},
      {"a parent linked outside",
       [](Repo& r) {
         // The folder behind the link really exists, so .cursor/rules/brain.mdc looks like a path
         // inside the repository while resolving outside it.
         fs::create_directories(r.dir / "out/rules");
         fs::create_directory_symlink(r.dir / "out", r.root / ".cursor");
       },
       ".cursor/rules/brain.mdc", "outside"},
      {"a read-only stamp", [](Repo& r) { ::chmod((r.root / "tools/brain/brain-kit.json").c_str(), 0444); },
       "CLAUDE.md", "the record of this run (tools/brain/brain-kit.json) cannot be updated"},
      {"not UTF-8", [](Repo& r) { write_file(r.root / "CLAUDE.md", "caf\xE9\n"); }, "CLAUDE.md", "not valid UTF-8"},
      // A ledger that stands but cannot be read is not a missing one: no block may say it is.
      {"an unreadable ledger",
       [](Repo& r) {
         fs::remove(r.root / ".ai/DECISIONS-LEDGER.md");
         ::mkfifo((r.root / ".ai/DECISIONS-LEDGER.md").c_str(), 0600);
       },
       "CLAUDE.md", "is present but cannot be read as a record"},
  };
  for (const Case& c : cases) {
    Repo repo;
    c.arrange(repo);
    // Taken after `arrange`, so the obstacle itself does not count as a change made by the run.
    const std::string before = repo.tree();
    const std::string stamp_before = read_file(repo.root / "tools/brain/brain-kit.json");
    const SurfaceRefresh r = adopt(repo);
    const governed::LedgerRow& row = row_of(r, c.target);
    EXPECT_NE(row.verdict.value_or(""), "written") << c.label;
    // A refusal may be explained in the row's own reason, in the detail of a precondition or in
    // the write's outcome, depending on how far the surface got. All are joined, so a case need
    // not know which one speaks.
    std::string reasons = row.reason.value_or("");
    for (const governed::Precondition& p : row.preconditions) reasons += " | " + p.detail.value_or("");
    if (row.write) reasons += " | " + row.write->detail.value_or("") + row.write->sentence;
    EXPECT_NE(reasons.find(c.reason_has), std::string::npos) << c.label << ": " << reasons;
    // Without a writable stamp no surface at all may be written, so here the whole tree must be
    // unchanged. The other cases check only their own target.
    if (c.label == "a read-only stamp") {
      EXPECT_EQ(repo.tree(), before) << c.label;
      EXPECT_EQ(read_file(repo.root / "tools/brain/brain-kit.json"), stamp_before);
    }
  }
}

// The holder is this test process, which is alive, so the lock cannot be taken over as abandoned.
// The run waits out its time limit before refusing, and no rows exist because it never reached the
// plan.
TEST(SurfaceRefresh, ALockHeldByALiveWriterRefusesTheRunAndWritesNothing) {
  Repo repo;
  auto locks = acquire_record_locks(repo.root, LockTiming{});
  ASSERT_TRUE(locks);
  const std::string before = repo.tree();
  const SurfaceRefresh r = adopt(repo);
  ASSERT_EQ(r.ledger.request_refusals.size(), 1u);
  EXPECT_EQ(r.ledger.request_refusals[0]["code"], "write-in-progress");
  EXPECT_TRUE(r.ledger.rows.empty());
  EXPECT_EQ(repo.tree(), before);
}

TEST(SurfaceRefresh, ALockLostMidRunEndsEveryWriteAsAConcurrentChange) {
  Repo repo;
  auto locks = acquire_record_locks(repo.root, LockTiming{});
  ASSERT_TRUE(locks);
  // Another writer broke the lock as stale and holds its own now.
  const fs::path lock = repository_lock_path(repo.root);
  fs::remove(lock);
  write_file(lock, "{}");
  const std::string before = repo.tree();
  // Passing the locks makes the run rely on a hold that is already gone: the file at the lock's
  // path has been replaced. The loss comes back on each row, not as an error of the whole call,
  // hence the check that `r` holds a value.
  auto r = apply_surface_wiring(repo.root, {}, k_now, "json", &*locks);
  ASSERT_TRUE(r);
  EXPECT_EQ(row_of(*r, "AGENTS.md").write->state, "concurrent-change");
  EXPECT_EQ(row_of(*r, "CLAUDE.md").write->state, "concurrent-change");
  EXPECT_EQ(repo.tree(), before);
}

// The caller keeps a journal of the run from `taken` to `done`: a run that finished, or that
// stopped before it wrote anything, is told done; one that stops after it began writing is not, as
// it may have changed files without finishing; one `taken` refuses (its journal cannot be written)
// writes nothing and is not told done.
TEST(SurfaceRefresh, ARunThatStopsAfterItBeganWritingIsNotToldDone) {
  // `done` and `agents_written` are what the case expects, while `refusal` is what `taken`
  // answers; an empty one lets the run go on.
  struct Case {
    const char* label;
    std::function<void()> fault;
    bool done;
    bool agents_written;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"finished", [] {}, true, true, std::nullopt},
      {"stopped while planning",
       [] { write_test_hooks().unreadable = [](std::string_view) -> bool { throw std::runtime_error("planning"); }; },
       true, false, std::nullopt},
      {"stopped at its second surface",
       [] {
         // The hook throws at CLAUDE.md, by which time AGENTS.md has been replaced. The case
         // depends on that order: with CLAUDE.md first, nothing would have been written yet.
         write_test_hooks().before_replace = [](std::string_view relative) {
           if (relative == "CLAUDE.md") throw std::runtime_error("writing");
         };
       },
       false, true, std::nullopt},
      {"refused by its journal", [] {}, false, false, "no journal here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Repo repo;
    int taken = 0, done = 0;
    // The fault is set only once the repository is built, so it strikes the run and not the setup.
    c.fault();
    std::optional<SurfaceRefresh> ran;
    try {
      auto r = apply_surface_wiring(
          repo.root, {}, k_now, "json", nullptr,
          {.taken = [&] { return ++taken, c.refusal; }, .done = [&] { return ++done, std::optional<std::string>(); }});
      if (r) ran = std::move(*r);
    } catch (const std::runtime_error&) {
    }
    // The hooks outlive a case, so they are cleared before any assertion that could leave the test
    // early; otherwise the fault would carry over into the next case or test.
    write_test_hooks() = {};
    // Holds even for the run stopped while planning: the lock is taken, and `taken` called, before
    // the plan is made.
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(done, c.done ? 1 : 0);
    EXPECT_EQ(fs::exists(repo.root / "AGENTS.md"), c.agents_written);
    if (!c.refusal) continue;
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->outcome.state, "refused");
    const std::vector<nlohmann::json> refusals = {{{"code", "journal-unwritable"}, {"reason", *c.refusal}}};
    EXPECT_EQ(ran->ledger.request_refusals, refusals);
  }
}

TEST(SurfaceLifecycle, AnExactRowWinsOverTheWildcardAndDriftIsNeverPlanned) {
  struct Case {
    std::string_view state, action, means;
  };
  // "removed" with "refused" has a meaning of its own, while "wired-stale" with "refused" gets the
  // very text found under "*", the fallback for states without an exact row.
  for (const Case& c : std::initializer_list<Case>{
           {"absent", "add-block", "the file is there and carries no governing region, so adopting it splices one in"},
           {"removed", "refused", "a refresh writes into what stands, and nothing this install wrote stands here"},
           {"wired-stale", "refused",
            "a precondition did not hold, and a refusal leaves the state exactly where it was"},
           {"*", "refused", "a precondition did not hold, and a refusal leaves the state exactly where it was"},
           {"wired-stale", "skip-excluded", "the customer excluded this surface, and consent is not a change of state"},
       }) {
    const LifecycleTransition* row = lifecycle_transition_for(c.state, c.action);
    ASSERT_TRUE(row) << c.state << " " << c.action;
    EXPECT_EQ(row->means, c.means);
  }
  // A pair with neither an exact nor a wildcard row yields null, so an action that does not fit
  // the state has no transition.
  EXPECT_FALSE(lifecycle_transition_for("wired", "create-file"));
  EXPECT_FALSE(lifecycle_transition_for("present-unwired", "create-file"));
  // State names are matched with their case, so "Wired" is not "wired".
  EXPECT_FALSE(lookup_wiring_state("Wired"));
  EXPECT_FALSE(lookup_wiring_state("preserve-damaged"));
}

}  // namespace
}  // namespace morvik::engine
