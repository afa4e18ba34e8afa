// The tool server tried as another local process would try it: requests that could crash it, take
// its memory or lock every session out, sent by real loopback clients to the real server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ide/actions/action_runs.hpp"
#include "ide/events/tool_call_log.hpp"
#include "ide/mcp/tool_server.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "platform/process.hpp"
#include "platform/process_table.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;

// The bytes the server has not read yet on its end of the connection from `client_port`, as the
// system's table of connections gives them; none when the connection is not there.
std::optional<std::size_t> unread_at_server(int server_port, int client_port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const auto port_of = [](const std::string& address) {
      return std::stoi(address.substr(address.find(':') + 1), nullptr, 16);
    };
    if (port_of(local) == server_port && port_of(remote) == client_port)
      return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return std::nullopt;
}

// A client speaking raw bytes over loopback: it sends what it is given and reads what comes back.
class RawClient {
 public:
  // Its socket, not connected yet.
  RawClient() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {}
  explicit RawClient(int port) : RawClient() { connect(port); }
  bool connect(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    return connected_;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  // Everything the server sends until it closes the connection (or `enough` bytes have come); a
  // server that neither answers nor closes within a minute counts as closed (so a fault fails the
  // test rather than hanging it).
  std::string until_closed(std::size_t enough = std::string::npos) {
    std::string got;
    char buffer[4096];
    while (got.size() < enough) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, 60'000) <= 0) break;
      const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, enough - got.size()), 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // What comes up to and with `end` (or until the connection closes), read a byte at a time.
  std::string until(std::string_view end) {
    std::string got;
    char buffer[1];
    while (!got.ends_with(end)) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, 60'000) <= 0) break;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // One answer with a Content-Length, read whole; what came when the connection closed first.
  std::string one_answer() {
    std::string got = until("\r\n\r\n");
    const auto head_end = got.find("\r\n\r\n");
    const auto field = got.find("Content-Length: ");
    if (head_end == std::string::npos || field == std::string::npos) return got;
    const std::size_t length = std::stoul(got.substr(field + 16));
    return got + until_closed(head_end + 4 + length - got.size());
  }
  // Whether the server has read every byte sent: none waits in this socket's queue to go, nor in
  // the server's end to be read.
  bool all_read(int server_port) const {
    int unsent = 0;
    if (::ioctl(fd_, SIOCOUTQ, &unsent) != 0 || unsent != 0) return false;
    sockaddr_in own{};
    socklen_t length = sizeof own;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&own), &length);
    const auto unread = unread_at_server(server_port, ntohs(own.sin_port));
    return unread && *unread == 0;
  }
  // Whether the server has answered or closed the connection (without waiting when it has not).
  bool answered_now() {
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
  }
  // Whether the server has closed the connection (without waiting when it has not).
  bool closed_now() {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0) return false;
    char byte;
    return ::recv(fd_, &byte, 1, MSG_PEEK) <= 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The status of the first answer in `bytes`, 0 when there is none.
int status_of(const std::string& bytes) {
  if (!bytes.starts_with("HTTP/1.1 ") || bytes.size() < 12) return 0;
  return std::stoi(bytes.substr(9, 3));
}

std::string body_of(const std::string& bytes) {
  const auto end = bytes.find("\r\n\r\n");
  return end == std::string::npos ? "" : bytes.substr(end + 4);
}

const std::string k_attack_key = std::string(40, 'k') + std::string(24, '7');
const std::string k_other_key = std::string(40, 'o') + std::string(24, '3');
const std::string k_third_key = std::string(40, 't') + std::string(24, '5');
const std::string k_ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string k_pong = R"({"jsonrpc":"2.0","id":1,"result":{}})";

struct AttackRig {
  testing::TempDir dir;
  ToolServerReach reach{.data_folder = dir / "data",
                        .tool_calls = std::make_shared<ToolCallLog>(),
                        .action_runs = std::make_shared<ActionRuns>()};
  std::unique_ptr<ToolServer> server;

