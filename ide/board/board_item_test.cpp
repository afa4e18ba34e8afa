/*
 * Checks how board items, and the work kinds, addresses and raised-at records inside them, are
 * read from JSON and written back. Most cases read a text, compare the result with what is
 * expected, and write it again to compare the bytes. The two constant lines are already in the
 * writer's own form, so they serve both as input and as expected output, and several tests make
 * their input by editing the waiting line. Refusals are checked by feeding texts that differ from
 * a readable one in a single point.
 */
#include "ide/board/board_item.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

#include "common/json/read.hpp"

namespace morvik::ide {
namespace {

// An item on a project orchestrator's board that waits, not yet started and given to no one.
constexpr std::string_view k_waiting_item =
    R"({"id":"w7","seat":{"level":"project","project":"p","repository":null},"title":"x","work":{"kind":"seen"},)"
    R"("raisedAt":{"tier":"project","project":"p","repository":"r","session":"s1","repositoryOrchestratorRuns":false},)"
    R"("address":{"to":"designAgent","project":"p","repository":"r"},"owner":null,"status":"Waiting","startedAt":null,)"
    R"("group":"next","evidence":{"commit":null,"tests":null,"pictures":null},"waitingOn":null,"parent":null,)"
    R"("createdAt":100,"changedAt":100})";

// Everything an item can hold, written the way the board writes it.
constexpr std::string_view k_full_item =
    R"({"id":"w12","seat":{"level":"repository","project":"p","repository":"c:\\src\\app"},"title":"Find the \"leak\"",)"
    R"("work":{"kind":"machine","touches":"compileSlot"},)"
    R"("raisedAt":{"tier":"agent","project":"p","repository":"c:\\src\\app","session":"s2","repositoryOrchestratorRuns":true},)"
    R"("address":{"to":"repositoryOrchestrator","project":"p","repository":"c:\\src\\app"},)"
    R"("owner":{"session":"s9","label":"Builder","role":"reader","level":"repository"},"status":"Needs you",)"
    R"("startedAt":18446744073709551615,"group":"needs-you",)"
    R"("evidence":{"commit":{"sha":"abc","branch":"main"},"tests":{"passed":4294967295,"failed":0,"suite":"unit"},"pictures":"shots"},)"
    R"("waitingOn":{"card":"q1"},"parent":{"seat":{"level":"main","project":null,"repository":null},"id":"w3"},)"
    R"("createdAt":0,"changedAt":5,"investigation":true,"findings":"F-1","picked":"the second","outputs":["a","b"]})";

// The serializer appends to the string it is given, so each call starts from an empty one and the
// result holds this item alone.
std::string written(const BoardItem& item) {
  std::string out;
  serialize_board_item(item, out);
  return out;
}

// Both lines already have the writer's key order, nulls and escapes, so reading and writing them
// must give the same bytes. The full line also carries the largest 64-bit start time and the
// largest 32-bit test count, which would change if a number passed through a narrower or floating
// type.
TEST(BoardItem, WrittenLinesReadBackAndAreWrittenByteForByte) {
  for (std::string_view line : {k_waiting_item, k_full_item}) {
    auto item = parse_board_item(line);
    ASSERT_TRUE(item) << item.error();
    EXPECT_EQ(written(*item), line);
  }
  // A round trip alone would still pass if the reader and the writer made matching mistakes, so
  // some fields are checked by value. The title is compared with plain quotes, which shows that
  // the escapes were resolved on reading.
  auto full = parse_board_item(k_full_item);
  EXPECT_EQ(full->title, "Find the \"leak\"");
  EXPECT_EQ(full->owner->role, SessionRole::reader);
  EXPECT_EQ(std::get<WaitingOnCard>(*full->waiting_on).card, "q1");
  EXPECT_EQ(full->evidence.tests->passed, 4294967295u);
}

// The cases separate a missing start key from a null one. With createdAt 100, a missing key gives
// a start of 100, while null stays unstarted. Quiet is the exception: without a start key it
// becomes Waiting with no start, not Waiting since 100. The stored group is often wrong on
// purpose, to show that it is worked out again from status and start.
TEST(BoardItem, TheReaderNormalisesStatusStartAndGroup) {
  struct Case {
    std::string_view label;
    std::string_view status_and_start;  // members put in place of the stored status, group and start
    std::string_view status;
    // Empty means that the item must read as not started, which is what puts a Waiting item under
    // "next" instead of "working".
    std::optional<std::uint64_t> started;
    std::string_view group;
  };
  // The text ends in a comma with its object still open, so each case adds its own members and the
  // closing brace. Owner, evidence, waitingOn and parent are left out, which the reader accepts.
  const std::string head =
      R"({"id":"w1","seat":{"level":"main"},"title":"t","work":{"kind":"ideRelease"},)"
      R"("raisedAt":{"tier":"main","session":"s","repositoryOrchestratorRuns":false},"address":{"to":"main"},)"
      R"("createdAt":100,"changedAt":100,)";
  for (const Case& c : std::initializer_list<Case>{
           {"no start key: started at creation", R"("status":"Working","group":"next")", "Working", 100, "working"},
           {"null start stays unstarted", R"("status":"Waiting","startedAt":null,"group":"working")", "Waiting",
            std::nullopt, "next"},
           {"no start key while waiting", R"("status":"Waiting","group":"next")", "Waiting", 100, "working"},
           {"quiet without start", R"("status":"Quiet","group":"next")", "Waiting", std::nullopt, "next"},
           {"quiet with start", R"("status":"Quiet","startedAt":5,"group":"next")", "Waiting", 5, "working"},
           {"group from status", R"("status":"Landed","group":"next")", "Landed", 100, "done"},
           {"investigating", R"("status":"Investigating","startedAt":null,"group":"next")", "Investigating",
            std::nullopt, "working"},
       }) {
    auto item = parse_board_item(head + std::string(c.status_and_start) + "}");
    ASSERT_TRUE(item) << c.label << ": " << item.error();
    EXPECT_EQ(status_word(item->status), c.status) << c.label;
    EXPECT_EQ(item->started_at, c.started) << c.label;
    // The group is compared through its written form, a JSON string, so the expected word gets
    // quotes around it.
    EXPECT_EQ(json::write_text(item->group), "\"" + std::string(c.group) + "\"") << c.label;
  }
}

TEST(BoardItem, RepeatedKeysCountWithTheirLastValueAndUnknownKeysArePassedOver) {
  std::string line(k_waiting_item);
  // Position 1 is just after the opening brace, so this title comes before the line's own and must
  // lose to it: "first" gives way to "x". The unknown key holds a nested array and object, so
  // passing over it means skipping a whole value and not just a single token.
  line.insert(1, R"("title":"first","extra":[1,{"x":null}],)");
  // The searched text is 8 characters long, so the insertion lands just inside the seat object,
  // ahead of its own level. The rule that the last value counts is thereby checked in a nested
  // object too: "main" gives way to "project".
  line.replace(line.find(R"("seat":{)") + 8, 0, R"("level":"main",)");
  auto item = parse_board_item(line);
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->title, "x");
  EXPECT_EQ(item->seat.level, OrchestratorLevel::project);
  // Writing the item again gives the untouched line, so neither the earlier values nor the unknown
  // key leave a trace.
  EXPECT_EQ(written(*item), k_waiting_item);
}

