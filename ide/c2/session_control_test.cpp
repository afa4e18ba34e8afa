/*
 * Checks listing, pausing, answering and stopping sessions, partly on bare sessions put straight
 * into a registry and partly on scripted shell agents that run as real processes. RunningAgent
 * joins the pieces: it spawns the script, hands its input and process to a session and has
 * read_route_output follow its output on a thread. The tests then act through c2_send, c2_answer
 * and c2_stop and observe the journal, the exit code, the process table and the files the scripts
 * write. Since agent, reader and stop run side by side, most outcomes are waited for with a time
 * limit.
 */
#include "ide/c2/session_control.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "ide/c2/c2_payload.hpp"
#include "ide/c2/permission_answers.hpp"
#include "ide/c2/route_reader.hpp"
#include "ide/c2/session_messages.hpp"
#include "platform/process.hpp"
#include "platform/process_table.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// The session has neither a process nor an open input, so it serves for listing and for answers
// that cannot be written. Registry and caller share the one object: what a test changes through
// the returned pointer shows in the listing.
std::shared_ptr<StructuredSession> listed_session(C2Sessions& sessions, std::string id) {
  auto session = std::make_shared<StructuredSession>();
  session->id = id;
  session->label = "label " + id;
  session->path = "/w/shop-" + id;
  // `id` is moved here, so this has to stay after the lines that read it.
  sessions.lock_anyway()->emplace(std::move(id), session);
  return session;
}

TEST(SessionControl, TheListingSummarisesEverySessionOrderedByIdAndPauseIsNotSupported) {
  C2Sessions sessions;
  EXPECT_EQ(c2_list(sessions), "[]");
  // Put in out of order, and with `a` a prefix of `ab`, so the expected order a, ab, b comes from
  // the registry and not from the insertion.
  for (const char* id : {"b", "ab", "a"}) listed_session(sessions, id);
  auto b = find_c2_session(sessions, "b");
  ASSERT_TRUE(b);
  (*b)->branch = "morvik/b";
  (*b)->profile = "reviewer";
  (*b)->path = std::string("/w/bad-\xff");
  (*b)->route.lock_anyway()->ended = true;

  const std::string route = R"("vendor":"claude","route":{"vendor":"claude","kind":"structured","cliVersion":""})";
  // The byte 0xFF in b's path comes out as EF BF BD, the UTF-8 form of the replacement character
  // U+FFFD. Only b has a profile, so the other two lack that key, while their missing branch is
  // written as null.
  EXPECT_EQ(c2_list(sessions),
            "[{\"id\":\"a\"," + route +
                R"(,"label":"label a","path":"/w/shop-a","branch":null,"ended":false,"confined":false},)"
                "{\"id\":\"ab\"," +
                route +
                R"(,"label":"label ab","path":"/w/shop-ab","branch":null,"ended":false,"confined":false},)"
                "{\"id\":\"b\"," +
                route +
                R"(,"label":"label b","path":"/w/bad-)"
                "\xEF\xBF\xBD"
                R"(","branch":"morvik/b","profile":"reviewer",)"
                R"("ended":true,"confined":false}])");

  EXPECT_EQ(c2_pause(sessions, "ab"), "notSupported");
  const auto unknown = c2_pause(sessions, "zz");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(route_error_text(unknown.error()), R"({"code":"unknown-session","text":"no session `zz`"})");
}

bool alive(pid_t pid) {
  // A pid without a readable record counts as not alive, which is what the waits for a killed
  // process end on.
  const auto record = platform::read_process(static_cast<std::uint32_t>(pid));
  return record && record->alive();
}

// A scripted agent in its own process group, started with its output read by the route.
struct RunningAgent {
  // Shared, because c2_stop passes a share on to its detached thread, which may still run when the
  // test lets go of the agent.
  std::shared_ptr<StructuredSession> session = std::make_shared<StructuredSession>();
  std::thread reader;
  pid_t pid = -1;

  // Holds the same session under `c-1`, for the calls that find it by id.
  C2Sessions sessions;

