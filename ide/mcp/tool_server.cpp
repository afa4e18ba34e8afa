#include "ide/mcp/tool_server.hpp"

#include <arpa/inet.h>

#include <chrono>

#include "common/crypto/hmac.hpp"
#include "common/json/nlohmann.hpp"
#include "common/runtime/runtime.hpp"
#include "ide/actions/action_runs.hpp"
#include "ide/connections/connections_context.hpp"
#include "ide/connections/connector_gate.hpp"
#include "ide/events/tool_call_log.hpp"
#include "ide/inbox/tool_shared.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/mcp/caller_binding.hpp"
#include "ide/net/http_server.hpp"
#include "ide/net/http_streams.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/json_rpc.hpp"
#include "ide/talk_split/talk_split.hpp"
#include "ide/terminal/terminal.hpp"
#include "platform/tcp_table.hpp"

namespace morvik::ide {

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using net::HttpAnswer;
using net::HttpRequest;

// A stream holds as many changes for a client that does not read as the tool-list channel has
// slots, and one more for those it missed: the client is told that the tools changed, not each change.
constexpr std::size_t k_tool_list_slots = 16;
constexpr std::string_view k_opening = ": the tool list\n\n";
constexpr std::string_view k_list_changed =
    "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/tools/list_changed\"}\n\n";

HttpAnswer json_answer(const Json& value) {
  HttpAnswer answer;
  answer.content_type = "application/json";
  answer.body = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return answer;
}

HttpAnswer accepted() { return net::plain_answer(202); }

// Whether a `Host` value names this server on the loopback address (a page that reached it through
// a name of its own, rebound to the loopback address, names that name).
bool loopback_host(std::string_view host, std::uint16_t port) {
  while (!host.empty() && (host.back() == ' ' || host.back() == '\t')) host.remove_suffix(1);
  const std::string with_port = ":" + std::to_string(port);
  if (host.ends_with(with_port)) host.remove_suffix(with_port.size());
  return host == "127.0.0.1" || host == "localhost";
}

// The session of the request's key, after the checks every /mcp and gate request passes first, in
// order: no `Origin` (whatever its value, also empty), no `Host` but this server's, a live
// session's key (taken exactly as sent). This server's port is the one the connection came in on:
// the server's own is known only once its threads already serve.
std::expected<Session, HttpAnswer> checked_session(const HttpRequest& request, SessionRegistry& registry) {
  const auto* host = request.head.field("Host");
  if (request.head.field("Origin") || (host && !loopback_host(*host, request.ends.local_port)))
    return std::unexpected(net::plain_answer(403, k_web_page_refusal));
  std::optional<std::string_view> authorization;
  if (const auto* value = request.head.field("Authorization")) authorization = *value;
  if (auto session = session_for_key(registry, bearer_key_of(authorization))) return *session;
  return std::unexpected(net::plain_answer(401, k_unknown_key_refusal));
}

// The connection as the caller holds it: its own port and address, then the server's.
platform::TcpEnds caller_end(const HttpRequest& request) {
  platform::TcpEnds ends{request.ends.remote_port, request.ends.local_port, std::nullopt, std::nullopt};
  in_addr address{};
  if (::inet_pton(AF_INET, request.ends.remote_address.c_str(), &address) == 1) ends.local_address = address.s_addr;
  if (::inet_pton(AF_INET, request.ends.local_address.c_str(), &address) == 1) ends.remote_address = address.s_addr;
  return ends;
}

enum class Route : std::uint8_t { post_mcp, get_mcp, connector_gate, not_allowed, not_found };

Route route_of(const HttpRequest& request) {
  const auto path = request.head.path();
  const std::string& method = request.head.method;
  if (path == "/mcp") {
    if (method == "POST") return Route::post_mcp;
    if (method == "GET") return Route::get_mcp;
    return Route::not_allowed;
  }
  if (path == "/connector-gate" && method == "POST") return Route::connector_gate;
  return Route::not_found;
}

}  // namespace

std::string bearer_key_of(std::optional<std::string_view> authorization) {
  if (!authorization) return {};
  for (const char c : *authorization) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return {};
  }
  constexpr std::string_view prefix = "Bearer ";
  if (!authorization->starts_with(prefix)) return {};
  return std::string(authorization->substr(prefix.size()));
}

