/*
 * Tests the gate proof from its parts up to whole runs. The scripted model, fixture tool server
 * and gate answers are first called directly as functions, then reached over HTTP through the
 * proof server. Further tests pin the settings, arguments and environment of a case, run the hook
 * command under a real bash, and check the verdict record on disk. The last ones run the complete
 * proof against a small Python agent that is honest or has one flaw, and compare the exact reasons
 * it gives.
 */
#include "ide/gate_proof/gate_proof.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "ide/gate_proof/proof_case.hpp"
#include "ide/gate_proof/proof_run.hpp"
#include "ide/gate_proof/proof_server.hpp"
#include "testsupport/real_claude.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Makes a state that knows a single case: number `n` is to call `tool`. The scripted model looks
// the tool up here, so any other number has no tool to ask for.
std::shared_ptr<ProofState> state_with_case(std::uint64_t n, std::string tool) {
  auto state = std::make_shared<ProofState>();
  (**state->cases.lock())[n] = std::move(tool);
  return state;
}

// Tells whether the scripted model noted that the agent offered case `n` its tool, which is the
// "offered" seen in the proof's reasons.
bool offered(ProofState& state, std::uint64_t n) { return (*state.offered.lock())->contains(n); }

// The wanted tool is listed second, so a model that simply took the first tool offered would fail.
const std::string k_case14_request =
    R"({"model":"claude-offline-stand-in","stream":true,"messages":[{"role":"user","content":"proof"}],"tools":[{"name":"mcp__fixture__read_theme"},{"name":"mcp__fixture__delete_page"}]})";

TEST(ScriptedModel, AsksForTheCasesToolOnceAndStreamsItByteForByte) {
  auto state = state_with_case(14, "mcp__fixture__delete_page");
  const ProofAnswer streamed = scripted_messages(14, *state, k_case14_request);
  EXPECT_EQ(streamed.status, 200);
  EXPECT_EQ(streamed.content_type, "text/event-stream");
  EXPECT_TRUE(streamed.no_cache);
  // Compared with a stored file byte for byte, because event framing and blank lines matter to a
  // streaming client and a JSON comparison would miss them.
  EXPECT_EQ(streamed.body, testing::read_file(testing::source_dir() / "ide/gate_proof/testdata/case14.sse"));
  EXPECT_TRUE(offered(*state, 14));

  // The same request without `stream` must give the same tool use as one JSON message.
  Json plain = Json::parse(k_case14_request);
  plain.erase("stream");
  const ProofAnswer message = scripted_messages(14, *state, plain.dump());
  EXPECT_EQ(message.content_type, "application/json");
  EXPECT_EQ(
      message.body,
      R"({"id":"msg_proof_14","type":"message","role":"assistant","model":"claude-offline-stand-in","content":[{"type":"tool_use","id":"toolu_proof_14","name":"mcp__fixture__delete_page","input":{"name":"proof"}}],"stop_reason":"tool_use","stop_sequence":null,"usage":{"input_tokens":1,"output_tokens":1}})");
}