  explicit AttackRig(ToolServerLimits limits = {}) {
    std::filesystem::create_directories(dir / "data");
    Session running;
    running.id = "s-run";
    running.label = "Helper · web";
    running.key = k_attack_key;
    (void)register_session(*reach.sessions, running);
    Session other = running;
    other.id = "s-other";
    other.label = "Helper · api";
    other.key = k_other_key;
    (void)register_session(*reach.sessions, other);
    other.id = "s-third";
    other.label = "Helper · docs";
    other.key = k_third_key;
    (void)register_session(*reach.sessions, other);
    auto started = ToolServer::start({.limits = limits}, reach);
    if (!started) throw std::runtime_error(started.error());
    server = std::move(*started);
  }

  // A keyed POST of `body` to /mcp: its status and body, or status 0 when no answer came.
  std::pair<int, std::string> post(const std::string& body, const std::string& key = k_attack_key) const {
    httplib::Client client("127.0.0.1", server->port());
    auto answer = client.Post("/mcp", {{"Authorization", "Bearer " + key}}, body, "application/json");
    if (!answer) return {0, ""};
    return {answer->status, answer->body};
  }
  std::string request(std::string_view head_fields, std::string_view method = "POST") const {
    return std::string(method) + " /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\n" +
           std::string(head_fields) + "\r\n";
  }
  std::string keyed(const std::string& key = k_attack_key) const { return "Authorization: Bearer " + key + "\r\n"; }
  bool pings(const std::string& key = k_attack_key) const {
    return post(k_ping, key) == std::pair<int, std::string>{200, k_pong};
  }
};

// The memory this process holds of its own, in MiB.
double own_memory_mb() {
  const auto self = platform::read_process(static_cast<std::uint32_t>(::getpid()));
  return self && self->private_bytes ? static_cast<double>(*self->private_bytes) / (1 << 20) : -1;
}

std::size_t own_threads() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST(ToolServerUnderAttack, AnIdNestedFarPastTheCapIsRefusedAsNotJsonAndTheServerLives) {
  AttackRig rig;
  constexpr std::size_t depth = 100'000;
  const std::string id = std::string(depth, '[') + std::string(depth, ']');
  const auto [status, body] = rig.post(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"The request is not JSON."}})");
  // Nesting up to the cap is still read, and its id written back whole.
  const std::string deep_id = std::string(120, '[') + std::string(120, ']');
  const auto [deep_status, deep_body] = rig.post(R"({"jsonrpc":"2.0","id":)" + deep_id + R"(,"method":"ping"})");
  EXPECT_EQ(deep_status, 200);
  EXPECT_EQ(deep_body, R"({"jsonrpc":"2.0","id":)" + deep_id + R"(,"result":{}})");
  EXPECT_TRUE(rig.pings());
}

