/*
 * Loads small guest components into a fixture host and compares, word for word, what they answer.
 * All but the first test install a component, load it and call its action through run. The guests
 * are WebAssembly text: a host function with a result writes it at address 2048, and the guest
 * turns that into its own answer, so a host refusal comes back as the action's error. The first
 * test stops at loading, which must refuse each broken component.
 */
#include "extensions-host/guest_calls.hpp"

#include <gtest/gtest.h>

#include <map>

#include "extensions-host/host_test_support.hpp"
#include "extensions-host/loading.hpp"
#include "extensions-host/program_thread.hpp"
#include "extensions-host/wasm/component_bytes_test_support.hpp"
#include "extensions-host/wasm/fixtures_test_support.hpp"

namespace morvik::extensions {
namespace {

using namespace std::chrono_literals;
using testing::Guest;
using testing::HostFixture;

// Answers with what a host function left at 2048, a result<T, host-error> whose ok case is a text.
const std::string k_answer_from_2048 = R"(
  (if (result i32) (i32.eqz (i32.load8_u (i32.const 2048)))
    (then (call $ok_text (i32.load (i32.const 2052)) (i32.load (i32.const 2056))))
    (else (call $err (i32.load8_u (i32.const 2052)) (i32.load (i32.const 2056)) (i32.load (i32.const 2060))))))";

// A program whose every action reads a file of its data folder and answers what the host said.
const Guest k_reader{
    .run_action =
        "(call $read (i32.const 1) (i32.const 0) (i32.const 0) (i32.const 64) (i32.const 4) (i32.const 2048))" +
        k_answer_from_2048,
    .imports = R"((import "morvik:extension/files" "read" (func $read (param i32 i32 i32 i32 i32 i32))))"};

// A program that asks the person its input as a question.
const Guest k_asker{
    .run_action =
        "(call $ask (local.get $input) (local.get $input_len) (i32.const 0) (i32.const 0) (i32.const 0) "
        "(i32.const 2048))" +
        k_answer_from_2048,
    .imports = R"((import "morvik:extension/inbox" "ask" (func $ask (param i32 i32 i32 i32 i32 i32))))"};

// A program that answers who asked: "person", or the asking session's id.
const Guest k_who{.run_action = R"((if (result i32) (i32.eqz (local.get $who))
      (then (call $ok_text (i32.const 96) (i32.const 6)))
      (else (call $ok_text (local.get $agent) (local.get $agent_len)))))",
                  .extra = R"((data (i32.const 96) "person"))"};

// Folds answer and refusal into one string, so a test tells them apart by the words alone: a host
// error ends in its cause, as in "(not-granted)".
std::string run(HostFixture& f, const std::string& id, const std::string& input = "{}",
                std::optional<std::string> session = std::nullopt) {
  auto answer = run_program_action(*f.host, id, "act", session, input);
  return answer ? *answer : answer.error();
}