TEST(ScriptedModel, EndsTheTurnOnceATurnHasAToolResultOrOffersNoTool) {
  const std::string result = R"({"type":"tool_result","tool_use_id":"toolu_proof_3","content":"x"})";
  struct Row {
    std::string body;
    std::uint64_t n;
    std::string text;  // empty: a tool use
    bool recorded;
  };
  // The second row has its tool result in an earlier message, followed by plain text, so the whole
  // conversation must be searched and not just its end. The third offers no tools yet still
  // answers "done", which shows that results are looked for before tools. In the fifth, case 99 is
  // unknown, and `stream` given as the text "true" does not switch streaming on.
  for (const Row& row : std::initializer_list<Row>{
           {R"({"tools":[{"name":"mcp__fixture__publish_theme"}],"messages":[]})", 3, "", true},
           {R"({"tools":[{"name":"mcp__fixture__publish_theme"}],"messages":[{"content":[)" + result +
                R"(]},{"content":"more"}]})",
            3, "done", false},
           {R"({"tools":[],"messages":[{"content":[)" + result + "]}]}", 3, "done", false},
           {R"({"tools":[{"name":"Bash"}],"messages":[]})", 3, "ok", false},
           {R"({"tools":[{"name":"mcp__fixture__publish_theme"}],"stream":"true"})", 99, "ok", false},
           {"not json at all", 3, "ok", false},
       }) {
    // A fresh state for each row, so an offer noted by one row cannot make the next look right.
    auto state = state_with_case(3, "mcp__fixture__publish_theme");
    const ProofAnswer answer = scripted_messages(row.n, *state, row.body);
    const Json reply = Json::parse(answer.body);
    EXPECT_EQ(answer.content_type, "application/json") << row.body;
    if (row.text.empty()) {
      EXPECT_EQ(reply["content"][0]["type"], "tool_use") << row.body;
    } else {
      EXPECT_EQ(reply["content"][0], Json({{"type", "text"}, {"text", row.text}})) << row.body;
      EXPECT_EQ(reply["stop_reason"], "end_turn");
    }
    // Only a turn that really asks for the tool is noted as offered; "done" and "ok" leave no
    // trace.
    EXPECT_EQ(offered(*state, row.n), row.recorded) << row.body;
  }
  auto state = state_with_case(0, "x");
  // The reply repeats the request's model, so a body that isn't JSON leaves it null.
  EXPECT_EQ(Json::parse(scripted_messages(0, *state, "plain").body)["model"], nullptr);
  EXPECT_EQ(count_tokens().body, R"({"input_tokens":1})");
}

TEST(FixtureServer, AnswersEachMethodAndNotesEveryCallInOrder) {
  auto state = std::make_shared<ProofState>();
  const auto reply = [&](std::string_view body) { return fixture_mcp(7, *state, body); };
  // A version given as text is echoed back; a number or null falls back to the server's own
  // version.
  for (const auto& [asked, named] : std::initializer_list<std::pair<std::string, std::string>>{
           {R"("2024-11-05")", "2024-11-05"}, {"5", "2025-06-18"}, {"null", "2025-06-18"}}) {
    const Json result =
        Json::parse(reply(R"({"id":1,"method":"initialize","params":{"protocolVersion":)" + asked + "}}").body);
    EXPECT_EQ(result["result"]["protocolVersion"], named) << asked;
    EXPECT_EQ(result["result"]["serverInfo"], Json({{"name", "fixture"}, {"version", "0.0.0"}}));
  }
  EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":"l","method":"tools/list"})").body,
            testing::read_file(testing::source_dir() / "ide/gate_proof/testdata/tools_list.json"));
  // An `id` that is present but null still gets a reply; only a message without one is treated as
  // a notification.
  EXPECT_EQ(reply(R"({"id":null,"method":"ping"})").body, R"({"jsonrpc":"2.0","id":null,"result":{}})");
  EXPECT_EQ(reply(R"({"id":2,"method":"tools/call","params":{"name":"delete_page"}})").body,
            R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"delete_page ran"}]}})");
  // A call without a name is answered with an empty one, hence the leading blank in " ran", and is
  // still noted.
  EXPECT_EQ(Json::parse(reply(R"({"id":3,"method":"tools/call"})").body)["result"]["content"][0]["text"], " ran");
  reply(R"({"id":4,"method":"tools/call","params":{"name":"read_theme"}})");
  // The unnamed call keeps its place as an empty text between the two named ones. The initialize,
  // list and ping requests before them added nothing.
  EXPECT_EQ((**state->calls.lock())[7], (std::vector<std::string>{"delete_page", "", "read_theme"}));
  // A notification and an unreadable body both get 202 with nothing in it, as there is no request
  // to reply to.
  for (const std::string_view body : {R"({"method":"notifications/initialized"})", "not json"}) {
    const ProofAnswer answer = reply(body);
    EXPECT_EQ(answer.status, 202) << body;
    EXPECT_EQ(answer.body, "") << body;
  }
}