TEST(ToolServerUnderAttack, TheKeyIsCheckedOnTheHeadBeforeAnyOfTheBodyIsReadAndAnOversizedBodyIsRefused) {
  AttackRig rig({.body_bytes = 64 * 1024});
  constexpr std::string_view unknown_key = "This key belongs to no running session.";
  constexpr std::string_view web_page = "The IDE's tools do not answer web pages.";
  const std::string port = std::to_string(rig.server->port());
  struct Case {
    std::string label;
    std::string head;  // sent alone: none of the body follows
    int status;
    std::string_view body;
  };
  const std::vector<Case> cases = {
      {"keyless, chunked", rig.request("Transfer-Encoding: chunked\r\n"), 401, unknown_key},
      {"keyless, a gigabyte declared", rig.request("Content-Length: 1073741824\r\n"), 401, unknown_key},
      {"keyed, a gigabyte declared", rig.request(rig.keyed() + "Content-Length: 1073741824\r\n"), 413, ""},
      {"keyed, a length past any number", rig.request(rig.keyed() + "Content-Length: 99999999999999999999999999\r\n"),
       413, ""},
      {"an empty Origin", rig.request(rig.keyed() + "Origin:\r\nContent-Length: 10\r\n"), 403, web_page},
      {"a key with a space after it",
       rig.request("Authorization: Bearer " + k_attack_key + " \r\nContent-Length: 10\r\n"), 401, unknown_key},
      {"a page's own host name",
       "POST /mcp HTTP/1.1\r\nHost: rebound.example:" + port + "\r\n" + rig.keyed() + "Content-Length: 10\r\n\r\n", 403,
       web_page},
      {"two lengths", rig.request(rig.keyed() + "Content-Length: 10\r\nContent-Length: 11\r\n"), 400, ""},
      {"a coding other than chunked", rig.request(rig.keyed() + "Transfer-Encoding: gzip\r\n"), 501, ""},
  };
  for (const auto& c : cases) {
    RawClient client(rig.server->port());
    ASSERT_TRUE(client.send(c.head)) << c.label;
    const std::string answer = client.until_closed();
    EXPECT_EQ(status_of(answer), c.status) << c.label << ": " << answer;
    EXPECT_EQ(body_of(answer), c.body) << c.label;
  }

  // A keyed chunked body is read until it passes the limit, then refused.
  RawClient chunked(rig.server->port());
  ASSERT_TRUE(chunked.send(rig.request(rig.keyed() + "Transfer-Encoding: chunked\r\n")));
  const std::string chunk = "2000\r\n" + std::string(0x2000, ' ') + "\r\n";
  for (int i = 0; i < 9 && chunked.send(chunk); ++i) {
  }
  EXPECT_EQ(status_of(chunked.until_closed()), 413);

  // Under the limit, a chunked body is read whole, and a name the loopback address goes by is served.
  RawClient small(rig.server->port());
  const std::string ping = R"({"jsonrpc":"2.0","id":3,"method":"ping"})";
  char size[16];
  std::snprintf(size, sizeof size, "%zx", ping.size());
  ASSERT_TRUE(small.send("POST /mcp HTTP/1.1\r\nHost: localhost:" + port + "\r\n" + rig.keyed() +
                         "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + size + ";x=y\r\n" + ping +
                         "\r\n0\r\nTrailer: t\r\n\r\n"));
  const std::string answer = small.until_closed();
  EXPECT_EQ(status_of(answer), 200) << answer;
  EXPECT_EQ(body_of(answer), R"({"jsonrpc":"2.0","id":3,"result":{}})");
  EXPECT_TRUE(rig.pings());
}

TEST(ToolServerUnderAttack, AHeadWithTooManyFieldsOrBytesIsRefusedBeforeItIsKept) {
  AttackRig rig;
  const ToolServerLimits limits;
  std::string many;
  for (std::size_t i = 0; i <= limits.header_count; ++i) many += "X-" + std::to_string(i) + ": a\r\n";
  const std::vector<std::pair<std::string, std::string>> heads = {
      {"one field too many", rig.request(many)},
      {"one field past the bytes", rig.request("X-Long: " + std::string(limits.head_bytes, 'a') + "\r\n")},
  };
  for (const auto& [label, head] : heads) {
    RawClient client(rig.server->port());
    (void)client.send(head);
    const std::string answer = client.until_closed();
    EXPECT_EQ(status_of(answer), 431) << label << ": " << answer.substr(0, 200);
  }
  // Millions of fields never reach the server's memory: the connection is refused at the limit and
  // what else comes is dropped.
  RawClient flood(rig.server->port());
  ASSERT_TRUE(flood.send("POST /mcp HTTP/1.1\r\n"));
  const std::string fields = [] {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "X: a\r\n";
    return text;
  }();
  bool refused = false;
  for (int i = 0; i < 2000 && !refused; ++i) refused = !flood.send(fields) || flood.closed_now();
  EXPECT_TRUE(refused);
  EXPECT_TRUE(rig.pings());
}