TEST(GuestCalls, MalformedComponentsAreRefusedBeforeTheyRun) {
  const auto greeter = testing::guest_components({Guest{}}).at(0);
  const auto core = wasm::testing::wat("(module)");
  struct Case {
    std::string label;
    std::vector<std::uint8_t> program;
    // Empty when only the opening words of the refusal are compared, as for the truncated
    // component.
    std::string refusal;
  };
  // The replaced names keep their length, "stop" and "stap" or 20 characters each for the log and
  // wasi: names. A component stores a name behind its length, so a longer one would spoil the
  // bytes around it and fail before the check meant here.
  const std::vector<Case> cases = {
      {"no guest export", wasm::testing::without_exports(greeter),
       "Tool could not be started: Tool stopped: no exported instance named `morvik:extension/guest` (failed)"},
      {"no stop", wasm::testing::with_name_replaced(greeter, "stop", "stap"),
       "Tool could not be started: Tool stopped: instance export `morvik:extension/guest` does not have export "
       "`stop` (failed)"},
      {"wrong field names", wasm::testing::with_name_replaced(greeter, "says", "sayz"),
       "Tool could not be started: Tool stopped: the type `morvik:extension/types/host-error` is record { cause: enum "
       "{ not-granted, outside-scope, not-found, refused, timed-out, too-large, failed }, says: string } where record "
       "{ cause: enum { not-granted, outside-scope, not-found, refused, timed-out, too-large, failed }, sayz: string } "
       "is expected (failed)"},
      {"a wasi: import", wasm::testing::with_name_replaced(greeter, "morvik:extension/log", "wasi:cli/environment"),
       "Tool could not be started: Tool stopped: the component imports `wasi:cli/environment`, which this host does "
       "not define (failed)"},
      {"a bare core module", core,
       "Tool's program is not a component this host can run (this is a core module, not a component (at byte 8))."},
      {"50,000 imports", wasm::testing::with_many_parts(50'000),
       "Tool's program is not a component this host can run (a component imports more than 1000 items)."},
      {"a truncated section", std::vector<std::uint8_t>(greeter.begin(), greeter.end() - 10), ""},
  };
  for (const auto& c : cases) {
    // A new host for each case, because all of them install under one id and the last two checks
    // need a host that has seen only this load.
    HostFixture f;
    f.install("pub.tool", "Tool", c.program);
    const auto loaded = load_extension(f.host, "pub.tool");
    // Ends the test if a case does load, since error() may be read only on a failed result.
    ASSERT_FALSE(loaded) << c.label;
    if (c.refusal.empty()) {
      EXPECT_TRUE(loaded.error().starts_with("Tool's program is not a component this host can run ("))
          << loaded.error();
    } else {
      EXPECT_EQ(loaded.error(), c.refusal) << c.label;
    }
    EXPECT_FALSE(find_running_extension(*f.host, "pub.tool")) << c.label;
    EXPECT_TRUE(f.services->calls().events.empty()) << c.label;
  }
}

TEST(GuestCalls, InterfacesAreLinkedByWhatWasGrantedAndRefusalsNameTheProgram) {
  const auto reader = testing::guest_components({k_reader}).at(0);
  struct Case {
    std::string grants;
    std::string answer;
  };
  // The reader asks for data:done each time. A grant to write does not imply reading, and a grant
  // for another path changes the cause from not-granted to outside-scope.
  const Case cases[] = {
      {"{}", "Reader was not granted fs:read; it would have to ask for it, and the person grant it. (not-granted)"},
      {R"({"fs:write":{"paths":["data:"],"why":"w"}})",
       "Reader was not granted fs:read; it would have to ask for it, and the person grant it. (not-granted)"},
      {R"({"fs:read":{"paths":["data:"],"why":"r"}})", "what the file holds"},
      {R"({"fs:read":{"paths":["data:other"],"why":"r"}})",
       "data:done is outside the fs:read Reader was granted (data:other). (outside-scope)"},
  };
  for (const auto& c : cases) {
    HostFixture f;
    f.install("pub.reader", "Reader", reader, c.grants);
    // The file is named done because the reader passes the four bytes at address 64 as its path,
    // the same bytes other guests answer as "done".
    morvik::testing::write_file(f.folder("pub.reader") / "data" / "done", "what the file holds");
    ASSERT_TRUE(load_extension(f.host, "pub.reader")) << c.grants;
    EXPECT_EQ(run(f, "pub.reader"), c.answer) << c.grants;
  }
}

TEST(GuestCalls, AFileReadArrivesInTheProgramWholeUpToFourMebibytes) {
  HostFixture f;
  f.install("pub.reader", "Reader", testing::guest_components({k_reader}).at(0),
            R"({"fs:read":{"paths":["data:"],"why":"r"}})");
  ASSERT_TRUE(load_extension(f.host, "pub.reader"));
  const std::string exact(4'194'304, 'a');
  // 4,194,304 bytes are exactly 4 MiB and arrive whole; one byte more is refused. The short file
  // comes last, so it also shows that the program still serves calls after a refusal.
  for (const auto& [held, answer] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {exact, exact}, {exact + "b", "done is larger than 4 MiB. (too-large)"}, {"ab", "ab"}}) {
    morvik::testing::write_file(f.folder("pub.reader") / "data" / "done", held);
    const std::string got = run(f, "pub.reader");
    // Compared as a bool so that a mismatch prints 200 characters at most, not two texts of 4 MiB.
    EXPECT_TRUE(got == answer) << held.size() << " bytes: " << got.substr(0, 200);
  }
}

