// The presence text in the managed block: golden blocks over small ledgers, the bound and what it
// says it left out, the withheld and annotated records, and values that try to forge the block.
// MORVIK_UPDATE_GOLDEN=1 rewrites the golden file from what the renderer answers.

#include "engine/core/surfaces/presence_render.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/core/claims/claims.hpp"
#include "engine/core/surfaces/managed_block.hpp"
#include "testsupport/ledger_fixture.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using ledger::GovernedRecords;
using ledger::RecordFields;
using ledger::to_text;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// A fixed render time keeps the golden text independent of the clock. The "lapsed" case depends on
// it: its end date, 2025-01-31, lies before this moment.
constexpr std::string_view k_render_now = "2026-06-01T00:00:00.000Z";

// An empty `position` makes `render_record` write a default sentence built from the id. `extra` is
// appended raw after the standard lines, so each line in it must bring its own LF.
struct Fields {
  std::string position;
  std::string extra;
};

// The position is written twice, in the heading and under "Now held", so a case never sets the two
// apart. Because `extra` comes last, it can repeat a standard field, as D-3 does in the "rivals"
// case with a second "Recorded by".
std::string render_record(std::string_view id, const Fields& f = {}) {
  const std::string position = f.position.empty() ? "Position of " + std::string(id) : f.position;
  return "\n### " + std::string(id) + " \u2014 " + position +
         "\n\n- **Status:** locked \u2014 note\n- **Warrant:** **decided** \u2014 note\n- **Now held:** " + position +
         "\n- **Recorded by:** Ana \u2014 **Standing:** Head of Platform\n" + f.extra;
}

// Builds consecutive records, both ends included, each with its own day in January: 9 gives
// 2026-01-09 and 12 gives 2026-01-12. Keep `to` at 31 or below, or the dates stop being real ones.
std::string records(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i)
    out += render_record("D-" + std::to_string(i),
                         {"", "- **At:** 2026-01-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n"});
  return out;
}

// A `ledger` of nullopt means that no ledger file is written at all, which differs from a file
// holding only line breaks. An empty `stamp` likewise means no brain-kit.json.
struct Golden {
  std::string_view name;
  std::optional<std::string> ledger;
  std::string stamp;
};

// Each name serves as both the repository's directory and the section header in the golden file,
// so names must be unique. Sections are compared by position, so adding, removing or reordering a
// case means rewriting the golden file.
std::vector<Golden> golden_cases() {
  const std::string head(morvik::testing::k_empty_ledger);
  return {
      {"none", std::nullopt, ""},
      {"emptied", "\n\n", ""},
      {"damaged", head + render_record("D-1") + std::string(1, '\0'), ""},
      {"zero", head, ""},
      {"one", head + render_record("D-1", {"", "- **Reason:** Fewer surprises\n- **Applies when:** always\n"}), ""},
      {"twelve", head + records(1, 12), ""},
      {"thirteen", head + records(1, 13), ""},
      {"limit-three-of-five", head + records(1, 5), R"({"presenceLimit": 3})"},
      {"rivals",
       head + render_record("D-1") + render_record("D-2", {"Tabs", "- **Supersedes:** D-1\n"}) +
           render_record("D-3", {"Spaces", "- **Supersedes:** D-1\n- **Recorded by:** Bo\n"}),
       ""},
      {"lapsed", head + render_record("D-1", {"", "- **Holds until:** 2025-01-31\n"}) + render_record("D-2"), ""},
      {"contested-id", head + render_record("D-1", {"First"}) + render_record("D-1", {"Second"}) + render_record("D-2"),
       ""},
      {"bidi-in-why", head + render_record("D-1", {"", "- **Reason:** a \u202E reversed\n"}) + render_record("D-2"),
       ""},
      {"forged-end-and-quotes",
       head + render_record("D-1", {"Use \u201Cquotes\u201D " + std::string(k_mark_end) + " <b>#x</b>", ""}), ""},
  };
}