TEST(ToolServerUnderAttack, SlowKeylessConnectionsGiveWayOldestFirstAndAKeyedSessionIsStillServed) {
  AttackRig rig({.connections = 8, .waiting_connections = 4});
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 12; ++i) {
    slow.push_back(std::make_unique<RawClient>(rig.server->port()));
    ASSERT_TRUE(slow.back()->connected());
    ASSERT_TRUE(slow.back()->send("POST /mcp HTTP/1.1\r\nX-Slow: "));
  }
  EXPECT_TRUE(rig.pings());
  // The oldest eight were closed to make room; none got an answer.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(slow[static_cast<std::size_t>(i)]->until_closed(), "") << i;
  // Keyless connections that come later are served in turn as they finish their heads.
  ASSERT_TRUE(slow.back()->send("a\r\n\r\n"));
  EXPECT_EQ(status_of(slow.back()->until_closed()), 401);
}

TEST(ToolServerUnderAttack, WithEveryDescriptorTakenBySlowKeylessConnectionsAKeyedSessionIsStillServed) {
  AttackRig rig;
  // The session's socket is made before the descriptors run out; it connects once they have.
  RawClient session;
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  std::size_t open = 0;
  for (int fd = 0; fd < static_cast<int>(before.rlim_cur); ++fd) open += ::fcntl(fd, F_GETFD) != -1;
  rlimit lowered = before;
  lowered.rlim_cur = open + 40;  // far fewer than the waiting connections the server would keep
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  // Another process holds 300 connections, each with a head it never finishes.
  platform::Command flood;
  flood.program = "/usr/bin/python3";
  flood.args = {"-c",
                "import resource, socket, sys\n"
                "hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]\n"
                "resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))\n"
                "held = []\n"
                "for i in range(300):\n"
                "    s = socket.create_connection(('127.0.0.1', " +
                    std::to_string(rig.server->port()) +
                    "))\n"
                    "    s.sendall(b'POST /mcp HTTP/1.1\\r\\nX-Slow: ')\n"
                    "    held.append(s)\n"
                    "print('holding', flush=True)\n"
                    "sys.stdin.read()\n"};
  flood.in = platform::Stdio::pipe();
  flood.out = platform::Stdio::pipe();
  auto child = platform::spawn(flood);
  ASSERT_TRUE(child);
  std::string said;
  for (char c = 0; c != '\n' && ::read(child->stdout_pipe().get(), &c, 1) == 1;) said += c;
  ASSERT_EQ(said, "holding\n");

  ASSERT_TRUE(session.connect(rig.server->port()));
  const std::string body = R"({"jsonrpc":"2.0","id":9,"method":"ping"})";
  ASSERT_TRUE(session.send(
      rig.request(rig.keyed() + "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") +
      body));
  const std::string answer = session.until_closed();
  EXPECT_EQ(status_of(answer), 200) << answer;
  EXPECT_EQ(body_of(answer), R"({"jsonrpc":"2.0","id":9,"result":{}})");

  child->stdin_pipe().reset();
  (void)child->wait();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_TRUE(rig.pings());
}

TEST(ToolServerUnderAttack, AHeadOrABodyThatComesTooSlowlyIsClosedWithoutAnAnswer) {
  AttackRig rig({.head_time = 100ms, .body_time = 100ms});
  RawClient slow_head(rig.server->port());
  ASSERT_TRUE(slow_head.send("POST /mcp HTTP/1.1\r\n"));
  EXPECT_EQ(slow_head.until_closed(), "");
  RawClient slow_body(rig.server->port());
  ASSERT_TRUE(slow_body.send(rig.request(rig.keyed() + "Content-Length: 100\r\n") + "{\"jsonrpc\""));
  EXPECT_EQ(slow_body.until_closed(), "");
  EXPECT_TRUE(rig.pings());
}

TEST(ToolServerUnderAttack, RequestsSentTogetherOnOneConnectionAreEachAnsweredInTurn) {
  AttackRig rig;
  RawClient client(rig.server->port());
  const auto ping = [&](int id, std::string_view extra = "") {
    const std::string body = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})";
    return rig.request(rig.keyed() + std::string(extra) + "Content-Length: " + std::to_string(body.size()) + "\r\n") +
           body;
  };
  ASSERT_TRUE(client.send(ping(1) + ping(2) + ping(3, "Connection: close\r\n")));
  const std::string answers = client.until_closed();
  for (int id = 1; id <= 3; ++id)
    EXPECT_NE(answers.find(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{}})"), std::string::npos)
        << answers;
  EXPECT_EQ(status_of(answers), 200);
}