TEST(BoardItem, LinesThatAreRefused) {
  const std::string line(k_waiting_item);
  // Replaces the first occurrence of a fragment in a fresh copy of the readable line, so every
  // case has one difference. A fragment that is not found is reported by name, and replace then
  // throws out_of_range, so a case cannot pass by testing some other text than it meant to.
  const auto with = [&](std::string_view from, std::string_view to) {
    std::string changed = line;
    const std::size_t at = changed.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return changed.replace(at, from.size(), to);
  };
  for (const std::string& bad : {
           // Times must be unsigned whole numbers written plainly: 1e2 is refused although it
           // equals 100, and 18446744073709551616 is one above the 64-bit maximum. For test counts
           // the first refused value is 4294967296, one above the 32-bit maximum. Words must match
           // in case, so "Needs You" fails where "Needs you" reads. Evidence and investigation may
           // be left out but not given as null, and a waitingOn object needs a usable card or
           // reason. The last case drops the closing brace to add one more member.
           with(R"("createdAt":100)", R"("createdAt":1.5)"),
           with(R"("createdAt":100)", R"("createdAt":-1)"),
           with(R"("createdAt":100)", R"("createdAt":1e2)"),
           with(R"("createdAt":100)", R"("createdAt":"5")"),
           with(R"("createdAt":100)", R"("createdAt":18446744073709551616)"),
           with(R"("createdAt":100,)", ""),
           with(R"("evidence":{"commit":null,"tests":null,"pictures":null})", R"("evidence":null)"),
           with(R"("group":"next")", R"("group":"Working")"),
           with(R"("status":"Waiting")", R"("status":"Needs You")"),
           with(R"("status":"Waiting")", R"("status":"needs you")"),
           with(R"("owner":null)", R"("owner":{"session":"s","label":"l"})"),
           with(R"("parent":null)", R"("parent":{"id":"w1"})"),
           with(R"("waitingOn":null)", R"("waitingOn":{})"),
           with(R"("seat":{"level":"project")", R"("seat":{"level":"helper")"),
           with(R"("evidence":{"commit":null)", R"("evidence":{"commit":{"sha":"x"})"),
           with(R"("evidence":{"commit":null,"tests":null)",
                R"("evidence":{"commit":null,"tests":{"passed":4294967296,"failed":0,"suite":"s"})"),
           with(R"("evidence":{"commit":null,"tests":null)",
                R"("evidence":{"commit":null,"tests":{"passed":1,"failed":-1,"suite":"s"})"),
           line + " x",
           std::string(R"(["w1"])"),
           std::string(R"("w1")"),
           line.substr(0, line.size() - 1) + R"(,"investigation":null})",
       }) {
    EXPECT_FALSE(parse_board_item(bad)) << bad;
  }
}

