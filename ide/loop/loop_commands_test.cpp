/*
 * Runs the loop commands by name, with JSON text going in and coming out, so argument decoding and
 * result writing are tested along with the handlers. A LoopCommandsSurface holds a temporary data
 * folder and an empty LoopSlot; a test that needs a loop attaches the sender of a ScriptedLoop,
 * whose handler decides each reply and whose record of calls shows what was sent. A handler that
 * returns no value leaves the call unanswered. Two helpers work out an input for the host call
 * kinds from the reader's own error texts, so the test over all kinds keeps no list of its own.
 */
#include "ide/loop/loop_commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <regex>

#include "ide/command/registry.hpp"
#include "ide/context/folders.hpp"
#include "ide/events/event_log.hpp"
#include "ide/loop/ask_loop.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/loop/scripted_loop_test.hpp"
#include "ide/loop_host/records_test_support.hpp"
#include "ide/state/events.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using loop_host::HostCall;
using loop_host::HostCallKind;
using loop_host::LoopAnswer;
using LoopJson = nlohmann::ordered_json;

// The loop commands over a data folder of their own and a loop slot that a test may fill.
struct LoopCommandsSurface {
  // Members are built in the order they are declared, and ctx copies `states`, so `states` has to
  // stand above it. The folder comes first and is therefore removed last.
  testing::TempDir dir;
  std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
  std::shared_ptr<LoopSlot> slot = std::make_shared<LoopSlot>();
  CommandList commands;
  CommandContext ctx{"main", states, std::make_shared<Emitter>(), nullptr};

  // The slot is registered empty. The test and the commands share the one object, so a later
  // attach on `slot` is seen by the next command without registering anything again.
  LoopCommandsSurface() {
    register_loop_commands(commands);
    states->add(slot);
    states->add(std::make_shared<Folders>(Folders{.data = dir.path()}));
  }
  // Goes through the command list and not straight to a handler, which is why argument errors show
  // up here as well.
  std::expected<std::string, std::string> call(std::string_view name, const LoopJson& args = LoopJson::object()) const {
    return commands.call(name, args.dump(), ctx);
  }
  // Overwrites person.json in the data folder, so a test can change the name between two calls on
  // the same surface.
  void name_the_person(std::string_view name) const {
    testing::write_file(dir / "person.json", LoopJson{{"name", name}, {"standing", ""}}.dump());
  }
};

// The outer "call" is the command's argument and the inner one names the kind, as in
// {"call":{"call":"liveMap"}}. Without an input the key is left out, not written as null.
LoopJson loop_call_args(std::string_view kind, std::optional<LoopJson> input = std::nullopt) {
  LoopJson call{{"call", kind}};
  if (input) call["input"] = *input;
  return LoopJson{{"call", call}};
}

LoopAnswer brief_answer(std::string text) { return loop_host::LoopBrief{std::move(text)}; }