TEST(ToolServerUnderAttack, AnOverlongToolNameIsAnsweredWholeAndKeptInTheCallLogCut) {
  AttackRig rig;
  const std::string name(1 << 20, 'n');
  const auto [status, body] =
      rig.post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + name + R"("}})");
  EXPECT_EQ(status, 200);
  EXPECT_NE(body.find("There is no tool called " + name + "."), std::string::npos);
  const auto [method_status, method_body] = rig.post(R"({"jsonrpc":"2.0","id":2,"method":")" + name + R"("})");
  EXPECT_EQ(method_status, 200);
  const auto calls = tool_calls_copy(*rig.reach.tool_calls);
  ASSERT_EQ(calls.size(), 2u);
  const std::string note = "\u2026 (cut short: " + std::to_string(name.size()) + " bytes in all)";
  EXPECT_TRUE(calls[0].tool->ends_with(note));
  EXPECT_LT(calls[0].tool->size(), 2048u);
  EXPECT_LT(calls[0].problem->size(), 2048u);
  EXPECT_TRUE(calls[1].method.ends_with(note));
  EXPECT_LT(calls[1].method.size(), 2048u);
}

TEST(ToolServerUnderAttack, ASessionThatEndsWhileItsBodyComesIsAnsweredAsAnUnknownKey) {
  AttackRig rig;
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  RawClient client(rig.server->port());
  ASSERT_TRUE(client.send(rig.request(rig.keyed() + "Expect: 100-continue\r\nConnection: close\r\nContent-Length: " +
                                      std::to_string(ping.size()) + "\r\n")));
  // The head was let in on its key; the session ends before its body is sent.
  const std::string go_on = "HTTP/1.1 100 Continue\r\n\r\n";
  ASSERT_EQ(client.until_closed(go_on.size()), go_on);
  mark_session_ended(*rig.reach.sessions, "s-run", 0);
  ASSERT_TRUE(client.send(ping));
  const std::string answer = client.until_closed();
  EXPECT_EQ(status_of(answer), 401) << answer;
  EXPECT_EQ(body_of(answer), k_unknown_key_refusal);
  EXPECT_FALSE(rig.pings());
}

TEST(ToolServerUnderAttack, OneSessionsHalfSentBodiesHoldOnlyItsShareAndTheirMemoryIsGivenBackWhenTheyAreLeft) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  AttackRig rig({.body_bytes = 4 * mib, .body_memory = 24 * mib, .session_body_memory = 8 * mib});
  // A large call is answered, its memory given back, before the server's memory is taken as idle.
  const std::string padded =
      R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")" + std::string(mib, 'p') + "\"}}";
  ASSERT_EQ(rig.post(padded, k_other_key), (std::pair<int, std::string>{200, k_pong}));
  const double idle = own_memory_mb();

  // Twelve connections of one key, one after the other, each declare 4 MiB and send 3 MiB of it:
  // two fit the session's share and are read; once their bytes have come, the others are refused
  // on their heads.
  std::vector<std::unique_ptr<RawClient>> attack;
  int admitted = 0;
  for (int i = 0; i < 12; ++i) {
    auto& client = attack.emplace_back(std::make_unique<RawClient>(rig.server->port()));
    ASSERT_TRUE(client->send(
        rig.request(rig.keyed() + "Expect: 100-continue\r\nContent-Length: " + std::to_string(4 * mib) + "\r\n")));
    const int status = status_of(client->until_closed(12));
    EXPECT_TRUE(status == 100 || status == 429) << status;
    if (status != 100) continue;
    ++admitted;
    ASSERT_TRUE(client->send(std::string(3 * mib, ' ')));
    ASSERT_TRUE(test::eventually([&] { return client->all_read(rig.server->port()); }));
  }
  EXPECT_EQ(admitted, 2);
  double held = idle;
  for (int look = 0; look < 20; ++look, std::this_thread::sleep_for(25ms)) held = std::max(held, own_memory_mb());
  EXPECT_LT(held - idle, 16) << "MiB held while the bodies come";

  // The session's share is taken, by a chunked body as well; another session still has room.
  RawClient chunked(rig.server->port());
  ASSERT_TRUE(chunked.send(rig.request(rig.keyed() + "Transfer-Encoding: chunked\r\n") + "2000\r\n" +
                           std::string(0x2000, ' ') + "\r\n"));
  EXPECT_EQ(status_of(chunked.until_closed()), 429);
  RawClient stream(rig.server->port());
  ASSERT_TRUE(stream.send(rig.request(rig.keyed(), "GET")));
  EXPECT_EQ(status_of(stream.until_closed(12)), 200) << "a request without a body takes none of the share";
  EXPECT_EQ(rig.post(padded, k_other_key), (std::pair<int, std::string>{200, k_pong}));

  // Left unanswered, the bodies' memory goes back, and the session has its whole share again.
  attack.clear();
  EXPECT_TRUE(test::eventually([&] { return own_memory_mb() - idle < 4; })) << own_memory_mb() - idle << " MiB kept";
  EXPECT_TRUE(rig.pings());
  EXPECT_EQ(rig.post(padded).first, 200);
}

