/*
 * Pins the stored card's line format from both sides: which lines read, what they read as, and the
 * exact bytes written back. Two sample lines carry most of it, one rich and one with the required
 * keys alone; the later tests cut the closing brace off a short line and splice in the members
 * they want to try. Refused lines are checked down to the reader's message and column, and the
 * nested parts through a table of members and expected output. The last test stands apart and
 * covers how an approved action finds its tool.
 */
#include "ide/inbox/stored_card.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

namespace morvik::ide {
namespace {

// A card with every key in use, as the inbox writes it.
constexpr std::string_view k_full_line =
    R"({"id":"q12","kind":"landing","rank":5,"fromSession":"s-3","fromLabel":"Main orchestrator",)"
    R"("seat":{"level":"project","project":"shop","repository":null},"about":"shop","suggested":"land",)"
    R"("question":"Land the \"api\" work?",)"
    R"("capture":{"repositoryPath":"p","repositoryName":"n","capture":{"about":"decision","productSaid":"","now":"x","why":"","when":"","supersedes":"D-004"},)"
    R"("class":"ledger","classWhy":"y","newBecause":"z","dropped":[{"clause":"c","settled":"companion:q3"},{"clause":"d","settled":null}]},)"
    R"("detail":"two branches","choices":["Send theirs first"],)"
    R"("options":[{"id":"land","label":"Land it","consequence":null},{"id":"","label":"","consequence":"later"}],)"
    R"("guided":{"line":"g","means":null},"direct":{"line":"d","means":"m"},"hasDetail":true,"card":"c","decideForMe":false,)"
    R"("cost":"Work is finished and waiting to land.","blocks":["item-1"],"images":[{"path":"a.png","caption":null}],)"
    R"("talk":{"session":"s-5","label":"Talk","note":null},"draft":{"text":"d","session":"s-5","at":7},)"
    R"("landing":{"sessions":["s-1"],"repository":null},"landingProblem":"conflict",)"
    R"("landingWork":[{"session":"s-1","repositoryPath":"/r","branch":"b","head":"abc"}],)"
    R"("landingKeep":true,"landingTheirFiles":["src/a.rs"],)"
    R"("recordPending":{"id":"D-9","status":"","folder":"/f","written":["a"],"theirs":[],"reason":"r","line":null,"made":false,"now":"","stranded":true},)"
    R"("notes":[{"by":"Main orchestrator","words":"n","at":3}],)"
    R"("answeredHow":"button","basis":[{"kind":"decision","reference":"D-1","words":"w"}],)"
    R"("change":{"action":"add","project":"p","source":"s","path":"d","name":"n","cloneUrl":null,"web":null,)"
    R"("arrival":{"path":"d","name":"n","branch":"main","hasBrain":false,"preview":null,"tokens":false,"leftWorktrees":0,"remote":null,"history":"none"},)"
    R"("reachBefore":1,"reachAfter":2,"account":null},)"
    R"("payload":{"type":"action","action":"a","plain":"b","tool":"c","arguments":{"k":1},"from":"d"},)"
    R"("risk":{"level":"caution","why":"w","from":"f","partial":false},)"
    R"("overlap":{"repository":"r","session":"s1","label":"a","files":[{"path":"f","person":[{"start":3,"lines":2}],"agent":[{"start":4,"lines":1}],"sameLines":true}],"conflicts":["f"]},)"
    R"("forReturn":true,"earlierRun":true,"fromReplay":false,"askedAt":18446744073709551615,"answer":"land","answeredAt":0,)"
    R"("byPerson":true,"aboutPath":"C:\\work\\shop","seen":"1) Yes"})";

// Holds exactly the required keys and ends in a single closing brace, which the tests below drop
// to add more members. The odd `kind` shows that any text is accepted there.
constexpr std::string_view k_minimal =
    R"({"id":"q1","kind":"something new","fromSession":"s","fromLabel":"L","about":"a","question":"?","askedAt":0})";

