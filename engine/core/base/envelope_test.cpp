/*
 * Checks the envelope at both ends: the rules by which one is built and the exact text it is
 * written as. Envelopes are made through new_envelope, and two tests then change fields of the
 * finished one directly, past the builder's rules. The text from envelope_json_text is compared
 * with a literal, read back through the strict reader, or made to fail so that the fallback line
 * takes its place. The tests share sample_refusal but no state, so they can run in any order.
 */
#include "engine/core/base/envelope.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/json/nlohmann.hpp"
#include "common/json/value.hpp"

namespace morvik::engine {
namespace {

// The IdentityResult passed in is dropped because the outcome is CouldNotRun, which is why the
// written form shows a null result. The error is kept, since the default one only fills an empty
// place.
Envelope sample_refusal() {
  return new_envelope(EngineOperation::BrainGrants, EngineOutcome::CouldNotRun, "s",
                      EngineInfo{.location = EngineLocation::Repository, .bridge = {.name = "morvik"}},
                      RepositoryInfo{}, IdentityResult{}, {},
                      EngineError{.kind = EngineErrorKind::InvalidRequest, .message = "s", .detail = "d"}, 0);
}

TEST(Envelope, OutcomesGiveTheirExitCodesAndTheWorstOfTwoComesFirst) {
  struct Case {
    EngineOutcome outcome;
    int exit;
    bool pass;
  };
  for (const auto& c : std::initializer_list<Case>{{EngineOutcome::Clean, 0, true},
                                                   {EngineOutcome::Note, 0, true},
                                                   {EngineOutcome::Attention, 2, true},
                                                   {EngineOutcome::Blocking, 1, false},
                                                   {EngineOutcome::CouldNotRun, 3, false},
                                                   {EngineOutcome::Unchecked, 4, false}}) {
    EXPECT_EQ(outcome_exit_code(c.outcome), c.exit) << outcome_word(c.outcome);
    EXPECT_EQ(outcome_is_pass(c.outcome), c.pass) << outcome_word(c.outcome);
  }
  using O = EngineOutcome;
  // Neither the enum's order nor the exit codes give this ranking: Unchecked is declared last and
  // exits with 4, yet ranks below Attention, which exits with 2.
  const O worst_first[] = {O::Blocking, O::CouldNotRun, O::Attention, O::Unchecked, O::Note, O::Clean};
  for (std::size_t i = 0; i < std::size(worst_first); ++i) {
    for (std::size_t j = 0; j < std::size(worst_first); ++j) {
      // Both argument orders of every pair are tried. For Unchecked (3) and CouldNotRun (1) the
      // smaller index is 1, so CouldNotRun is expected whichever comes first.
      EXPECT_EQ(lower_ranked_outcome(worst_first[i], worst_first[j]), worst_first[std::min(i, j)]);
    }
  }
}

TEST(Envelope, AnAnswerThatCouldNotRunHasNoResultAndAlwaysAnError) {
  const Envelope bare = new_envelope(EngineOperation::CheckBrain, EngineOutcome::CouldNotRun, "x", {}, {},
                                     CheckResult{}, {}, std::nullopt, 5);
  EXPECT_FALSE(bare.result.has_value());
  // Stops the test here when there is no error, as the lines below dereference it.
  ASSERT_TRUE(bare.error.has_value());
  EXPECT_EQ(bare.error->kind, EngineErrorKind::EngineFailed);
  EXPECT_EQ(bare.error->message, "No trustworthy answer was produced.");
  EXPECT_FALSE(bare.error->detail.has_value());
  EXPECT_EQ(bare.exit, 3);

  // An answer that ran keeps both its result and an error it was given.
  const Envelope ran = new_envelope(EngineOperation::CheckBrain, EngineOutcome::Blocking, "x", {}, {}, CheckResult{},
                                    {}, EngineError{.kind = EngineErrorKind::GuardFailed, .message = "m"}, 5);
  EXPECT_TRUE(ran.result.has_value());
  EXPECT_EQ(ran.error->kind, EngineErrorKind::GuardFailed);
  EXPECT_EQ(ran.exit, 1);
  // new_envelope takes no such argument, so even an answer that ran starts with the field's
  // default.
  EXPECT_FALSE(ran.authoritative);
  EXPECT_EQ(ran.contract, "morvik.brain-engine");
}

TEST(Envelope, IsWrittenWithEveryKeyInOrderTwoSpacesAndNullsForWhatIsAbsent) {
  Envelope e = sample_refusal();
  e.summary = "a \"q\" \\ \t \x01 \xC3\xA9";
  // The unset detail leaves no key at all in the expected finding, whereas the unset path is
  // written as null.
  e.findings.push_back({.code = "c", .severity = FindingSeverity::Coverage, .message = "m", .source = "compare"});
  const auto text = envelope_json_text(e);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, R"({
  "contract": "morvik.brain-engine",
  "operation": "BrainGrants",
  "outcome": "could-not-run",
  "exit": 3,
  "summary": "a \"q\" \\ \t \u0001 é",
  "engine": {
    "served": "native",
    "contentIdentity": null,
    "declaredVersion": null,
    "engineDir": null,
    "location": "repository",
    "bridge": {
      "name": "morvik",
      "contentIdentity": null
    },
    "ruleSet": null,
    "profile": "interactive"
  },
  "repository": {
    "root": "",
    "head": null,
    "dirty": null
  },
  "result": null,
  "findings": [
    {
      "code": "c",
      "severity": "coverage",
      "message": "m",
      "path": null,
      "source": "compare"
    }
  ],
  "error": {
    "kind": "invalid-request",
    "message": "s",
    "detail": "d"
  },
  "authoritative": false,
  "elapsedMs": 0
})");
}

