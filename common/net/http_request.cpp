#include "common/net/http_request.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <cctype>
#include <cstring>
#include <limits>
#include <new>

namespace morvik::net {

namespace {

namespace http = boost::beast::http;
using boost::beast::error_code;

// A chunk's size line (with its extensions) may hold at most this much; a chunked body's trailer
// fields, together, as much as a head.
constexpr std::size_t k_chunk_line_limit = 1024;
// A body's first room: small bodies (most of them) take one allocation of their own size.
constexpr std::size_t k_first_body_room = 16 * 1024;
// The room a string has before it holds memory of its own.
const std::size_t k_inline_room = std::string().capacity();
// A body's room from which its bytes are a mapping of their own.
constexpr std::size_t k_mapped_room = 64 * 1024;
// How much of a mapping is copied into the string it becomes before that part is given back.
constexpr std::size_t k_copy_piece = std::size_t{1} << 20;
const std::size_t k_page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

bool same_without_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x | 0x20);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y | 0x20);
    if (x != y) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view view_of(boost::beast::string_view text) { return {text.data(), text.size()}; }

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The hexadecimal digits a chunk's size line starts with, past the line end of the data before it.
std::string_view chunk_size_digits(std::string_view framing) {
  if (framing.starts_with("\r\n")) framing.remove_prefix(2);
  const auto end = std::ranges::find_if_not(framing, is_hex);
  return framing.substr(0, static_cast<std::size_t>(end - framing.begin()));
}

// How long a last chunk's line with the trailer fields after it is in `framing` (what Beast left):
// from its size to the blank line that ends the fields, or to the end of `framing`; 0 when `framing`
// does not begin with a last chunk's line (a size of zeros, then a line end). Beast stops at a carriage
// return on the line that no line feed follows, so nothing past it counts, as while it comes in pieces;
// and until a line feed comes the line is held to a size line's limit, so past it there is none.
std::size_t last_chunk_section(std::string_view framing) {
  const std::string_view digits = chunk_size_digits(framing);
  const std::size_t lead = framing.starts_with("\r\n") ? 2 : 0;
  framing.remove_prefix(lead);
  if (digits.empty() || digits.find_first_not_of('0') != std::string_view::npos) return 0;
  if (const std::size_t cr = framing.find('\r'); cr < framing.size() - 1 && framing[cr + 1] != '\n')
    framing = framing.substr(0, cr + 2);
  if (const std::size_t lf = framing.find('\n'); lf == std::string_view::npos || lead + lf > k_chunk_line_limit)
    return 0;
  const std::size_t end = framing.find("\r\n\r\n");
  return end == std::string_view::npos ? framing.size() : end + 4;
}

// Beast reads a length past any number as no length at all (400); such a length is one past every
// limit (413, once the request is let in), so the head's Content-Length fields of digits alone that
// no number holds say the largest number instead.
void cap_lengths(std::string& head) {
  constexpr std::string_view largest = "18446744073709551615";
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const std::size_t line = at + 2;
    const std::size_t end = head.find("\r\n", line);
    if (end == std::string::npos) break;
    const std::string_view text = std::string_view(head).substr(line, end - line);
    const auto colon = text.find(':');
    if (colon != std::string_view::npos && same_without_case(text.substr(0, colon), "Content-Length")) {
      std::string_view digits = trimmed(text.substr(colon + 1));
      const bool all_digits =
          !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
      while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
      if (all_digits && (digits.size() > largest.size() || (digits.size() == largest.size() && digits > largest))) {
        head.replace(line + colon + 1, text.size() - colon - 1, largest);
        at = head.find("\r\n", line);
        continue;
      }
    }
    at = end;
  }
}

}  // namespace

// Beast's parser, filling the reader's head and body and holding the head to the limits Beast has
// no setting for: the number of fields, the one transfer coding, a field's value as sent.
struct HttpRequestReader::Parser final : http::basic_parser<true> {
  explicit Parser(HttpRequestReader& owner) : reader(&owner) {}
  HttpRequestReader* reader;
  std::string_view input;  // what the body's reading hands Beast now

  void refuse(error_code& ec, int status) {
    reader->failure_ = status;
    ec = http::error::bad_value;
  }

  void on_request_impl(http::verb, boost::beast::string_view method, boost::beast::string_view target, int version,
                       error_code&) override {
    reader->head_.method = view_of(method);
    reader->head_.target = view_of(target);
    reader->head_.minor_version = version % 10;
  }
  void on_response_impl(int, boost::beast::string_view, int, error_code&) override {}