std::optional<Session> session_for_key(SessionRegistry& registry, std::string_view key) {
  if (key.empty()) return std::nullopt;
  auto held = registry.lock();
  if (!held) return std::nullopt;
  for (const Session& session : **held) {
    if (session.live && crypto::equal_in_constant_time(session.key, key)) return session;
  }
  return std::nullopt;
}

struct ToolServer::Impl {
  ToolServerReach reach;
  Options options;
  // The change streams, each held for its session's key; shared with the tool watcher, which may
  // outlive the server.
  std::shared_ptr<net::HttpStreams> streams;
  std::unique_ptr<net::HttpServer> server;
  CallerBindings bindings;
  BindingSources binding_sources;
  JsonRpcContext rpc;

  std::expected<std::string, HttpAnswer> admit(const HttpRequest& request);
  HttpAnswer answer(const HttpRequest& request);
  HttpAnswer post_mcp(const Session& session, const HttpRequest& request);
  HttpAnswer get_mcp(const Session& session);
  HttpAnswer connector_gate(const Session& session, const HttpRequest& request);
};

// From the head alone, before any of the body is read: a method or path not served, and every
// check of the key, refuse here. A request let in is held for its session's key.
std::expected<std::string, HttpAnswer> ToolServer::Impl::admit(const HttpRequest& request) {
  switch (route_of(request)) {
    case Route::not_allowed:
      return std::unexpected(net::plain_answer(405));
    case Route::not_found:
      return std::unexpected(net::plain_answer(404));
    default:
      break;
  }
  auto session = checked_session(request, *reach.sessions);
  if (!session) return std::unexpected(std::move(session.error()));
  return std::move(session->key);
}

HttpAnswer ToolServer::Impl::answer(const HttpRequest& request) {
  // The session may have ended while the body came.
  auto session = checked_session(request, *reach.sessions);
  if (!session) return std::move(session.error());
  switch (route_of(request)) {
    case Route::post_mcp:
      return post_mcp(*session, request);
    case Route::get_mcp:
      return get_mcp(*session);
    case Route::connector_gate:
      return connector_gate(*session, request);
    default:
      return net::plain_answer(404);
  }
}

HttpAnswer ToolServer::Impl::post_mcp(const Session& session, const HttpRequest& request) {
  const auto body = json::parse_ordered(request.body);
  if (!body) return json_answer(json_rpc_error(nullptr, -32700, "The request is not JSON."));
  try {
    bind_caller_process(bindings, session, caller_end(request), binding_sources);
    const auto answer = answer_json_rpc_body(session, *body, rpc);
    if (!answer) return accepted();
    return json_answer(*answer);
  } catch (...) {
    // The client is waiting for an answer: tell it, rather than leave it to its time-out.
    const std::string what = runtime::current_panic_text();
    runtime::on_task_panic(what);
    auto answer = json_answer(json_rpc_error(nullptr, -32603, "The IDE could not answer this call: " + what));
    answer.status = 500;
    return answer;
  }
}

HttpAnswer ToolServer::Impl::connector_gate(const Session& session, const HttpRequest& request) {
  const auto hook_input = json::parse_ordered(request.body);
  if (!hook_input) return net::plain_answer(400, "The call is not JSON.");
  try {
    using Decision = std::expected<std::optional<std::string>, std::string>;
    const Decision decision = reach.connections ? decide_connector_call(*reach.connections, session, *hook_input)
                                                : Decision(std::unexpected("the connections are unavailable"));
    if (!decision) return net::plain_answer(400, decision.error());
    HttpAnswer answer;
    if (*decision) {
      answer.content_type = "application/json";
      answer.body = **decision;
    }
    return answer;
  } catch (...) {
    runtime::on_task_panic(runtime::current_panic_text());
    return net::plain_answer(500);
  }
}

// The change stream: the opening comment, then one notification per change while the session runs
// (the streams look its key up again at each change); it ends when the session has ended, the
// client has gone or the server stops.
HttpAnswer ToolServer::Impl::get_mcp(const Session& session) {
  auto place = streams->reserve(session.key);
  if (!place) {
    return place.error() == net::HttpStreams::Full::holder ? net::plain_answer(429, k_too_many_streams)
                                                           : net::plain_answer(503, net::k_busy_refusal);
  }
  HttpAnswer answer;
  answer.content_type = "text/event-stream";
  answer.fields = {{"Cache-Control", "no-cache"}};
  answer.hand_over = [streams = streams,
                      place = std::make_shared<net::HttpStreams::Place>(std::move(*place))](platform::UniqueFd socket) {
    streams->hold(std::move(*place), std::move(socket), std::string(k_opening));
  };
  return answer;
}