  explicit RunningAgent(const std::string& script, const std::filesystem::path& cwd = {}) {
    platform::Command command;
    command.program = "/bin/sh";
    command.args = {"-c", script};
    command.cwd = cwd;
    command.in = platform::Stdio::pipe();
    command.out = platform::Stdio::pipe();
    // Stopping signals the whole process group. With a group of its own, the agent and what it
    // starts are hit, and the test process is not.
    command.grouping = platform::Grouping::new_process_group;
    auto child = platform::spawn(command);
    if (!child) throw std::system_error(child.error());
    pid = child->pid();
    session->id = "c-1";
    sessions.lock_anyway()->emplace("c-1", session);
    *session->input.pipe.lock_anyway() = std::move(child->stdin_pipe());
    // Both pipe ends are taken out before the child itself is moved into the session on the next
    // line.
    platform::UniqueFd output = std::move(child->stdout_pipe());
    *session->process.lock_anyway() = std::move(*child);
    // Started last, when the session has its id, input and process, since from here on the reader
    // works on it at the same time.
    reader = std::thread(read_route_output, std::ref(*session), std::move(output));
  }
  ~RunningAgent() {
    // The join comes before the members are destroyed, because the reader holds a plain reference
    // to the session. It returns once the agent's output has ended, so a test has to stop its
    // agent first.
    if (reader.joinable()) reader.join();
  }
  RunningAgent(const RunningAgent&) = delete;
  RunningAgent& operator=(const RunningAgent&) = delete;