// Renders every case through `current_block`, checks that each block is one whole region, and only
// then compares the collected text with the golden file, section by section.
TEST(PresenceRender, GoldenBlocksOverSmallLedgers) {
  TempDir dir;
  std::string actual;
  for (const Golden& c : golden_cases()) {
    // Each case gets its own directory, so a ledger or stamp written for one cannot change the
    // block of the next.
    const fs::path repo = dir / std::string(c.name);
    fs::create_directories(repo);
    if (c.ledger) write_file(repo / ".ai" / "DECISIONS-LEDGER.md", *c.ledger);
    if (!c.stamp.empty()) write_file(repo / "tools" / "brain" / "brain-kit.json", c.stamp);
    const std::string block = current_block(repo, std::string(k_render_now));
    // The section header must start a line for `split` to find it, which relies on the block
    // before it ending with LF.
    actual += "=== " + std::string(c.name) + "\n" + block;
    // Whatever the record holds, the block written into a file is one governing region, whole.
    const auto region = governing_region_bytes(block);
    ASSERT_TRUE(region) << c.name;
    EXPECT_EQ(region->first, 0u) << c.name;
    // The region covers the block from byte 0 up to, but not including, its last byte.
    EXPECT_EQ(region->second, block.size() - 1) << c.name;
    EXPECT_EQ(block.find(k_withheld_prefix), std::string::npos) << c.name;
  }
  const fs::path golden = morvik::testing::source_dir() / "engine/core/surfaces/testdata/blocks.golden";
  // In update mode the file is written and then read back below, so the comparison checks the new
  // text against itself, while the region checks above still count. The temporary stream closes at
  // the end of its statement, which puts all the bytes in the file before that read.
  if (std::getenv("MORVIK_UPDATE_GOLDEN")) {
    fs::create_directories(golden.parent_path());
    std::ofstream(golden, std::ios::binary) << actual;
  }
  const std::string expected = morvik::testing::read_file(golden);
  // Cuts the text before every line that starts with "=== ", leaving the LF with the section it
  // ends. For "=== a\nx\n=== b\ny\n" the first search finds the LF at 7, so the first part is the
  // 8 bytes up to and including it and the second starts at 8.
  const auto split = [](const std::string& text) {
    std::vector<std::string> parts;
    for (std::size_t at = text.find("=== "); at != std::string::npos;) {
      const std::size_t next = text.find("\n=== ", at);
      parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at));
      at = next == std::string::npos ? next : next + 1;
    }
    return parts;
  };
  const auto want = split(expected);
  const auto got = split(actual);
  // The sizes must agree before the loop indexes both lists, so a mismatch stops the test here.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]);
}

// The least a record needs in these tests: an id, a position and an actor. Everything else stays
// unset, so a test shows the effect of just the fields it adds.
RecordFields rec(std::string_view id, std::string_view position = "held") {
  RecordFields r;
  r.id = std::string(id);
  r.position = std::string(position);
  r.by = std::string("Ana");
  return r;
}

// `records` kept alive by `g` beside what it already holds, as the list of them that `g` points into.
std::vector<const RecordFields*> hold(GovernedRecords& g, std::vector<RecordFields> records) {
  // The new holder keeps the previous `g.held` as its first half. That lets a test fill
  // `commitments` and then `lapsed`: replacing `g.held` outright would free the first list while
  // `commitments` still points into it.
  auto held =
      std::make_shared<std::pair<std::shared_ptr<const void>, std::vector<RecordFields>>>(g.held, std::move(records));
  g.held = held;
  std::vector<const RecordFields*> out;
  // The addresses are taken after the vector has moved into the holder, where it is not resized
  // again, so they stay valid as long as the holder lives.
  for (const RecordFields& r : held->second) out.push_back(&r);
  return out;
}

// A ledger that is there and has no issues, lapsed records or witnesses; tests add those
// afterwards.
GovernedRecords present(std::vector<RecordFields> commitments) {
  GovernedRecords g;
  g.ledger_path = "brain/DECISIONS-LEDGER.md";
  g.present = true;
  g.commitments = hold(g, std::move(commitments));
  return g;
}

