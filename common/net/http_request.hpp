#pragma once
// Reading one HTTP/1.1 request from the bytes a client sends, within limits: the head (request line
// and header fields) first, then, only once the caller has let the request in, its body, as a
// declared length or in chunks. Nothing is kept past the limits: a head too long or with too many
// fields fails with 431, a body past its limit with 413, before more is read. Pure: bytes in, state
// out, so one reader serves a server's connections and a fuzz target alike. Boost.Beast's HTTP
// parser reads the request; this reader holds the bytes it waits on and states the limits.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvik::net {

struct HttpReadLimits {
  std::size_t head_bytes = 0;    // the request line and every header field with their line ends
  std::size_t header_count = 0;  // header fields (and, after a chunked body, trailer fields)
  std::size_t body_bytes = 0;    // the body once read (a chunked body's data, without its framing)
};

// A request's head. A field's value is kept as sent but for the white space before it (trailing
// white space is the value's own: a key that ends in a space is not the key without it).
struct HttpHead {
  std::string method;
  std::string target;
  int minor_version = 1;  // HTTP/1.minor
  std::vector<std::pair<std::string, std::string>> fields;

  // The first field of that name (compared without case), or null.
  const std::string* field(std::string_view name) const;
  // The target up to its query.
  std::string_view path() const;
};

// The bytes of a body as they come. A small body is a string of its own; from 64 KiB on, the bytes
// are a mapping of their own, which grows without being copied and goes back to the system whole
// when it is let go, so that a body left half-sent leaves nothing held by the allocator behind it.
class BodyBytes {
 public:
  BodyBytes() = default;
  ~BodyBytes();
  BodyBytes(BodyBytes&& other) noexcept;
  BodyBytes& operator=(BodyBytes&& other) noexcept;

  std::size_t size() const { return mapped_ ? mapped_size_ : small_.size(); }
  // How many bytes it can hold before it must grow.
  std::size_t capacity() const { return mapped_ ? mapped_room_ : small_.capacity(); }
  // The memory it holds: none while its bytes fit in the string itself.
  std::size_t memory() const;
  // The memory it would hold once grown to hold `bytes`: exactly that, or the whole pages for it.
  static std::size_t memory_for(std::size_t bytes);
  // Grows to hold `bytes` in all, taking `memory_for(bytes)`; throws std::bad_alloc when the system
  // has no memory to give.
  void reserve(std::size_t bytes);
  void append(std::string_view bytes);
  // Its bytes as one string; it is left empty. A mapping is copied a piece at a time, each piece
  // given back once copied, so the two are never held whole at once.
  std::string take();
  void clear() { *this = BodyBytes(); }

 private:
  std::string small_;
  char* mapped_ = nullptr;
  std::size_t mapped_size_ = 0;
  std::size_t mapped_room_ = 0;
};

class HttpRequestReader {
 public:
  enum class State : std::uint8_t {
    head,       // reading the head
    head_read,  // the head is whole; start_body() goes on to the body
    body,       // reading the body
    done,       // the request is whole
    failed,     // the request is refused with failure_status()
  };

  explicit HttpRequestReader(HttpReadLimits limits);
  ~HttpRequestReader();
  HttpRequestReader(HttpRequestReader&&) noexcept;
  HttpRequestReader& operator=(HttpRequestReader&&) noexcept;

  // Takes bytes of the request and gives how many it used: it stops at the end of the head and at
  // the end of the request, and after a failure. The bytes it did not use belong to what follows.
  std::size_t feed(std::string_view bytes);

  State state() const { return state_; }
  // 400 for a request that breaks the syntax, 413 for a body past its limit, 431 for a head past its
  // limits, 501 for a transfer coding other than chunked.
  int failure_status() const { return failure_; }

  const HttpHead& head() const { return head_; }
  // Whether the head announces a body, and its declared length when not chunked.
  bool has_body() const { return chunked_ || declared_ > 0; }
  std::optional<std::size_t> declared_length() const {
    return chunked_ ? std::nullopt : std::optional<std::size_t>(declared_);
  }
  // Whether the client waits for "100 Continue" before it sends the body.
  bool expects_continue() const;
  // Whether the client keeps the connection for another request after this one.
  bool keeps_alive() const;

  // From head_read: reading the body (done at once when there is none; failed with 413 at once when
  // the declared length is past the limit).
  void start_body();
  // The body read so far; taken whole once done.
  std::string take_body() { return body_.take(); }
  // The bytes the body holds in memory now: none before its first byte, then its room (which may run
  // ahead of what came, never past the declared length or the body's limit).
  std::size_t body_memory() const;
  // The room the body will have once up to `more` more bytes of it have come: its room now while
  // they fit, else twice that (at least 16 KiB), within the declared length or the body's limit.
  // The body grows as its bytes come, so a caller that holds memory to account can take this much
  // before it feeds them.
  std::size_t body_room_for(std::size_t more) const;
  // The room the body takes with its first bytes (all of a small one).
  std::size_t first_body_room() const;

 private:
  // Beast's parser, which reads the request; kept out of this header.
  struct Parser;

  std::size_t feed_head(std::string_view bytes);
  std::size_t feed_body(std::string_view bytes);
  bool chunk_size_line_begins(std::string_view framing) const;
  bool chunk_line_past_limit(std::string_view framing) const;
  void read_head();
  bool fail(int status);
  std::size_t body_growth(std::size_t more) const;
  void make_body_room(std::size_t more);

  HttpReadLimits limits_;
  State state_ = State::head;
  int failure_ = 0;
  HttpHead head_;
  std::unique_ptr<Parser> parser_;
  std::string pending_;         // bytes held for the parser: the head being read, or a chunk's framing
  std::size_t head_taken_ = 0;  // head bytes so far, as sent
  bool chunked_ = false;
  std::size_t declared_ = 0;
  std::size_t trailer_count_ = 0;
  bool chunk_data_ended_ = false;  // a chunk's data read whole, the line end after it not yet
  bool last_chunk_held_ = false;   // what is held begins with the last chunk's line
  BodyBytes body_;
};

}  // namespace morvik::net
