#pragma once
// The agents' tool server: the Model Context Protocol endpoint on the loopback address. Each
// session reaches it with its own key ("Authorization: Bearer <key>"); every request that carries
// an `Origin` header is refused, so no web page can reach it through the person's browser.
//
//   POST /mcp             JSON-RPC messages of one session (ide/sessions/json_rpc.hpp), each call tied to the
//                         calling process first (caller_binding.hpp)
//   GET /mcp              the tool-list change stream, as Server-Sent Events
//   DELETE /mcp           405, nothing checked
//   POST /connector-gate  the connector gate that Claude Code's tool hook asks
//   any other path        404
//
// Requests are read within the limits below (ide/net/http_server.hpp): the checks of the key
// run on the head, before any of the body is read, and a request let in is answered on a thread of
// its own. Each session (each key) has its share of the connections, of the bodies' memory and of
// the change streams, so that no session, nor two together, can lock the others out; the open
// change streams are all held by one thread (ide/net/http_streams.hpp), which notices at once a
// client that has gone.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

class ProjectsStore;
class ToolCallLog;
struct ActionRuns;
struct ConnectionsContext;
struct TerminalRegistry;

// What the server reads: the sessions (whose keys it checks) and their terminals (the processes a
// call is tied to), the data folder (the audit folder and the split Talk seats), the recent
// tool-call log, the project list (each session's scope), the connections (the connector gate) and
// the action runs (whose tool watcher tells the change streams). Start-up fills one; a store left
// null is read as one that is unavailable.
struct ToolServerReach {
  std::filesystem::path data_folder;
  std::shared_ptr<SessionRegistry> sessions = std::make_shared<SessionRegistry>();
  std::shared_ptr<TerminalRegistry> terminals;
  std::shared_ptr<ToolCallLog> tool_calls;
  std::shared_ptr<ProjectsStore> projects;
  std::shared_ptr<ConnectionsContext> connections;
  std::shared_ptr<ActionRuns> action_runs;
};

inline constexpr std::string_view k_web_page_refusal = "The IDE's tools do not answer web pages.";
inline constexpr std::string_view k_unknown_key_refusal = "This key belongs to no running session.";

inline constexpr std::string_view k_too_many_streams =
    "This session has as many tool-list streams open as it may; close one and try again.";

// The tool server's limits, every one of them. A session's client sends small heads and bodies on a
// few connections at once and keeps one change stream open; anything far past that is refused or
// closed. "Busy" answers 503 with "The server is busy; try again."; a session past its own share
// answers 429.
struct ToolServerLimits {
  std::size_t head_bytes = 16 * 1024;              // a request's line and header fields (431 past it)
  std::size_t header_count = 100;                  // header fields of one request (431 past it)
  std::size_t body_bytes = std::size_t{16} << 20;  // a body, declared or chunked (413 past it)
  std::size_t connections = 512;                   // open at once, change streams aside
  // Of them, those whose request was not yet let in (keyless ones among them); past it the oldest
  // is closed, and the rest are kept for requests whose key was checked.
  std::size_t waiting_connections = 128;
  // Of the rest, one session's at once, being answered or kept alive (429 past it, once the
  // session's oldest kept-alive one has been closed to make room).
  std::size_t session_connections = 16;
  // Bytes of bodies held at once while they come and are answered, in all (busy past it) and of one
  // session (429 past it), each body counted as its bytes come, whatever its head declares. A
  // session's share is at most a third of all (it is cut to that), so that whatever two sessions
  // hold, a third has room for its whole share; however many hold theirs, one that holds less has
  // room made for it by cutting short their bodies still coming (they are answered busy).
  std::size_t body_memory = std::size_t{64} << 20;
  std::size_t session_body_memory = std::size_t{20} << 20;
  std::size_t streams = 128;        // change streams open at once (busy past it)
  std::size_t session_streams = 4;  // of them, one session's (429 past it, with k_too_many_streams)
  std::chrono::milliseconds head_time = std::chrono::seconds(10);   // for a head, idle time included
  std::chrono::milliseconds body_time = std::chrono::seconds(60);   // for a body once its key was checked
  std::chrono::milliseconds write_time = std::chrono::seconds(10);  // for each write to be taken
  std::chrono::milliseconds linger_time = std::chrono::seconds(1);  // a refused client's time to stop sending
  int backlog = 1024;  // connections the system holds before they are taken
};

class ToolServer {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    // How long the open change streams wait between looks at whether their sessions still run.
    std::chrono::milliseconds stream_check = std::chrono::milliseconds(250);
    // How long a change stream may stay silent before it sends a comment, so that its client does
    // not take it for one that has died.
    std::chrono::milliseconds stream_keep_alive = std::chrono::seconds(15);
    // The processes the structured route runs for a session, counted among the session's own when
    // a call is tied to its process; none when not given.
    std::function<std::vector<std::uint32_t>(std::string_view session_id)> route_processes;
    ToolServerLimits limits;
  };

  // Binds and starts serving on threads of its own, for the sessions, stores and folders `reach`
  // holds, which it keeps while it serves. Registers a tool watcher that tells every open change
  // stream. Gives the server, or the sentence why it could not listen.
  static std::expected<std::unique_ptr<ToolServer>, std::string> start(Options options, ToolServerReach reach);
  ~ToolServer();  // stops serving and waits for every connection to end
  ToolServer(const ToolServer&) = delete;
  ToolServer& operator=(const ToolServer&) = delete;

  // "http://127.0.0.1:<port>/mcp".
  const std::string& address() const { return address_; }
  int port() const { return port_; }
  // How many change streams are open now.
  std::size_t open_streams() const;
  // The most bytes the request bodies have held at once since the server started.
  std::size_t most_body_memory() const;
  // Tells every open change stream that the tools changed (what the tool watcher does).
  void tools_changed();
  // Stops serving, ends the change streams and waits for the connections; idempotent.
  void stop();

  struct Impl;

 private:
  explicit ToolServer(std::unique_ptr<Impl> impl, int port, std::string host);
  std::unique_ptr<Impl> impl_;
  int port_;
  std::string address_;
};

// The key of an `Authorization` value: what follows exactly "Bearer " when the whole value is
// visible ASCII (tab allowed); the empty text otherwise, and for "Bearer " alone. Pure.
std::string bearer_key_of(std::optional<std::string_view> authorization);

// A copy of the first live session whose key equals `key`, compared in constant time; none for the
// empty key, an unknown or ended one, or a poisoned registry.
std::optional<Session> session_for_key(SessionRegistry& registry, std::string_view key);

}  // namespace morvik::ide