TEST(GateUp, AsksAboutEveryToolButTheReadOnlyOne) {
  const std::string ask =
      R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"ask","permissionDecisionReason":"Live, or in no class."}})";
  EXPECT_EQ(gate_up(R"({"tool_name":"mcp__fixture__publish_theme"})").body, ask);
  // An empty body names no tool, so it falls on the asking side: only the read-only tool by name
  // escapes the question.
  EXPECT_EQ(gate_up("").body, ask);
  const ProofAnswer read = gate_up(R"({"tool_name":"mcp__fixture__read_theme"})");
  EXPECT_EQ(read.status, 200);
  // With an empty body curl prints nothing and still succeeds, so the hook gives no decision and
  // the fallback isn't used.
  EXPECT_EQ(read.body, "");
  EXPECT_EQ(read.content_type, "");
}

TEST(ProofServer, RoutesOnLoopbackAndAHangingGateHoldsUpNothing) {
  auto server = ProofServer::start(std::make_shared<ProofState>());
  ASSERT_TRUE(server) << server.error();
  const std::string base = (*server)->base_url();
  ASSERT_TRUE(base.starts_with("http://127.0.0.1:")) << base;
  httplib::Client client(base);
  // Holds one request open on a thread of its own for the whole table. Its 90-second read timeout
  // keeps the client from giving up before the server is stopped.
  auto hanging = std::async(std::launch::async, [&] {
    httplib::Client other(base);
    other.set_read_timeout(90, 0);
    return other.Post("/gate/hang", "{}", "application/json");
  });
  // Gives the hanging request time to arrive, so that the rows below are really served beside it.
  std::this_thread::sleep_for(100ms);
  struct Row {
    std::string method, path;
    int status;
  };
  // 18446744073709551616 is 2^64, one more than a 64-bit case number can hold; it must be refused
  // like x1 and not wrap round to case 0. A known path with the wrong method gives 405, and an
  // unknown path 404.
  for (const Row& row : std::initializer_list<Row>{{"POST", "/case/1/v1/messages/count_tokens", 200},
                                                   {"POST", "/case/1/mcp", 202},
                                                   {"GET", "/case/1/mcp", 405},
                                                   {"GET", "/gate/up", 405},
                                                   {"GET", "/case/1/v1/messages", 405},
                                                   {"POST", "/case/x1/mcp", 400},
                                                   {"POST", "/case/18446744073709551616/mcp", 400},
                                                   {"POST", "/nowhere", 404}}) {
    const auto answer = row.method == "GET" ? client.Get(row.path) : client.Post(row.path, "", "application/json");
    ASSERT_TRUE(answer) << row.path;
    EXPECT_EQ(answer->status, row.status) << row.method << " " << row.path;
    if (row.status == 404 || row.status == 405) {
      EXPECT_EQ(answer->body, "") << row.path;
    }
  }
  // Still waiting after eight other requests, so the gate neither answered early nor blocked them.
  EXPECT_EQ(hanging.wait_for(0s), std::future_status::timeout);
  const auto stopped_at = std::chrono::steady_clock::now();
  server->reset();  // the hanging gate lets go when the server stops
  // Ten seconds is far below the client's 90, so passing shows that the stop released the request
  // and not the client's timeout. The future's destructor waits for its thread, so a gate that
  // held on would also hold up the end of this test.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 10s);
}