// Byte equality covers more than the values: it also fixes the order of the keys, the escaping and
// the compact layout. A field moved in the record fails here even though every value still reads
// correctly.
TEST(StoredCard, AWrittenLineReadsBackAndIsWrittenByteForByte) {
  auto card = parse_stored_card(k_full_line);
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(card->seat->level, OrchestratorLevel::project);
  EXPECT_EQ(card->question, "Land the \"api\" work?");
  // The largest 64-bit unsigned value. Reading it by way of a double would round it to
  // 18446744073709551616, so this shows that integers keep all their digits.
  EXPECT_EQ(card->asked_at, 18446744073709551615u);
  EXPECT_EQ(card->capture->dropped[0].settled, "companion:q3");
  // The arguments stay as raw JSON text instead of being parsed into fields, so whatever shape a
  // tool takes is written back unchanged.
  EXPECT_EQ(std::get<ActionOffer>(*card->payload).arguments.text, R"({"k":1})");
  EXPECT_EQ(card->overlap->files[0].agent[0], (Lines{4, 1}));
  // `rank` and `risk` are the writer's own: read past, then worked out by the inbox.
  EXPECT_EQ(card->rank, 0u);
  // The line does hold a `risk`, so its absence here shows that the key was skipped, not that it
  // was missing.
  EXPECT_FALSE(card->risk);
  card->rank = 5;
  card->risk = RiskNote{"caution", "w", "f", false};
  // Equal only because `rank` and `risk` were put back by hand just above; straight after reading,
  // the card would be written with `"rank":0` and `"risk":null`.
  EXPECT_EQ(write_stored_card(*card), k_full_line);
  // The interface's card is the line less its last two keys, alone or in a list.
  const std::string page = std::string(k_full_line.substr(0, k_full_line.find(R"(,"aboutPath")"))) + "}";
  // The expected text is cut just before `,"aboutPath"` and closed with a brace, which works only
  // while `aboutPath` and `seen` are the last two keys. A field added after them in the record
  // would break this expectation.
  EXPECT_EQ(json::write_text(PageCard{*card}), page);
  EXPECT_EQ(json::write_text(PageCards{{*card, *card}}), "[" + page + "," + page + "]");
}

// Fixes the default of each part that may be left out, first on the card that was read and then in
// the line written from it. Adding a field that is not sparse changes the expected line at the
// end.
TEST(StoredCard, TheSevenRequiredKeysAloneMakeACard) {
  auto card = parse_stored_card(k_minimal);
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(card->kind, "something new");
  EXPECT_TRUE(card->options.empty());
  EXPECT_FALSE(card->has_detail);
  EXPECT_FALSE(card->seat);
  EXPECT_EQ(card->about_path, "");
  EXPECT_FALSE(card->cost.given);
  // Nulls for optional parts, unknown keys and the writer's own keys read as their absence.
  auto same = parse_stored_card(
      R"({"id":"q1","kind":"something new","fromSession":"s","fromLabel":"L","about":"a","question":"?","askedAt":0,)"
      R"("seat":null,"suggested":null,"decideForMe":null,"answeredAt":null,"capture":null,"payload":null,"overlap":null,)"
      R"("change":null,"rank":"x","risk":[1],"future":{"a":1}})");
  // `"rank":"x"` and `"risk":[1]` have the wrong types and still do no harm, because write-only
  // keys are never converted. The unknown `future` key is passed over with its whole nested value.
  ASSERT_TRUE(same) << same.error();
  // Compares every field, `cost.given` included, so a null that left any trace different from a
  // missing key would show up here.
  EXPECT_EQ(*same, *card);
  // Left-out keys are written as the inbox writes them: nulls, empty lists, and no sparse keys; a
  // `cost` that was never given stays without its key, so that the inbox works it out again.
  EXPECT_EQ(write_stored_card(*card),
            R"({"id":"q1","kind":"something new","rank":0,"fromSession":"s","fromLabel":"L","seat":null,"about":"a",)"
            R"("suggested":null,"question":"?","capture":null,"detail":null,"choices":[],"options":[],"guided":null,)"
            R"("direct":null,"hasDetail":false,"card":null,"decideForMe":null,"blocks":[],"images":[],)"
            R"("talk":null,"draft":null,"landing":null,"answeredHow":null,"basis":[],"change":null,"payload":null,)"
            R"("risk":null,"overlap":null,"forReturn":false,"earlierRun":false,"fromReplay":false,"askedAt":0,)"
            R"("answer":null,"answeredAt":null,"byPerson":false,"aboutPath":"","seen":""})");
}