TEST(LoopCommands, WithoutALoopEveryCallThatNeedsOneIsNotRunningAndATakeOverIsRefusedFirst) {
  LoopCommandsSurface s;
  struct Case {
    std::string_view command;
    LoopJson args;
    std::string expected;
  };
  // It says what the loop's switch says too: this build cannot turn the loop on.
  const std::string not_running = "The orchestrator loop is not running: this build can't turn it on.";
  // The expected texts differ by where the call is stopped: in the argument decoding, by the
  // refusal of a take-over, at the empty slot, or in loop_switch itself. The takeover case names a
  // folder that doesn't exist and no person is set, so it also pins that the slot is checked
  // before either.
  for (const Case& c : std::initializer_list<Case>{
           {"loop_call", loop_call_args("commandCentre"), not_running},
           {"loop_call", loop_call_args("orchestratorBrief", LoopJson{{"orchestrator", "main"}}), not_running},
           {"operations_machine", LoopJson::object(), not_running},
           // The slot is looked at before the person's name and the records folder.
           {"loop_take_over", {{"project", "P"}, {"records", (s.dir / "none").string()}}, not_running},
           {"loop_call",
            loop_call_args("takeOver", LoopJson{{"project", "p"}, {"records", "r"}, {"by", "b"}, {"at", "t"}}),
            "That is the person's own act, made through its own command."},
           {"loop_switch", {{"on", true}}, std::string(k_loop_switch_refusal)},
           {"loop_switch", {{"on", false}}, std::string(k_loop_switch_refusal)},
           {"loop_switch", LoopJson::object(),
            "invalid args `on` for command `loop_switch`: command loop_switch missing required key on"},
           {"loop_switch",
            {{"on", "yes"}},
            "invalid args `on` for command `loop_switch`: invalid type: string \"yes\", expected a boolean"},
       }) {
    EXPECT_EQ(s.call(c.command, c.args).error(), c.expected) << c.command << " " << c.args.dump();
  }
  // A kind the reader doesn't know fails while the arguments are decoded, so the text speaks of
  // the argument and not of the missing loop.
  const auto unknown = s.call("loop_call", loop_call_args("bogus")).error();
  // Only the start and the end of the list are compared, so a kind added in the middle doesn't
  // break this test.
  EXPECT_TRUE(
      unknown.starts_with("invalid args `call` for command `loop_call`: unknown variant `bogus`, expected one "
                          "of `say`, `answer`, "))
      << unknown;
  EXPECT_TRUE(unknown.ends_with("`routingMenu`, `loopDecisions`")) << unknown;
  // The refused switch calls above must not leave a position behind.
  EXPECT_FALSE(std::filesystem::exists(s.dir / "loop.json"));
}

TEST(LoopCommands, LoopStateReadsTheSwitchPositionFromLoopJsonAndTheSlot) {
  struct Case {
    std::optional<std::string_view> file;
    bool switched;
  };
  // No value means that no file is written, while the last case writes an empty one. The case
  // before it lacks its closing brace, so it doesn't parse although it holds "on":true.
  for (const Case& c : std::initializer_list<Case>{{std::nullopt, false},
                                                   {R"({"on":true})", true},
                                                   {R"({"on":false,"other":1})", true},
                                                   {R"({"on":"true"})", false},
                                                   {R"({"on":1})", false},
                                                   {R"({"off":true})", false},
                                                   {R"([true])", false},
                                                   {R"({"on":true)", false},
                                                   {"", false}}) {
    // A fresh surface for each case, so the file of one can't be read in the next.
    LoopCommandsSurface s;
    if (c.file) testing::write_file(s.dir / "loop.json", *c.file);
    const std::string expected = std::string(R"({"on":false,"running":false,"switched":)") +
                                 (c.switched ? "true" : "false") + R"(,"canTurnOn":false})";
    EXPECT_EQ(s.call("loop_state").value(), expected) << c.file.value_or("(no file)");
  }
  // With no loop.json, only "running" changes once a sender is attached. The handler's reply plays
  // no part, since loop_state looks at the slot and asks the loop nothing.
  LoopCommandsSurface s;
  ScriptedLoop loop([](const HostCall&) { return std::optional<LoopReply>(); });
  s.slot->attach(loop.sender());
  EXPECT_EQ(s.call("loop_state").value(), R"({"on":false,"running":true,"switched":false,"canTurnOn":false})");
}

