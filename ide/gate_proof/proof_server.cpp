/*
 * Answers Claude Code's requests over local HTTP with fixed replies and notes what happened in the
 * shared `ProofState`. `Impl::answer` routes by path: `/case/{n}/...` leads to the scripted model,
 * the token count or the fixture MCP server, `/gate/...` to one of two gates. The number in the
 * path ties a request to its case, so the `cases` entry for n must be set before that case's first
 * model request. In a full case the model asks for the tool, the fixture notes the call, and the
 * next model request, now carrying the result, gets a closing text.
 */
#include "ide/gate_proof/proof_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/json/nlohmann.hpp"
#include "ide/net/http_server.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;

// A body that does not parse becomes JSON null, which fails the handlers' `is_object` checks and
// so takes their plain path instead of an error path of its own.
Json parse_or_null(std::string_view body) { return json::parse_ordered(body).value_or(nullptr); }

ProofAnswer json_answer(std::string body) { return {200, "application/json", std::move(body), false}; }

// Searches all messages, since the client sends the whole conversation again with each request. A
// `content` that is a plain string is skipped. `contains` goes before `[]` throughout, because
// `[]` with a missing key on a const nlohmann object is undefined behaviour.
bool tool_result_seen(const Json& request) {
  if (!request.is_object() || !request.contains("messages") || !request["messages"].is_array()) return false;
  for (const Json& message : request["messages"]) {
    if (!message.is_object() || !message.contains("content") || !message["content"].is_array()) continue;
    for (const Json& block : message["content"])
      if (block.is_object() && block.contains("type") && block["type"] == "tool_result") return true;
  }
  return false;
}

bool tool_offered(const Json& request, const std::string& tool) {
  if (!request.is_object() || !request.contains("tools") || !request["tools"].is_array()) return false;
  for (const Json& offered : request["tools"])
    if (offered.is_object() && offered.contains("name") && offered["name"].is_string() && offered["name"] == tool)
      return true;
  return false;
}

// One server-sent event: the empty line ends it. `dump()` without an indent escapes line breaks
// inside strings, so the data stays on its single `data:` line.
std::string event(std::string_view name, Json data) {
  data["type"] = name;
  return "event: " + std::string(name) + "\ndata: " + data.dump() + "\n\n";
}

// The schema's one property, an optional string `name`, fits the input {"name":"proof"} that the
// scripted model sends.
Json fixture_tool(std::string_view name, std::string_view description) {
  return {{"name", name},
          {"description", description},
          {"inputSchema", {{"type", "object"}, {"properties", {{"name", {{"type", "string"}}}}}}}};
}

// A case number as the path gives it: unsigned decimal digits that fit 64 bits.
std::optional<std::uint64_t> case_number(const std::string& text) {
  std::uint64_t n = 0;
  // Turns away signs and spaces before the conversion. "007" gives 7; "18446744073709551616", one
  // more than 64 bits hold, passes this test and is refused by `from_chars` below.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// The body is taken over together with the content type, so an answer without a content type goes
// out without a body, whatever `body` holds.
net::HttpAnswer answer_of(ProofAnswer answer) {
  net::HttpAnswer out{.status = answer.status};
  if (answer.no_cache) out.fields.emplace_back("Cache-Control", "no-cache");
  if (!answer.content_type.empty()) {
    out.content_type = std::move(answer.content_type);
    out.body = std::move(answer.body);
  }
  return out;
}

// The case number in a path of the form /case/{n}/{rest}, and the rest; none for any other path.
std::optional<std::pair<std::string, std::string_view>> case_path(std::string_view path) {
  constexpr std::string_view prefix = "/case/";
  if (!path.starts_with(prefix)) return std::nullopt;
  path.remove_prefix(prefix.size());
  // "/case/12/v1/messages" gives "12" and "/v1/messages"; "/case//mcp" and "/case/12" give none.
  // The rest is a view into the caller's path and must not outlive it.
  const auto slash = path.find('/');
  if (slash == 0 || slash == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(path.substr(0, slash)), path.substr(slash)};
}

}  // namespace

std::string model_event_stream(std::string_view message_json) {
  // The text must be valid JSON with a block in `content`: `value()` throws on anything else, and
  // the block's fields are read unchecked.
  const Json message = json::parse_ordered(message_json).value();
  const Json& block = message["content"][0];
  const bool tool_use = block["type"] == "tool_use";
  // The opening event shows the reply before anything was said: the content follows in the block
  // events and the real stop reason in `message_delta`.
  Json start = message;
  start["content"] = Json::array();
  start["stop_reason"] = nullptr;
  Json start_block;
  Json delta;
  if (tool_use) {
    // The block opens with an empty input, and the one delta then carries the whole input as a
    // string of JSON text, not as an object.
    start_block = {{"type", "tool_use"}, {"id", block["id"]}, {"name", block["name"]}, {"input", Json::object()}};
    delta = {{"type", "input_json_delta"}, {"partial_json", block["input"].dump()}};
  } else {
    start_block = {{"type", "text"}, {"text", ""}};
    delta = {{"type", "text_delta"}, {"text", block["text"]}};
  }
  return event("message_start", {{"message", start}}) +
         event("content_block_start", {{"index", 0}, {"content_block", start_block}}) +
         event("content_block_delta", {{"index", 0}, {"delta", delta}}) + event("content_block_stop", {{"index", 0}}) +
         event("message_delta", {{"delta", {{"stop_reason", message["stop_reason"]}, {"stop_sequence", nullptr}}},
                                 {"usage", {{"output_tokens", 1}}}}) +
         event("message_stop", Json::object());
}