  void on_field_impl(http::field name, boost::beast::string_view name_text, boost::beast::string_view value,
                     error_code& ec) override {
    if (is_header_done()) {
      if (++reader->trailer_count_ > reader->limits_.header_count) refuse(ec, 431);
      return;
    }
    auto& fields = reader->head_.fields;
    if (fields.size() >= reader->limits_.header_count) return refuse(ec, 431);
    // Beast drops the white space after a value; it is the value's own (a key that ends in a space
    // is not the key without it), so the value is taken up to its line end. The head holds no
    // folded lines, so the value lies in the held bytes.
    std::string_view text = view_of(value);
    const std::string& held = reader->pending_;
    if (!text.empty() && text.data() >= held.data() && text.data() + text.size() <= held.data() + held.size()) {
      std::size_t end = static_cast<std::size_t>(text.data() - held.data()) + text.size();
      while (end < held.size() && (held[end] == ' ' || held[end] == '\t')) ++end;
      text = std::string_view(text.data(), static_cast<std::size_t>(held.data() + end - text.data()));
    }
    if (name == http::field::transfer_encoding && !same_without_case(trimmed(text), "chunked")) return refuse(ec, 501);
    fields.emplace_back(view_of(name_text), text);
  }
  void on_header_impl(error_code&) override {}
  // No room is taken for what the head declares: a client may declare much and send little.
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(boost::beast::string_view body, error_code&) override {
    reader->make_body_room(body.size());
    reader->body_.append(view_of(body));
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t size, boost::beast::string_view extensions, error_code& ec) override {
    reader->chunk_data_ended_ = false;
    if (size != 0 || input.empty()) return;
    // The last chunk's line with the trailer fields after it is held to the head's limit, measured
    // as it is while it comes in pieces: from its size to the blank line that ends the fields.
    // A line past a size line's limit before its line feed is broken framing, as it is in pieces.
    const char* begin = extensions.data();
    while (begin > input.data() && is_hex(begin[-1])) --begin;
    const std::size_t section = last_chunk_section(input.substr(static_cast<std::size_t>(begin - input.data())));
    if (section == 0) {
      refuse(ec, 400);
    } else if (section > reader->limits_.head_bytes) {
      refuse(ec, 431);
    }
  }
  std::size_t on_chunk_body_impl(std::uint64_t left, boost::beast::string_view body, error_code&) override {
    reader->chunk_data_ended_ = body.size() == left;
    reader->make_body_room(body.size());
    reader->body_.append(view_of(body));
    return body.size();
  }
  void on_finish_impl(error_code&) override {}
};

HttpRequestReader::HttpRequestReader(HttpReadLimits limits) : limits_(limits) {}
HttpRequestReader::~HttpRequestReader() = default;
HttpRequestReader::HttpRequestReader(HttpRequestReader&& other) noexcept { *this = std::move(other); }
HttpRequestReader& HttpRequestReader::operator=(HttpRequestReader&& other) noexcept {
  limits_ = other.limits_;
  state_ = other.state_;
  failure_ = other.failure_;
  head_ = std::move(other.head_);
  parser_ = std::move(other.parser_);
  if (parser_) parser_->reader = this;
  pending_ = std::move(other.pending_);
  head_taken_ = other.head_taken_;
  chunked_ = other.chunked_;
  declared_ = other.declared_;
  trailer_count_ = other.trailer_count_;
  chunk_data_ended_ = other.chunk_data_ended_;
  last_chunk_held_ = other.last_chunk_held_;
  body_ = std::move(other.body_);
  return *this;
}

const std::string* HttpHead::field(std::string_view name) const {
  for (const auto& [key, value] : fields)
    if (same_without_case(key, name)) return &value;
  return nullptr;
}

std::string_view HttpHead::path() const {
  std::string_view t = target;
  return t.substr(0, t.find('?'));
}

bool HttpRequestReader::fail(int status) {
  state_ = State::failed;
  failure_ = status;
  parser_.reset();
  pending_.clear();
  pending_.shrink_to_fit();
  body_.clear();
  return false;
}

BodyBytes::~BodyBytes() {
  if (mapped_) ::munmap(mapped_, mapped_room_);
}

BodyBytes::BodyBytes(BodyBytes&& other) noexcept { *this = std::move(other); }

BodyBytes& BodyBytes::operator=(BodyBytes&& other) noexcept {
  if (this == &other) return *this;
  if (mapped_) ::munmap(mapped_, mapped_room_);
  // Swapped, so that neither string keeps the other's memory (a string assigned to keeps its own).
  std::string().swap(small_);
  small_.swap(other.small_);
  mapped_ = std::exchange(other.mapped_, nullptr);
  mapped_size_ = std::exchange(other.mapped_size_, 0);
  mapped_room_ = std::exchange(other.mapped_room_, 0);
  return *this;
}

std::size_t BodyBytes::memory() const {
  if (mapped_) return mapped_room_;
  return small_.capacity() > k_inline_room ? small_.capacity() : 0;
}

