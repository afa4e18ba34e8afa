/*
 * Runs capture_act and append_return_record on throwaway repositories and judges them by the bytes
 * left in the ledger as well as by the outcome returned. Repo builds the folders, the seeded
 * ledger and a private TMPDIR, request() gives an admissible correction and governed() gives
 * records to seed with. The tests compare the file with its seeded text, so a refusal that still
 * wrote something would show. CaptureFaults hooks step in after the write and before the undo to
 * force the recovery paths. TMPDIR belongs to the whole process, so of two live Repos the newer
 * must be destroyed first.
 */
#include "engine/core/capture/capture_act.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <tuple>

#include "engine/core/js/js_parse.hpp"
#include "testsupport/ledger_fixture.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// Fixed rather than read from the clock, because the return test compares the appended text, this
// instant included, byte for byte.
constexpr std::string_view k_at = "2026-06-01T10:00:00.000Z";

// Opens with a blank line and ends with a line break, so records can be joined straight onto the
// ledger head or onto one another. The id is used exactly as given: "D-7" and "D-007" give
// different text for the same number.
std::string governed(std::string_view id, std::string_view status = "locked") {
  return "\n### " + std::string(id) + " \u2014 Held " + std::string(id) + "\n\n- **Status:** " + std::string(status) +
         " \u2014 note\n- **Warrant:** **decided** \u2014 note\n- **Now held:** Held " + std::string(id) +
         "\n- **Recorded by:** Ana \u2014 **Standing:** Lead\n";
}

// A repository with git data, its own temporary folder and a ledger.
struct Repo {
  // Declared first because root and ledger are initialised from it in declaration order. It is
  // also destroyed after them and after the destructor body, so TMPDIR no longer points into the
  // folder when the folder goes.
  TempDir dir;
  fs::path root = dir / "repo";
  fs::path ledger = root / ".ai" / "DECISIONS-LEDGER.md";
  // Empty when TMPDIR was not set at all, which the destructor must tell apart from a TMPDIR set
  // to an empty string.
  std::optional<std::string> old_tmp;