std::expected<std::unique_ptr<ToolServer>, std::string> ToolServer::start(Options options, ToolServerReach reach) {
  auto impl = std::make_unique<Impl>();
  Impl* self = impl.get();
  impl->reach = std::move(reach);
  impl->options = options;
  impl->binding_sources.own_processes = [terminals = impl->reach.terminals,
                                         route = options.route_processes](const Session& session) {
    std::vector<std::uint32_t> own;
    if (terminals) own = session_process_ids(*terminals, session.id);
    if (route)
      for (const std::uint32_t pid : route(session.id)) own.push_back(pid);
    return own;
  };
  impl->binding_sources.connection_socket = platform::tcp_connection_socket;
  impl->binding_sources.holds_socket = platform::process_holds_socket;
  impl->binding_sources.socket_owner = platform::tcp_socket_owner;
  impl->binding_sources.processes = [] { return platform::list_processes(); };
  impl->binding_sources.audit_folder = impl->reach.data_folder;

  impl->rpc.log = impl->reach.tool_calls.get();
  impl->rpc.projects_in_scope = [projects = impl->reach.projects](const Session& session) {
    std::vector<std::string> names;
    for (const Project& project : store_projects_in_scope(projects.get(), session)) names.push_back(project.name);
    return names;
  };
  impl->rpc.talk_seat_split = [data_folder = impl->reach.data_folder](const Session& session) {
    if (!process_loop_sender()) return false;
    const auto key = talk_seat_key(session);
    if (!key) return false;
    const auto seats = read_talk_split_seats(data_folder);
    const auto seat = seats.find(*key);
    return seat != seats.end() && seat->second;
  };

  const ToolServerLimits& limits = options.limits;
  auto streams = net::HttpStreams::start({.streams = limits.streams,
                                          .holder_streams = limits.session_streams,
                                          .waiting_chunks = k_tool_list_slots + 1,
                                          .write_time = limits.write_time,
                                          .check_time = options.stream_check,
                                          .quiet_time = options.stream_keep_alive,
                                          .quiet_chunk = ":\n\n"},
                                         [sessions = impl->reach.sessions](const std::string& key) {
                                           return session_for_key(*sessions, key).has_value();
                                         });
  if (!streams) return std::unexpected(streams.error());
  impl->streams = std::move(*streams);
  net::HttpServerLimits served{.request = {.head_bytes = limits.head_bytes,
                                           .header_count = limits.header_count,
                                           .body_bytes = limits.body_bytes},
                               .connections = limits.connections,
                               .waiting_connections = limits.waiting_connections,
                               .holder_connections = limits.session_connections,
                               .body_memory = limits.body_memory,
                               .holder_body_memory = limits.session_body_memory,
                               .head_time = limits.head_time,
                               .body_time = limits.body_time,
                               .write_time = limits.write_time,
                               .linger_time = limits.linger_time,
                               .backlog = limits.backlog};
  auto server =
      net::HttpServer::start(options.host, served,
                             {.admit = [self](const HttpRequest& request) { return self->admit(request); },
                              .answer = [self](const HttpRequest& request) { return self->answer(request); }});
  if (!server) return std::unexpected(server.error());
  impl->server = std::move(*server);
  const int port = impl->server->port();

  if (impl->reach.action_runs) {
    add_tool_watcher(*impl->reach.action_runs, [streams = std::weak_ptr(impl->streams)] {
      if (const auto open = streams.lock()) open->send(std::string(k_list_changed));
    });
  }
  return std::unique_ptr<ToolServer>(new ToolServer(std::move(impl), port, options.host));
}

ToolServer::ToolServer(std::unique_ptr<Impl> impl, int port, std::string host)
    : impl_(std::move(impl)), port_(port), address_("http://" + host + ":" + std::to_string(port) + "/mcp") {}

ToolServer::~ToolServer() { stop(); }

std::size_t ToolServer::open_streams() const { return impl_->streams->open(); }

std::size_t ToolServer::most_body_memory() const { return impl_->server->most_body_memory(); }

void ToolServer::tools_changed() { impl_->streams->send(std::string(k_list_changed)); }

void ToolServer::stop() {
  impl_->server->stop();
  impl_->streams->stop();
}

}  // namespace morvik::ide