// A program that imports every function of every interface and, for an input of N bytes, calls the
// Nth with empty arguments (a zeroed record at 3072, below the heap, where a record is passed in memory) and answers
// what the host said.
struct Import {
  std::string interface, function;
  int params;  // flat core parameters, the return pointer included
  // False for a function without a result: it gets no return pointer, and the guest answers "done"
  // itself.
  bool answers;
};
// An entry's position is the input length that selects it. A text counts as two parameters,
// address and length, and an optional text as three, so ask has 2 + 3 and the return pointer, 6.
const std::vector<Import> k_every_function = {
    {"log", "note", 2, false},      {"inbox", "ask", 6, true},        {"actions", "register", 2, true},
    {"actions", "remove", 3, true}, {"events", "subscribe", 3, true}, {"events", "unsubscribe", 2, false},
    {"files", "read", 6, true},     {"files", "write", 8, true},      {"files", "entries", 6, true},
    {"network", "fetch", 10, true}, {"process", "run", 7, true},      {"project", "projects", 1, true},
    {"panels", "post", 5, true},    {"brain", "read", 4, true},
};

// Builds imports, labels and nested blocks in one pass over the table; the jump goes in last, when
// all labels are known.
Guest every_function_guest() {
  Guest g;
  std::string cases, labels;
  for (std::size_t i = 0; i < k_every_function.size(); ++i) {
    const auto& f = k_every_function[i];
    const std::string name = "$" + f.interface + "_" + f.function;
    std::string params;
    for (int p = 0; p < f.params; ++p) params += " i32";
    g.imports += "(import \"morvik:extension/" + f.interface + "\" \"" + f.function + "\" (func " + name + " (param" +
                 params + ")))\n";
    std::string args;
    for (int p = f.answers ? 1 : 0; p < f.params; ++p) args += " (i32.const 0)";
    if (f.answers) args += " (i32.const 2048)";
    // The first parameter here is the record's address, so the zero built above has to be
    // replaced.
    if (f.function == "register") args = " (i32.const 3072) (i32.const 2048)";
    labels += " $c" + std::to_string(i);
    // Each turn wraps the text so far in a new block and puts its own call behind it. After two
    // turns, call 0 stands inside $c1 behind the end of $c0, and call 1 behind the end of $c1.
    // Leaving $c1 therefore lands on call 1, and the return keeps it from running on into call 2.
    cases = "(block $c" + std::to_string(i) + cases + ") (call " + name + args + ") (return " +
            (f.answers ? k_answer_from_2048 : "(call $ok_text (i32.const 64) (i32.const 4))") + ")\n";
  }
  // The innermost block holds the jump; each case follows the end of its own block.
  const auto first = cases.find("(block $c0");
  // br_table picks the label at index input_len: 3 bytes leave $c3 and call actions.remove. The
  // last label is also the default, so 13 bytes or more reach brain.read.
  cases.insert(first + std::string("(block $c0").size(), " (br_table" + labels + " (local.get $input_len))");
  // Every case returns, so this is not reached; it closes a body that must end with an i32.
  g.run_action = cases + "(unreachable)";
  return g;
}

TEST(GuestCalls, AProgramWithoutGrantsLinksEveryInterfaceAndIsRefusedByEachGuardedFunction) {
  HostFixture f;
  f.install("pub.all", "Everything", testing::guest_components({every_function_guest()}).at(0));
  ASSERT_TRUE(load_extension(f.host, "pub.all"));
  // Has no entry for log, inbox or files, for which at would throw, so the branches below must
  // take those first.
  const std::map<std::string, std::string> permission = {
      {"actions", "actions:register"}, {"events", "events:subscribe"}, {"network", "network:connect"},
      {"process", "process:spawn"},    {"project", "project:read"},    {"panels", "ui:panel"},
      {"brain", "brain:read"}};
  for (std::size_t i = 0; i < k_every_function.size(); ++i) {
    const auto& c = k_every_function[i];
    const std::string said = run(f, "pub.all", std::string(i, 'x'));
    const std::string label = c.interface + "." + c.function;
    if (c.function == "note" || c.function == "unsubscribe") {
      EXPECT_EQ(said, "done") << label;
    } else if (c.function == "ask") {
      EXPECT_EQ(said, "A question needs words. (failed)") << "asked without a grant, and checked";
    } else {
      const std::string word =
          c.interface == "files" ? (c.function == "write" ? "fs:write" : "fs:read") : permission.at(c.interface);
      EXPECT_EQ(said, "Everything was not granted " + word +
                          "; it would have to ask for it, and the person grant it. (not-granted)")
          << label;
    }
  }
  // What follows the first space must be a lone newline. A second line would fail this too, so it
  // also shows that the other thirteen calls logged nothing.
  EXPECT_EQ(f.log("pub.all").substr(f.log("pub.all").find(' ') + 1), "\n") << "the note of an empty message";
}