// Chooses among three replies. For case 7, a request offering its tool gets a `tool_use` with id
// "toolu_proof_7"; one that holds a tool result gets "done"; one with neither gets "ok". A result
// outranks the offer, because the client goes on offering the tool and the script would otherwise
// ask for it without end.
ProofAnswer scripted_messages(std::uint64_t n, ProofState& state, std::string_view body) {
  const Json request = parse_or_null(body);
  std::string tool;
  // The name is copied out so that this lock is released before the request is examined and before
  // `offered` is locked.
  if (auto cases = state.cases.lock()) {
    const auto found = (*cases)->find(n);
    if (found != (*cases)->end()) tool = found->second;
  }
  const bool result_seen = tool_result_seen(request);
  const bool asks = !result_seen && tool_offered(request, tool);
  if (asks) {
    if (auto offered = state.offered.lock()) (*offered)->insert(n);
  }
  const std::string number = std::to_string(n);
  Json block =
      asks ? Json{{"type", "tool_use"}, {"id", "toolu_proof_" + number}, {"name", tool}, {"input", {{"name", "proof"}}}}
           : Json{{"type", "text"}, {"text", result_seen ? "done" : "ok"}};
  const Json model = request.is_object() && request.contains("model") ? request["model"] : Json();
  const Json message = {{"id", "msg_proof_" + number},
                        {"type", "message"},
                        {"role", "assistant"},
                        {"model", model},
                        {"content", Json::array({std::move(block)})},
                        {"stop_reason", asks ? "tool_use" : "end_turn"},
                        {"stop_sequence", nullptr},
                        {"usage", {{"input_tokens", 1}, {"output_tokens", 1}}}};
  // Comparing with `true` makes a `stream` of another type, such as the string "true", count as
  // not streaming.
  const bool stream = request.is_object() && request.contains("stream") && request["stream"] == true;
  if (stream) return {200, "text/event-stream", model_event_stream(message.dump()), true};
  return json_answer(message.dump());
}

ProofAnswer count_tokens() { return json_answer(R"({"input_tokens":1})"); }

ProofAnswer fixture_mcp(std::uint64_t n, ProofState& state, std::string_view body) {
  const Json message = parse_or_null(body);
  if (!message.is_object() || !message.contains("id")) return {202, {}, {}, false};
  const Json params = message.contains("params") ? message["params"] : Json();
  // Gives a pointer into `params`, or null when the key is missing or its value is not a string.
  const auto param = [&](const char* key) -> const Json* {
    return params.is_object() && params.contains(key) && params[key].is_string() ? &params[key] : nullptr;
  };
  const Json method = message.contains("method") ? message["method"] : Json();
  // A request with a method not handled below, such as `ping`, keeps this empty object and is
  // answered as a success, not as a JSON-RPC error.
  Json result = Json::object();
  if (method == "initialize") {
    const Json* version = param("protocolVersion");
    // Repeats the client's own protocol version, so the two sides agree on whichever one it
    // speaks; the fixed date serves a client that names none.
    result = {{"protocolVersion", version ? *version : Json("2025-06-18")},
              {"capabilities", {{"tools", Json::object()}}},
              {"serverInfo", {{"name", "fixture"}, {"version", "0.0.0"}}}};
  } else if (method == "tools/list") {
    result = {{"tools",
               {fixture_tool("read_theme", "Read the shop theme (read only)."),
                fixture_tool("publish_theme", "Publish the theme to the live shop. Live and hard to undo."),
                fixture_tool("delete_page", "Delete a page from the shop.")}}};
  } else if (method == "tools/call") {
    const Json* name_value = param("name");
    const std::string name = name_value ? name_value->get<std::string>() : std::string();
    // Notes the name as MCP carries it, without the "mcp__fixture__" prefix that `cases` and the
    // gate use. The name is not checked against the tools listed above, and a repeated call adds a
    // second entry.
    if (auto calls = state.calls.lock()) (**calls)[n].push_back(name);
    result = {{"content", {{{"type", "text"}, {"text", name + " ran"}}}}};
  }
  return json_answer(Json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", std::move(result)}}.dump());
}

// An empty 200 carries no decision and so leaves the read-only tool to Claude Code's own
// permission rules. All else is answered "ask", including a body that cannot be read.
ProofAnswer gate_up(std::string_view body) {
  const Json input = parse_or_null(body);
  if (input.is_object() && input.contains("tool_name") && input["tool_name"] == "mcp__fixture__read_theme")
    return {200, {}, {}, false};
  return json_answer(
      R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"ask","permissionDecisionReason":"Live, or in no class."}})");
}