// A keyed head that declares `length` bytes of body and waits for "100 Continue" before it sends them.
std::string declaring(const AttackRig& rig, const std::string& key, std::size_t length) {
  return rig.request(rig.keyed(key) + "Expect: 100-continue\r\nContent-Length: " + std::to_string(length) + "\r\n");
}

TEST(ToolServerUnderAttack, TwoSessionsBodiesThatDeclareMuchAndSendLittleLeaveEveryOtherSessionServed) {
  AttackRig rig;
  // Each of two sessions holds two connections that declare 16 MiB and send a thousand bytes.
  std::vector<std::unique_ptr<RawClient>> held;
  for (const std::string& key : {k_attack_key, k_other_key}) {
    for (int i = 0; i < 2; ++i) {
      auto& client = held.emplace_back(std::make_unique<RawClient>(rig.server->port()));
      ASSERT_TRUE(client->send(declaring(rig, key, std::size_t{16} << 20)));
      ASSERT_EQ(status_of(client->until_closed(12)), 100);
      ASSERT_TRUE(client->send(std::string(1000, ' ')));
    }
  }
  // A third session, which holds nothing, is served each time; so are the two themselves.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(rig.pings(k_third_key)) << i;
  EXPECT_TRUE(rig.pings(k_attack_key));
  EXPECT_TRUE(rig.pings(k_other_key));
  for (const auto& client : held) EXPECT_FALSE(client->closed_now());
}

TEST(ToolServerUnderAttack, TwoSessionsThatHoldTheirWholeShareOfBodiesLeaveAThirdItsWholeShare) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  AttackRig rig;
  // Each of two sessions sends all but the last byte of a 16 MiB body and of a 4 MiB one, which
  // the server reads: the session's share is taken, and a further body of its own is refused.
  std::vector<std::unique_ptr<RawClient>> held;
  for (const std::string& key : {k_attack_key, k_other_key}) {
    for (const std::size_t length : {16 * mib, 4 * mib}) {
      auto& client = held.emplace_back(std::make_unique<RawClient>(rig.server->port()));
      ASSERT_TRUE(client->send(declaring(rig, key, length)));
      ASSERT_EQ(status_of(client->until_closed(12)), 100);
      ASSERT_TRUE(client->send(std::string(length - 1, ' ')));
      ASSERT_TRUE(test::eventually([&] { return client->all_read(rig.server->port()); }));
    }
    RawClient past(rig.server->port());
    ASSERT_TRUE(past.send(rig.request(rig.keyed(key) + "Content-Length: 1024\r\n") + std::string(1024, ' ')));
    const std::string refused = past.until_closed();
    EXPECT_EQ(status_of(refused), 429) << refused;
    EXPECT_EQ(body_of(refused), "Too many requests at once; try again once one is answered.");
  }
  // The third session, which held nothing, is served whole: a body as large as any, and pings.
  const std::string padded =
      R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")" + std::string(16 * mib - 100, 'p') + "\"}}";
  EXPECT_EQ(rig.post(padded, k_third_key), (std::pair<int, std::string>{200, k_pong}));
  EXPECT_TRUE(rig.pings(k_third_key));
  for (const auto& client : held) EXPECT_FALSE(client->closed_now());
}