// An input the readers take for `kind`, grown from the reader's own complaints: each missing field
// is added where the last one went (inside it once it became a record, one level out when the same
// field is still missing), then given the type the reader asks for.
std::expected<LoopJson, std::string> input_the_reader_takes(const std::string& kind) {
  // Suppose the reader misses `a`, wants a record there, then misses `b`. `a` gets "x", then
  // becomes {}, and `b` goes inside it, making the path [a, b]. If the same complaint about `b`
  // returns, `b` is erased from `a` and put beside it, making the path [b].
  LoopJson input = LoopJson::object();
  std::vector<std::string> path;  // the field last added, from the input down
  bool descend = false;           // the field last added became a record
  std::string last_complaint;
  const std::regex missing("missing field `(\\w+)`");
  const std::regex variant("expected one of `(\\w+)`");
  // Walks down from the input on every use and keeps no pointer between edits, because adding or
  // erasing a field may move its neighbours in memory.
  const auto at = [&](std::size_t depth) {
    LoopJson* value = &input;
    for (std::size_t i = 0; i < depth; ++i) value = &(*value)[path[i]];
    return value;
  };
  // A round makes at most one change, so this bounds the search when the complaints never settle;
  // the last one is then returned.
  for (int round = 0; round < 64; ++round) {
    const LoopJson args{{"call", {{"call", kind}, {"input", input}}}};
    const auto read = loop_host::read_loop_call(json::parse(args.dump())->root());
    if (read) return input;
    const std::string why = read.error();
    // The same complaint twice running means that the last change didn't help.
    const bool again = why == last_complaint;
    last_complaint = why;
    std::smatch m;
    if (std::regex_search(why, m, missing)) {
      if (again) {
        // The field already sits at the top level, so there is no outer record left to try.
        if (path.size() < 2) return std::unexpected(last_complaint);
        at(path.size() - 1)->erase(path.back());
        path.pop_back();
      }
      // Unless the last field has just become a record, the new one belongs beside it, so the last
      // name gives way to the new one. After a record the name stays and the new field goes one
      // level deeper.
      if (!descend && !path.empty()) path.pop_back();
      path.push_back(m[1]);
      *at(path.size()) = "x";
      // The new field starts out as a string. If the reader wants another type, its next complaint
      // says so and the branches below change it.
      descend = false;
      continue;
    }
    // A complaint about a type needs a field to apply it to, and one that comes back after the
    // change can't be met by trying again.
    if (path.empty() || again) return std::unexpected(last_complaint);
    LoopJson& field = *at(path.size());
    descend = false;
    // The first match wins and a record is the last resort, so a complaint with none of these
    // words turns the field into an empty object.
    if (why.find("expected a boolean") != std::string::npos)
      field = true;
    else if (why.find("integer") != std::string::npos || why.find("number") != std::string::npos ||
             why.find("expected u") != std::string::npos || why.find("expected i") != std::string::npos)
      field = 1;
    else if (why.find("sequence") != std::string::npos)
      field = LoopJson::array();
    else if (std::regex_search(why, m, variant))
      field = m[1].str();
    else {
      field = LoopJson::object();
      // Tells the next round to put the missing field inside this one.
      descend = true;
    }
  }
  return std::unexpected(last_complaint);
}