// Goes through read, write and read again for each of the three states. Null and absent both leave
// `text` empty and differ only in `given`, so losing that flag would turn one into the other on
// the next start.
TEST(StoredCard, CostKeepsAbsentNullAndTextApart) {
  const std::string head(k_minimal.substr(0, k_minimal.size() - 1));
  // The empty entry adds no member at all, which lets `!cost.empty()` stand for "the key was
  // given" in the checks below.
  for (std::string_view cost : {R"(,"cost":null)", R"(,"cost":"Waiting costs a day.")", ""}) {
    auto card = parse_stored_card(head + std::string(cost) + "}");
    ASSERT_TRUE(card) << card.error();
    EXPECT_EQ(card->cost.given, !cost.empty());
    auto again = parse_stored_card(write_stored_card(*card));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->cost, card->cost) << cost;
    // Looks for the key itself, quotes and colon included, so the word "costs" inside the sample
    // text cannot match. A null cost must still write its key.
    EXPECT_EQ(write_stored_card(*again).find(R"("cost":)") != std::string::npos, !cost.empty());
  }
}

// Exact messages are compared, so a change of wording or of where the reader counts a column shows
// up here as well as a line that wrongly reads.
TEST(StoredCard, UnreadableLines) {
  // 89 characters long and left open, with `askedAt` missing, so each row built on it decides how
  // the object goes on. With only a brace added, the missing field is reported at that brace,
  // column 90.
  const std::string head =
      R"({"id":"q1","kind":"question","fromSession":"s","fromLabel":"L","about":"a","question":"?")";
  struct Row {
    std::string line;
    std::string_view error;
  };
  // Columns count from 1 and point at the last character consumed. In `,"askedAt":-1` the comma is
  // column 90, the colon 100 and the `1` is 102. A repeated key is refused at the end of its name,
  // column 106, before its value is read. `1e2` is whole in value but refused, since an exponent
  // makes it floating point, and 18446744073709551616, one past the 64-bit limit, is taken as
  // floating point too.
  for (const auto& row : std::initializer_list<Row>{
           {head + "}", "missing field `askedAt` at line 1 column 90"},
           {head + R"(,"askedAt":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 102"},
           {head + R"(,"askedAt":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 103"},
           {head + R"(,"askedAt":1e2})", "invalid type: floating point `100.0`, expected u64 at line 1 column 103"},
           {head + R"(,"askedAt":"5"})", "invalid type: string \"5\", expected u64 at line 1 column 103"},
           {head + R"(,"askedAt":18446744073709551616})",
            "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 120"},
           {head + R"(,"askedAt":0,"options":null})", "invalid type: null, expected a sequence at line 1 column 116"},
           {head + R"(,"askedAt":0,"hasDetail":null})", "invalid type: null, expected a boolean at line 1 column 118"},
           {head + R"(,"askedAt":0,"id":"q1"})", "duplicate field `id` at line 1 column 106"},
           {head + R"(,"askedAt":0,"seat":{"project":"p"}})", "missing field `level` at line 1 column 124"},
           {head + R"(,"askedAt":0} x)", "trailing characters at line 1 column 104"},
           {"[]", "invalid type: sequence, expected struct Stored at line 1 column 0"},
           {"null", "invalid type: null, expected struct Stored at line 1 column 4"},
       }) {
    auto card = parse_stored_card(row.line);
    ASSERT_FALSE(card) << row.line;
    EXPECT_EQ(card.error(), row.error) << row.line;
  }
  // The counterpart of the row with a seat but no `level`: the level is the part a seat must have,
  // and the project may be left out.
  auto seat_only_level = parse_stored_card(head + R"(,"askedAt":0,"seat":{"level":"main"}})");
  ASSERT_TRUE(seat_only_level) << seat_only_level.error();
  EXPECT_FALSE(seat_only_level->seat->project);
}

