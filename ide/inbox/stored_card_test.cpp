#include "ide/inbox/stored_card.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

namespace morvik::ide {
namespace {

// A card with every key in use, as the inbox writes it.
constexpr std::string_view k_full_line =
    R"({"id":"q12","kind":"landing","rank":5,"fromSession":"s-3","fromLabel":"Main orchestrator",)"
    R"("seat":{"level":"project","project":"shop","repository":null},"about":"shop","suggested":"land",)"
    R"("question":"Land the \"api\" work?","capture":{"words":"w"},"detail":"two branches",)"
    R"("choices":["Send theirs first"],"options":[{"id":"land","label":"Land it"}],"guided":{"text":"g"},)"
    R"("direct":null,"hasDetail":true,"card":"c","decideForMe":false,"cost":"Work is finished and waiting to land.",)"
    R"("blocks":["item-1"],"images":[{"path":"a.png"}],"talk":null,"draft":{"text":"d"},)"
    R"("landing":{"sessions":["s-1"]},"landingProblem":"conflict","landingWork":[{"branch":"b"}],)"
    R"("landingKeep":true,"landingTheirFiles":["src/a.rs"],"recordPending":{"at":1},"notes":[{"text":"n"}],)"
    R"("answeredHow":"button","basis":[{"kind":"file"}],"change":null,"payload":{"type":"action"},)"
    R"("risk":{"level":"caution","why":"w","from":"f","partial":false},"overlap":null,"forReturn":true,)"
    R"("earlierRun":true,"fromReplay":false,"askedAt":18446744073709551615,"answer":"land","answeredAt":0,)"
    R"("byPerson":true,"aboutPath":"C:\\work\\shop","seen":"1) Yes"})";

TEST(StoredCard, AWrittenLineReadsBackAndIsWrittenByteForByte) {
  auto card = parse_stored_card(k_full_line);
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(card->seat->level, SeatLevel::project);
  EXPECT_EQ(card->question, "Land the \"api\" work?");
  EXPECT_EQ(card->asked_at, 18446744073709551615u);
  EXPECT_EQ(card->answered_at, 0u);
  EXPECT_EQ(card->decide_for_me, false);
  EXPECT_FALSE(card->direct.has_value());
  // `rank` and `risk` are the writer's own: read past, then worked out by the inbox.
  card->rank = 5;
  card->risk = nlohmann::ordered_json::parse(R"({"level":"caution","why":"w","from":"f","partial":false})");
  EXPECT_EQ(write_stored_card(*card), k_full_line);
}

TEST(StoredCard, TheSevenRequiredKeysAloneMakeACard) {
  constexpr std::string_view minimal =
      R"({"id":"q1","kind":"something new","fromSession":"s","fromLabel":"L","about":"a","question":"?","askedAt":0})";
  auto card = parse_stored_card(minimal);
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(card->kind, "something new");
  EXPECT_TRUE(card->options.empty());
  EXPECT_FALSE(card->has_detail);
  EXPECT_FALSE(card->seat);
  EXPECT_EQ(card->about_path, "");
  // Nulls for optional parts, unknown keys and the writer's own keys read as their absence.
  auto same = parse_stored_card(
      R"({"id":"q1","kind":"something new","fromSession":"s","fromLabel":"L","about":"a","question":"?","askedAt":0,)"
      R"("seat":null,"suggested":null,"decideForMe":null,"answeredAt":null,"rank":"x","risk":[1],"future":{"a":1}})");
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(write_stored_card(*same), write_stored_card(*card));
  // Left-out keys are written as the inbox writes them: nulls, empty lists, and no sparse keys.
  EXPECT_EQ(write_stored_card(*card),
            R"({"id":"q1","kind":"something new","rank":0,"fromSession":"s","fromLabel":"L","seat":null,"about":"a",)"
            R"("suggested":null,"question":"?","capture":null,"detail":null,"choices":[],"options":[],"guided":null,)"
            R"("direct":null,"hasDetail":false,"card":null,"decideForMe":null,"cost":null,"blocks":[],"images":[],)"
            R"("talk":null,"draft":null,"landing":null,"answeredHow":null,"basis":[],"change":null,"payload":null,)"
            R"("risk":null,"overlap":null,"forReturn":false,"earlierRun":false,"fromReplay":false,"askedAt":0,)"
            R"("answer":null,"answeredAt":null,"byPerson":false,"aboutPath":"","seen":""})");
}

TEST(StoredCard, UnreadableLines) {
  const std::string head =
      R"({"id":"q1","kind":"question","fromSession":"s","fromLabel":"L","about":"a","question":"?")";
  struct Row {
    std::string line;
    std::string_view error;
  };
  for (const auto& row : std::initializer_list<Row>{
           {head + "}", "missing field `askedAt` at line 1 column 90"},
           {head + R"(,"askedAt":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 102"},
           {head + R"(,"askedAt":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 103"},
           {head + R"(,"askedAt":1e3})", "invalid type: floating point `1000.0`, expected u64 at line 1 column 103"},
           {head + R"(,"askedAt":"5"})", "invalid type: string \"5\", expected u64 at line 1 column 103"},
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
  auto seat_only_level = parse_stored_card(head + R"(,"askedAt":0,"seat":{"level":"main"}})");
  ASSERT_TRUE(seat_only_level) << seat_only_level.error();
  EXPECT_FALSE(seat_only_level->seat->project);
}

}  // namespace
}  // namespace morvik::ide