  // The exit code once the stop has reaped the process, within ten seconds.
  std::optional<int> exit_code() {
    for (int n = 0; n < 200; ++n) {
      // The guard lives as long as the `if`, so the process lock is free during the sleep and the
      // stopping thread can take it.
      if (auto process = session->process.lock_anyway(); *process && (*process)->exit_code())
        return (*process)->exit_code();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }
};

TEST(SessionControl, StopClosesTheInputAndKillsAnAgentThatIgnoresItWithWhatItStartedAfterTheGrace) {
  testing::TempDir dir;
  const auto pid_file = dir / "sleeper";
  // The agent ignores TERM and HUP and never reads its input, so neither closing the input nor a
  // gentler signal ends it; SIGKILL cannot be ignored. The `sleep 60` in the background stays in
  // the agent's process group and inherits its output.
  RunningAgent agent("trap '' TERM HUP; sleep 60 & echo $! > '" + pid_file.string() +
                     "'; echo '{\"type\":\"system\",\"subtype\":\"init\"}'; while :; do sleep 0.1; done");
  pid_t sleeper = -1;
  // Up to 200 * 20 ms, four seconds. While the file is missing or still empty the extraction fails
  // and no pid above 0 is read, so the loop goes on.
  for (int n = 0; n < 200 && sleeper <= 0; ++n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream(pid_file) >> sleeper;
  }
  ASSERT_GT(sleeper, 0);

  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(c2_stop(agent.session, std::chrono::milliseconds(600)));
  // Half the grace at most: the call must not wait the 600 ms out, as the waiting belongs to the
  // other thread.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(300));
  EXPECT_TRUE(agent.session->route.lock_anyway()->stop_requested);
  EXPECT_FALSE(agent.session->input.pipe.lock_anyway()->has_value());
  // Nothing is killed before the grace is over.
  EXPECT_TRUE(alive(sleeper));

  // 128 + 9 = 137, the shell's way of writing a death by SIGKILL as an exit code.
  EXPECT_EQ(agent.exit_code(), 128 + SIGKILL);
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(600));
  // The sleeper is not the test's own child and cannot be waited for, so the process table is
  // asked for up to five seconds.
  for (int n = 0; n < 100 && alive(sleeper); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(alive(sleeper));
  // The output ends only when the agent and the sleeper, which both had it open, are gone. The
  // reader sets `ended` after that, so the join has to come before the check.
  agent.reader.join();
  EXPECT_TRUE(agent.session->route.lock_anyway()->ended);
  // A second stop finds the input closed and the process reaped, and changes nothing.
  EXPECT_TRUE(c2_stop(agent.session, std::chrono::milliseconds(0)));
  EXPECT_EQ(agent.exit_code(), 128 + SIGKILL);
}

TEST(SessionControl, AnAgentThatEndsAtTheEndOfItsInputIsNotKilledButWhatItLeftRunningGoes) {
  testing::TempDir dir;
  const auto pid_file = dir / "left";
  // The sleeper's output goes to /dev/null, so the agent's output closes when the shell exits even
  // though the sleeper lives on. `cat` returns when the input is closed, and the shell then exits
  // with 3, well within the five seconds.
  RunningAgent agent("sleep 60 > /dev/null & echo $! > '" + pid_file.string() + "'; cat > /dev/null; exit 3");
  pid_t left = -1;
  for (int n = 0; n < 200 && left <= 0; ++n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream(pid_file) >> left;
  }
  ASSERT_GT(left, 0);
  ASSERT_TRUE(c2_stop(agent.session, std::chrono::seconds(5)));
  // 3 and not 137: the agent left by itself, and the kill that follows hits only what remains of
  // its group.
  EXPECT_EQ(agent.exit_code(), 3);
  for (int n = 0; n < 100 && alive(left); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(alive(left));
}

// The journal's events as "seq kind", waiting up to ten seconds for there to be `count` of them.
std::vector<std::string> journal_kinds(StructuredSession& session, std::size_t count) {
  std::unique_lock hold(session.journal_lock);
  // The result of the wait is not looked at: after a timeout the shorter list is returned and the
  // caller's comparison shows what is absent. The list can also be longer than `count`.
  session.journal_changed.wait_for(hold, std::chrono::seconds(10), [&] { return session.journal.size() >= count; });
  std::vector<std::string> kinds;
  for (const std::string_view event : session.journal) {
    const auto payload = nlohmann::ordered_json::parse(event);
    kinds.push_back(std::to_string(payload["seq"].get<std::uint64_t>()) + " " + payload["kind"].get<std::string>());
  }
  return kinds;
}

std::string error_of(const std::expected<void, RouteError>& answered) {
  return answered ? "answered" : route_error_text(answered.error());
}

// A scripted Claude Code: it says it is ready, takes a message, asks to run a command, takes the
// answer, says a word and ends the turn, then ends at the end of its input.
TEST(SessionControl, ASessionIsSentAMessageAsksPermissionIsAnsweredAndStopsLeavingNoProcess) {
  testing::TempDir dir;
  testing::write_file(
      dir / "agent.sh",
      "echo '{\"type\":\"system\",\"subtype\":\"init\"}'\n"
      "IFS= read -r line; printf '%s\\n' \"$line\" >> got\n"
      "echo '{\"type\":\"control_request\",\"request_id\":\"req-1\",\"request\":{\"subtype\":\"can_use_tool\","
      "\"tool_name\":\"Bash\",\"input\":{\"command\":\"ls -la\"},\"permission_suggestions\":[{\"type\":\"addRules\","
      "\"rules\":[{\"toolName\":\"Bash\"}],\"behavior\":\"allow\",\"destination\":\"localSettings\"}]}}'\n"
      "IFS= read -r line; printf '%s\\n' \"$line\" >> got\n"
      "echo '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"Listed.\"}]}}'\n"
      "echo '{\"type\":\"result\",\"subtype\":\"success\",\"duration_ms\":1000}'\n"
      "cat > /dev/null\n");
  // The script runs in the temporary directory, so `agent.sh` and `got` are found by their bare
  // names. `exec` lets it take over the first shell's pid, the one the session holds.
  RunningAgent agent("exec /bin/sh agent.sh", dir.path());
  ASSERT_EQ(journal_kinds(*agent.session, 1), std::vector<std::string>{"1 ready"});

  // No turn is running, so the message is written at once in spite of the queue mode, and it
  // leaves a single message event, the second.
  ASSERT_TRUE(c2_send(agent.sessions, "c-1", ToSend{"list the files", FromPerson{}, SendMode::queue}));
  ASSERT_EQ(journal_kinds(*agent.session, 5).size(), 5u);
  {
    const std::scoped_lock hold(agent.session->journal_lock);
    // Index 3 is the event with number 4, since the numbers start at 1. It is copied while the
    // lock is held.
    const std::string request(agent.session->journal[3]);
    EXPECT_NE(request.find(R"("kind":"permission-request","id":"c-1.p1","tool":"Bash","summary":"ls -la")"),
              std::string::npos)
        << request;
  }

  // Refusals change nothing and write nothing.
  const struct {
    // The rows also fix the order of the checks: a rule that allows is refused as such even for
    // `zz`, a session that does not exist, while a person gets `unknown-session` for the same id.
    const char* permission;
    PermissionAnswer answer;
    AnsweredBy by;
    const char* error;
  } refused[] = {
      {"c-1.p1", AllowOnce{}, ByGrant{"g"},
       R"({"code":"not-supported","text":"Grants are not read through C1 yet, so none can answer."})"},
      {"zz.p1", AllowOnce{}, ByRule{"r"}, R"({"code":"refused-by-rule","text":"A rule only ever says no."})"},
      {"zz.p1", AllowOnce{}, ByPerson{}, R"({"code":"unknown-session","text":"no session `zz`"})"},
      {"c-1.p9", AllowOnce{}, ByPerson{}, R"({"code":"unknown-session","text":"no request `c-1.p9` is waiting"})"},
      {"c-1.p1", AlwaysInThisRepository{}, ByPerson{},
       R"({"code":"not-supported","text":"A rule kept in the repository is not written on this route yet."})"},
  };
  for (const auto& c : refused) EXPECT_EQ(error_of(c2_answer(agent.sessions, c.permission, c.answer, c.by)), c.error);
  EXPECT_EQ(journal_kinds(*agent.session, 5).size(), 5u);

  // Takes up the rule Claude Code offered, but with its destination `localSettings` changed to
  // `session`, as the second line of `got` shows below.
  EXPECT_EQ(error_of(c2_answer(agent.sessions, "c-1.p1", ForThisHelper{}, ByPerson{})), "answered");
  // The first answer used the request up, so a second one finds nothing waiting.
  EXPECT_EQ(error_of(c2_answer(agent.sessions, "c-1.p1", AllowOnce{}, ByPerson{})),
            R"({"code":"unknown-session","text":"no request `c-1.p1` is waiting"})");
  EXPECT_EQ(journal_kinds(*agent.session, 10),
            (std::vector<std::string>{"1 ready", "2 message", "3 status", "4 permission-request", "5 status",
                                      "6 permission-answered", "7 status", "8 message", "9 turn-usage", "10 status"}));
  // Two lines, the message and the one accepted answer: none of the five refusals reached the
  // agent. The command the agent asked for goes back unchanged as `updatedInput`.
  EXPECT_EQ(testing::read_file(dir / "got"),
            R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"list the files"}]}})"
            "\n"
            R"({"type":"control_response","response":{"subtype":"success","request_id":"req-1","response":)"
            R"({"behavior":"allow","updatedInput":{"command":"ls -la"},"updatedPermissions":[{"type":"addRules",)"
            R"("rules":[{"toolName":"Bash"}],"behavior":"allow","destination":"session"}]}}})"
            "\n");

  ASSERT_TRUE(c2_stop(agent.session));
  // The script was waiting in its last `cat`, so closing the input lets it finish with 0 before
  // the default grace is over.
  EXPECT_EQ(agent.exit_code(), 0);
  EXPECT_EQ(journal_kinds(*agent.session, 11).back(), "11 status");
  EXPECT_FALSE(alive(agent.pid));
}