// Each nested record, put into a card line: whether the line reads, and the part as it is written
// back when it does.
TEST(StoredCard, NestedPartsReadByTheirOwnRules) {
  // Ends after `"askedAt":0` without a brace, so each case's members can follow a comma.
  const std::string head(k_minimal.substr(0, k_minimal.size() - 1));
  // `members` is JSON text for the inside of the object, without outer braces. `written` need only
  // occur somewhere in the output, so it names the part under test and not the whole line.
  struct Case {
    std::string_view members;
    std::optional<std::string_view> written;  // none: the line is refused
  };
  // Absent and null are different things in many parts. A capture without `class` reads and is
  // written with an empty one, while `"class":null` refuses the line. An action's `arguments` may
  // be null but not left out. A payload's `type` may come last and is still written first. Limits
  // show as well: an overlap `start` of 4294967296, one past 32 bits, is refused, while zero
  // `lines` is accepted. A refused part refuses the whole card; it is never dropped on its own.
  for (
      const Case& c : std::initializer_list<Case>{
          // Card parts.
          {R"("options":[{"x":1}])", R"("options":[{"id":"","label":"","consequence":null}])"},
          {R"("guided":{"means":"m"})", std::nullopt},
          {R"("guided":{"line":"l"})", R"("guided":{"line":"l","means":null})"},
          {R"("basis":[{}])", R"("basis":[{"kind":"","reference":"","words":""}])"},
          {R"("images":[{"caption":"c"}])", std::nullopt},
          {R"("talk":{"session":"s"})", std::nullopt},
          {R"("draft":{"text":"t","session":"s"})", std::nullopt},
          {R"("draft":{"text":"t","session":"s","at":-5})", std::nullopt},
          {R"("draft":{"text":"t","session":"s","at":2.5})", std::nullopt},
          {R"("notes":[{"words":"w","at":1}])", std::nullopt},
          {R"("landing":{})", R"("landing":{"sessions":[],"repository":null})"},
          {R"("landing":{"sessions":null})", std::nullopt},
          {R"("landingWork":[{"session":"s","repositoryPath":"r","branch":"b"}])", std::nullopt},
          {R"("recordPending":{"id":"i","folder":"f","written":[],"reason":"r"})",
           R"("recordPending":{"id":"i","status":"","folder":"f","written":[],"theirs":[],"reason":"r","line":null,"made":false,"now":"","stranded":false})"},
          {R"("recordPending":{"id":"i","folder":"f","reason":"r"})", std::nullopt},
          {R"("options":[{"id":"a","id":"b"}])", std::nullopt},
          // Capture offers.
          {R"("capture":{"repositoryPath":"p","repositoryName":"n","capture":{"about":"a","productSaid":"","now":"x"}})",
           R"("capture":{"repositoryPath":"p","repositoryName":"n","capture":{"about":"a","productSaid":"","now":"x","why":"","when":"","supersedes":""},"class":"","classWhy":""})"},
          {R"("capture":{"repositoryPath":"p","repositoryName":"n","capture":{"about":"a","productSaid":""}})",
           std::nullopt},
          {R"("capture":{"repositoryPath":"p","repositoryName":"n","capture":{"about":"a","productSaid":"","now":"x"},"class":null})",
           std::nullopt},
          {R"("capture":{"repositoryPath":"p","repositoryName":"n","capture":{"about":"a","productSaid":"","now":"x"},"dropped":null})",
           std::nullopt},
          {R"("capture":{"repositoryPath":"p","repositoryName":"n","capture":{"about":"a","productSaid":"","now":"x"},"dropped":[{"settled":"drop"}]})",
           std::nullopt},
          // Stored changes.
          {R"("change":{"action":"fly","project":"p","source":"s","path":"","name":"n","reachBefore":0,"reachAfter":0})",
           R"("change":{"action":"fly","project":"p","source":"s","path":"","name":"n","cloneUrl":null,"web":null,"arrival":null,"reachBefore":0,"reachAfter":0,"account":null})"},
          {R"("change":{"action":"add","project":"p","source":"s","path":"","name":"n","reachBefore":1.5,"reachAfter":0})",
           std::nullopt},
          {R"("change":{"action":"add","project":"p","source":"s","path":"","name":"n","reachBefore":-1,"reachAfter":0})",
           std::nullopt},
          {R"("change":{"arrival":{"path":"d","name":"n","hasBrain":true,"tokens":false,"leftWorktrees":2},"action":"add","project":"p","source":"s","path":"d","name":"n","reachBefore":0,"reachAfter":1})",
           std::nullopt},
          {R"("change":{"arrival":{"path":"d","name":"n","hasBrain":null,"tokens":false,"leftWorktrees":2,"history":"none"},"action":"add","project":"p","source":"s","path":"d","name":"n","reachBefore":0,"reachAfter":1})",
           std::nullopt},
          // Offer payloads.
          {R"("payload":{"kitVersion":null,"repositoryPath":"p","repositoryName":"n","adds":3,"changes":[],"surfaces":["s"],"known":true,"low":10,"high":18446744073709551615,"type":"adopt"})",
           R"("payload":{"type":"adopt","repositoryPath":"p","repositoryName":"n","adds":3,"changes":[],"surfaces":["s"],"known":true,"low":10,"high":18446744073709551615,"kitVersion":null})"},
          {R"("payload":{"type":"adopt","repositoryPath":"p","repositoryName":"n","adds":2.5,"changes":[],"surfaces":[],"known":true,"low":1,"high":2})",
           std::nullopt},
          {R"("payload":{"type":"adopt","repositoryPath":"p","repositoryName":"n","adds":1,"changes":[],"surfaces":[],"known":null,"low":1,"high":2})",
           std::nullopt},
          {R"("payload":{"type":"action","action":"a","plain":"p","tool":"t","arguments":null,"from":"morvik","extra":1})",
           R"("payload":{"type":"action","action":"a","plain":"p","tool":"t","arguments":null,"from":"morvik"})"},
          {R"("payload":{"type":"action","action":"a","plain":"p","tool":"t","from":"morvik"})", std::nullopt},
          {R"("payload":{"action":"a","plain":"p","tool":"t","arguments":1,"from":"morvik"})", std::nullopt},
          {R"("payload":{"type":"Install"})", std::nullopt},
          {R"("payload":{"type":"action","type":"action","action":"a","plain":"p","tool":"t","arguments":1,"from":"m"})",
           std::nullopt},
          // Overlaps.
          {R"("overlap":{"repository":"r","session":"s","label":"l","files":[],"conflicts":[],"x":1})",
           R"("overlap":{"repository":"r","session":"s","label":"l","files":[],"conflicts":[]})"},
          {R"("overlap":{"repository":"r","session":"s","label":"l","files":[{"path":"f","person":[],"agent":[{"start":1,"lines":0}],"sameLines":false}],"conflicts":["g"]})",
           R"("overlap":{"repository":"r","session":"s","label":"l","files":[{"path":"f","person":[],"agent":[{"start":1,"lines":0}],"sameLines":false}],"conflicts":["g"]})"},
          {R"("overlap":{"repository":"r","session":"s","label":"l","files":[{"path":"f","agent":[],"sameLines":false}],"conflicts":[]})",
           std::nullopt},
          {R"("overlap":{"repository":"r","session":"s","label":"l","files":[{"path":"f","person":[{"start":4294967296,"lines":1}],"agent":[],"sameLines":false}],"conflicts":[]})",
           std::nullopt},
          {R"("overlap":{"repository":"r","session":"s","label":"l","files":[{"path":"f","person":[],"agent":[],"sameLines":null}],"conflicts":[]})",
           std::nullopt},
      }) {
    // For the member `"landing":{}` this gives a line ending in `"askedAt":0,"landing":{}}`.
    auto card = parse_stored_card(head + "," + std::string(c.members) + "}");
    // Fails in both directions, on a line that should have been refused and on one that should
    // have read; in the second case the reader's own message is added to the output.
    ASSERT_EQ(card.has_value(), c.written.has_value()) << c.members << (card ? "" : "\n" + card.error());
    if (!card) continue;
    const std::string line = write_stored_card(*card);
    // Defaults appear in the written part, so `"landing":{}` is expected back as
    // `"landing":{"sessions":[],"repository":null}`.
    EXPECT_NE(line.find(std::string(*c.written)), std::string::npos) << line;
    // What was written may differ from what was given, but it must read as the same card;
    // filled-in defaults and dropped unknown keys may not change its meaning.
    EXPECT_EQ(parse_stored_card(line), card) << line;
  }
}

// The tool is looked up from the offer's `action`, and the `tool` kept in the card has no say in
// which one runs.
TEST(OfferPayload, AnApprovedActionRunsTheToolTheCatalogueNamesNotTheStoredOne) {
  // The stored tool differs from the one the catalogue has for `repository.add`, so a lookup that
  // just returned the stored name would fail the next check.
  ActionOffer offer{"repository.add", "Add a folder", "remove_project", json::Raw{"{}"}, "morvik"};
  EXPECT_EQ(tool_for_own_action(offer), "add_repository");
  // With an action the catalogue does not know there is no falling back to the stored tool: the
  // result is an error that names the offer by its plain label, `Add a folder`.
  offer.action = "no.such.action";
  EXPECT_EQ(tool_for_own_action(offer).error(),
            "“Add a folder” is not one of the IDE's own actions, so nothing was run.");
}

}  // namespace
}  // namespace morvik::ide
