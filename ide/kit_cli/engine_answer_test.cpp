/*
 * Feeds printed text to the answer reader and checks the envelope that comes out, with no engine
 * started. The first two tests draw the line between output that is read with defaults and output
 * that is refused as a whole; the third checks the sentence made from standard error for refused
 * output. The last two build an Envelope by hand, so the text for the person and the check lists
 * are tested apart from the parsing of the envelope.
 */
#include "ide/kit_cli/engine_answer.hpp"

#include <gtest/gtest.h>

#include "ide/kit_cli/fixture_engine_test_support.hpp"

namespace morvik::ide {
namespace {

using kit_testing::canned_envelope;

// Has no full stop, because either ": " and the telling line or the closing "." follows it.
constexpr std::string_view k_unreadable = "Zuv Izive Kit's engine gave no answer it could read";

TEST(EngineAnswer, ReadsTheEnvelopeWithItsDefaults) {
  struct Case {
    std::string_view label;
    std::string out;
    EngineOutcome outcome;
    std::int32_t exit;
    std::string summary;
    bool result;
  };
  const std::string c = R"("contract":"morvik.brain-engine")";
  // Where no exit is printed, it comes from the outcome: note 0, attention 2, unchecked 4, and
  // could-not-run 3 for the unknown word "odd". The array form fills the fields by position, so
  // its null is the exit and its last element the result.
  const Case cases[] = {
      {"note without exit", "{" + c + R"(,"outcome":"note","summary":"s"})", EngineOutcome::Note, 0, "s", false},
      {"blocking with exit 0", "{" + c + R"(,"outcome":"blocking","exit":0})", EngineOutcome::Blocking, 0, "", false},
      {"unknown word without exit", "{" + c + R"(,"outcome":"odd"})", EngineOutcome::CouldNotRun, 3, "", false},
      {"null exit and result", "{" + c + R"(,"outcome":"clean","exit":null,"result":null})", EngineOutcome::Clean, 0,
       "", false},
      {"whitespace around, other keys skipped",
       " \n{" + c + R"(,"outcome":"attention","x":[1,{"y":2}],"result":{"kind":"k"}})" + "\r\n",
       EngineOutcome::Attention, 2, "", true},
      {"array form", R"(["morvik.brain-engine","unchecked",null,"a",{},[1]])", EngineOutcome::Unchecked, 4, "a", true},
      {"a canned envelope", canned_envelope("clean", 0, "fine", R"({"kind":"status"})"), EngineOutcome::Clean, 0,
       "fine", true},
  };
  for (const Case& k : cases) {
    // The process exit code is 0 in each case, so an expected 2, 3 or 4 can only come from the
    // envelope.
    const Envelope e = read_engine_answer(k.out, "", 0);
    EXPECT_FALSE(e.error) << k.label;
    EXPECT_EQ(e.outcome, k.outcome) << k.label;
    EXPECT_EQ(e.exit, k.exit) << k.label;
    EXPECT_EQ(e.summary, k.summary) << k.label;
    EXPECT_EQ(e.result.has_value(), k.result) << k.label;
  }
}

TEST(EngineAnswer, OutputThatIsNotOneEnvelopeOfTheContractIsUnreadable) {
  const std::string c = R"("contract":"morvik.brain-engine")";
  // One flaw is enough to refuse the whole output. 2147483648 is one more than a 32-bit signed
  // exit can hold, "surplus" is an eighth element for seven fields, and a repeated "summary" is
  // refused rather than settled by the later value.
  const std::string_view cases[] = {
      "",
      "warning: slow\n{\"contract\":\"morvik.brain-engine\"}",
      R"({"contract":"Morvik.brain-engine","outcome":"clean"})",
      R"({"contract":"morvik.brain-engine ","outcome":"clean"})",
      R"({"outcome":"clean"})",
      R"({"contract":"morvik.brain-engine","summary":null})",
      R"({"contract":"morvik.brain-engine","exit":"0"})",
      R"({"contract":"morvik.brain-engine","exit":1.5})",
      R"({"contract":"morvik.brain-engine","exit":2147483648})",
      R"({"contract":"morvik.brain-engine","error":{"kind":7}})",
      R"({"contract":"morvik.brain-engine","summary":"a","summary":"b"})",
      R"({"contract":"morvik.brain-engine"} {})",
      R"(["morvik.brain-engine","clean",0,"s",null,null,null,"surplus"])",
      R"("morvik.brain-engine")",
  };
  for (std::string_view out : cases) {
    const Envelope e = read_engine_answer(out, "", 0);
    ASSERT_TRUE(e.error) << out;
    EXPECT_EQ(e.error->kind, "unparseable-output") << out;
    EXPECT_EQ(e.outcome, EngineOutcome::CouldNotRun) << out;
    // The process ended with 0, yet the made-up answer carries 3, so unreadable output never looks
    // like success.
    EXPECT_EQ(e.exit, 3) << out;
    EXPECT_FALSE(e.result) << out;
  }
}

TEST(EngineAnswer, TheUnreadableAnswerQuotesTheTellingLineAndTheExit) {
  struct Case {
    std::string_view label;
    std::string err;
    std::int32_t code;
    std::string message;
    std::string detail;
  };
  // The first case skips two earlier lines, because "file" before the first colon names no error
  // and the second line has no colon. 0xC0000005 does not fit a positive 32-bit number and reads
  // as 3221225477 - 4294967296 = -1073741819. The stray byte 0xff turns into U+FFFD, the three
  // bytes EF BF BD.
  const Case cases[] = {
      {"error with a code after a location",
       "file:///x/engine.mjs:12\n    throw boom;\nError [ERR_MODULE_NOT_FOUND]: Cannot find package\n", 1,
       std::string(k_unreadable) + ": Error [ERR_MODULE_NOT_FOUND]: Cannot find package.",
       "exit 1, which would say blocking"},
      {"typed error after a warning", "Warning: odd\r\nTypeError: x is not a function\n", 2,
       std::string(k_unreadable) + ": TypeError: x is not a function.", "exit 2, which would say attention"},
      {"warning alone", "  Warning: odd  \n", 4, std::string(k_unreadable) + ": Warning: odd.",
       "exit 4, which would say unchecked"},
      {"blank lines only", "\n  \n\t\n", 0, std::string(k_unreadable) + ".", "exit 0, which would say clean"},
      {"access violation", "", static_cast<std::int32_t>(0xC0000005u), std::string(k_unreadable) + ".",
       "exit -1073741819, which would say could-not-run"},
      {"invalid UTF-8", "Error: bad \xff byte\n", 3, std::string(k_unreadable) + ": Error: bad \xEF\xBF\xBD byte.",
       "exit 3, which would say could-not-run"},
  };
  for (const Case& c : cases) {
    const Envelope e = read_engine_answer("", c.err, c.code);
    ASSERT_TRUE(e.error) << c.label;
    EXPECT_EQ(e.error->message, c.message) << c.label;
    EXPECT_EQ(e.error->detail, c.detail) << c.label;
    // The same sentence must stand in the summary too, for callers that look no further than that.
    EXPECT_EQ(e.summary, c.message) << c.label;
  }
}

TEST(EngineAnswer, PersonFacingText) {
  struct Case {
    std::string_view label;
    std::optional<EngineError> error;
    std::string text;
  };
  // Every case has the same summary, so seeing it in the text shows that the error was passed
  // over. That happens without an error and also with an empty message, even though a detail is
  // there.
  const Case cases[] = {
      {"no error", std::nullopt, "the summary"},
      {"message alone", EngineError{"k", "It failed.", std::nullopt}, "It failed."},
      {"blank detail", EngineError{"k", "It failed.", " \n"}, "It failed."},
      {"detail between spaces", EngineError{"k", "It failed.", "  why  "}, "It failed. (why)"},
      {"empty message", EngineError{"k", "", "why"}, "the summary"},
  };
  for (const Case& c : cases) {
    Envelope e;
    e.summary = "the summary";
    e.error = c.error;
    EXPECT_EQ(kit_envelope_text(e), c.text) << c.label;
  }
}

TEST(EngineAnswer, CheckResultLists) {
  struct Case {
    std::string_view label;
    std::optional<std::string> result;
    // None means that no readable result is expected at all, which differs from an empty list.
    std::optional<std::vector<std::string>> blocking;
    std::vector<std::string> attention;
  };
  // Two lists are read by position in the array form, so a third element makes the result
  // unreadable. One number among the texts does the same, and no partial list is handed out.
  const Case cases[] = {
      {"no result", std::nullopt, std::nullopt, {}},
      {"object without blocking",
       R"({"kind":"check","verdict":"x","attention":["look"]})",
       std::vector<std::string>{},
       {"look"}},
      {"array form", R"([["stop"],["look"]])", std::vector<std::string>{"stop"}, {"look"}},
      {"repeated key keeps the last", R"({"blocking":["a"],"blocking":["b"]})", std::vector<std::string>{"b"}, {}},
      {"not a string", R"({"blocking":[1]})", std::nullopt, {}},
      {"third element", R"([[],[],[]])", std::nullopt, {}},
      {"a string", R"("check")", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    Envelope e;
    // The JSON text goes in unparsed, as an envelope carries it, so only the result's own codec
    // judges it.
    if (c.result) e.result = json::Raw{*c.result};
    const auto read = deserialize_check_result(e);
    ASSERT_EQ(read.has_value(), c.blocking.has_value()) << c.label;
    // The assertion above has already checked the expected none; going on would read through an
    // empty optional.
    if (!read) continue;
    EXPECT_EQ(read->blocking, *c.blocking) << c.label;
    EXPECT_EQ(read->attention, c.attention) << c.label;
  }
}

}  // namespace
}  // namespace morvik::ide
