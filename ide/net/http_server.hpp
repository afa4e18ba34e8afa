#pragma once
// A small HTTP/1.1 server for loopback endpoints that other local processes may attack: it holds
// every connection to limits of its own and lets a request in before it reads its body.
//
// One thread reads the heads of the connections that wait (those whose request has not been let
// in yet, idle kept-alive ones among them), each with a bounded buffer and a deadline; when there
// are too many, the oldest is closed first. A head read whole is offered to `admit` (on that
// thread, so it must be quick), which may refuse it or name its holder (the client it is served
// for): the refusal is sent and the connection closed without a byte of its body read. A request
// let in gets a thread of its own (one that served an earlier request and waits a while for the
// next, or a new one), which reads its body within the limit and its deadline and answers it; a
// kept-alive connection then waits again, and the memory of a large body is given back to the
// system as soon as its connection lets go of it, answered or not.
// Connections let in have a reserve of their own (all connections less the waiting ones), so a
// flood of waiting connections never keeps a request that was let in from being served; and one
// holder may have only so many connections and so many body bytes at once, so that it cannot take
// the reserve or the memory from the others.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/net/http_request.hpp"
#include "platform/unique_fd.hpp"

namespace morvik::net {

struct HttpServerLimits {
  HttpReadLimits request;
  std::size_t connections = 0;          // open at once, waiting or let in
  std::size_t waiting_connections = 0;  // of them, waiting ones (the rest are kept for those let in)
  // Of the connections let in or kept alive, how many one holder may have at once (0: no limit). A
  // request past it closes the holder's oldest kept-alive connection first, if it has one.
  std::size_t holder_connections = 0;
  // Bytes the bodies of requests let in may hold at once, in all and of one holder (0: no limit):
  // a body counts as it grows while its bytes come (its first room from its admission), never by
  // what its head declares. A request past the whole is refused as busy (503), past its holder's
  // share with 429. A holder's share is cut to a third of the whole, so that any two holders leave
  // a whole share to a third; and room goes first to those that hold least: a body past the whole
  // cuts short bodies still coming of holders that hold more than its own will (refused as busy),
  // and waits for their bytes to be given back, when that makes room for it.
  std::size_t body_memory = 0;
  std::size_t holder_body_memory = 0;
  std::chrono::milliseconds head_time{0};    // for a whole head, from the connection's start or its last answer
  std::chrono::milliseconds body_time{0};    // for a whole body, once its request is let in
  std::chrono::milliseconds write_time{0};   // for each write of an answer to be taken
  std::chrono::milliseconds linger_time{0};  // after a refusal, for the client to stop sending
  int backlog = 0;                           // connections the system queues before they are taken
};

// The two ends of a connection: the server's and the client's.
struct HttpEnds {
  std::string local_address;
  std::uint16_t local_port = 0;
  std::string remote_address;
  std::uint16_t remote_port = 0;
};

struct HttpRequest {
  HttpHead head;
  std::string body;  // empty while the request is offered to `admit`
  HttpEnds ends;
};

struct HttpAnswer {
  int status = 200;
  std::string content_type;  // no Content-Type when empty
  std::string body;
  std::vector<std::pair<std::string, std::string>> fields;
  // When set, the answer is a chunked stream instead of `body`: once its head is sent, the
  // connection is handed to this function, which owns it from then on and writes the chunks
  // (http_streams.hpp); the server forgets it. Not called when the head could not be sent.
  std::function<void(platform::UniqueFd)> hand_over;
  // The connection ends with this answer ("Connection: close"), whatever the request asked.
  bool close = false;
};

struct HttpRoutes {
  // From a request's head alone: its refusal, or its holder, the client it is served for, whose
  // share of the limits it takes (the empty holder takes none).
  std::function<std::expected<std::string, HttpAnswer>(const HttpRequest&)> admit;
  // The answer to a request let in, its body read.
  std::function<HttpAnswer(const HttpRequest&)> answer;
};

// The refusal of a request when the server has no room for it (503).
inline constexpr std::string_view k_busy_refusal = "The server is busy; try again.";

// A plain answer of one status with a text (text/plain; charset=utf-8), or an empty body.
HttpAnswer plain_answer(int status, std::string_view text = {});

class HttpServer {
 public:
  // Listens on `host` at a port the system picks and serves on threads of its own; or the sentence
  // why it could not listen.
  static std::expected<std::unique_ptr<HttpServer>, std::string> start(const std::string& host, HttpServerLimits limits,
                                                                       HttpRoutes routes);
  ~HttpServer();  // stops
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  // The most bytes the bodies of requests let in have held at once since the server started.
  std::size_t most_body_memory() const;
  // Stops listening, closes every waiting connection, ends the reads and writes of those let in
  // and waits for their threads (a connection handed over is not the server's); idempotent.
  void stop();

  struct Impl;

 private:
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvik::net