TEST(BoardItem, OptionalPartsAndTheirWrittenForms) {
  // The closing brace is cut off so that the owner case below can append members. Its owner and
  // evidence then appear twice in the line, and the appended ones count because they come last.
  const std::string head(k_waiting_item.substr(0, k_waiting_item.size() - 1));
  // Without evidence, owner, parent and waiting: empty evidence and nulls; an empty outputs list and
  // a false investigation are left out when written again.
  auto bare = parse_board_item(
      R"({"id":"w7","seat":{"level":"project","project":"p"},"title":"x","work":{"kind":"seen"},)"
      R"("raisedAt":{"tier":"project","project":"p","repository":"r","session":"s1","repositoryOrchestratorRuns":false},)"
      R"("address":{"to":"designAgent","project":"p","repository":"r"},"status":"Waiting","startedAt":null,)"
      R"("group":"next","createdAt":100,"changedAt":100,"investigation":false,"outputs":[]})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(written(*bare), k_waiting_item);

  struct Case {
    std::string_view waiting;
    // Holds the expected alternative as well as its text, so a reason read as a card would fail
    // even with equal words.
    WaitingOn expected;
  };
  // With both keys present the card wins. In the second case the card is a number, so the card
  // form does not fit and the reader goes on to the reason instead of refusing the line.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"card":"q1","reason":"r"})", WaitingOnCard{"q1"}},
           {R"({"card":5,"reason":"the compile slot"})", WaitingOnReason{"the compile slot"}},
       }) {
    std::string line(k_waiting_item);
    // The replaced text, key and null together, is 16 characters long, so the comma after it stays
    // in place.
    line.replace(line.find(R"("waitingOn":null)"), 16, "\"waitingOn\":" + std::string(c.waiting));
    auto item = parse_board_item(line);
    ASSERT_TRUE(item) << item.error();
    EXPECT_EQ(item->waiting_on, c.expected) << c.waiting;
  }

  auto owner =
      parse_board_item(head + R"(,"owner":{"session":"s1","label":"x","role":"agent"},"evidence":{"pictures":"p"}})");
  ASSERT_TRUE(owner) << owner.error();
  // A missing level reads as empty, and the check on the written text below shows that it is then
  // written as an explicit null.
  EXPECT_EQ(owner->owner, (Owner{"s1", "x", SessionRole::agent, std::nullopt}));
  EXPECT_EQ(owner->evidence, (Evidence{std::nullopt, std::nullopt, "p"}));
  EXPECT_NE(written(*owner).find(R"("owner":{"session":"s1","label":"x","role":"agent","level":null})"),
            std::string::npos);
}