// Every kind the interface may send but a take-over, with an input the readers take: the records'
// corpus's first accepted one, else one grown from the reader's complaints.
std::vector<std::pair<std::string, std::optional<LoopJson>>> every_kind_but_take_over() {
  // No kind is called "?", so the refusal lists the known ones. A new kind joins the tests this
  // way without an edit here.
  const auto refusal = loop_host::read_loop_call(json::parse(R"({"call":{"call":"?"}})")->root()).error();
  std::vector<std::pair<std::string, std::optional<LoopJson>>> kinds;
  const std::regex tag("`(\\w+)`");
  // Cut at "expected" so that a name quoted ahead of the list isn't taken for a kind.
  const auto listed = refusal.substr(refusal.find("expected"));
  for (auto it = std::sregex_iterator(listed.begin(), listed.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::string kind = (*it)[1];
    if (kind == "takeOver") continue;
    // These two may go without an input, so finding none for them is no failure.
    const bool carries_nothing = kind == "commandCentre" || kind == "liveMap";
    std::optional<LoopJson> input;
    // `!input` keeps the first match, and an entry whose expected text starts with "! " is passed
    // over, as it isn't an accepted input.
    for (const auto& c : records_testing::load_corpus())
      if (!input && c.entry == "host:" + kind && c.road != "content" && !c.expected.starts_with("! "))
        input = LoopJson::parse(c.input);
    if (!input && !carries_nothing) {
      auto grown = input_the_reader_takes(kind);
      if (grown)
        input = std::move(*grown);
      else
        ADD_FAILURE() << "no input the reader takes for " << kind << ": " << grown.error();
    }
    // A kind with no input found is still listed, so the count stays right and the test that uses
    // the list can name it.
    kinds.emplace_back(kind, std::move(input));
  }
  return kinds;
}

TEST(LoopCommands, EveryKindReachesTheLoopAndItsAnswerComesBackAsJson) {
  LoopCommandsSurface s;
  // Atomic because the handler runs on another thread than the test.
  std::atomic<int> seen = 0;
  ScriptedLoop loop([&](const HostCall& call) -> std::optional<LoopReply> {
    ++seen;
    // One reply with nested output, one error and one bare done; the other kinds get a brief that
    // carries their number.
    switch (call.kind) {
      case HostCallKind::tick:
        return LoopAnswer{loop_host::TickOutcome{loop_host::TickClosed{"done"}}};
      case HostCallKind::say:
        return std::unexpected(std::string("No seat “x”; the loop knows main."));
      case HostCallKind::answer:
        return LoopAnswer{loop_host::LoopDone{}};
      default:
        return brief_answer("kind " + std::to_string(static_cast<int>(call.kind)));
    }
  });
  s.slot->attach(loop.sender());
  const auto kinds = every_kind_but_take_over();
  // One less than the number of kinds, since the take-over is left out.
  ASSERT_EQ(kinds.size(), loop_host::k_host_call_kinds - 1);
  for (const auto& [kind, input] : kinds) {
    const bool carries_nothing = kind == "commandCentre" || kind == "liveMap";
    ASSERT_TRUE(input || carries_nothing) << "no input the reader takes for " << kind;
    const auto answer = s.call("loop_call", loop_call_args(kind, input));
    // An error from the loop must come through word for word, quotation marks included.
    if (kind == "say") {
      EXPECT_EQ(answer.error(), "No seat “x”; the loop knows main.");
    } else if (kind == "answer") {
      EXPECT_EQ(answer.value(), R"({"result":"done"})");
    } else if (kind == "tick") {
      EXPECT_EQ(answer.value(), R"({"result":"ticked","output":{"outcome":"closed","line":"done"}})");
    } else {
      ASSERT_TRUE(answer) << kind << ": " << answer.error();
      EXPECT_TRUE(answer->starts_with(R"({"result":"brief","output":{"brief":"kind )")) << *answer;
    }
  }
  // One handler run for each command: nothing is sent twice and no kind is answered without the
  // loop.
  EXPECT_EQ(seen.load(), static_cast<int>(kinds.size()));
  const auto calls = loop.calls();
  ASSERT_EQ(calls.size(), kinds.size());
  // The calls were made one after another, so the record follows the order of the reader's list,
  // from `say` to `loopDecisions`.
  EXPECT_EQ(calls.front().kind, HostCallKind::say);
  EXPECT_EQ(calls.back().kind, HostCallKind::loop_decisions);
}

TEST(LoopCommands, ALoopThatDropsTheReplyOrHasGoneHasStopped) {
  LoopCommandsSurface s;
  {
    // No value makes the scripted loop drop the reply unanswered, so the caller is told at once
    // and doesn't wait out the limit.
    ScriptedLoop silent([](const HostCall&) { return std::optional<LoopReply>(); });
    s.slot->attach(silent.sender());
    EXPECT_EQ(s.call("loop_call", loop_call_args("commandCentre")).error(), "the loop has stopped");
    EXPECT_EQ(s.call("operations_machine").error(), "the loop has stopped");
  }
  // The loop is gone by now but the slot still holds its sender, so the send itself fails. The
  // answer is "has stopped", not "not running", which is kept for an empty slot.
  EXPECT_EQ(s.call("loop_call", loop_call_args("liveMap")).error(), "the loop has stopped");
}

TEST(LoopCommands, CallersAskingAtOnceThroughTheCommandEachGetTheirOwnAnswer) {
  LoopCommandsSurface s;
  ScriptedLoop loop([](const HostCall& call) -> std::optional<LoopReply> {
    // Echoes the name from the call, so an answer that reached the wrong caller would show a
    // different seat number.
    return brief_answer(std::get<loop_host::OrchestratorRef>(call.payload).orchestrator);
  });
  s.slot->attach(loop.sender());
  std::vector<std::future<std::expected<std::string, std::string>>> answers;
  // The async policy gives each of the 24 callers its own thread; the default policy could put the
  // calls off until get() and run them in turn.
  for (int i = 0; i < 24; ++i)
    answers.push_back(std::async(std::launch::async, [&s, i] {
      return s.call("loop_call",
                    loop_call_args("orchestratorBrief", LoopJson{{"orchestrator", "seat " + std::to_string(i)}}));
    }));
  // The answers are collected by index, so caller 7 must get "seat 7" whatever order the loop
  // served them in.
  for (int i = 0; i < 24; ++i)
    EXPECT_EQ(answers[i].get().value(), R"({"result":"brief","output":{"brief":"seat )" + std::to_string(i) + R"("}})");
}

TEST(LoopCommands, ACallerThePersonWaitsOnGivesUpAfterItsOwnLimitAndSaysSo) {
  std::promise<void> release;
  auto released = release.get_future().share();
  // Holds the reply back until the test lets go. The future is shared, so the second call can wait
  // on it too and passes straight through.
  ScriptedLoop slow([released](const HostCall&) -> std::optional<LoopReply> {
    released.wait();
    return LoopAnswer{loop_host::LoopDone{}};
  });
  // Calls the asking function directly, because the commands use a fixed limit and this needs one
  // of 50 milliseconds.
  const auto answer = ask_loop_within(*slow.sender(), HostCall{}, std::chrono::milliseconds(50));
  EXPECT_EQ(answer.error(),
            "The orchestrator loop did not answer within 50 milliseconds; it may still carry the call out, so look "
            "again before you repeat it.");
  // The same sentence with a limit in whole seconds, checked without waiting for it.
  EXPECT_EQ(loop_too_slow(std::chrono::seconds(60)),
            "The orchestrator loop did not answer within 60 seconds; it may still carry the call out, so look again "
            "before you repeat it.");
  // Has to come before the second call and before the loop is torn down, since the handler is
  // still blocked in the first one.
  release.set_value();
  // The late reply to the abandoned call finds nobody waiting. The loop must survive that and
  // answer the next call.
  EXPECT_TRUE(ask_loop_within(*slow.sender(), HostCall{}, std::chrono::seconds(10)));
}

TEST(LoopCommands, ATakeOverIsSentInThePersonsNameAndOnlyATakenOverAnswerIsTaken) {
  LoopCommandsSurface s;
  // The handler reads this at the time of each call, so assigning it sets the reply to the next
  // command.
  std::optional<LoopReply> next;
  ScriptedLoop loop([&](const HostCall&) { return next; });
  s.slot->attach(loop.sender());
  const auto records = s.dir / "records";
  std::filesystem::create_directories(records);
  // Exists but is a file, so the folder check can't be passed by mere existence.
  testing::write_file(s.dir / "a-file", "x");
  const LoopJson args{{"project", "  Crème Brûlée, v2!"}, {"records", records.string()}};

  // Only white space, which counts as no name once trimmed.
  s.name_the_person("   ");
  EXPECT_EQ(s.call("loop_take_over", args).error(), "Say who you are first: a takeover is recorded in your name.");
  s.name_the_person("  Ada Lovelace ");
  for (const auto& folder : {s.dir / "a-file", s.dir / "missing"})
    EXPECT_EQ(s.call("loop_take_over", {{"project", "p"}, {"records", folder.string()}}).error(),
              folder.string() + " is not a folder: choose the folder the questions chat keeps its records in.");
  // None of the refused takeovers may have reached the loop.
  EXPECT_TRUE(loop.calls().empty());

  next = LoopAnswer{loop_host::LoopDone{}};
  EXPECT_EQ(s.call("loop_take_over", args).error(), "the loop answered a takeover with Done");
  // The quotation marks and the line break come out escaped, so the error stays on one line.
  next = brief_answer("a \"quoted\"\nline");
  EXPECT_EQ(s.call("loop_take_over", args).error(),
            R"(the loop answered a takeover with Brief { brief: "a \"quoted\"\nline" })");

  // The item counts of the lane aren't set here, and the expected text shows them written as 0.
  // The project is the loop's own spelling, which is handed back instead of the slug that was
  // sent.
  loop_views::TakenOver taken{
      .project = "creme", .lanes = {{.lane = "app", .repository = "r", .orchestrator = "o"}}, .line = "taken"};
  next = LoopAnswer{taken};
  EXPECT_EQ(s.call("loop_take_over", args).value(),
            R"({"project":"creme","lanes":[{"lane":"app","repository":"r","orchestrator":"o","items":0,)"
            R"("inProgress":0}],"line":"taken"})");

  const auto calls = loop.calls();
  const auto& sent = std::get<loop_host::TakeOver>(calls.back().payload);
  // The accents stay, the outer spaces and the "!" go, and the comma with its space becomes one
  // dash.
  EXPECT_EQ(sent.project, "crème-brûlée-v2");
  EXPECT_EQ(sent.records, records.string());
  EXPECT_EQ(sent.by, "Ada Lovelace");
  // The time comes from the clock, so only its form can be checked.
  EXPECT_TRUE(std::regex_match(sent.at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << sent.at;
}

TEST(LoopCommands, MachineFactsAreTheCommandCentresResourceAndMemoryParts) {
  LoopCommandsSurface s;
  // An empty centre shows both rules for missing parts: the lists are written as [], while
  // freeDiskMb isn't written at all.
  std::optional<LoopReply> next = LoopAnswer{loop_views::CommandCentre{}};
  ScriptedLoop loop([&](const HostCall& call) {
    EXPECT_EQ(call.kind, HostCallKind::command_centre);
    return next;
  });
  s.slot->attach(loop.sender());
  EXPECT_EQ(s.call("operations_machine").value(), R"({"holdings":[],"waiting":[],"memory":[]})");

  // The values sit at the edges: negative minutes have to keep their sign, and the largest 64-bit
  // unsigned number has to keep all its digits, which a double would round. The waiting list is
  // set before the holdings here but comes after them in the output, because the command fixes its
  // own order.
  next = LoopAnswer{loop_views::CommandCentre{
      .waiting = {{.who = "helper-2", .resource = "compile slot", .since = "09:00", .line = "waits"}},
      .holdings = {{.resource = "compile slot",
                    .holder = "helper-1",
                    .since = "08:50",
                    .minutes = -3,
                    .stale = true,
                    .shape = loop_views::ResourceShapeView{.units = 40},
                    .line = "holds"}},
      .memory = {{.agent = "a1", .orchestrator = "main", .sessions = 2, .mb = 18446744073709551615ull}},
      .free_disk_mb = 1200}};
  EXPECT_EQ(s.call("operations_machine").value(),
            R"({"holdings":[{"resource":"compile slot","holder":"helper-1","since":"08:50","minutes":-3,"stale":true,)"
            R"("shape":{"units":40},"line":"holds"}],"waiting":[{"who":"helper-2","resource":"compile slot",)"
            R"("since":"09:00","line":"waits"}],"memory":[{"agent":"a1","orchestrator":"main","sessions":2,)"
            R"("mb":18446744073709551615}],"freeDiskMb":1200})");

  // A valid answer of the wrong kind is an error, not an empty machine view.
  next = LoopAnswer{loop_host::LoopDone{}};
  EXPECT_EQ(s.call("operations_machine").error(), "The loop answered a command-centre read with Done");
  // The loop's own error is passed on as it is, with no wording added about the read.
  next = std::unexpected(std::string("The command centre is being rebuilt."));
  EXPECT_EQ(s.call("operations_machine").error(), "The command centre is being rebuilt.");
}

}  // namespace
}  // namespace morvik::ide