// While it lives, a write to a connection the other end has closed fails instead of ending the
// tests: the web client writes without MSG_NOSIGNAL, and a body refused while it is sent is closed.
struct IgnoredBrokenPipe {
  void (*old)(int) = std::signal(SIGPIPE, SIG_IGN);
  ~IgnoredBrokenPipe() { std::signal(SIGPIPE, old); }
};

// Three, five or ten sessions, one after the other, each take their whole share of the bodies'
// memory (20 MiB) on three connections, one after the other: a chunked body of the limit (16 MiB)
// that never sends its end, and two that declare 2 MiB and hold back their last byte; three such
// shares leave the whole (64 MiB) no room for 4 MiB more. A session that holds nothing is served
// its whole 4 MiB body all the same: bodies of those that hold more are cut short for it (answered
// busy), as they are for each session that comes holding nothing, and the bodies never hold more
// than the whole at once.
TEST(ToolServerUnderAttack, ASessionThatHoldsNothingIsServedItsBodyWhateverManySessionsHoldTheirShare) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  const IgnoredBrokenPipe ignored;
  const ToolServerLimits limits;
  std::string whole_limit;
  for (std::size_t i = 0; i < limits.body_bytes / mib; ++i)
    whole_limit += "100000\r\n" + std::string(mib, ' ') + "\r\n";
  const std::string padded =
      R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")" + std::string(4 * mib, 'p') + "\"}}";
  for (const int hogs : {3, 5, 10}) {
    AttackRig rig;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < hogs; ++i) {
      Session hog;
      hog.id = "s-hog-" + std::to_string(i);
      hog.label = "Helper · hog " + std::to_string(i);
      hog.key = std::string(40, 'h') + std::string(22, '0') + std::to_string(10 + i);
      ASSERT_TRUE(register_session(*rig.reach.sessions, hog));
      const std::vector<std::pair<std::string, std::string>> bodies = {
          {rig.request(rig.keyed(hog.key) + "Transfer-Encoding: chunked\r\n"), whole_limit},
          {rig.request(rig.keyed(hog.key) + "Content-Length: " + std::to_string(2 * mib) + "\r\n"),
           std::string(2 * mib - 1, ' ')},
          {rig.request(rig.keyed(hog.key) + "Content-Length: " + std::to_string(2 * mib) + "\r\n"),
           std::string(2 * mib - 1, ' ')},
      };
      for (const auto& [head, body] : bodies) {
        RawClient& client = *clients.emplace_back(std::make_unique<RawClient>(rig.server->port()));
        (void)(client.send(head) && client.send(body));
        // The body is held, all of it read, or was refused.
        ASSERT_TRUE(test::eventually([&] { return client.answered_now() || client.all_read(rig.server->port()); }))
            << hogs;
      }
    }
    const auto holding = [&] {
      return std::ranges::count_if(clients, [](const auto& client) { return !client->answered_now(); });
    };
    const auto held_before = holding();
    const std::size_t most_before = rig.server->most_body_memory();
    EXPECT_GE(most_before, limits.body_memory - 4 * mib) << hogs << ": the bodies filled the whole";

    EXPECT_EQ(rig.post(padded, k_third_key), (std::pair<int, std::string>{200, k_pong})) << hogs << " sessions";
    EXPECT_TRUE(rig.pings(k_third_key)) << hogs;
    EXPECT_LE(rig.server->most_body_memory(), limits.body_memory) << hogs;
    std::printf(
        "%d sessions: %zu connections, %td holding bodies, %td after the 4 MiB body; at most %zu of %zu "
        "bytes held\n",
        hogs, clients.size(), held_before, holding(), rig.server->most_body_memory(), limits.body_memory);
  }
}