// Keys that a kind does not use are dropped on writing, and the kind comes first whatever order
// was read. An empty recommendation is a value and reads, while a missing or null one is refused.
// For personOnly, missing is allowed and is written as null, but a number or an unlisted word is
// refused.
TEST(WorkKind, ReadsAndWrites) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> written;  // none: refused
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"kind":"seen","recommendation":"x"})", R"({"kind":"seen"})"},
           {R"({"recommendation":"x","kind":"personDecision"})", R"({"kind":"personDecision","recommendation":"x"})"},
           {R"({"kind":"personDecision","recommendation":""})", R"({"kind":"personDecision","recommendation":""})"},
           {R"({"kind":"personDecision"})", std::nullopt},
           {R"({"kind":"personDecision","recommendation":null})", std::nullopt},
           {R"({"kind":"permissionBlock"})", R"({"kind":"permissionBlock","personOnly":null})"},
           {R"({"kind":"permissionBlock","personOnly":"money"})", R"({"kind":"permissionBlock","personOnly":"money"})"},
           {R"({"kind":"permissionBlock","personOnly":3})", std::nullopt},
           {R"({"kind":"permissionBlock","personOnly":"time"})", std::nullopt},
           {R"({"kind":"machine","touches":"memory"})", R"({"kind":"machine","touches":"memory"})"},
           {R"({"kind":"machine","touches":"disk"})", std::nullopt},
           {R"({"kind":"machine","touches":null})", std::nullopt},
           {R"({"kind":"machine"})", std::nullopt},
           {R"({"kind":"Seen"})", std::nullopt},
           {R"({})", std::nullopt},
           {R"("seen")", std::nullopt},
           {R"({"kind":"spansRepositories"})", R"({"kind":"spansRepositories"})"},
       }) {
    // Repeated keys are settled when the text is parsed, before the work kind is read, so the
    // document is parsed with the same last-value rule that a board line follows.
    auto doc = json::parse(c.text, json::Keys::last_wins);
    ASSERT_TRUE(doc);
    auto work = deserialize_work_kind(doc->root());
    // This must be an assertion and not an expectation: below it the expected text is dereferenced
    // whenever the read succeeded, and that is valid only if both sides agree.
    ASSERT_EQ(work.has_value(), c.written.has_value()) << c.text << (work ? "" : work.error());
    if (!work) continue;
    std::string out;
    serialize_work_kind(*work, out);
    EXPECT_EQ(out, *c.written) << c.text;
  }
  auto doc = json::parse(R"({"kind":"machine","touches":"disk"})");
  // The whole sentence is compared, so adding, renaming or reordering the accepted words changes
  // this expectation.
  EXPECT_EQ(deserialize_work_kind(doc->root()).error(),
            "unknown variant `disk`, expected one of `compileSlot`, `memory`, `crash`");
  // A tag given twice counts with its last value, as everywhere on a board line.
  doc = json::parse(R"({"kind":"seen","kind":"engine"})", json::Keys::last_wins);
  EXPECT_EQ(*deserialize_work_kind(doc->root()), WorkKind(EngineWork{}));
}