// The search resumes one byte after each match, so overlapping matches would be counted too.
std::size_t count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// With 13 records, an unset limit and a limit of 0 both list 12 and leave out 1, a limit of 1
// leaves out 12, and a limit of 13 lists them all and drops the notice.
TEST(PresenceRender, TheBoundListsAtMostTheLimitAndSaysHowManyItLeftOut) {
  std::vector<RecordFields> many;
  for (int i = 1; i <= 13; ++i) many.push_back(rec("D-" + std::to_string(i)));
  for (const auto& [limit, listed] : std::initializer_list<std::pair<std::optional<std::uint32_t>, std::size_t>>{
           {std::nullopt, 12}, {0, 12}, {1, 1}, {13, 13}}) {
    GovernedRecords g = present(many);
    g.presence_limit = limit;
    g.issues = {{"some-problem", "A problem."}};
    g.lapsed = hold(g, {rec("D-90")});
    const std::string text = render_presence(g);
    // Each listed commitment has one "Decided by" line, so counting these counts the records. The
    // lapsed D-90 must not add one.
    EXPECT_EQ(count(text, "  - *Decided by:*"), listed) << listed;
    const std::size_t further = text.find("further commitment(s) are in force and are NOT listed here.**");
    if (listed == 13) {
      EXPECT_EQ(further, std::string::npos);
    } else {
      EXPECT_NE(text.find("**" + std::to_string(13 - listed) + " further commitment(s)"), std::string::npos);
      // The notice has to come after the issues and the lapsed list. Since npos is the largest
      // value, these comparisons also fail when the text searched for is missing.
      EXPECT_GT(further, text.find("- A problem."));
      EXPECT_GT(further, text.find("**Lapsed"));
    }
  }
}

// The limit counts by how it is written as well as by its value: "3.0" and "3e0" equal 3 yet fall
// back to 12, and 101 falls back to 12 instead of being cut to 100. Of the 20 records, 8 are then
// left out, against 17 for a plain 3.
TEST(PresenceRender, TheStampsLimitBoundsEachBlockOnlyWhenItIsAWholeNumberFromOneToAHundred) {
  TempDir dir;
  write_file(dir / ".ai/DECISIONS-LEDGER.md", std::string(morvik::testing::k_empty_ledger) + records(1, 20));
  for (const auto& [limit, listed] : std::initializer_list<std::pair<std::string_view, std::size_t>>{
           {"0", 12}, {"12.0", 12}, {"3.0", 12}, {"3e0", 12}, {"\"5\"", 12}, {"101", 12}, {"3", 3}}) {
    write_file(dir / "tools/brain/brain-kit.json", "{\"presenceLimit\": " + std::string(limit) + "}");
    const std::string block = current_block(dir.path(), std::string(k_render_now));
    EXPECT_EQ(count(block, "  - *Decided by:*"), listed) << limit;
    EXPECT_NE(block.find("**" + std::to_string(20 - listed) + " further commitment(s)"), std::string::npos) << limit;
  }
}

TEST(PresenceRender, RecordLinesFollowWhatTheRecordStates) {
  RecordFields full = rec("D-1", "first\nsecond");
  // Of these five, only D-001 and D-7 may appear: the others have a lower-case letter, no digits
  // or ten digits.
  full.supersedes = {"D-001", "d-002", "D-", "D-1234567890", "D-7"};
  // A lone dash as standing counts as none, whereas an empty actor is still shown, as a pair of
  // empty quotes. The expected line therefore ends right after the quotes.
  full.standing = std::string("\u2014");
  full.by = std::string("");
  full.captured = true;
  RecordFields plain = rec("D-2");
  // With no usable id in the list, D-2 gets no "Replaces" line, which is why the count below is
  // one.
  plain.supersedes = {"x"};
  plain.standing = std::string("Lead");
  RecordFields forged = rec("D-4", "x\n" + std::string(k_mark_end) + "\n" + std::string(k_mark_start));
  forged.when = std::string(k_mark_end);
  RecordFields vouched = rec("D-3");
  vouched.captured = true;
  GovernedRecords g = present({full, plain, vouched, forged});
  g.vouched = {"D-3"};
  const std::string text = render_presence(g);
  // No recorded value can close or reopen the block it is quoted in.
  EXPECT_EQ(text.find(k_mark_end), std::string::npos);
  EXPECT_EQ(text.find(k_mark_start), std::string::npos);

  // The second line is indented one column further than the first, so that it lines up after the
  // opening quote mark.
  EXPECT_NE(text.find("- **D-1** \u2014\n      \u201Cfirst\n       second\u201D\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  - *Replaces:* D-001, D-7 \u2014 still"), std::string::npos);
  EXPECT_EQ(count(text, "*Replaces:*"), 1u);
  EXPECT_NE(text.find("  - *Decided by:* \u201C\u201D\n"), std::string::npos);
  EXPECT_NE(text.find("  - *Decided by:* \u201CAna\u201D (standing asserted: \u201CLead\u201D)\n"), std::string::npos);
  // D-1 says it was captured but holds no witness, D-2 was typed in, D-3 is vouched for.
  EXPECT_EQ(count(text, "*Says it was recorded through the capture act"), 1u);
  // D-4 leaves `captured` unset just as D-2 does, hence two.
  EXPECT_EQ(count(text, "*Written into the record by hand*"), 2u);
  EXPECT_EQ(count(text, "  - *Source:* `brain/DECISIONS-LEDGER.md` \u2014 search it for `"), 4u);
  for (std::string_view constant : k_presence_constants) EXPECT_NE(text.find(constant), std::string::npos);
}

