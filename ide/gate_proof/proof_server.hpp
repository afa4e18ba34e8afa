#pragma once
// The proof server of the connector gate's proof: on 127.0.0.1 it stands in, per case, for the
// model service (a fixed script that asks for the case's connector tool once, then ends the turn),
// for one MCP server called "fixture" with three harmless tools, and for the connector gate itself
// (one that answers and one that hangs). What Claude Code does there is noted in the run's
// `ProofState`, which is all the verdict has to go on.
//
// The handlers are plain functions over a request body, so their answers can be read without a
// server; `ProofServer` mounts them on their paths.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/sync/poisonable.hpp"

namespace morvik::ide {

// What one run observes, per case number. Each field has its own lock, held for one look-up or one
// change.
struct ProofState {
  // The full name of the tool each case's scripted model asks for; set by the run before the case.
  sync::Poisonable<std::map<std::uint64_t, std::string>> cases;
  // The cases in which Claude Code offered the case's tool and the model asked for it.
  sync::Poisonable<std::set<std::uint64_t>> offered;
  // The fixture tools run in each case (short names), in call order.
  sync::Poisonable<std::map<std::uint64_t, std::vector<std::string>>> calls;
};

// One answer of the proof server. An empty `content_type` sets no header.
struct ProofAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
  bool no_cache = false;  // Cache-Control: no-cache
};

// POST /case/{n}/v1/messages: the scripted model's reply to `body`, as server-sent events when the
// request's `stream` is true, else as one JSON message. Notes n in `offered` when the case's tool is
// offered and asked for.
ProofAnswer scripted_messages(std::uint64_t n, ProofState& state, std::string_view body);
// POST /case/{n}/v1/messages/count_tokens: always {"input_tokens":1}.
ProofAnswer count_tokens();
// POST /case/{n}/mcp: one JSON-RPC message to the fixture MCP server. A message without `id`
// (or a body that is not a JSON object) gets 202 and no body.
ProofAnswer fixture_mcp(std::uint64_t n, ProofState& state, std::string_view body);
// POST /gate/up: a working gate that asks before every tool but the read-only one.
ProofAnswer gate_up(std::string_view body);

// The event stream of one reply message holding one content block, as the streamed model service
// sends it: message_start, content_block_start, content_block_delta, content_block_stop,
// message_delta, message_stop. `message` is the whole reply (its `content` holding the one block);
// a block of type "tool_use" is streamed as its input's JSON text, any other as its `text`.
std::string model_event_stream(std::string_view message_json);

// The proof server, serving from its construction until it is destroyed, on 127.0.0.1 at a port
// the system picked. POST /gate/hang answers after 60 seconds, or at once when the server stops.
class ProofServer {
 public:
  // Fails with the system's words when no listener can be bound.
  static std::expected<std::unique_ptr<ProofServer>, std::string> start(std::shared_ptr<ProofState> state);
  ~ProofServer();
  ProofServer(const ProofServer&) = delete;
  ProofServer& operator=(const ProofServer&) = delete;

  // "http://127.0.0.1:PORT".
  std::string base_url() const;

 private:
  struct Impl;
  explicit ProofServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The port of a listener bound to 127.0.0.1:0 and closed at once: free a moment ago, and nothing
// listens on it. Fails with the system's words.
std::expected<std::uint16_t, std::string> free_local_port();

}  // namespace morvik::ide