// Each address is checked in two forms: the JSON that is stored, and the text that is shown. Their
// words differ, so the tier "project" is stored in lower case and shown as Project, while
// "Project" in the JSON is refused. Unused keys, such as a project given with "main", are dropped.
// The shown text escapes quotes and backslashes inside names.
TEST(Address, ReadsWritesAndShowsAsText) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> written;  // none: refused
    // Left empty for refused addresses, where the loop moves on before comparing it.
    std::string_view shown;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"to":"main","project":"p"})", R"({"to":"main"})", "Main"},
           {R"({"repository":"r","project":"p","to":"buildAgent"})",
            R"({"to":"buildAgent","project":"p","repository":"r"})", R"(BuildAgent { project: "p", repository: "r" })"},
           {R"({"to":"designAgent","project":"p"})", std::nullopt, ""},
           {R"({"to":"tierAbove","from":"agent","tier":"Project"})", std::nullopt, ""},
           {R"({"to":"tierAbove","from":"agent","tier":"project"})",
            R"({"to":"tierAbove","from":"agent","tier":"project"})", "TierAbove { from: Agent, tier: Project }"},
           {R"({"to":"personInbox","raisedBy":"agent","forSession":"s","note":"x"})",
            R"({"to":"personInbox","raisedBy":"agent","forSession":"s"})",
            R"(PersonInbox { raised_by: Agent, for_session: "s" })"},
           {R"({"to":"projectOrchestrator","project":"a\"b\\c"})",
            R"({"to":"projectOrchestrator","project":"a\"b\\c"})", R"(ProjectOrchestrator { project: "a\"b\\c" })"},
           {R"({"to":"operationsHelper","project":null})", std::nullopt, ""},
           {R"({"to":"person"})", std::nullopt, ""},
           {R"({})", std::nullopt, ""},
       }) {
    auto doc = json::parse(c.text);
    ASSERT_TRUE(doc);
    auto address = deserialize_address(doc->root());
    ASSERT_EQ(address.has_value(), c.written.has_value()) << c.text << (address ? "" : address.error());
    if (!address) continue;
    std::string out;
    serialize_address(*address, out);
    EXPECT_EQ(out, *c.written) << c.text;
    EXPECT_EQ(address_text(*address), c.shown) << c.text;
  }
  auto doc = json::parse(R"({"to":"person"})");
  EXPECT_EQ(deserialize_address(doc->root()).error(),
            "unknown variant `person`, expected one of `designAgent`, `buildAgent`, `projectOrchestrator`, "
            "`operationsHelper`, `repositoryOrchestrator`, `main`, `personInbox`, `tierAbove`");
}

// Project and repository may be missing and are then written as null, in the fixed key order
// although the input has another. The session and the flag are required, and the tier word must
// match in case.
TEST(RaisedAt, ReadsAndWrites) {
  auto doc = json::parse(R"({"session":"s","tier":"agent","repositoryOrchestratorRuns":false})");
  auto raised = deserialize_raised_at(doc->root());
  ASSERT_TRUE(raised) << raised.error();
  std::string out;
  serialize_raised_at(*raised, out);
  EXPECT_EQ(out,
            R"({"tier":"agent","project":null,"repository":null,"session":"s","repositoryOrchestratorRuns":false})");
  for (std::string_view bad :
       {R"({"tier":"agent","session":"s"})", R"({"tier":"agent","session":null,"repositoryOrchestratorRuns":false})",
        R"({"tier":"Agent","session":"s","repositoryOrchestratorRuns":false})"}) {
    // The temporary document lives until the end of the full expression, so its root is still
    // valid while it is being read. Keeping only the root in a variable would leave it dangling.
    EXPECT_FALSE(deserialize_raised_at(json::parse(bad)->root())) << bad;
  }
}

}  // namespace
}  // namespace morvik::ide