  // Makes .git and the temporary folder, but not .ai: write_file has to create that on the way to
  // the ledger.
  explicit Repo(std::string_view text) {
    fs::create_directories(root / ".git");
    fs::create_directories(dir / "tmp");
    if (const char* t = std::getenv("TMPDIR")) old_tmp = t;
    ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    // Written as given, so a test can seed CRLF, stray bytes or an empty file and later compare
    // against the same string.
    write_file(ledger, text);
  }
  // Puts TMPDIR back as it was found. With nested Repos, as in the return test, the inner one
  // restores the outer one's folder, so later calls on the outer repository still use their own.
  ~Repo() {
    if (old_tmp)
      ::setenv("TMPDIR", old_tmp->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
};

// Admissible as it stands. An empty standing turns it into a proposal, which the limit test uses
// to record something while 100 commitments are in force.
CorrectionInput request(std::string_view standing = "Head of Platform") {
  CorrectionInput in;
  in.source = "stated";
  in.about = "decision";
  in.product_said = "Use tabs.";
  in.now = "Use spaces.";
  in.by = "Ana";
  in.standing = std::string(standing);
  in.at = std::string(k_at);
  return in;
}

const LockTiming k_timing{};

TEST(CaptureAct, AppendsTheRecordUnderTheLockAndProvesItByReadingItBack) {
  Repo repo(std::string(morvik::testing::k_empty_ledger) +
            governed("D-006"));  // no line break at its end: the record brings one
  // Replaces the text the constructor wrote. It ends in "tail" without a line break, so of the
  // "\n\n" before the new heading the first ends that line and the second leaves a blank one.
  write_file(repo.root / ".ai" / "DECISIONS-LEDGER.md",
             std::string(morvik::testing::k_empty_ledger) + governed("D-006") + "tail");
  // Gives the stamp a member of its own beforehand, so the test can see that adding the witness
  // members leaves it first.
  write_file(repo.root / "tools" / "brain" / "brain-kit.json", "{\n  \"version\": \"1.2.0\"\n}\n");
  const std::string before = read_file(repo.ledger);
  bool locked_during_step = false;
  // The lock files have to be looked at inside the step, since they are released before
  // capture_act returns. The flag stays false if the step is never called or is called with a
  // failed outcome.
  const auto outcome =
      capture_act(repo.root, request(), k_timing, [&](const CaptureOutcome& o, const RecordLocks& locks) {
        locked_during_step = o.ok && fs::exists(locks.temp.path()) && fs::exists(locks.repository.path());
      });
  ASSERT_TRUE(outcome.ok) << outcome.code << ": " << outcome.reason;
  EXPECT_EQ(outcome.outcome, "recorded");
  // One above the highest identity in the ledger: D-006 gives D-007.
  EXPECT_EQ(outcome.id, "D-007");
  EXPECT_EQ(outcome.file, ".ai/DECISIONS-LEDGER.md");
  EXPECT_TRUE(locked_during_step);
  EXPECT_FALSE(fs::exists(repo.root / ".git" / "morvik-brain.lock")) << "released after the step";
  const std::string after = read_file(repo.ledger);
  // Starting with the whole earlier text proves that nothing before the record was altered. The
  // heading carries "Use spaces" without the full stop of the request.
  ASSERT_TRUE(after.starts_with(before + "\n\n### D-007 \u2014 Use spaces\n\n- **Status:** locked \u2014 in force"));
  EXPECT_TRUE(after.ends_with("return accepted: \u2014 not yet observed \u2014\n"));

  // The witness went into the stamp, which keeps its other members in place.
  const auto stamp = js_parse(read_file(repo.root / "tools" / "brain" / "brain-kit.json"));
  ASSERT_TRUE(stamp && stamp->object());
  EXPECT_EQ(stamp->object()->entries().front().key, "version");
  const JsValue* key = stamp->object()->find("captureWitnessKey");
  ASSERT_TRUE(key && key->string());
  EXPECT_EQ(key->string()->size(), 64u);
  const JsValue* table = stamp->object()->find("captureWitness");
  ASSERT_TRUE(table && table->object() && table->object()->find("D-007"));
}

TEST(CaptureAct, ALedgerThatUsesCrLfAnywhereGetsCrLfOnEveryLineOfTheRecord) {
  // A single CRLF after the head is enough: the seeded record that follows it uses bare line
  // feeds, yet the appended one must use CRLF throughout.
  Repo repo(std::string(morvik::testing::k_empty_ledger) + "\r\n" + governed("D-001"));
  ASSERT_TRUE(capture_act(repo.root, request(), k_timing).ok);
  const std::string after = read_file(repo.ledger);
  // Skips the head, the 2 bytes of "\r\n" and the seeded record, which leaves just the appended
  // bytes.
  const std::string added =
      after.substr(std::string(morvik::testing::k_empty_ledger).size() + 2 + governed("D-001").size());
  EXPECT_TRUE(added.starts_with("\r\n\r\n### D-002")) << added;
  // Visits the line feeds one by one and stops at the first that has no carriage return before it.
  for (std::size_t at = added.find('\n'); at != std::string::npos; at = added.find('\n', at + 1)) {
    ASSERT_EQ(added[at - 1], '\r') << "at " << at;
  }
}

TEST(CaptureAct, RefusalsBeforeTheWriteLeaveTheLedgerByteForByte) {
  // Holds D-1 to D-100, all locked, so one more commitment would be the 101st.
  std::string limit_ledger(morvik::testing::k_empty_ledger);
  for (int i = 1; i <= 100; ++i) limit_ledger += governed("D-" + std::to_string(i));
  struct Case {
    std::string label;
    std::string ledger;
    CorrectionInput input;
    std::string outcome;
    std::string code;
  };
  // The ledger it is paired with holds D-001 alone, so D-9 names nothing.
  CorrectionInput supersedes_unknown = request();
  supersedes_unknown.supersedes = "D-9";
  for (const Case& c : std::initializer_list<Case>{
           {"supersedes an unknown id", std::string(morvik::testing::k_empty_ledger) + governed("D-001"),
            supersedes_unknown, "refused", "no-such-commitment"},
           {"an unclosed fence swallows the append",
            std::string(morvik::testing::k_empty_ledger) + governed("D-001") + "\n```\ncode\n", request(), "failed",
            "record-would-not-be-read"},
           {"an emptied ledger", "\n", request(), "failed", "record-damaged"},
           {"a locked character", std::string(morvik::testing::k_empty_ledger) + "\u0085", request(), "failed",
            "record-damaged"},
           {"the commitment limit", limit_ledger, request(), "refused", "commitment-limit-reached"},
           {"no source", std::string(morvik::testing::k_empty_ledger), CorrectionInput{}, "refused",
            "source-undeclared"},
       }) {
    Repo repo(c.ledger);
    bool step_called = false;
    const auto outcome = capture_act(repo.root, c.input, k_timing,
                                     [&](const CaptureOutcome&, const RecordLocks&) { step_called = true; });
    EXPECT_EQ(outcome.outcome, c.outcome) << c.label;
    EXPECT_EQ(outcome.code, c.code) << c.label << ": " << outcome.reason;
    // Compared with the seeded string itself, so even a changed line ending or an added final line
    // break would fail.
    EXPECT_EQ(read_file(repo.ledger), c.ledger) << c.label;
    // The request without a source is turned away before the step can run. The other five cases
    // write nothing either, but they do call the step with their refusal or failure.
    EXPECT_EQ(step_called, c.code != "source-undeclared") << c.label << ": the step runs for refusals under the lock";
    // The three figures belong to this refusal: 100 in force, 100 allowed, and 101 had the record
    // been written.
    if (c.code == "commitment-limit-reached") {
      EXPECT_EQ(outcome.active, 100u);
      EXPECT_EQ(outcome.limit, 100u);
      EXPECT_EQ(outcome.would, 101u);
    }
    // The emptied ledger shares this code, so the label picks out the case whose reason must speak
    // of bytes that are not text.
    if (c.code == "record-damaged" && c.label == "a locked character") {
      EXPECT_NE(outcome.reason.find("bytes that are not text, so it is no longer a readable record."),
                std::string::npos)
          << outcome.reason;
    }
  }
}

// A proposal does not count towards the 100, and a supersession takes one commitment out of force
// as it adds one, so neither is stopped by the limit.
TEST(CaptureAct, AtTheLimitAProposalAndASupersessionAreStillRecorded) {
  std::string ledger(morvik::testing::k_empty_ledger);
  for (int i = 1; i <= 100; ++i) ledger += governed("D-" + std::to_string(i));
  Repo repo(ledger);
  const auto proposal = capture_act(repo.root, request(""), k_timing);
  EXPECT_TRUE(proposal.ok) << proposal.code;
  CorrectionInput supersede = request();
  // Lower case on purpose: the record must spell it "D-7". The proposal above was appended to the
  // same ledger, so this capture runs against 101 records of which 100 are in force.
  supersede.supersedes = "d-7";
  const auto replaced = capture_act(repo.root, supersede, k_timing);
  ASSERT_TRUE(replaced.ok) << replaced.code << ": " << replaced.reason;
  EXPECT_NE(read_file(repo.ledger).find("- **Supersedes:** D-7 \u2014 that commitment is no longer in force."),
            std::string::npos);
}

// Runs each ledger twice, once letting the act choose how to read and once forcing the whole read,
// and demands the same outcome, reason, figures and file. A difference would mean that the single
// read misjudges some ledger.
TEST(CaptureAct, TheLedgerReadOnceWithItsRecordAnswersAsTheLedgerReadWhole) {
  const std::string head(morvik::testing::k_empty_ledger);
  std::string records = head;
  for (int i = 1; i <= 5; ++i) records += governed("D-00" + std::to_string(i));
  std::string at_limit = head;
  for (int i = 1; i <= 100; ++i) at_limit += governed("D-" + std::to_string(i));
  std::string crlf;
  // Turns each line feed into CRLF and copies other characters unchanged.
  for (char c : records) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const auto superseding = [](std::string_view id) {
    CorrectionInput in = request();
    in.supersedes = std::string(id);
    return in;
  };
  // An empty code stands for a recorded case. An empty id stands for a refused or failed one,
  // which must not report an identity.
  struct Case {
    std::string label;
    std::string ledger;
    CorrectionInput input;
    bool whole;  // read as it stands, since an append could change how it reads or it is damaged
    std::string code;
    std::optional<std::string> id;
  };
  // The identities show what counts as taken. D-007 in a table row does, so the next is D-008
  // although the highest heading is D-002. D-050 inside a closed fence does not, so five records
  // still give D-006. A request that supersedes D-006 while it would itself become D-006 is
  // refused, because the target must exist before the append.
  for (const Case& c : std::initializer_list<Case>{
           {"records", records, request(), false, "", "D-006"},
           {"no line break at the end", records + "tail", request(), false, "", "D-006"},
           {"CRLF line breaks", crlf, request(), false, "", "D-006"},
           {"a superseding record", records, superseding("D-3"), false, "", "D-006"},
           {"superseding what is not there", records, superseding("D-9"), false, "no-such-commitment", {}},
           {"superseding the identity it is given", records, superseding("D-006"), false, "no-such-commitment", {}},
           {"an unclosed fence at the end",
            records + "\n```\ncode\n",
            request(),
            false,
            "record-would-not-be-read",
            {}},
           {"an unclosed comment at the end",
            records + "\n<!-- note\n",
            request(),
            false,
            "record-would-not-be-read",
            {}},
           {"a fenced example spelling a higher identity", records + "\n```\n### D-050 \u2014 example\n```\n",
            request(), false, "", "D-006"},
           {"a table row", head + "| D-007 | x | y | locked |\n" + governed("D-002"), request(), false, "", "D-008"},
           {"the commitment limit", at_limit, request(), false, "commitment-limit-reached", {}},
           {"a supersession at the limit", at_limit, superseding("d-7"), false, "", "D-101"},
           {"the identity ceiling", records + governed("D-999999999"), request(), false, "id-ceiling", {}},
           {"front matter", "---\ntitle: x\n---\n" + records, request(), true, "", "D-006"},
           {"a byte-order mark", "\xEF\xBB\xBF" + records, request(), true, "", "D-006"},
           {"no record yet", head, request(), true, "", "D-001"},
           {"a character that is not text", records + "\u0085", request(), true, "record-damaged", {}},
           {"an emptied ledger", "\n", request(), true, "record-damaged", {}},
       }) {
    // Builds a fresh Repo per run, since a successful act changes its ledger. The file is read
    // into the tuple before the Repo and its folder are destroyed.
    const auto run = [&](bool read_whole) {
      Repo repo(c.ledger);
      // Stays empty if after_read is never called, which would then fail the comparison with
      // c.whole instead of passing as false.
      std::optional<bool> whole;
      const CaptureOutcome outcome =
          capture_act(repo.root, c.input, k_timing, {},
                      CaptureFaults{.read_whole = read_whole, .after_read = [&](bool w) { whole = w; }});
      return std::tuple(outcome, read_file(repo.ledger), whole);
    };
    const auto [once, once_file, once_whole] = run(false);
    const auto [whole, whole_file, whole_whole] = run(true);
    // Even when not forced, the act must fall back to the whole read for the last six ledgers and
    // must avoid it for the others.
    EXPECT_EQ(once_whole, c.whole) << c.label;
    EXPECT_EQ(once.code, c.code) << c.label << ": " << once.reason;
    EXPECT_EQ(once.id, c.id) << c.label;
    EXPECT_EQ(once.outcome, whole.outcome) << c.label;
    EXPECT_EQ(once.code, whole.code) << c.label;
    EXPECT_EQ(once.reason, whole.reason) << c.label;
    EXPECT_EQ(once.id, whole.id) << c.label;
    EXPECT_EQ(std::tuple(once.active, once.limit, once.would), std::tuple(whole.active, whole.limit, whole.would))
        << c.label;
    EXPECT_EQ(once_file, whole_file) << c.label;
  }
}

TEST(CaptureAct, ARecordNotReadBackIsUndoneOrReportedUnresolved) {
  // Another hand writes a second heading of the new identity right after the swap.
  const auto duplicate = [](const LedgerPlace& place) {
    // Reads the file as it stands after the act's write, record included, and passes that same
    // text as the one its own guarded write expects to replace.
    const std::string now = read_file_text(place).value();
    (void)write_file_guarded(place.folder, place.name, now + "\n### D-002 \u2014 again\n\n- **Status:** locked\n", now);
  };
  const std::string ledger = std::string(morvik::testing::k_empty_ledger) + governed("D-001");
  {
    // D-002 now has two headings, so the record cannot be proved. The undo restores the seeded
    // text exactly, which removes the intruding heading along with the record.
    Repo repo(ledger);
    const auto outcome = capture_act(repo.root, request(), k_timing, {}, CaptureFaults{.after_write = duplicate});
    EXPECT_EQ(outcome.outcome, "failed");
    EXPECT_EQ(outcome.code, "record-not-read-back");
    EXPECT_TRUE(outcome.reason.ends_with("The write was undone, so NOTHING is recorded.")) << outcome.reason;
    EXPECT_EQ(read_file(repo.ledger), ledger);
  }
  {
    Repo repo(ledger);
    // Changes the file once more just before the undo, so the ledger no longer holds what the act
    // last read. The act then leaves it alone and reports the record as unresolved.
    const auto touch = [](const LedgerPlace& place) {
      const std::string now = read_file_text(place).value();
      (void)write_file_guarded(place.folder, place.name, now + "\nmore\n", now);
    };
    const auto outcome =
        capture_act(repo.root, request(), k_timing, {}, CaptureFaults{.after_write = duplicate, .before_undo = touch});
    EXPECT_EQ(outcome.outcome, "unresolved");
    EXPECT_EQ(outcome.code, "record-unresolved");
    EXPECT_NE(outcome.reason.find("The record WAS written to .ai/DECISIONS-LEDGER.md and could not be undone"),
              std::string::npos);
    // The seeded ledger ends with a line break, so one more is enough to leave a blank line before
    // the heading. The record is still there, as the outcome says.
    EXPECT_TRUE(read_file(repo.ledger).starts_with(ledger + "\n### D-002 \u2014 Use spaces"));
  }
}

TEST(CaptureAct, ALedgerReachedThroughALinkIsNeverWritten) {
  TempDir outside;
  write_file(outside / "DECISIONS-LEDGER.md", std::string(morvik::testing::k_empty_ledger));
  {
    Repo repo("");
    fs::remove(repo.ledger);
    // The ledger file itself is the link here; the next block links its folder, and the one after
    // uses a hard link, which has no link of its own to detect in the path.
    fs::create_symlink(outside / "DECISIONS-LEDGER.md", repo.ledger);
    const auto outcome = capture_act(repo.root, request(), k_timing);
    EXPECT_EQ(outcome.code, "escapes-repository");
    EXPECT_TRUE(outcome.reason.starts_with(".ai/DECISIONS-LEDGER.md is a symbolic link or junction"));
  }
  {
    Repo repo("");
    fs::remove_all(repo.root / ".ai");
    fs::create_directory_symlink(outside.path(), repo.root / ".ai");
    const auto outcome = capture_act(repo.root, request(), k_timing);
    EXPECT_EQ(outcome.code, "escapes-repository");
    EXPECT_NE(outcome.reason.find("resolves OUTSIDE this repository"), std::string::npos) << outcome.reason;
  }
  {
    Repo repo("");
    fs::remove(repo.ledger);
    fs::create_hard_link(outside / "DECISIONS-LEDGER.md", repo.ledger);
    EXPECT_EQ(capture_act(repo.root, request(), k_timing).code, "escapes-repository");
  }
  {
    // A folder link that stays inside the repository is followed.
    Repo repo{std::string(morvik::testing::k_empty_ledger)};
    // The real folder moves to brain and .ai becomes a link to it, so the resolved ledger is still
    // under the repository root.
    fs::rename(repo.root / ".ai", repo.root / "brain");
    fs::create_directory_symlink(repo.root / "brain", repo.root / ".ai");
    EXPECT_TRUE(capture_act(repo.root, request(), k_timing).ok);
  }
  // Checked once after the blocks above: none of the three links leading here let a write through.
  EXPECT_EQ(read_file(outside / "DECISIONS-LEDGER.md"), std::string(morvik::testing::k_empty_ledger));
  {
    // A pipe where the ledger should be is answered at once, never waited on.
    Repo repo("");
    fs::remove(repo.ledger);
    // A plain blocking open for reading would wait for a writer, and none ever comes here, so such
    // a change would hang the test rather than fail it.
    ASSERT_EQ(::mkfifo(repo.ledger.c_str(), 0600), 0);
    EXPECT_EQ(capture_act(repo.root, request(), k_timing).code, "unreadable");
  }
  Repo absent("");
  // A ledger that is missing gets its own outcome, "absent", unlike one that is there but cannot
  // be read.
  fs::remove(absent.ledger);
  const auto outcome = capture_act(absent.root, request(), k_timing);
  EXPECT_EQ(outcome.outcome, "absent");
  EXPECT_EQ(outcome.code, "no-governed-record");
}

TEST(ReturnRecord, ARecordedCommitmentsReturnIsAppendedAndProved) {
  const std::string ledger =
      std::string(morvik::testing::k_empty_ledger) + governed("D-007") + governed("D-008", "proposed");
  Repo repo(ledger);
  // "d-7" finds the record headed D-007: case and leading zeros do not matter for the match. The
  // answer and the heading use the unpadded "D-7", not the ledger's spelling.
  const auto recorded = append_return_record(repo.root, {.returned = "d-7", .at = std::string(k_at)}, k_timing);
  ASSERT_TRUE(recorded.ok) << recorded.code << ": " << recorded.reason;
  EXPECT_EQ(recorded.outcome, "return-recorded");
  EXPECT_EQ(recorded.id, "D-7");
  EXPECT_EQ(read_file(repo.ledger),
            ledger +
                "\n### Return of D-7 \u2014 2026-06-01T10:00:00.000Z\n\n- **Observed:** the commitment was "
                "present in later work without being sought.\n- **Accepted by the person:** \u2014 not stated "
                "\u2014\n- **Noted by:** \u2014 not stated \u2014\n");
  EXPECT_TRUE(append_return_record(repo.root, {.returned = "D-007", .at = "x", .accepted = "yes"}, k_timing).ok)
      << "a second return of the same commitment is kept too";
  {
    // A ledger without a line break at its end gets one before the return; one that ends inside an
    // open fence, where nobody would read the return, is left as it is.
    Repo tail(ledger + "tail");
    // "tail" has no line break, so "\n\n" comes before the heading; the first return above, after
    // a complete line, needed a single "\n".
    ASSERT_TRUE(append_return_record(tail.root, {.returned = "D-7", .at = "x"}, k_timing).ok);
    EXPECT_TRUE(read_file(tail.ledger).starts_with(ledger + "tail\n\n### Return of D-7 \u2014 x\n"))
        << read_file(tail.ledger);
    // Opens a fence that is never closed, so an appended return would be read as part of the
    // example.
    Repo fenced(ledger + "```\n");
    EXPECT_EQ(append_return_record(fenced.root, {.returned = "D-7", .at = "x"}, k_timing).code,
              "return-would-not-be-read");
    EXPECT_EQ(read_file(fenced.ledger), ledger + "```\n");
  }

  struct Case {
    ReturnRequest request;
    std::string code;
  };
  // Taken after the two successful returns, so the comparison at the end covers the refusals
  // alone.
  const std::string after = read_file(repo.ledger);
  // "Yes" is refused although "yes" passed above, so the word is matched by case. D-8 exists but
  // is proposed, which is a different refusal from D-9, which does not exist. The NUL needs the
  // explicit length 2, or the string would end after "a".
  for (const Case& c : std::initializer_list<Case>{
           {{.returned = "D-0123456789"}, "bad-id"},
           {{.returned = "D-7", .accepted = "Yes"}, "accepted-unknown"},
           {{.returned = "D-9"}, "no-such-commitment"},
           {{.returned = "D-8"}, "not-a-commitment"},
           {{.returned = "D-7", .by = std::string("a\0", 2)}, "unsafe-text-nul-byte"},
       }) {
    EXPECT_EQ(append_return_record(repo.root, c.request, k_timing).code, c.code) << c.request.returned;
  }
  EXPECT_EQ(read_file(repo.ledger), after);
}

}  // namespace
}  // namespace morvik::engine
