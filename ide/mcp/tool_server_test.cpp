/*
 * Starts the tool server on a real local port and checks what a client reads back over HTTP.
 * ServerRig builds the session list, the data folder and the server; single requests go through
 * the curl helper, and change streams are read by StreamReader on its own thread while the test
 * body changes tools, ends the session or stops the server. The rig's reach is shared with the
 * server, so a change made through it shows up in the stream. Since streams progress on other
 * threads, the tests poll with eventually_holds rather than expect a result at once.
 */
#include "ide/mcp/tool_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "ide/actions/action_runs.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;

// Both keys are 64 characters long. The "one letter off" case drops the first character and
// appends a "b", so it is refused for its content and not for its length.
const std::string k_key = std::string(32, 'a') + std::string(32, '0');
const std::string k_ended_key = std::string(64, 'e');

// A session list with one running session and one that has ended, and the server over it.
struct ServerRig {
  // The order of the members matters: `reach` is built from `dir`, and `server`, declared last, is
  // destroyed first, while the folder and the shared lists it works on still exist.
  testing::TempDir dir;
  // `sessions` is not named here, yet the constructor dereferences it, so the rig relies on the
  // default ToolServerReach gives that member.
  ToolServerReach reach{.data_folder = dir / "data", .action_runs = std::make_shared<ActionRuns>()};
  std::unique_ptr<ToolServer> server;

  ServerRig() {
    std::filesystem::create_directories(dir / "data");
    Session running;
    running.id = "s-run";
    running.label = "Helper · web";
    running.key = k_key;
    // A copy, so the two sessions differ in id, key and `live` alone, and a refusal of the second
    // key can be put down to the session having ended.
    Session ended = running;
    ended.id = "s-ended";
    ended.key = k_ended_key;
    ended.live = false;
    (void)register_session(*reach.sessions, ended);
    (void)register_session(*reach.sessions, running);
    auto started = ToolServer::start({.stream_check = 50ms}, reach);
    // ASSERT macros return from a void function and cannot be used in a constructor; the exception
    // fails the test instead.
    if (!started) throw std::runtime_error(started.error());
    server = std::move(*started);
  }
  std::string url(std::string_view path = "/mcp") const {
    return "http://127.0.0.1:" + std::to_string(server->port()) + std::string(path);
  }
};

struct Curl {
  int status = 0;
  std::string content_type;
  std::string body;
};

// Runs curl with `arguments` and gives the status, the content type and the body.
Curl curl(const std::string& arguments) {
  // `-w` appends one last line after the body, such as "200 application/json", which the code
  // below cuts off again.
  const auto result = testing::sh("curl -s -w '\\n%{http_code} %{content_type}' " + arguments);
  Curl answer;
  // The last line break is the one from `-w`, so line breaks within the body stay in the body.
  const auto cut = result.output.rfind('\n');
  answer.body = result.output.substr(0, cut);
  const std::string tail = result.output.substr(cut + 1);
  answer.status = std::stoi(tail.substr(0, tail.find(' ')));
  // An answer without a content type ends in "405 ": what follows the space is then the empty text
  // the table expects.
  answer.content_type = tail.substr(tail.find(' ') + 1);
  return answer;
}