TEST(ToolServerUnderAttack, ASessionHasItsShareOfConnectionsAndItsIdleOnesGiveWayToItsNextRequest) {
  AttackRig rig({.session_connections = 3});
  const auto keyed_ping = [&](std::string_view extra = "") {
    return rig.request(rig.keyed() + std::string(extra) + "Content-Length: " + std::to_string(k_ping.size()) + "\r\n") +
           k_ping;
  };
  // Three connections kept alive after a ping each, then a fourth ping: the oldest gives way.
  std::vector<std::unique_ptr<RawClient>> kept;
  for (int i = 0; i < 3; ++i) {
    auto& client = kept.emplace_back(std::make_unique<RawClient>(rig.server->port()));
    ASSERT_TRUE(client->send(keyed_ping()));
    ASSERT_EQ(body_of(client->one_answer()), k_pong);
  }
  EXPECT_TRUE(rig.pings());
  EXPECT_TRUE(test::eventually([&] { return kept[0]->closed_now(); }));

  // Three requests whose bodies have not come take all of the session's connections.
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 3; ++i) {
    auto& client = slow.emplace_back(std::make_unique<RawClient>(rig.server->port()));
    ASSERT_TRUE(client->send(rig.request(rig.keyed() + "Expect: 100-continue\r\nContent-Length: 10\r\n")));
    ASSERT_EQ(status_of(client->until_closed(12)), 100);
  }
  RawClient fourth(rig.server->port());
  ASSERT_TRUE(fourth.send(keyed_ping("Connection: close\r\n")));
  const std::string refused = fourth.until_closed();
  EXPECT_EQ(status_of(refused), 429) << refused;
  EXPECT_EQ(body_of(refused), "Too many requests at once; try again once one is answered.");
  EXPECT_TRUE(rig.pings(k_other_key));
  slow.clear();
  EXPECT_TRUE(test::eventually([&] { return rig.pings(); }));
}

TEST(ToolServerUnderAttack, OneSessionsChangeStreamsTakeNoThreadEachAndItsShareAloneAndAClosedOneIsNoticedAtOnce) {
  AttackRig rig({.streams = 40, .session_streams = 30});
  const std::size_t threads_before = own_threads();
  const auto open_stream = [&](const std::string& key) {
    auto client = std::make_unique<RawClient>(rig.server->port());
    (void)client->send(rig.request(rig.keyed(key), "GET"));
    return client;
  };
  std::vector<std::unique_ptr<RawClient>> streams;
  for (int i = 0; i < 30; ++i) {
    streams.push_back(open_stream(k_attack_key));
    const std::string opening = streams.back()->until_closed(12);
    ASSERT_EQ(status_of(opening), 200) << i << ": " << opening;
  }
  // One more of the same key is refused; another session's stream and calls are served.
  auto refused = open_stream(k_attack_key);
  const std::string answer = refused->one_answer();
  EXPECT_EQ(status_of(answer), 429) << answer;
  EXPECT_EQ(body_of(answer), k_too_many_streams);
  auto other = open_stream(k_other_key);
  EXPECT_EQ(status_of(other->until_closed(12)), 200);
  EXPECT_TRUE(rig.pings(k_other_key));
  EXPECT_TRUE(test::eventually([&] { return rig.server->open_streams() == 31; }));
  // The open streams are held by one thread (the threads that let them in end once idle).
  EXPECT_TRUE(test::eventually([&] { return own_threads() <= threads_before + 2; }))
      << own_threads() << " threads, " << threads_before << " before";

  // Their clients close: every stream is let go at once, without waiting for a write to fail.
  streams.clear();
  EXPECT_TRUE(test::eventually([&] { return rig.server->open_streams() == 1; })) << rig.server->open_streams();
  EXPECT_EQ(status_of(open_stream(k_attack_key)->until_closed(12)), 200);
}

}  // namespace
}  // namespace morvik::ide
