#include "ide/mcp/tool_server.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <openssl/crypto.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/json/nlohmann.hpp"
#include "common/runtime/runtime.hpp"
#include "common/sync/broadcast.hpp"
#include "ide/actions/action_runs.hpp"
#include "ide/connections/connections_context.hpp"
#include "ide/connections/connector_gate.hpp"
#include "ide/events/tool_call_log.hpp"
#include "ide/inbox/tool_shared.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/mcp/caller_binding.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/json_rpc.hpp"
#include "ide/talk_split/talk_split.hpp"
#include "ide/terminal/terminal.hpp"
#include "platform/tcp_table.hpp"

namespace morvik::ide {

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr const char* k_plain = "text/plain; charset=utf-8";
constexpr std::size_t k_body_limit = std::size_t{16} << 20;
constexpr std::size_t k_tool_list_slots = 16;
constexpr std::string_view k_list_changed =
    "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/tools/list_changed\"}\n\n";

// Every connection on a thread of its own, so that open change streams never keep other calls
// waiting. Threads end with their connection; `shutdown` waits for all of them.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++running_;
    }
    std::thread([this, fn = std::move(fn)]() mutable {
      runtime::name_this_thread("tool-server-conn");
      try {
        fn();
      } catch (...) {
        runtime::on_task_panic(runtime::current_panic_text());
      }
      // Nothing of the connection outlives the count: `shutdown` may return as soon as it drops.
      fn = nullptr;
      std::lock_guard<std::mutex> lock(mutex_);
      if (--running_ == 0) ended_.notify_all();
    }).detach();
  }
  void shutdown() override {
    std::unique_lock<std::mutex> lock(mutex_);
    ended_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::size_t running_ = 0;
};

void refuse(httplib::Response& response, int status, std::string_view text) {
  response.status = status;
  response.set_content(std::string(text), k_plain);
}

// The checks every /mcp and gate request passes first, in order: no `Origin`, a live session's key.
std::optional<Session> checked_session(const httplib::Request& request, httplib::Response& response,
                                       SessionRegistry& registry) {
  if (request.has_header("Origin")) {
    refuse(response, 403, k_web_page_refusal);
    return std::nullopt;
  }
  std::optional<std::string_view> authorization;
  if (request.has_header("Authorization")) {
    const auto& value = request.get_header_value("Authorization");
    authorization = value;
    auto session = session_for_key(registry, bearer_key_of(authorization));
    if (session) return session;
  }
  refuse(response, 401, k_unknown_key_refusal);
  return std::nullopt;
}

// The connection as the caller holds it: its own port and address, then the server's.
platform::TcpEnds caller_end(const httplib::Request& request) {
  platform::TcpEnds ends{static_cast<std::uint16_t>(request.remote_port),
                         static_cast<std::uint16_t>(request.local_port), std::nullopt, std::nullopt};
  in_addr address{};
  if (::inet_pton(AF_INET, request.remote_addr.c_str(), &address) == 1) ends.local_address = address.s_addr;
  if (::inet_pton(AF_INET, request.local_addr.c_str(), &address) == 1) ends.remote_address = address.s_addr;
  return ends;
}

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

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
    if (!session.live || session.key.size() != key.size()) continue;
    if (CRYPTO_memcmp(session.key.data(), key.data(), key.size()) == 0) return session;
  }
  return std::nullopt;
}

struct ToolServer::Impl {
  ToolServerReach reach;
  Options options;
  httplib::Server server;
  std::thread thread;
  std::atomic<bool> listening_ended = false;
  std::atomic<bool> stopping = false;
  std::atomic<std::size_t> open_streams = 0;
  sync::Broadcast<int> tool_list{k_tool_list_slots};
  CallerBindings bindings;
  BindingSources binding_sources;
  JsonRpcContext rpc;
  std::uint16_t port = 0;

  void post_mcp(const httplib::Request& request, httplib::Response& response);
  void get_mcp(const httplib::Request& request, httplib::Response& response);
  void connector_gate(const httplib::Request& request, httplib::Response& response);
  bool stream_changes(const std::string& key, sync::BroadcastReceiver<int>& changes, httplib::DataSink& sink);
  bool still_live(const std::string& key) { return session_for_key(*reach.sessions, key).has_value(); }
};

void ToolServer::Impl::post_mcp(const httplib::Request& request, httplib::Response& response) {
  auto session = checked_session(request, response, *reach.sessions);
  if (!session) return;
  const auto body = json::parse_ordered(request.body);
  if (!body) {
    response.status = 200;
    response.set_content(compact(json_rpc_error(nullptr, -32700, "The request is not JSON.")), "application/json");
    return;
  }
  try {
    bind_caller_process(bindings, *session, caller_end(request), binding_sources);
    const auto answer = answer_json_rpc_body(*session, *body, rpc);
    if (!answer) {
      response.status = 202;
      return;
    }
    response.status = 200;
    response.set_content(compact(*answer), "application/json");
  } catch (...) {
    // The client is waiting for an answer: tell it, rather than leave it to its time-out.
    const std::string what = runtime::current_panic_text();
    runtime::on_task_panic(what);
    response.status = 500;
    response.set_content(compact(json_rpc_error(nullptr, -32603, "The IDE could not answer this call: " + what)),
                         "application/json");
  }
}

