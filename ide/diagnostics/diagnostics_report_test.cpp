/*
 * Checks the diagnostics report from building it to saving or sending it, at three levels: the
 * report functions alone, the commands called on a rig with a temporary log, and the whole program
 * without a window. The command tests follow one path: log lines are written, diagnostics_prepare
 * holds a report in the shared state, and the text, save and send commands work on that held
 * report. A send that is taken empties it and moves the sent mark and the ideas, while a save
 * leaves it in place. Uploads go to an HTTPS server inside the test process, so the certificate
 * check is exercised too.
 */
#include "ide/diagnostics/diagnostics_report.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "common/fs/append.hpp"
#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"
#include "ide/app/headless.hpp"
#include "ide/command/registry.hpp"
#include "ide/diagnostics/diagnostics_command_table.hpp"
#include "ide/diagnostics/diagnostics_state.hpp"
#include "testsupport/https_server.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

Line line(std::uint64_t at, std::string message = "m") { return {at, "core", "the board", std::move(message), 1}; }
// The last field, the time of sending, stays empty, so an idea made here counts as waiting and its
// JSON has no "sent" key.
Idea idea(std::string id, std::string text = "an idea") {
  return {std::move(id), 5, "idea", "ide", "Machine", std::move(text), {}};
}

TEST(DiagnosticsReport, TakesTheLinesAfterTheSentMarkWithinTheBudgetOldestDroppedFirst) {
  // The mark is 20, so only the line at 30 is newer. The lines at 10 and 20 count as already sent,
  // which is why they do not add to left_out either.
  auto r = report_lines_and_ideas({line(10), line(20), line(30), line(20)}, 20, {idea("1-0")});
  ASSERT_EQ(r.lines.size(), 1u) << "a line at the mark is not taken";
  EXPECT_EQ(r.lines[0].at, 30u);
  EXPECT_EQ(r.last_line_at, 30u);
  EXPECT_EQ(r.left_out, 0u);
  EXPECT_EQ(report_lines_and_ideas({line(10)}, 20, {}).last_line_at, 20u) << "no line: the mark itself";

  // Lines of about 100 KiB each: the budget holds nine of them.
  std::vector<Line> big;
  for (std::uint64_t at = 1; at <= 12; ++at) big.push_back(line(at, std::string(100'000, 'x')));
  r = report_lines_and_ideas(big, 0, {});
  // Twelve lines less the nine that fit leaves out those at 1, 2 and 3, so the kept ones begin at
  // 4.
  EXPECT_EQ(r.left_out, 3u);
  EXPECT_EQ(r.lines.front().at, 4u);
  EXPECT_EQ(r.last_line_at, 12u);

  // Ideas that fill the budget alone leave no room for any line.
  std::vector<Idea> many;
  // Fifty ideas of 20,000 characters make 1,000,000, more than the nine lines of 100,000 that
  // fitted above. Ideas take their share of the budget before lines do.
  for (int i = 0; i < 50; ++i) many.push_back(idea(std::to_string(i), std::string(20'000, 'i')));
  r = report_lines_and_ideas({line(1), line(2)}, 0, many);
  EXPECT_TRUE(r.lines.empty());
  EXPECT_EQ(r.left_out, 2u);
  // The last time counts lines that were left out too: it is 2 although no line was taken.
  EXPECT_EQ(r.last_line_at, 2u);
}

TEST(DiagnosticsReport, TheTextIsTheReportAndTheTrimmedNoteIndented) {
  DiagnosticsReport r;
  r.made = 7;
  r.facts.morvik = "0.2.7";
  r.facts.ai_apps = {{"Codex", std::nullopt}};
  r.lines = {line(3)};
  r.ideas = {idea("1-0")};
  // The whole text is compared, so key order, indentation and the explicit nulls are all pinned.
  // The expected system and engine names are those of Linux.
  EXPECT_EQ(
      report_text(r, "  thanks \n"),
      "{\n  \"report\": \"morvik-diagnostics\",\n  \"made\": 7,\n  \"note\": \"thanks\",\n  \"facts\": {\n"
      "    \"morvik\": \"0.2.7\",\n    \"os\": \"linux\",\n    \"osVersion\": null,\n    \"webviewEngine\": "
      "\"WebKitGTK\",\n"
      "    \"windows\": null,\n    \"webview2\": null,\n    \"aiApps\": [\n      {\n        \"name\": \"Codex\",\n"
      "        \"version\": null\n      }\n    ],\n    \"projects\": 0,\n    \"repositories\": 0\n  },\n"
      "  \"lines\": [\n    {\n      \"at\": 3,\n      \"kind\": \"core\",\n      \"part\": \"the board\",\n"
      "      \"message\": \"m\",\n      \"count\": 1\n    }\n  ],\n  \"leftOut\": 0,\n  \"ideas\": [\n    {\n"
      "      \"id\": \"1-0\",\n      \"at\": 5,\n      \"kind\": \"idea\",\n      \"about\": \"ide\",\n"
      "      \"room\": \"Machine\",\n      \"text\": \"an idea\"\n    }\n  ]\n}");
  // Trimmed, this note has 5,000 characters, the last one taking two bytes. Only the first 4,000
  // are kept, and the closing quote straight after them proves that nothing follows.
  std::string note(4999, 'n');
  const std::string text = report_text(r, "  " + note + "\u00e9  ");
  EXPECT_NE(text.find("\"note\": \"" + std::string(4000, 'n') + "\","), std::string::npos);
}

TEST(DiagnosticsReport, AProgramsVersionIsItsFirstLineWithinTheTimeLimit) {
  testing::TempDir dir;
  // The output starts with two empty lines, then spaces, a token and a carriage return. The
  // expected version shows that empty lines are skipped, the ends are trimmed, the token's value
  // is masked and "more" is ignored.
  testing::write_file(dir / "agent", "#!/bin/sh\nprintf '\\n\\n  agent 1.2 token=abc \\r\\nmore\\n'\n");
  testing::write_file(dir / "silent", "#!/bin/sh\nexit 3\n");
  // With exec the sleep replaces the shell, so the started process is the sleep itself and no
  // child outlives it when it is stopped.
  testing::write_file(dir / "slow", "#!/bin/sh\nexec sleep 30\n");
  // The scripts are run directly as programs, which needs the execute permission that owner_all
  // includes.
  for (auto name : {"agent", "silent", "slow"}) stdfs::permissions(dir / name, stdfs::perms::owner_all);
  EXPECT_EQ(program_version(dir / "agent"), "agent 1.2 token=[key]");
  EXPECT_EQ(program_version(dir / "silent"), std::nullopt);
  EXPECT_EQ(program_version(dir / "missing"), std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(program_version(dir / "slow"), std::nullopt);
  // The script would sleep for 30 seconds, so returning in under 10 proves that the time limit
  // ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// The diagnostics endpoint on a loopback HTTPS server with a test authority. What its handler
// reads and writes is made before the server and outlives it: a request the client gave up on is
// still answered on the server's thread, until the server stops.
struct Endpoint {
  // Atomic because the test thread changes these two while the server's thread may be reading
  // them.
  std::atomic<int> status{201};
  std::atomic<int> delay_ms{0};
  std::mutex mutex;
  std::string answer = R"({"id":"r-1"})";  // guarded by mutex
  std::vector<std::string> bodies;         // guarded by mutex
  std::condition_variable body_came;
  testing::TestHttpsServer https;
  // Refers into the server above, so it has to be declared after it.
  const testing::TempDir& certs = https.certs();
  int port = 0;

  Endpoint() {
    https.server().Post("/ide/diagnostics", [this](const httplib::Request& req, httplib::Response& res) {
      // The delay comes before the lock, so body_count stays usable while a request is held back,
      // and a recorded body means that its delay is over.
      if (delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load()));
      std::lock_guard lock(mutex);
      bodies.push_back(req.get_header_value("content-type") + "\n" + req.body);
      body_came.notify_all();
      res.status = status;
      res.set_content(answer, "application/json");
    });
    https.start();
    port = https.port();
  }
  // Gives the update-check address with a path and a query. A report reaches the handler above
  // only if the code under test replaces the first and removes the second.
  std::string address() const { return https.address("/ide/updates/check?v=1"); }
  void set_answer(std::string body) {
    std::lock_guard lock(mutex);
    answer = std::move(body);
  }
  std::size_t body_count() {
    std::lock_guard lock(mutex);
    return bodies.size();
  }
  // Whether `count` bodies have come within a minute.
  bool wait_for_bodies(std::size_t count) {
    std::unique_lock lock(mutex);
    return body_came.wait_for(lock, std::chrono::minutes(1), [&] { return bodies.size() >= count; });
  }
};

// Runs single commands against state kept in a temporary folder. The dialog callback captures this
// object's address, so a rig must stay where it was made.
struct DiagnosticsRig {
  testing::TempDir dir;
  std::shared_ptr<DiagnosticsState> state =
      std::make_shared<DiagnosticsState>(std::make_shared<DiagnosticsLog>(dir / "diagnostics" / "log.jsonl"));
  std::shared_ptr<DiagnosticsWindow> window = std::make_shared<DiagnosticsWindow>();
  std::optional<std::string> save_answer;
  DiagnosticsRig() {
    // The answer is read when the dialog is asked for, so a test can change save_answer between
    // calls. Left empty, it means that the person cancelled.
    window->ask_save_path = [this](std::string_view, const shell::SaveDialog&) { return save_answer; };
  }
  std::expected<std::string, std::string> call(std::string_view name, std::string_view args = "{}") {
    // The command list and the registry are new for each call, but state and window are the same
    // objects, so a report prepared in one call is still held in the next.
    CommandList commands;
    register_diagnostics_commands(commands);
    auto states = std::make_shared<StateRegistry>();
    states->add(state);
    states->add(window);
    return commands.call(name, args, CommandContext("main", states, nullptr, nullptr));
  }
  // Appends straight to the log file so that the test chooses the line's time. The folder does not
  // exist before the first line, hence make_folders.
  void note(std::uint64_t at, std::string_view message) {
    (void)morvik::fs::append_to_file(state->log->file(), diagnostic_line(at, "core", "x", message),
                                     {.make_folders = true});
  }
};

TEST(DiagnosticsSend, EveryOutcomeAndTheMarksMoveOnlyOnSent) {
  Endpoint endpoint;
  DiagnosticsRig rig;
  rig.state->upload = {endpoint.address(), rig.dir / "none.pem"};
  rig.state->upload.ca_file = endpoint.certs / "ca.pem";
  Ideas stored;
  stored.waiting = {idea("a"), idea("b"), idea("c")};
  // With 29 ideas already sent and three waiting, a send brings the list to 32, enough to show
  // where it is cut.
  for (int i = 0; i < 29; ++i) stored.sent.push_back(idea("old-" + std::to_string(i)));
  testing::write_file(rig.state->ideas_path, serialize_ideas(stored));
  rig.note(100, "first");
  rig.note(200, "second");

  // Nothing has been prepared yet, so this is a command error and not one of the send outcomes.
  EXPECT_EQ(rig.call("diagnostics_send", R"({"note":"hi"})").error(),
            "Open Send diagnostics again: what it showed is no longer held.");
  ASSERT_TRUE(rig.call("diagnostics_prepare"));
  const auto shown = rig.call("diagnostics_text", R"({"note":"hi"})");
  ASSERT_TRUE(shown);
  EXPECT_EQ(rig.call("diagnostics_text", R"({"note":"hi"})"), shown) << "the same text every time";

  struct Case {
    int status;
    std::string answer;
  };
  for (const Case& c : std::initializer_list<Case>{{202, R"({"kind":"notReady","status":202})"},
                                                   {413, R"({"kind":"tooLarge"})"},
                                                   {401, R"({"kind":"refused"})"},
                                                   {403, R"({"kind":"refused"})"},
                                                   {429, R"({"kind":"tooMany"})"}}) {
    // No prepare is needed between rounds, because an answer other than "sent" leaves the report
    // held. Status 202 belongs here as well: among the successes only 200 and 201 count as sent.
    endpoint.status = c.status;
    EXPECT_EQ(rig.call("diagnostics_send", R"({"note":"hi"})"), c.answer) << c.status;
  }
  EXPECT_EQ(read_marks(rig.state->sent_path).sent_upto, 0u) << "nothing moves before a send is taken";
  EXPECT_EQ(read_ideas(rig.state->ideas_path).waiting.size(), 3u);

  // Only the answer that comes too late waits out a short limit: the others, a TLS handshake with the
  // test's authority each, keep the usual one, which no loaded machine runs out.
  const auto usual = rig.state->upload.timeout;
  rig.state->upload.timeout = std::chrono::milliseconds(1500);
  // The server waits 3,000 ms against a limit of 1,500 ms, so the client gives up first and
  // reports "unreachable".
  endpoint.delay_ms = 3000;
  const std::size_t before_late = endpoint.body_count();
  auto late = rig.call("diagnostics_send", R"({"note":"hi"})");
  ASSERT_TRUE(late);
  EXPECT_TRUE(late->starts_with(R"({"kind":"unreachable","detail":")")) << *late;
  // The late request is still answered after the client gave up; the next ones come after it.
  ASSERT_TRUE(endpoint.wait_for_bodies(before_late + 1));
  endpoint.delay_ms = 0;
  rig.state->upload.timeout = usual;

  endpoint.status = 200;
  EXPECT_EQ(rig.call("diagnostics_send", R"({"note":"hi"})"), R"({"kind":"sent","id":"r-1"})");
  {
    std::lock_guard lock(endpoint.mutex);
    // The text command answers with a JSON string, so it is decoded before it is compared with the
    // raw body. The handler put the content type and a line feed in front.
    EXPECT_EQ(endpoint.bodies.back(), "application/json\n" + *json::read_text<std::string>(*shown));
  }
  // The mark is the time of the newest line in the report, 200, and not the time of sending.
  EXPECT_EQ(read_marks(rig.state->sent_path).sent_upto, 200u);
  const Ideas after = read_ideas(rig.state->ideas_path);
  EXPECT_TRUE(after.waiting.empty());
  // The list keeps 30 entries: a, b and c go to the front in their order, old-0 to old-26 follow,
  // and old-27 and old-28 fall off the end.
  ASSERT_EQ(after.sent.size(), 30u);
  EXPECT_EQ(after.sent[0].id, "a");
  EXPECT_TRUE(after.sent[0].sent);
  EXPECT_EQ(after.sent[3].id, "old-0");
  EXPECT_EQ(after.sent[29].id, "old-26");
  // With a path ready, the save below can fail only because no report is held, not because the
  // dialog was cancelled.
  rig.save_answer = (rig.dir / "saved.json").string();
  for (auto name : {"diagnostics_text", "diagnostics_save", "diagnostics_send"})
    EXPECT_EQ(rig.call(name, R"({"note":""})").error(),
              "Open Send diagnostics again: what it showed is no longer held.")
        << name;

  // The answer's id is taken only when it is text in a JSON object.
  for (const auto& [body, want] :
       std::initializer_list<std::pair<std::string, std::string>>{{"", R"({"kind":"sent","id":""})"},
                                                                  {"not json", R"({"kind":"sent","id":""})"},
                                                                  {R"({"id":5})", R"({"kind":"sent","id":""})"}}) {
    endpoint.set_answer(body);
    rig.note(300, "third");
    // Each round prepares anew, since the send before it emptied the held report. The status is
    // still 200, so an odd body costs only the id and the outcome stays "sent".
    ASSERT_TRUE(rig.call("diagnostics_prepare"));
    EXPECT_EQ(rig.call("diagnostics_send", R"({"note":""})"), want) << body;
  }
}

TEST(DiagnosticsSend, OnlyACheckedHttpsEndpointIsReached) {
  Endpoint endpoint;
  DiagnosticsRig rig;
  rig.note(1, "n");
  ASSERT_TRUE(rig.call("diagnostics_prepare"));
  rig.state->upload = {endpoint.address()};  // the system's authorities do not know the test one
  auto untrusted = rig.call("diagnostics_send", R"({"note":""})");
  ASSERT_TRUE(untrusted);
  EXPECT_TRUE(untrusted->starts_with(R"({"kind":"unreachable")")) << *untrusted;
  // The authority is the right one this time, so the plain http scheme alone is what keeps the
  // report from going out.
  rig.state->upload = {"http://127.0.0.1:" + std::to_string(endpoint.port) + "/ide/updates/check",
                       endpoint.certs / "ca.pem"};
  auto plain = rig.call("diagnostics_send", R"({"note":""})");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->starts_with(R"({"kind":"unreachable")")) << *plain;
  EXPECT_EQ(endpoint.body_count(), 0u);
  rig.state->upload = {"not an address"};
  // An address that does not parse fails as a command error before any request is tried, unlike
  // the two cases above, which give an outcome.
  EXPECT_EQ(rig.call("diagnostics_send", R"({"note":""})").error(), "The gate's address is not a web address.");
  EXPECT_EQ(read_marks(rig.state->sent_path).sent_upto, 0u);
}

TEST(DiagnosticsSave, SavesTheShownTextOrNothingWhenCancelled) {
  DiagnosticsRig rig;
  rig.note(1, "n");
  ASSERT_TRUE(rig.call("diagnostics_prepare"));
  EXPECT_EQ(rig.call("diagnostics_save", R"({"note":"x"})"), "null");
  // The folder "out" does not exist yet, so this also shows that saving makes the folders on the
  // way.
  rig.save_answer = (rig.dir / "out" / "report.json").string();
  EXPECT_EQ(rig.call("diagnostics_save", R"({"note":"x"})"), "\"" + *rig.save_answer + "\"");
  EXPECT_EQ(json::write_text(testing::read_file(*rig.save_answer)), *rig.call("diagnostics_text", R"({"note":"x"})"));
  // A plain file now stands where the folder would have to be, so the save must fail and say why.
  testing::write_file(rig.dir / "file", "x");
  rig.save_answer = (rig.dir / "file" / "report.json").string();
  const auto refused = rig.call("diagnostics_save", R"({"note":"x"})");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("The report could not be saved there: ")) << refused.error();
}

TEST(AgentsDetect, ListsTheFourKindsInOrderTheShellAlwaysWithAPath) {
  DiagnosticsRig rig;
  const auto agents = rig.call("agents_detect");
  ASSERT_TRUE(agents);
  const auto list = nlohmann::ordered_json::parse(*agents);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["label"], "Claude Code");
  EXPECT_EQ(list[3]["kind"], "shell");
  // Only the shell must have a path; the test cannot expect the other agents to be installed where
  // it runs.
  EXPECT_TRUE(list[3]["path"].is_string());
  EXPECT_TRUE(rig.call("windows_build"));
}

// Through the whole program without a window: the save dialog is the shell's, answered on its main
// thread while the command waits on the blocking pool.
TEST(DiagnosticsSave, TheShellsDialogChoosesWhereTheShownTextGoes) {
  testing::TempDir dir;
  SetupEnvironment e;
  // The three folders all lie in the temporary one and every other variable reads as unset, so the
  // machine's own settings do not reach the program.
  e.env = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "MORVIK_IDE_CONFIG") return (dir / "data").string();
    if (std::string_view(name) == "MORVIK_IDE_WORKTREES") return (dir / "wt").string();
    if (std::string_view(name) == "HOME") return (dir / "home").string();
    return std::nullopt;
  };
  e.install_crash_note = false;
  auto ide = std::move(HeadlessIde::start(e, {.runtime = {.task_threads = 1, .blocking_threads = 2}}).value());
  ASSERT_TRUE(ide->call("diagnostics_prepare").ok);
  const auto path = dir / "chosen.json";
  // The answer is queued before the command, which waits for the dialog to close. It serves one
  // dialog: the second save below finds none and ends as cancelled.
  ide->shell().queue_save_answer(path.string());
  const auto saved = ide->call("diagnostics_save", R"({"note":"n"})");
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(saved.text, json::write_text(path.string()));
  EXPECT_EQ(json::write_text(testing::read_file(path)), ide->call("diagnostics_text", R"({"note":"n"})").text);
  const auto log = ide->shell().dialog_log();
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log.back().starts_with("main: save: Save diagnostics (morvik-diagnostics-")) << log.back();
  EXPECT_EQ(ide->call("diagnostics_save", R"({"note":"n"})").text, "null") << "cancelled";
}

TEST(DiagnosticsState, CountsTheUnsentLinesAndNamesTheLogAndTheGate) {
  DiagnosticsRig rig;
  // The port is there to show that the gate is named by its host alone.
  rig.state->upload = {"https://updates.example.test:8443/ide/updates/check"};
  EXPECT_EQ(rig.call("diagnostics_state"),
            R"({"unsent":0,"file":")" + rig.state->log->file().string() + R"(","gate":"updates.example.test"})");
  rig.note(5, "a");
  rig.note(9, "b");
  // The line at 5 is at the mark and counts as sent, so of the two only the one at 9 is left.
  write_marks(rig.state->sent_path, {5, 0});
  EXPECT_TRUE(rig.call("diagnostics_state")->starts_with(R"({"unsent":1,)"));
}

}  // namespace
}  // namespace morvik::ide