TEST(Envelope, ALargeResultWithEveryEscapeReadsBackThroughAStrictReader) {
  std::string every_control;
  // Appended one by one because the first is NUL, which would end a string built from a plain
  // literal.
  for (int c = 0; c < 0x20; ++c) every_control.push_back(static_cast<char>(c));
  // The tail adds characters of one, two, three and four UTF-8 bytes.
  const std::string awkward = every_control + "\"\\/\x7f\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80 end";

  DecisionsResult decisions;
  for (int i = 0; i < 2000; ++i) {
    Decision d;
    d.id = "D-" + std::to_string(i);
    d.position = awkward + std::to_string(i);
    d.supersedes = {awkward, ""};
    // The `binds` values read back below are not set here but follow this state: 1999 is odd, so
    // InForce and true; 1998 is Retired and false.
    d.state = i % 2 ? DecisionState::InForce : DecisionState::Retired;
    decisions.decisions.push_back(std::move(d));
  }
  decisions.counts.total = 2000;
  const Envelope e = new_envelope(
      EngineOperation::BrainDecisions, EngineOutcome::Attention, awkward,
      EngineInfo{.content_identity = "sha256:" + std::string(64, 'a'), .bridge = {.name = "morvik"}},
      RepositoryInfo{.root = awkward, .head = std::string(40, 'f'), .dirty = false}, decisions,
      {{.code = "x", .severity = FindingSeverity::Attention, .message = awkward, .path = awkward, .source = "s"}},
      std::nullopt, 18446744073709551615ull);
  const auto text = envelope_json_text(e);
  ASSERT_TRUE(text.has_value());

  // Our own strict reader: invalid UTF-8 and raw control characters in strings are refused.
  const auto document = json::parse(*text);
  ASSERT_TRUE(document.has_value()) << document.error();
  const auto read = json::to_ordered(document->root());
  EXPECT_EQ(read["summary"], awkward);
  EXPECT_EQ(read["repository"]["root"], awkward);
  EXPECT_EQ(read["repository"]["dirty"], false);
  EXPECT_EQ(read["findings"][0]["path"], awkward);
  EXPECT_EQ(read["exit"], 2);
  // The largest 64-bit unsigned value: a detour through double would round it up to 2^64 and lose
  // it.
  EXPECT_EQ(read["elapsedMs"].get<std::uint64_t>(), 18446744073709551615ull);
  ASSERT_EQ(read["result"]["decisions"].size(), 2000u);
  EXPECT_EQ(read["result"]["decisions"][1999]["position"], awkward + "1999");
  EXPECT_EQ(read["result"]["decisions"][1999]["supersedes"], nlohmann::ordered_json::array({awkward, ""}));
  EXPECT_EQ(read["result"]["decisions"][1999]["binds"], true);
  EXPECT_EQ(read["result"]["decisions"][1998]["binds"], false);
  // Only what JSON requires is escaped: "/" and DEL, é, U+2028 and astral characters stay as they are.
  EXPECT_NE(text->find("\\\"\\\\/\x7f\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80 end"), std::string::npos);
  EXPECT_NE(text->find("\\u0000\\u0001"), std::string::npos);
  EXPECT_NE(text->find("\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e"), std::string::npos);
}

TEST(Envelope, ATextThatIsNotUtf8GivesTheFallbackLineInstead) {
  Envelope e = sample_refusal();
  // The byte 0xFF occurs nowhere in valid UTF-8. It is added after the envelope is built, so the
  // failure shows up at writing.
  e.findings.push_back({.code = "c", .message = "bad \xff byte"});
  const auto text = envelope_json_text(e);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(envelope_fallback_line(text.error()),
            "{\"contract\":\"morvik.brain-engine\",\"outcome\":\"could-not-run\",\"exit\":3,"
            "\"summary\":\"the response could not be serialised: a text is not valid UTF-8\"}\n");

  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  // False means that the envelope was not printed, not that nothing was: the fallback line is in
  // the file.
  EXPECT_FALSE(write_envelope_json(e, sink));
  // A stream open for both needs repositioning between writing and reading.
  std::rewind(sink);
  char buf[256] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, sink);
  std::fclose(sink);
  // Equality of the whole content also shows that no part of the envelope was printed ahead of the
  // fallback line.
  EXPECT_EQ(std::string(buf, n), envelope_fallback_line(text.error()));
}

}  // namespace
}  // namespace morvik::engine