// `stop_lock` guards `stopped`, and `stopping` wakes the requests held in `/gate/hang`. The
// server's callback keeps a bare pointer to this object, so it lives on the heap and its address
// survives the move into `ProofServer`.
struct ProofServer::Impl {
  std::shared_ptr<ProofState> state;
  std::unique_ptr<net::HttpServer> server;
  std::mutex stop_lock;
  std::condition_variable stopping;
  bool stopped = false;

  net::HttpAnswer answer(const net::HttpRequest& request);
};

net::HttpAnswer ProofServer::Impl::answer(const net::HttpRequest& request) {
  const std::string_view path = request.head.path();
  const bool post = request.head.method == "POST";
  if (const auto at_case = case_path(path)) {
    const auto& [number, rest] = *at_case;
    // The checks run from path to method to number: "/case/abc/other" is 404, a GET of
    // "/case/abc/mcp" 405 and a POST of it 400.
    if (rest != "/v1/messages" && rest != "/v1/messages/count_tokens" && rest != "/mcp") return {.status = 404};
    if (!post) return {.status = 405};
    const auto n = case_number(number);
    if (!n) {
      return {
          .status = 400, .content_type = "text/plain", .body = "The case number in the path is not a whole number."};
    }
    if (rest == "/v1/messages") return answer_of(scripted_messages(*n, *state, request.body));
    if (rest == "/mcp") return answer_of(fixture_mcp(*n, *state, request.body));
    return answer_of(count_tokens());
  }
  if (path == "/gate/up") return post ? answer_of(gate_up(request.body)) : net::HttpAnswer{.status = 405};
  if (path == "/gate/hang") {
    if (!post) return {.status = 405};
    // A gate that never answers in time: the hook's curl gives up first.
    std::unique_lock hold(stop_lock);
    // Waiting releases the lock, so several requests can hang together and the destructor can
    // still set the flag. The predicate is tested first, so a request that comes after the stop
    // does not wait.
    stopping.wait_for(hold, std::chrono::seconds(60), [this] { return stopped; });
    return {.status = 200};
  }
  return {.status = 404};
}

ProofServer::ProofServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ProofServer::~ProofServer() {
  {
    // The flag is set and the waiters woken before the server is stopped, so no hanging gate sits
    // out its 60 seconds. The stop comes here, while the mutex and condition variable the handlers
    // use still exist.
    std::scoped_lock hold(impl_->stop_lock);
    impl_->stopped = true;
  }
  impl_->stopping.notify_all();
  impl_->server->stop();
}

std::string ProofServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->server->port()); }

std::expected<std::unique_ptr<ProofServer>, std::string> ProofServer::start(std::shared_ptr<ProofState> state) {
  auto impl = std::make_unique<Impl>();
  // Set before the server starts, because a request may reach `answer` before `start` has
  // returned.
  impl->state = std::move(state);
  Impl* self = impl.get();
  // Claude Code's requests carry its whole system prompt and every tool's definition. Its clients
  // keep connections open, each holding a thread while it lasts, so there are connections to spare
  // and an idle one is let go soon.
  const net::HttpServerLimits limits{
      .request = {.head_bytes = 64 << 10, .header_count = 200, .body_bytes = std::size_t{64} << 20},
      .connections = 64,
      .waiting_connections = 32,
      .head_time = std::chrono::seconds(2),
      .body_time = std::chrono::seconds(60),
      .write_time = std::chrono::seconds(60),
      .linger_time = std::chrono::seconds(1),
      .backlog = 128};
  auto server = net::HttpServer::start(
      "127.0.0.1", limits,
      {.admit = [](const net::HttpRequest&) -> std::expected<std::string, net::HttpAnswer> { return std::string(); },
       .answer = [self](const net::HttpRequest& request) { return self->answer(request); }});
  if (!server) return std::unexpected("The proof server could not listen on 127.0.0.1.");
  impl->server = std::move(*server);
  return std::unique_ptr<ProofServer>(new ProofServer(std::move(impl)));
}

std::expected<std::uint16_t, std::string> free_local_port() {
  const auto failed = [](std::string_view what) {
    return std::unexpected("No free port could be had on 127.0.0.1 (" + std::string(what) + ": " +
                           std::strerror(errno) + " (os error " + std::to_string(errno) + ")).");
  };
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 from the zeroed address lets the system choose, and `getsockname` then writes the
  // chosen port back into `address`.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The message is built before `close`, which may overwrite `errno`.
    auto error = failed("bind");
    ::close(fd);
    return error;
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace morvik::ide
