#include "common/net/http_request.hpp"

#include <algorithm>
#include <limits>

namespace morvik::net {

namespace {

constexpr std::size_t k_chunk_line_limit = 1024;

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return is_token_char(c); });
}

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

// Whether a comma-separated field value holds `token` (compared without case).
bool lists_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const auto comma = value.find(',');
    if (same_without_case(trimmed(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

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
  line_.clear();
  line_.shrink_to_fit();
  body_.clear();
  body_.shrink_to_fit();
  return false;
}

std::size_t HttpRequestReader::feed(std::string_view bytes) {
  if (state_ == State::head) return feed_head(bytes);
  if (state_ == State::body) return feed_body(bytes);
  return 0;
}

HttpRequestReader::LineStep HttpRequestReader::take_line(std::string_view bytes, std::size_t& used, std::size_t room,
                                                         std::string_view& line) {
  const auto end = bytes.find('\n', used);
  const std::size_t take = (end == std::string_view::npos ? bytes.size() : end + 1) - used;
  if (take > room) return LineStep::over;
  line_.append(bytes.substr(used, take));
  used += take;
  if (end == std::string_view::npos) return LineStep::more;
  line = line_;
  line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return LineStep::line;
}

std::size_t HttpRequestReader::feed_head(std::string_view bytes) {
  std::size_t used = 0;
  while (used < bytes.size() && state_ == State::head) {
    const std::size_t before = used;
    std::string_view line;
    const LineStep step = take_line(bytes, used, limits_.head_bytes - head_taken_, line);
    head_taken_ += used - before;
    if (step == LineStep::over) {
      fail(431);
      return used;
    }
    if (step == LineStep::more) break;
    const bool ok = read_head_line(line);
    line_.clear();
    if (!ok) return used;
  }
  if (state_ != State::head) {
    line_.clear();
    line_.shrink_to_fit();
  }
  return used;
}

bool HttpRequestReader::read_head_line(std::string_view line) {
  if (!request_line_read_) {
    if (line.empty()) return true;  // blank lines before a request are passed over
    const auto first = line.find(' ');
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos) return fail(400);
    const auto method = line.substr(0, first);
    const auto target = line.substr(first + 1, second - first - 1);
    const auto version = line.substr(second + 1);
    if (!is_token(method) || target.empty()) return fail(400);
    for (const char c : target)
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return fail(400);
    if (version == "HTTP/1.1")
      head_.minor_version = 1;
    else if (version == "HTTP/1.0")
      head_.minor_version = 0;
    else
      return fail(400);
    head_.method = method;
    head_.target = target;
    request_line_read_ = true;
    return true;
  }
  if (line.empty()) {
    if (!read_framing()) return false;
    state_ = State::head_read;
    return true;
  }
  if (head_.fields.size() >= limits_.header_count) return fail(431);
  if (line.front() == ' ' || line.front() == '\t') return fail(400);  // a folded line
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return fail(400);
  auto value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return fail(400);
  }
  head_.fields.emplace_back(line.substr(0, colon), value);
  return true;
}

bool HttpRequestReader::read_framing() {
  const std::string* coding = nullptr;
  bool has_length = false;
  for (const auto& [name, value] : head_.fields) {
    if (same_without_case(name, "Transfer-Encoding")) {
      if (coding) return fail(501);
      coding = &value;
    } else if (same_without_case(name, "Content-Length")) {
      const auto digits = trimmed(value);
      if (digits.empty()) return fail(400);
      std::size_t length = 0;
      for (const char c : digits) {
        if (c < '0' || c > '9') return fail(400);
        const auto digit = static_cast<std::size_t>(c - '0');
        length = length > (std::numeric_limits<std::size_t>::max() - digit) / 10
                     ? std::numeric_limits<std::size_t>::max()
                     : length * 10 + digit;
      }
      if (has_length && length != declared_) return fail(400);
      has_length = true;
      declared_ = length;
    }
  }
  if (coding) {
    if (has_length) return fail(400);
    if (!same_without_case(trimmed(*coding), "chunked")) return fail(501);
    chunked_ = true;
  }
  return true;
}

bool HttpRequestReader::expects_continue() const {
  const auto* expect = head_.field("Expect");
  return head_.minor_version >= 1 && expect && same_without_case(trimmed(*expect), "100-continue");
}

bool HttpRequestReader::keeps_alive() const {
  const auto* connection = head_.field("Connection");
  if (connection && lists_token(*connection, "close")) return false;
  if (head_.minor_version == 0) return connection && lists_token(*connection, "keep-alive");
  return true;
}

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
  state_ = State::body;
  // Room for what is declared, up to 1 MiB: the rest grows as it comes.
  if (!chunked_) body_.reserve(std::min<std::size_t>(declared_, std::size_t{1} << 20));
}

std::size_t HttpRequestReader::feed_body(std::string_view bytes) {
  std::size_t used = 0;
  if (!chunked_) {
    const std::size_t take = std::min(bytes.size(), declared_ - body_.size());
    body_.append(bytes.substr(0, take));
    if (body_.size() == declared_) state_ = State::done;
    return take;
  }
  while (used < bytes.size() && state_ == State::body) {
    if (chunk_ == Chunk::data) {
      const std::size_t take = std::min(bytes.size() - used, chunk_left_);
      body_.append(bytes.substr(used, take));
      used += take;
      chunk_left_ -= take;
      if (chunk_left_ == 0) chunk_ = Chunk::data_end;
      continue;
    }
    // A framing line: the chunk's size, the end of its data, or a trailer field.
    const std::size_t line_limit = chunk_ == Chunk::trailers ? limits_.head_bytes : k_chunk_line_limit;
    std::string_view line;
    const LineStep step = take_line(bytes, used, line_limit - line_.size(), line);
    if (step == LineStep::over) {
      fail(chunk_ == Chunk::trailers ? 431 : 400);
      return used;
    }
    if (step == LineStep::more) break;
    switch (chunk_) {
      case Chunk::size_line: {
        std::size_t size = 0;
        std::size_t digits = 0;
        for (; digits < line.size() && hex_digit(line[digits]) >= 0; ++digits) {
          if (size > (std::numeric_limits<std::size_t>::max() >> 4)) {
            fail(413);
            return used;
          }
          size = (size << 4) | static_cast<std::size_t>(hex_digit(line[digits]));
        }
        const auto rest = line.substr(digits);
        if (digits == 0 || !(rest.empty() || rest.front() == ';' || rest.front() == ' ' || rest.front() == '\t')) {
          fail(400);
          return used;
        }
        if (size > limits_.body_bytes - body_.size()) {
          fail(413);
          return used;
        }
        chunk_left_ = size;
        chunk_ = size == 0 ? Chunk::trailers : Chunk::data;
        break;
      }
      case Chunk::data_end:
        if (!line.empty()) {
          fail(400);
          return used;
        }
        chunk_ = Chunk::size_line;
        break;
      case Chunk::trailers:
        if (line.empty()) {
          state_ = State::done;
        } else if (++trailer_count_ > limits_.header_count) {
          fail(431);
          return used;
        }
        break;
      case Chunk::data:
        break;
    }
    line_.clear();
  }
  return used;
}

}  // namespace morvik::net