TEST(SessionControl, AllowingForThisHelperNeedsOfferedRulesAndAPermissionIdFindsItsSessionBeforeTheLastP) {
  C2Sessions sessions;
  // The session's own id contains `.p`. Cut at the last one, `a.pb.p1` names the session `a.pb`;
  // cut at the first it would name `a`, which is not registered.
  auto session = listed_session(sessions, "a.pb");
  // An empty list and a value that is not a list at all both count as no offered rule.
  for (const auto& suggestions : {nlohmann::ordered_json::array(), nlohmann::ordered_json("addRules")}) {
    // The second round overwrites the entry of the first, so one request is pending in each.
    session->route.lock_anyway()->pending_permissions["a.pb.p1"] = {"r-1", {}, suggestions};
    EXPECT_EQ(error_of(c2_answer(sessions, "a.pb.p1", ForThisHelper{}, ByPerson{})),
              R"({"code":"not-supported","text":"Claude Code offered no rule for this request, so it can only be )"
              R"(allowed once."})");
    EXPECT_EQ(session->route.lock_anyway()->pending_permissions.size(), 1u);
  }
  // The input is not open: the answer is refused by the writer and stays pending.
  EXPECT_EQ(error_of(c2_answer(sessions, "a.pb.p1", AnswerNo{"not now"}, ByRule{"no pushes"})),
            R"({"code":"unknown-session","text":"the session has ended"})");
  EXPECT_EQ(session->route.lock_anyway()->pending_permissions.size(), 1u);
}

TEST(SessionControl, AnAnswerAndItsAnswererReadAsWordsOrOneKeyObjects) {
  const auto answer = [](std::string_view text) {
    // Reads and writes back, so an accepted text returns in its compact form and a rejected one as
    // the error's words.
    const auto read = json::read_text<PermissionAnswer>(text);
    return read ? json::write_text(*read) : read.error();
  };
  EXPECT_EQ(answer(R"("forThisHelper")"), R"("forThisHelper")");
  EXPECT_EQ(answer(R"({"no": {"reason": "not on main"}})"), R"({"no":{"reason":"not on main"}})");
  // Column 9 is the inner closing brace, where the object ends without its `reason`.
  EXPECT_EQ(answer(R"({"no": {}})"), "missing field `reason` at line 1 column 9");
  // `no` has to carry a reason, so the bare word is not accepted, unlike `forThisHelper`.
  EXPECT_NE(answer(R"("no")"), R"("no")");
  EXPECT_EQ(answer(R"("maybe")"),
            "unknown variant `maybe`, expected one of `allowOnce`, `forThisHelper`, `alwaysInThisRepository`, `no`, "
            "`decideForMe` at line 1 column 7");
  const auto by = json::read_text<AnsweredBy>(R"({"rule": "no pushes"})");
  ASSERT_TRUE(by);
  EXPECT_EQ(std::get<ByRule>(*by).rule, "no pushes");
}

}  // namespace
}  // namespace morvik::ide