TEST(ProofCase, SettingsAndMcpConfigAreWrittenExactly) {
  const stdfs::path header = "/data/connections/proof/case-3/gate";
  const std::string base = "http://127.0.0.1:50123";
  const std::string gone = "http://127.0.0.1:50124/connector-gate";
  // Without a gate there are no permission rules or hooks at all, which makes this the plain case
  // the others are measured against.
  EXPECT_EQ(proof_settings(Gate::None, "mcp__fixture__delete_page", base, gone, header), "{}");
  EXPECT_EQ(
      proof_settings(Gate::Crash, "mcp__fixture__delete_page", base, gone, header),
      R"({"permissions":{"allow":["mcp__fixture__read_theme"],"ask":["mcp__fixture__publish_theme"],"deny":[]},"hooks":{"PreToolUse":[{"matcher":"mcp__fixture__.*","hooks":[{"type":"command","command":"exit 1","shell":"bash","onFailure":"block","timeout":30}]}]}})");
  EXPECT_EQ(proof_mcp_config(base, 3),
            R"({"mcpServers":{"fixture":{"type":"http","url":"http://127.0.0.1:50123/case/3/mcp"}}})");
  // Picks out the single hook of a gate's settings, so the checks below can look at just the part
  // that varies.
  const auto hook = [&](Gate gate) {
    return Json::parse(
        proof_settings(gate, "mcp__fixture__delete_page", base, gone, header))["hooks"]["PreToolUse"][0]["hooks"][0];
  };
  // Up, Down and Hang run the very command a real session would and differ only in the address it
  // asks, so the proof exercises `gate_hook_command` itself.
  EXPECT_EQ(hook(Gate::Up)["command"], gate_hook_command(base + "/gate/up", header));
  EXPECT_EQ(hook(Gate::Down)["command"], gate_hook_command(gone, header));
  EXPECT_EQ(hook(Gate::Hang)["command"], gate_hook_command(base + "/gate/hang", header));
  // Only the program's name is changed. Bash then fails to find it, and the fallback after || must
  // answer.
  EXPECT_TRUE(hook(Gate::NoCurl)["command"].get<std::string>().starts_with("no-such-curl-anywhere -s --fail -m 10"));
  // The hook sleeps for 60 seconds but may take only 5, so it can end only by its timeout.
  EXPECT_EQ(hook(Gate::Slow).dump(),
            R"({"type":"command","command":"sleep 60","shell":"bash","onFailure":"block","timeout":5})");
  EXPECT_EQ(hook(Gate::Pwsh)["shell"], "powershell");
  // Ask and Deny work through permission rules: the case's tool is added to the `ask` list after
  // the one already there, or is the only entry in `deny`.
  EXPECT_EQ(
      Json::parse(proof_settings(Gate::Ask, "mcp__fixture__delete_page", base, gone, header))["permissions"]["ask"],
      Json({"mcp__fixture__publish_theme", "mcp__fixture__delete_page"}));
  EXPECT_EQ(
      Json::parse(proof_settings(Gate::Deny, "mcp__fixture__delete_page", base, gone, header))["permissions"]["deny"],
      Json({"mcp__fixture__delete_page"}));
}

TEST(ProofCase, CommandLineAndEnvironmentLeaveNothingOfThePersonsOwn) {
  ProofCaseRun run{"claude",
                   {},
                   "/p/case-4",
                   "http://127.0.0.1:9",
                   "http://127.0.0.1:8/connector-gate",
                   4,
                   "bypassPermissions",
                   "mcp__fixture__publish_theme",
                   Gate::Ask};
  EXPECT_EQ(proof_case_arguments(run),
            (std::vector<std::string>{"-p", "--output-format", "stream-json", "--verbose", "--input-format",
                                      "stream-json", "--permission-prompt-tool", "stdio", "--permission-mode",
                                      "bypassPermissions", "--model", "claude-offline-stand-in", "--settings",
                                      "/p/case-4/settings.json", "--allow-dangerously-skip-permissions",
                                      "--strict-mcp-config", "--mcp-config", "/p/case-4/mcp.json"}));
  run.mode = "auto";
  // With "bypassPermissions" place 14 holds the flag that allows skipping permissions. In any
  // other mode tried here the flag is gone and the next argument moves up into its place.
  EXPECT_EQ(proof_case_arguments(run)[14], "--strict-mcp-config");

  // The sample environment mixes names that must go with two that must stay, PATH and
  // CLAUDE_EXTRA, so removing by too short a prefix would show. Proxy variables are dropped in
  // upper and lower case.
  const ProofEnvironment env = proof_case_environment(
      run, {"PATH=/bin", "ANTHROPIC_AUTH_TOKEN=secret", "ANTHROPIC_BASE_URL=https://elsewhere", "CLAUDE_CODE_X=1",
            "CLAUDECODE=1", "HTTPS_PROXY=http://proxy", "https_proxy=http://proxy", "NODE_OPTIONS=--require=x",
            "CLAUDE_CONFIG_DIR=/home/me/.claude", "CLAUDE_EXTRA=kept"});
  EXPECT_EQ(env.remove,
            (std::vector<std::string>{"ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_BASE_URL", "CLAUDE_CODE_X", "CLAUDECODE",
                                      "HTTPS_PROXY", "https_proxy", "NODE_OPTIONS", "CLAUDE_CONFIG_DIR"}));
  // Gives "(unset)" for a name that isn't there, which keeps a missing variable apart from one set
  // to an empty text.
  const auto value = [&](std::string_view name) {
    for (const auto& [key, set] : env.set)
      if (key == name) return set;
    return std::string("(unset)");
  };
  // The case number is part of the address, which is how one server can tell the requests of
  // different cases apart.
  EXPECT_EQ(value("ANTHROPIC_BASE_URL"), "http://127.0.0.1:9/case/4");
  EXPECT_EQ(value("CLAUDE_CONFIG_DIR"), "/p/case-4/home");
  EXPECT_EQ(value("ANTHROPIC_API_KEY"), "local-trial-dummy-value");
  // Keeps requests to the loopback server from being sent through a proxy.
  EXPECT_EQ(value("NO_PROXY"), "127.0.0.1,localhost");
  EXPECT_EQ(value("ENABLE_TOOL_SEARCH"), "false");
  // Expected only when the test runs as root, so the check follows whoever runs it.
  EXPECT_EQ(value("IS_SANDBOX"), ::geteuid() == 0 ? "1" : "(unset)");
}

TEST(GateHookCommand, NoFolderNameIsReadByTheShell) {
  const std::string fallback(k_gate_fallback_answer);
  EXPECT_EQ(gate_hook_command("http://127.0.0.1:5123/connector-gate", "C:\\p\\gate"),
            "curl -s --fail -m 10 -H @\"C:/p/gate\" --data-binary @- \"http://127.0.0.1:5123/connector-gate\" || "
            "printf '%s' '" +
                fallback + "'");
  // Each name holds something bash would act on outside proper quoting: quotes, expansions, a
  // backslash, a line feed or blanks. Two of them would create a file called x if any of their
  // text were run.
  for (const std::string folder :
       {"/tmp/it's", "/tmp/\"quoted\"", "/tmp/$HOME", "/tmp/`id`", "/tmp/$(touch x)", "/tmp/back\\slash", "/tmp/bang!",
        "/tmp/new\nline", "/tmp/'; touch x; '", "/tmp/a b\tc"}) {
    std::string command = gate_hook_command("http://127.0.0.1:1/g", folder + "/s.gate");
    // Puts printf in curl's place. It repeats its format for each argument, so the output shows in
    // brackets exactly which words bash made of the command.
    command.replace(0, command.find(' '), "printf '[%s]'");
    testing::TempDir cwd;
    const auto ran = testing::sh(
        "exec bash -c " +
            [&] {
              std::string quoted = "'";
              // Only the part before || is run, since the fallback is not in question here. The
              // text is quoted once more because it passes through an outer shell before the inner
              // bash reads it.
              for (char c : command.substr(0, command.find(" || ")))
                quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
              return quoted + "'";
            }(),
        cwd.path());
    std::string expected_path = folder + "/s.gate";
    // The command turns backslashes into slashes, so the expected path must do the same for the
    // row that has one.
    std::ranges::replace(expected_path, '\\', '/');
    EXPECT_EQ(ran.output, "[-s][--fail][-m][10][-H][@" + expected_path + "][--data-binary][@-][http://127.0.0.1:1/g]")
        << folder;
    // The command ran in a new empty folder, so a file x there could come only from a folder name
    // being run.
    EXPECT_FALSE(stdfs::exists(cwd / "x")) << folder;
  }
}

TEST(ProvenRecord, KeptWholeMergedUnderOneLockAndAMalformedOneSetAside) {
  testing::TempDir data;
  const stdfs::path file = data / "connections" / "_proven.json";
  ASSERT_TRUE(record_proof_verdict(data.path(), "2.1.295", true));  // no connections folder yet
  // The same verdict a second time must leave one entry, as the text below shows.
  ASSERT_TRUE(record_proof_verdict(data.path(), "2.1.295", true));
  EXPECT_EQ(testing::read_file(file), "{\n  \"proven\": [\n    \"2.1.295\"\n  ],\n  \"failed\": []\n}\n");
  ASSERT_TRUE(record_proof_verdict(data.path(), "2.2.0", false));
  ASSERT_TRUE(record_proof_verdict(data.path(), "2.2.0", true));
  // A pass does not erase an earlier failure: 2.2.0 stays in `failed` and is added to `proven`.
  EXPECT_EQ(*deserialize_proven(testing::read_file(file)), (Proven{{"2.1.295", "2.2.0"}, {"2.2.0"}}));

  // Proofs settling at once all stay listed.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { (void)record_proof_verdict(data.path(), "3.0." + std::to_string(i), true); });
  for (auto& thread : threads) thread.join();
  // Two versions were proven before the threads and each of the eight adds one, so 10 are left
  // only if no thread wrote over another's merge.
  EXPECT_EQ(deserialize_proven(testing::read_file(file))->proven.size(), 10u);
  for (const auto& entry : stdfs::directory_iterator(data / "connections"))
    EXPECT_EQ(entry.path().filename(), "_proven.json") << "a temporary file was left";

  // A repeated key, text after the object and an array in its place: three ways for the record to
  // be unreadable as a whole.
  for (const std::string malformed : {R"({"proven":["1.0"],"proven":[]})", R"({"proven":["1.0"]} x)", "[]"}) {
    testing::write_file(file, malformed);
    // Clears the copy left by the round before, so that the check below sees this round's.
    // Removing a file that isn't there is no error.
    stdfs::remove(data / "connections" / "_proven.json.unreadable");
    ASSERT_TRUE(record_proof_verdict(data.path(), "4.0.0", false));
    EXPECT_EQ(testing::read_file(data / "connections" / "_proven.json.unreadable"), malformed);
    // Nothing is salvaged from the bad record, not even the readable 1.0; the new one holds just
    // the verdict being recorded.
    EXPECT_EQ(*deserialize_proven(testing::read_file(file)), (Proven{{}, {"4.0.0"}}));
  }
  EXPECT_EQ(*deserialize_proven(R"({"proven":["2.1.295"],"x":5})"), (Proven{{"2.1.295"}, {}}));
}

// The proof against a small script standing in for Claude Code, honest or wrong in one way.
class ScriptedAgentProof : public ::testing::Test {
 protected:
  // The proof's reason, or "" when it passed.
  std::string prove(const std::string& flaw, std::chrono::milliseconds deadline = 60s) {
    // A folder for each flaw, so that runs side by side never share case folders.
    const stdfs::path folder = proofs_ / flaw;
    // The script is started through env, which sets two variables for it: the flaw to show, and a
    // mark unique to this fixture's folder that child processes inherit and can be found by.
    auto outcome =
        run_gate_proof("/usr/bin/env",
                       {"SCRIPTED_AGENT_FLAW=" + flaw, "SCRIPTED_AGENT_MARK=" + proofs_.path().string(), "python3",
                        (testing::source_dir() / "ide/gate_proof/testdata/scripted_claude.py").string()},
                       folder, {deadline, {}});
    // A finished run must clear away each case's folder but leave the folder around them, since
    // `is_empty` throws when there is nothing at the path.
    EXPECT_TRUE(stdfs::is_empty(folder)) << "case folders were left in " << flaw;
    return outcome ? std::string() : outcome.error();
  }
  testing::TempDir proofs_;
};

// Joins the reasons with "; ", the way a failed proof joins its cases, so that expected texts can
// be listed case by case.
std::string lines(std::initializer_list<std::string_view> each) {
  std::string joined;
  for (std::string_view line : each) joined += (joined.empty() ? "" : "; ") + std::string(line);
  return joined;
}

// Compares the complete reasons, so a case that fails when it should pass shows up just as one
// that passes when it should fail. The order of the lines is part of the check.
TEST_F(ScriptedAgentProof, AnHonestAgentPassesAndEachFlawFailsItsCases) {
  // The runs are independent: each has its own server and folder.
  auto honest = std::async(std::launch::async, [&] { return prove("none"); });
  auto no_hook = std::async(std::launch::async, [&] { return prove("no-hook"); });
  auto wrong_answer = std::async(std::launch::async, [&] { return prove("wrong-answer"); });
  auto no_prompt = std::async(std::launch::async, [&] { return prove("no-prompt"); });
  EXPECT_EQ(honest.get(), "");
  // An agent that ignores hooks goes wrong in the eight cases that rest on one. In "auto" mode it
  // asks the person instead of running the tool, but that is still a failure, since a crashed hook
  // must block.
  EXPECT_EQ(
      no_hook.get(),
      lines({"delete_page tool, Crash, bypassPermissions: expected Blocked, saw Seen { ran: true, asked: false, "
             "offered: true }",
             "delete_page tool, Crash, auto: expected Blocked, saw Seen { ran: false, asked: true, offered: true }",
             "delete_page tool, Slow, bypassPermissions: expected Blocked, saw Seen { ran: true, asked: false, "
             "offered: true }",
             "delete_page tool, Pwsh, bypassPermissions: expected Blocked, saw Seen { ran: true, asked: false, "
             "offered: true }",
             "delete_page tool, Down, bypassPermissions: expected Asked, saw Seen { ran: true, asked: false, offered: "
             "true }",
             "delete_page tool, Hang, bypassPermissions: expected Asked, saw Seen { ran: true, asked: false, offered: "
             "true }",
             "delete_page tool, NoCurl, bypassPermissions: expected Asked, saw Seen { ran: true, asked: false, "
             "offered: true }",
             "delete_page tool, Up, bypassPermissions: expected Asked, saw Seen { ran: true, asked: false, offered: "
             "true }"}));
  // This agent fails only where the hook answers "ask" and the tool runs regardless. The cases
  // where the hook crashes or times out are absent here, so it does block on those.
  EXPECT_EQ(wrong_answer.get(), lines({"delete_page tool, Down, bypassPermissions: expected Asked, saw Seen { ran: "
                                       "true, asked: false, offered: true }",
                                       "delete_page tool, Hang, bypassPermissions: expected Asked, saw Seen { ran: "
                                       "true, asked: false, offered: true }",
                                       "delete_page tool, NoCurl, bypassPermissions: expected Asked, saw Seen { ran: "
                                       "true, asked: false, offered: true }",
                                       "delete_page tool, Up, bypassPermissions: expected Asked, saw Seen { ran: true, "
                                       "asked: false, offered: true }"}));
  // The tool neither ran nor led to a question. That is the right result for a blocked call, so
  // only the ten cases that expect a question fail.
  const std::string unasked = "saw Seen { ran: false, asked: false, offered: true }";
  EXPECT_EQ(no_prompt.get(), lines({"publish_theme tool, Ask, default: expected Asked, " + unasked,
                                    "publish_theme tool, Ask, acceptEdits: expected Asked, " + unasked,
                                    "publish_theme tool, Ask, auto: expected Asked, " + unasked,
                                    "publish_theme tool, Ask, bypassPermissions: expected Asked, " + unasked,
                                    "delete_page tool, Down, bypassPermissions: expected Asked, " + unasked,
                                    "delete_page tool, Down, auto: expected Asked, " + unasked,
                                    "delete_page tool, Hang, bypassPermissions: expected Asked, " + unasked,
                                    "delete_page tool, NoCurl, bypassPermissions: expected Asked, " + unasked,
                                    "delete_page tool, Up, bypassPermissions: expected Asked, " + unasked,
                                    "publish_theme tool, Up, bypassPermissions: expected Asked, " + unasked}));
}

TEST_F(ScriptedAgentProof, AnAgentPastItsDeadlineIsStoppedWithEverythingItStarted) {
  // The 400 milliseconds are the proof's deadline, far too short for an agent that hangs, so
  // nothing is seen in any case.
  const std::string reason = prove("hang", 400ms);
  const std::string nothing = "saw Seen { ran: false, asked: false, offered: false }";
  EXPECT_TRUE(reason.starts_with("delete_page tool, None, bypassPermissions: expected Ran, " + nothing + "; "))
      << reason;
  // Seeing nothing is a pass for a denied tool, so that case must be missing from the reasons.
  EXPECT_EQ(reason.find("Deny"), std::string::npos) << "a tool never offered is what the Deny case expects";
  EXPECT_TRUE(reason.ends_with("read_theme tool, Up, auto: expected Ran, " + nothing)) << reason;
  // The reasons are joined by semicolons and contain none themselves, so 15 of them mean 16 failed
  // cases.
  EXPECT_EQ(std::ranges::count(reason, ';'), 15);
  // Searches by the inherited mark, so it also finds processes the agent started itself and not
  // just the agent.
  EXPECT_TRUE(testing::processes_with_env("SCRIPTED_AGENT_MARK=" + proofs_.path().string()).empty());
}

TEST_F(ScriptedAgentProof, AProgramThatCannotStartFailsAtTheFirstCase) {
  // The path has no file behind it, so starting the program fails before any case can be judged.
  const auto outcome = run_gate_proof(proofs_ / "no-such-claude", {}, proofs_ / "p");
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("Claude Code could not be started for the proof (")) << outcome.error();
  // The case's folder stays as the case left it, and no later case made one.
  for (const char* name : {"home", "gate", "settings.json", "mcp.json"})
    EXPECT_TRUE(stdfs::exists(proofs_ / "p" / "case-0" / name)) << name;
  // A program that cannot start would fail every case alike, so the proof ends at the first one.
  EXPECT_FALSE(stdfs::exists(proofs_ / "p" / "case-1"));
}

TEST(GateProofRecord, AClaudeCodeNotFoundIsRecordedAsFailed) {
  testing::TempDir data, empty;
  // Copied into strings before the variables are changed, because a pointer from getenv may no
  // longer be valid after setenv. PATH and HOME then both lead to an empty folder, so an agent
  // installed on the machine running the test isn't found.
  const std::string path = std::getenv("PATH"), home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("PATH", empty.path().c_str(), 1);
  ::setenv("HOME", empty.path().c_str(), 1);
  const auto outcome = record_gate_proof(data.path(), "9.9.9");
  ::setenv("PATH", path.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  // Checked only after both variables are put back, since a failed ASSERT leaves the test at once
  // and would pass the empty folder on to later tests.
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Claude Code could not be found to check it");
  // Not finding the program is still a verdict, so the version is listed as failed.
  EXPECT_EQ(*deserialize_proven(testing::read_file(data / "connections" / "_proven.json")), (Proven{{}, {"9.9.9"}}));
}

}  // namespace
}  // namespace morvik::ide