std::size_t BodyBytes::memory_for(std::size_t bytes) {
  if (bytes <= k_inline_room) return 0;
  // A string that leaves its inline room takes at least twice it.
  if (bytes < k_mapped_room) return std::max(bytes, 2 * k_inline_room);
  return (bytes + k_page - 1) / k_page * k_page;
}

void BodyBytes::reserve(std::size_t bytes) {
  if (bytes <= capacity()) return;
  const std::size_t room = memory_for(bytes);
  if (room < k_mapped_room) {
    // One allocation of exactly that size: a string's own growth would take up to twice it.
    std::string grown;
    grown.reserve(room);
    grown.append(small_);
    small_ = std::move(grown);
    return;
  }
  void* grown = mapped_ ? ::mremap(mapped_, mapped_room_, room, MREMAP_MAYMOVE)
                        : ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (grown == MAP_FAILED) throw std::bad_alloc();
  if (!mapped_) {
    std::memcpy(grown, small_.data(), small_.size());
    mapped_size_ = small_.size();
    std::string().swap(small_);
  }
  mapped_ = static_cast<char*>(grown);
  mapped_room_ = room;
}

void BodyBytes::append(std::string_view bytes) {
  reserve(size() + bytes.size());
  if (!mapped_) {
    small_.append(bytes);
    return;
  }
  std::memcpy(mapped_ + mapped_size_, bytes.data(), bytes.size());
  mapped_size_ += bytes.size();
}

std::string BodyBytes::take() {
  if (!mapped_) {
    std::string whole;
    whole.swap(small_);
    return whole;
  }
  std::string whole;
  whole.resize_and_overwrite(mapped_size_, [&](char* out, std::size_t size) {
    std::size_t at = 0;
    for (; at + k_copy_piece <= size; at += k_copy_piece) {
      std::memcpy(out + at, mapped_ + at, k_copy_piece);
      ::munmap(mapped_ + at, k_copy_piece);
    }
    std::memcpy(out + at, mapped_ + at, size - at);
    if (at < mapped_room_) ::munmap(mapped_ + at, mapped_room_ - at);
    return size;
  });
  mapped_ = nullptr;
  mapped_size_ = 0;
  mapped_room_ = 0;
  return whole;
}

std::size_t HttpRequestReader::body_memory() const { return body_.memory(); }

std::size_t HttpRequestReader::first_body_room() const { return body_room_for(k_first_body_room); }

// How many bytes the body is to hold once `more` more of its bytes have come: what it holds when
// they fit; else all it will then have, and at least twice its room now (and its first room), within
// the declared length or the limit. Bytes past those are not the body's: they belong to what follows.
std::size_t HttpRequestReader::body_growth(std::size_t more) const {
  const std::size_t most = chunked_ ? limits_.body_bytes : declared_;
  const std::size_t needed = body_.size() + std::min(more, most - std::min(most, body_.size()));
  if (needed <= body_.capacity()) return needed;
  return std::max(needed, std::min(most, std::max(k_first_body_room, 2 * body_memory())));
}

std::size_t HttpRequestReader::body_room_for(std::size_t more) const {
  const std::size_t bytes = body_growth(more);
  return bytes <= body_.capacity() ? body_memory() : BodyBytes::memory_for(bytes);
}

void HttpRequestReader::make_body_room(std::size_t more) { body_.reserve(body_growth(more)); }

std::size_t HttpRequestReader::feed(std::string_view bytes) {
  if (state_ == State::head) return feed_head(bytes);
  if (state_ == State::body) return feed_body(bytes);
  return 0;
}

// Holds the head's bytes up to the blank line that ends it, then lets Beast read it whole. Blank
// lines before the request are passed over and a bare line feed is read as a line end, as clients
// may send them; Beast takes neither.
std::size_t HttpRequestReader::feed_head(std::string_view bytes) {
  std::size_t used = 0;
  while (used < bytes.size()) {
    const char c = bytes[used++];
    if (pending_.empty() && (c == '\r' || c == '\n')) continue;
    if (++head_taken_ > limits_.head_bytes) {
      fail(431);
      return used;
    }
    if (c == '\n' && !pending_.ends_with('\r')) pending_ += '\r';
    pending_ += c;
    if (c == '\n' && pending_.ends_with("\r\n\r\n")) {
      read_head();
      return used;
    }
  }
  return used;
}

void HttpRequestReader::read_head() {
  // A folded line is refused: a field's value is on its own line.
  if (pending_.find("\n ") != std::string::npos || pending_.find("\n\t") != std::string::npos) {
    fail(400);
    return;
  }
  cap_lengths(pending_);
  parser_ = std::make_unique<Parser>(*this);
  parser_->header_limit(static_cast<std::uint32_t>(pending_.size()));
  parser_->body_limit(boost::none);  // the body's limit holds once the request is let in
  parser_->eager(false);
  error_code ec;
  parser_->put(boost::asio::buffer(pending_), ec);
  if (ec || !parser_->is_header_done()) {
    fail(failure_ != 0 ? failure_ : ec == http::error::header_limit ? 431 : 400);
    return;
  }
  chunked_ = parser_->chunked();
  declared_ = chunked_ ? 0 : static_cast<std::size_t>(parser_->content_length().value_or(0));
  pending_.clear();
  pending_.shrink_to_fit();
  state_ = State::head_read;
}