TEST(GuestCalls, ARequesterReachesTheGuestAsThePersonOrTheAskingSession) {
  HostFixture f;
  f.install("pub.who", "Who", testing::guest_components({k_who}).at(0));
  ASSERT_TRUE(load_extension(f.host, "pub.who"));
  // Without a session $who is zero and the guest answers its own six bytes at 96; with one it
  // echoes the session's id.
  EXPECT_EQ(run(f, "pub.who"), "person");
  EXPECT_EQ(run(f, "pub.who", "{}", "session-7"), "session-7");
}

TEST(GuestCalls, EveryCallStartsWithTheFullFuelAndTime) {
  // Each call spends a little more than half of its fuel: two calls in a row need the refill.
  const std::string spend = R"((local $i i32)
    (loop $l (local.set $i (i32.add (local.get $i) (i32.const 1))) (br_if $l (i32.lt_u (local.get $i) (i32.const 13000))))
    (call $ok_text (i32.const 64) (i32.const 4)))";
  // The loop runs eight instructions a turn. At one unit each, 13,000 turns cost 104,000, so two
  // calls would need 208,000 of the 200,000 if the fuel were not refilled.
  HostLimits limits;
  limits.fuel_per_call = 200'000;
  HostFixture f(limits);
  f.install("pub.spender", "Spender",
            testing::guest_components(
                {Guest{.run_action = "(call $spend)", .extra = "(func $spend (result i32) " + spend + ")"}})
                .at(0));
  ASSERT_TRUE(load_extension(f.host, "pub.spender"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run(f, "pub.spender"), "done") << i;
}

TEST(GuestCalls, AQuestionIsCleanedAskedAndItsRefusalHandedBack) {
  HostFixture f;
  f.install("pub.asker", "Asker", testing::guest_components({k_asker}).at(0));
  ASSERT_TRUE(load_extension(f.host, "pub.asker"));
  const std::string refusal =
      "pub.asker wanted to ask you something and this IDE cannot put its question to you yet. Nothing was done, and "
      "nothing was decided for you. (failed)";
  // The ideographic and no-break spaces are trimmed like the ASCII ones, which leaves nothing to
  // ask.
  EXPECT_EQ(run(f, "pub.asker", " \u3000\n\t\u00a0"), "A question needs words. (failed)");
  EXPECT_EQ(run(f, "pub.asker", "\u2003 Which branch?\n"), refusal);
  // An é is two bytes in UTF-8, so this is 2500 characters in 5000 bytes; the cut to 2000
  // characters leaves the 4000 bytes compared below.
  std::string long_question;
  for (int i = 0; i < 2500; ++i) long_question += "é";
  EXPECT_EQ(run(f, "pub.asker", long_question), refusal);
  const auto questions = f.services->calls().questions;
  ASSERT_EQ(questions.size(), 2u) << "an empty question never reaches the IDE";
  EXPECT_EQ(questions[0], "Which branch?");
  EXPECT_EQ(questions[1], long_question.substr(0, 4000)) << "2000 characters, not bytes";
  EXPECT_EQ(f.services->calls().details, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}))
      << "no detail given, none passed";
  EXPECT_EQ(f.log("pub.asker"), "") << "a refused question leaves no line";

  std::string two_thousand;
  for (int i = 0; i < 2000; ++i) two_thousand += "é";
  // Calls the host function directly with component values, because the asker guest passes zeros
  // for the detail and cannot give one.
  testing::ProgramFixture p(f);
  EXPECT_EQ(
      p.answer("morvik:extension/inbox", "ask",
               {wasm::component::Value::text(two_thousand),
                wasm::component::Value::some(wasm::component::Value::text("  see the log \n"))}),
      "pub.tool wanted to ask you something and this IDE cannot put its question to you yet. Nothing was done, and "
      "nothing was decided for you. (failed)");
  EXPECT_EQ(f.services->calls().questions.back(), two_thousand) << "2000 characters are not cut";
  EXPECT_EQ(f.services->calls().details.back(), "  see the log \n") << "a detail goes on as it was given";

  // From here the question gets an answer, so the guest takes its ok branch and the log gains the
  // line that a refusal does not leave.
  f.services->on_ask = [](const std::string&) { return std::expected<std::string, std::string>("main"); };
  EXPECT_EQ(run(f, "pub.asker", "Which branch?"), "main");
  EXPECT_NE(f.log("pub.asker").find(" asked the person (main): Which branch?\n"), std::string::npos)
      << f.log("pub.asker");
}

}  // namespace
}  // namespace morvik::extensions