void ToolServer::Impl::connector_gate(const httplib::Request& request, httplib::Response& response) {
  auto session = checked_session(request, response, *reach.sessions);
  if (!session) return;
  const auto hook_input = json::parse_ordered(request.body);
  if (!hook_input) {
    refuse(response, 400, "The call is not JSON.");
    return;
  }
  try {
    using Decision = std::expected<std::optional<std::string>, std::string>;
    const Decision decision = reach.connections ? decide_connector_call(*reach.connections, *session, *hook_input)
                                                : Decision(std::unexpected("the connections are unavailable"));
    if (!decision) {
      refuse(response, 400, decision.error());
    } else {
      response.status = 200;
      if (*decision) response.set_content(**decision, "application/json");
    }
  } catch (...) {
    runtime::on_task_panic(runtime::current_panic_text());
    response.status = 500;
  }
}

void ToolServer::Impl::get_mcp(const httplib::Request& request, httplib::Response& response) {
  auto session = checked_session(request, response, *reach.sessions);
  if (!session) return;
  auto changes = std::make_shared<sync::BroadcastReceiver<int>>(tool_list.subscribe());
  response.status = 200;
  response.set_header("Cache-Control", "no-cache");
  response.set_chunked_content_provider("text/event-stream",
                                        [this, key = session->key, changes](std::size_t, httplib::DataSink& sink) {
                                          if (stream_changes(key, *changes, sink)) sink.done();
                                          return true;
                                        });
}

// Sends the opening comment, then one notification per change (a lag counts as one change) while
// the session runs; ends when the session has ended, the client has gone or the server stops.
bool ToolServer::Impl::stream_changes(const std::string& key, sync::BroadcastReceiver<int>& changes,
                                      httplib::DataSink& sink) {
  constexpr std::string_view opening = ": the tool list\n\n";
  if (!sink.write(opening.data(), opening.size())) return false;
  auto silent_since = std::chrono::steady_clock::now();
  while (!stopping) {
    auto next = changes.recv_for(options.stream_check);
    if (!next && next.error().kind == sync::BroadcastStop::Kind::closed) return true;
    const bool changed = next || next.error().kind == sync::BroadcastStop::Kind::lagged;
    if (!still_live(key)) return true;
    if (changed) {
      if (!sink.write(k_list_changed.data(), k_list_changed.size())) return false;
      silent_since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - silent_since >= options.stream_keep_alive) {
      constexpr std::string_view keep_alive = ":\n\n";
      if (!sink.write(keep_alive.data(), keep_alive.size())) return false;
      silent_since = std::chrono::steady_clock::now();
    }
  }
  return true;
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
  impl->binding_sources.connection_owner = [](const platform::TcpEnds& ends, std::span<const std::uint32_t> likely) {
    return platform::tcp_connection_owner(ends, likely);
  };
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

  auto& server = impl->server;
  server.new_task_queue = [] { return new ConnectionThreads(); };
  server.set_payload_max_length(k_body_limit);
  // Answers are small: send them at once rather than wait for the client's acknowledgement.
  server.set_tcp_nodelay(true);
  server.Post("/mcp", [self](const httplib::Request& rq, httplib::Response& rs) { self->post_mcp(rq, rs); });
  server.Get("/mcp", [self](const httplib::Request& rq, httplib::Response& rs) { self->get_mcp(rq, rs); });
  const auto not_allowed = [](const httplib::Request&, httplib::Response& response) { response.status = 405; };
  server.Delete("/mcp", not_allowed);
  server.Put("/mcp", not_allowed);
  server.Patch("/mcp", not_allowed);
  server.Options("/mcp", not_allowed);
  server.Post("/connector-gate",
              [self](const httplib::Request& rq, httplib::Response& rs) { self->connector_gate(rq, rs); });

  const int port = server.bind_to_any_port(options.host);
  if (port < 0) return std::unexpected("no port could be bound on " + options.host);
  impl->port = static_cast<std::uint16_t>(port);
  impl->thread = std::thread([self] {
    runtime::name_this_thread("tool-server");
    self->server.listen_after_bind();
    self->listening_ended = true;
  });
  // The server's stop() only reaches a server that is already listening: wait for the thread to get
  // there, or a stop right after start would leave it waiting for a connection forever.
  while (!server.is_running() && !impl->listening_ended) std::this_thread::sleep_for(std::chrono::microseconds(200));

  if (impl->reach.action_runs) {
    add_tool_watcher(*impl->reach.action_runs, [sender = impl->tool_list]() mutable { sender.send(0); });
  }
  return std::unique_ptr<ToolServer>(new ToolServer(std::move(impl), port, options.host));
}

ToolServer::ToolServer(std::unique_ptr<Impl> impl, int port, std::string host)
    : impl_(std::move(impl)), port_(port), address_("http://" + host + ":" + std::to_string(port) + "/mcp") {}

ToolServer::~ToolServer() { stop(); }

std::size_t ToolServer::open_streams() const { return impl_->open_streams; }

void ToolServer::tools_changed() { impl_->tool_list.send(0); }

void ToolServer::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->stopping = true;
  impl_->server.stop();
  impl_->thread.join();
}

}  // namespace morvik::ide