bool HttpRequestReader::expects_continue() const {
  const auto* expect = head_.field("Expect");
  return head_.minor_version >= 1 && expect && same_without_case(trimmed(*expect), "100-continue");
}

bool HttpRequestReader::keeps_alive() const { return parser_ && parser_->keep_alive(); }

void HttpRequestReader::start_body() {
  if (state_ != State::head_read) return;
  if (!has_body()) {
    state_ = State::done;
    return;
  }
  if (!chunked_ && declared_ > limits_.body_bytes) {
    fail(413);
    return;
  }
  parser_->body_limit(limits_.body_bytes);
  parser_->eager(true);
  state_ = State::body;
}

// Whether `framing` (what Beast left) is where a chunk's size line begins: after a chunk's data, once
// its line end; before any chunk, at once.
bool HttpRequestReader::chunk_size_line_begins(std::string_view framing) const {
  return chunk_data_ended_ == framing.starts_with("\r\n");
}

// Whether a chunk's size line in `framing` (what Beast left, not a last chunk's) runs past its limit
// before its carriage return, where Beast first reads it.
bool HttpRequestReader::chunk_line_past_limit(std::string_view framing) const {
  if (last_chunk_section(framing) > 0) return false;
  const std::size_t cr = framing.find('\r', chunk_data_ended_ && framing.starts_with("\r\n") ? 2 : 0);
  return (cr == std::string_view::npos ? framing.size() : cr + 1) > k_chunk_line_limit;
}

// Feeds Beast the body; what it cannot read yet (part of a chunk's framing) is held until more comes.
std::size_t HttpRequestReader::feed_body(std::string_view bytes) {
  const std::size_t held = pending_.size();
  if (held > 0) pending_.append(bytes);
  const std::string_view input = held > 0 ? std::string_view(pending_) : bytes;
  // Beast reads on from a last chunk it left waiting for its end only once at least five bytes
  // wait, which it asserts; fewer are held until more come. No body ends in fewer.
  if (held > 0 && last_chunk_held_ && input.size() < 5) return bytes.size();
  error_code ec;
  parser_->input = input;
  const std::size_t read = parser_->put(boost::asio::buffer(input.data(), input.size()), ec);
  parser_->input = {};
  if (ec == http::error::need_more || (!ec && !parser_->is_done())) {
    std::string rest(input.substr(read));
    pending_ = std::move(rest);
    // Beast looks for the line end after a chunk's data only once the next size line has begun;
    // bytes that cannot start it are refused as they come.
    if (chunk_data_ended_ && !std::string_view("\r\n").starts_with(std::string_view(pending_).substr(0, 2))) {
      fail(400);
      return bytes.size();
    }
    // A chunk's size line, or the trailer fields after the last chunk, held to their limits.
    const std::size_t section = last_chunk_section(pending_);
    last_chunk_held_ = section > 0;
    // Beast reads a chunk's size line once its line end has come; one it still waits on then (its
    // extensions run on past the line) is broken framing, and each further try would take the size
    // from the body's limit again.
    const std::size_t line = chunk_data_ended_ && pending_.starts_with("\r\n") ? 2 : 0;
    if (!last_chunk_held_ && pending_.find("\r\n", line) != std::string::npos) {
      fail(400);
      return bytes.size();
    }
    if (last_chunk_held_ ? section > limits_.head_bytes : pending_.size() > k_chunk_line_limit)
      fail(last_chunk_held_ ? 431 : 400);
    return bytes.size();
  }
  if (ec) {
    if (failure_ != 0) {
      fail(failure_);
    } else if (chunk_size_line_begins(input.substr(read)) &&
               last_chunk_section(input.substr(read)) > limits_.head_bytes) {
      fail(431);  // as while it comes in pieces, whatever Beast found wrong in it
    } else if (chunk_line_past_limit(input.substr(read))) {
      fail(400);  // as while it comes in pieces, before Beast could read its size
    } else if (ec == http::error::body_limit) {
      fail(413);
    } else if (ec == http::error::bad_chunk && chunk_size_line_begins(input.substr(read)) &&
               chunk_size_digits(input.substr(read)).size() > 16) {
      fail(413);  // a chunk size past any number
    } else {
      fail(400);
    }
    return bytes.size();
  }
  pending_.clear();
  pending_.shrink_to_fit();
  state_ = State::done;
  return read > held ? read - held : 0;
}

}  // namespace morvik::net