// Each row is sent to the same server in turn. Rows with several things wrong also pin which check
// wins: "DELETE without a key" gets 405 rather than 401, and a web page's Origin gets 403 even
// with a good key.
TEST(ToolServer, AnswersEveryRequestByTheTableOfChecks) {
  ServerRig rig;
  const std::string auth = "-H 'Authorization: Bearer " + k_key + "' ";
  const std::string json = "-H 'Content-Type: application/json' ";
  const std::string post = "-X POST " + auth + json;
  constexpr std::string_view plain = "text/plain; charset=utf-8";
  struct Case {
    std::string label;
    std::string arguments;
    int status;
    std::string_view content_type;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"ping", post + R"(--data '{"jsonrpc":"2.0","id":7,"method":"ping"}')", 200, "application/json",
       R"({"jsonrpc":"2.0","id":7,"result":{}})"},
      {"Origin null", post + "-H 'Origin: null' --data '{}'", 403, plain, "The IDE's tools do not answer web pages."},
      {"Origin with a page's address", post + "-H 'Origin: http://127.0.0.1:5173' --data '{}'", 403, plain,
       "The IDE's tools do not answer web pages."},
      {"no key", "-X POST " + json + "--data '{}'", 401, plain, "This key belongs to no running session."},
      {"lower-case bearer", "-X POST -H 'Authorization: bearer " + k_key + "' --data '{}'", 401, plain,
       "This key belongs to no running session."},
      {"two spaces", "-X POST -H 'Authorization: Bearer  " + k_key + "' --data '{}'", 401, plain,
       "This key belongs to no running session."},
      {"a key one letter off", "-X POST -H 'Authorization: Bearer " + k_key.substr(1) + "b' --data '{}'", 401, plain,
       "This key belongs to no running session."},
      {"an ended session's key", "-X POST -H 'Authorization: Bearer " + k_ended_key + "' --data '{}'", 401, plain,
       "This key belongs to no running session."},
      {"ping followed by x", post + R"(--data '{"jsonrpc":"2.0","id":7,"method":"ping"}x')", 200, "application/json",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"The request is not JSON."}})"},
      {"batch", post + R"(--data '[{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"ping"}]')", 200,
       "application/json", R"([{"jsonrpc":"2.0","id":1,"result":{}}])"},
      {"notifications only", post + R"(--data '{"jsonrpc":"2.0","method":"notifications/initialized"}')", 202, "", ""},
      {"empty batch", post + "--data '[]'", 202, "", ""},
      {"unknown method", post + R"(--data '{"jsonrpc":"2.0","id":2,"method":"nope"}')", 200, "application/json",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"There is no method nope."}})"},
      {"DELETE without a key", "-X DELETE", 405, "", ""},
      {"PUT", "-X PUT " + auth + "--data x", 405, "", ""},
      {"another path", "", 404, "", ""},
      {"GET with an Origin", auth + "-H 'Origin: https://example.invalid'", 403, plain,
       "The IDE's tools do not answer web pages."},
      {"GET without a key", "", 401, plain, "This key belongs to no running session."},
  };
  for (const auto& c : cases) {
    // The label picks the path here, so renaming the "another path" row would send it to /mcp and
    // change its answer.
    const std::string path = c.label == "another path" ? "/favicon.ico" : "/mcp";
    const auto answer = curl(c.arguments + " '" + rig.url(path) + "'");
    EXPECT_EQ(answer.status, c.status) << c.label;
    EXPECT_EQ(answer.content_type, c.content_type) << c.label;
    EXPECT_EQ(answer.body, c.body) << c.label;
  }

  // Every POST that reached the worker came from curl, not from the session's program: each is
  // noted as a detection, and the key is never written.
  const std::string audit = testing::read_file(rig.dir / "data" / "audit.jsonl");
  // The total depends on the rows above: refused keys and Origins are not among the detections,
  // and a new row with the running session's key may change the number.
  std::size_t detections = 0;
  for (std::size_t at = 0; (at = audit.find("detected: not its process (not enforced yet)", at)) != std::string::npos;
       ++at)
    ++detections;
  EXPECT_EQ(detections, 5u) << audit;
  EXPECT_NE(audit.find("\"words\":\"the call came from curl ("), std::string::npos) << audit;
  // The audit is searched for the whole key, so a record that quoted the Authorization header
  // would fail here.
  EXPECT_EQ(audit.find(k_key), std::string::npos);
}

// Reads a change stream on a thread of its own.
struct StreamReader {
  // Guards `received` and `ended`, which the reading thread writes and the test thread polls.
  std::mutex mutex;
  std::string received;
  bool ended = false;
  std::thread thread;

  // The thread holds `this`, so the reader must stay where it was built. Port and key are copied
  // because the thread may still need them after the constructor's arguments are gone.
  StreamReader(int port, const std::string& key) {
    thread = std::thread([this, port, key] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(10s);
      client.Get("/mcp", {{"Authorization", "Bearer " + key}}, [&](const char* data, std::size_t length) {
        std::lock_guard<std::mutex> lock(mutex);
        received.append(data, length);
        // Returning true tells httplib to go on reading; false would cancel the request after the
        // first piece.
        return true;
      });
      // Set whatever made Get return: the server closing the stream, a failed connection or ten
      // seconds without data.
      std::lock_guard<std::mutex> lock(mutex);
      ended = true;
    });
  }
  // Waits for the stream to end. A reader is declared after its rig and so destroyed before it,
  // which means the join cannot count on the rig's destructor to close the stream.
  ~StreamReader() { thread.join(); }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
  }
  bool has_ended() {
    std::lock_guard<std::mutex> lock(mutex);
    return ended;
  }
};