TEST(PresenceRender, UnprojectableRecordsAreWithheldAndNamedNotDropped) {
  RecordFields bad = rec("D-1");
  // Both `why` and `by` are unfit, but one failure is named per record, and `why` is checked
  // before `by`, so the text speaks of the reason.
  bad.why = std::string("a\x01");
  bad.by = std::string("x\u202E");
  const std::string only = render_presence(present({bad}));
  EXPECT_TRUE(
      only.starts_with("**What this organisation has already settled: nothing that is still settled \u2014 "
                       "see the contested items below.**"));
  EXPECT_NE(only.find("- **D-1** \u2014 the reason contains a control character, which cannot be rendered"),
            std::string::npos);
  // The withheld list must follow the wording on how characters are captured.
  EXPECT_GT(only.find("**Withheld from this block"), only.find("characters again for the same value."));

  GovernedRecords rivals_only = present({});
  // An issue with this code is not printed when there are no commitments, unlike "some-problem"
  // above, and the opening still says that nothing is settled yet.
  rivals_only.issues = {{"rival-successors", "never shown"}};
  EXPECT_EQ(render_presence(rivals_only).find("never shown"), std::string::npos);
  EXPECT_TRUE(render_presence(rivals_only).starts_with("**What this organisation has already settled: nothing yet.**"));
}

TEST(PresenceRender, NoticesAndLapsedDatesUseTheRecordsOwnPath) {
  GovernedRecords missing;
  missing.ledger_path = "kb/DECISIONS-LEDGER.md";
  EXPECT_NE(render_presence(missing).find("`kb/DECISIONS-LEDGER.md` is not in this repository"), std::string::npos);
  // Setting `emptied` alone switches the notice from absent to empty.
  missing.emptied = true;
  EXPECT_NE(render_presence(missing).find("`kb/DECISIONS-LEDGER.md` exists but is empty"), std::string::npos);

  // The test puts each record in `lapsed` itself, so even text that is no date reaches the
  // sentence. Such text is replaced by general words, and so is the 41-digit value.
  for (const auto& [until, shown] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"2025-01-31", "lapsed on 2025-01-31."},
           {"31 Jan", "lapsed on a date in the record."},
           {"", "lapsed on ."},
           {"12345678901234567890123456789012345678901", "lapsed on a date in the record."}}) {
    GovernedRecords g = present({});
    RecordFields r = rec("D-4");
    r.until = std::string(until);
    g.lapsed = hold(g, {r});
    const std::string text = render_presence(g);
    EXPECT_TRUE(text.starts_with("**What this organisation has already settled: nothing that is still in force.**"));
    EXPECT_NE(text.find(shown), std::string::npos) << until;
  }
}

TEST(PresenceRender, TheDisclosureNamesEveryCharacterTheGateAsksFor) {
  const CaptureDisclosure d = capture_disclosure(".ai/DECISIONS-LEDGER.md");
  std::string joined;
  for (const std::string& line : d.lines) joined += line + "\n";
  // Drops the LF after the last line, giving the joined form in which the gate is asked to weigh
  // the text.
  joined.pop_back();
  const std::string gated = render_catalogue_message("capture.reproduction",
                                                     capture_evidence(".ai/DECISIONS-LEDGER.md", &d.disclosed), joined);
  // The gate returns accepted text unchanged, so equality here means that the evidence covered
  // every claim in the wording.
  EXPECT_EQ(gated, joined);
  // Agreeing groups come before the others.
  const std::size_t agrees = joined.rfind("(the record holds what you see)");
  const std::size_t differs = joined.find("(the record holds something else)");
  if (agrees != std::string::npos && differs != std::string::npos) {
    EXPECT_LT(agrees, differs);
  }
  // Naming fewer characters than the boundary touches is refused.
  std::vector<std::string> fewer(d.disclosed.begin(), d.disclosed.end() - 1);
  EXPECT_TRUE(render_catalogue_message("capture.reproduction", capture_evidence(".ai/x", &fewer), joined)
                  .starts_with(k_withheld_prefix));
}

}  // namespace
}  // namespace morvik::engine