// Polls every 10 ms for up to 10 s and gives false on timeout. The condition is tested before the
// clock, so it is tried at least once and again after the last sleep.
template <class Done>
bool eventually_holds(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// In an event stream a line that begins with a colon is a comment, so this opening shows the
// stream is up without giving the client an event.
constexpr std::string_view k_opening = ": the tool list\n\n";
constexpr std::string_view k_change =
    "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/tools/list_changed\"}\n\n";

// Follows one stream through its whole life: the opening, silence, one change, the end of its
// session. The whole text is compared each time, so an extra or doubled event fails too.
TEST(ToolServer, AChangeStreamTellsOfEachToolChangeUntilItsSessionEnds) {
  ServerRig rig;
  StreamReader reader(rig.server->port(), k_key);
  ASSERT_TRUE(eventually_holds([&] { return reader.text() == k_opening; })) << reader.text();
  // 200 ms covers about four of the rig's 50 ms stream checks, so a check that wrote something by
  // itself would show up here.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(reader.text(), k_opening) << "nothing more until a tool changes";

  // Goes through the ActionRuns object the server was started with, not through the server, so the
  // link between the two is tested as well.
  notify_tool_watchers(*rig.reach.action_runs);
  ASSERT_TRUE(eventually_holds([&] { return reader.text() == std::string(k_opening) + std::string(k_change); }))
      << reader.text();

  // "s-run" is the session whose key opened the stream; ending it must close the stream though the
  // client is still connected.
  mark_session_ended(*rig.reach.sessions, "s-run", 0);
  ASSERT_TRUE(eventually_holds([&] { return reader.has_ended(); }));
  // A change announced after the end must be harmless and add nothing to what the reader received.
  rig.server->tools_changed();
  EXPECT_EQ(reader.text(), std::string(k_opening) + std::string(k_change));
}

TEST(ToolServer, AStreamWhoseClientHasGoneIsClosedOnceItIsNoticed) {
  ServerRig rig;
  // The first server is gone before the second starts on the same reach. The url is built after
  // that, because the new server has its own port.
  rig.server.reset();
  rig.server = std::move(*ToolServer::start({.stream_check = 20ms, .stream_keep_alive = 50ms}, rig.reach));
  // `--max-time 1` makes curl leave after a second, long enough for several 50 ms keep-alives. It
  // then exits with an error, which is why the status is not checked.
  const auto client = testing::sh("curl -s -N --max-time 1 -H 'Authorization: Bearer " + k_key + "' " + rig.url());
  ASSERT_TRUE(client.output.starts_with(k_opening)) << client.output;
  // Behind the opening only keep-alives of three characters, a colon and two line breaks, are
  // taken off; whatever is left would be an event nobody caused.
  std::string rest = client.output.substr(k_opening.size());
  while (rest.starts_with(":\n\n")) rest.erase(0, 3);
  EXPECT_EQ(rest, "") << "only keep-alive comments while nothing changes";
  EXPECT_TRUE(eventually_holds([&] { return rig.server->open_streams() == 0; })) << "the gone client's stream ended";
}

TEST(ToolServer, StoppingEndsOpenStreams) {
  ServerRig rig;
  StreamReader reader(rig.server->port(), k_key);
  // Waits for the first bytes so that the stop meets an open stream and not a request still on its
  // way.
  ASSERT_TRUE(eventually_holds([&] { return !reader.text().empty(); }));
  rig.server->stop();
  EXPECT_TRUE(eventually_holds([&] { return reader.has_ended(); }));
}

TEST(ToolServer, AStopRightAfterTheStartEnds) {
  // A stop that came before the listening thread got going used to leave it waiting forever.
  for (int round = 0; round < 20; ++round) {
    // A new rig each round gives a new listening thread to race with. The rig is destroyed after
    // the stop, so tearing down an already stopped server is covered too.
    ServerRig rig;
    rig.server->stop();
  }
}

TEST(ToolServer, AnAddressThatCannotBeBoundIsASentence) {
  testing::TempDir dir;
  // 256 is above 255, the highest value of an IPv4 part, so the bind fails on any machine. The
  // failure must come back as an error value with readable words.
  auto server = ToolServer::start({.host = "256.0.0.1"}, ToolServerReach{.data_folder = dir / "data"});
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error(), "no port could be bound on 256.0.0.1");
}

TEST(ToolServer, TheBearerKeyIsWhatFollowsExactlyBearerAndASpace) {
  struct Case {
    std::optional<std::string_view> value;
    std::string key;
  };
  // One space is taken off and nothing is trimmed, so two spaces leave " abc". A tab is kept,
  // while a DEL character or bytes beyond ASCII refuse the whole value. A refused or missing
  // header gives the empty key.
  for (const auto& c : std::vector<Case>{{"Bearer abc", "abc"},
                                         {"Bearer  abc", " abc"},
                                         {"Bearer abc ", "abc "},
                                         {"Bearer a\tb", "a\tb"},
                                         {"Bearer ", ""},
                                         {"bearer abc", ""},
                                         {"Bearer ab\x7f", ""},
                                         {"Bearer \xc3\xa9", ""},
                                         {std::nullopt, ""}}) {
    EXPECT_EQ(bearer_key_of(c.value), c.key) << c.value.value_or("(none)");
  }
}

}  // namespace
}  // namespace morvik::ide
