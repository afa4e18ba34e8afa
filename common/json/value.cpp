#include "common/json/value.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "common/text/ascii.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"

namespace morvik::json {

namespace {

// The reader's own descriptions of syntax errors.
constexpr const char* k_eof_value = "EOF while parsing a value";
constexpr const char* k_eof_list = "EOF while parsing a list";
constexpr const char* k_eof_object = "EOF while parsing an object";
constexpr const char* k_eof_string = "EOF while parsing a string";
constexpr const char* k_expected_colon = "expected `:`";
constexpr const char* k_expected_list_comma = "expected `,` or `]`";
constexpr const char* k_expected_object_comma = "expected `,` or `}`";
constexpr const char* k_expected_ident = "expected ident";
constexpr const char* k_expected_value = "expected value";
constexpr const char* k_invalid_escape = "invalid escape";
constexpr const char* k_invalid_number = "invalid number";
constexpr const char* k_number_out_of_range = "number out of range";
constexpr const char* k_invalid_code_point = "invalid unicode code point";
constexpr const char* k_control_character = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* k_key_must_be_string = "key must be a string";
constexpr const char* k_lone_surrogate = "lone leading surrogate in hex escape";
constexpr const char* k_trailing_comma = "trailing comma";
constexpr const char* k_trailing_characters = "trailing characters";
constexpr const char* k_end_of_hex_escape = "unexpected end of hex escape";
constexpr const char* k_recursion_limit = "recursion limit exceeded";
constexpr const char* k_too_large = "the text is too large to read (4 GiB or more)";

constexpr bool is_space(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Bytes a string scan must stop at: the quote, the backslash, controls, and the start of non-ASCII.
constexpr auto k_string_stop = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

// How many of the 16 bytes at `at` come before the first one a string scan must stop at (as
// `k_string_stop`), 16 when none does: taken as signed, the bytes of 0x80 and above are below zero,
// so one comparison finds them with the controls.
unsigned plain_bytes_of_chunk(const char* at) {
  using Chunk = signed char __attribute__((vector_size(16)));
  Chunk bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  const Chunk flagged = (bytes == '"') | (bytes == '\\') | (bytes < 0x20);
  std::uint64_t halves[2];
  std::memcpy(halves, &flagged, sizeof halves);
  if constexpr (std::endian::native != std::endian::little) return (halves[0] | halves[1]) != 0 ? 0 : 16;
  // Each flagged byte is 0xFF: the first one is the lowest set bit, counted in bytes.
  if (halves[0] != 0) return static_cast<unsigned>(std::countr_zero(halves[0])) / 8;
  if (halves[1] != 0) return 8 + static_cast<unsigned>(std::countr_zero(halves[1])) / 8;
  return 16;
}

// Whether two keys are the same. Keys are short and mostly differ in length or early on, so they are
// compared here byte by byte rather than through a call for each pair.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::size_t head = std::min<std::size_t>(a.size(), 16);
  for (std::size_t i = 0; i < head; ++i)
    if (a[i] != b[i]) return false;
  return a.size() == head || std::memcmp(a.data() + head, b.data() + head, a.size() - head) == 0;
}

}  // namespace

const Value* Value::find(std::string_view key) const {
  for (const Member& m : object_members()) {
    if (same_key(m.key, key)) return &m.value;
  }
  return nullptr;
}

Document::Document() = default;
namespace {

// Blocks of the usual sizes are kept per thread when a document goes, so that reading a file line
// by line does not go back to the allocator for every line; so are the lists of a document's blocks.
constexpr std::size_t k_first_block = 4096;
constexpr std::size_t k_next_block = 65536;
constexpr std::size_t k_pooled = 4;  // of each size
struct BlockPool {
  std::vector<std::unique_ptr<char[]>> first;
  std::vector<std::unique_ptr<char[]>> next;
  std::vector<std::unique_ptr<char[]>> spare_blocks;  // empty, with room
  std::vector<std::size_t> spare_sizes;
  BlockPool() {
    first.reserve(k_pooled);
    next.reserve(k_pooled);
  }
};
thread_local BlockPool t_blocks;

std::unique_ptr<char[]> take_block(std::size_t size) {
  auto& pool = size == k_first_block ? t_blocks.first : size == k_next_block ? t_blocks.next : t_blocks.first;
  if ((size == k_first_block || size == k_next_block) && !pool.empty()) {
    auto block = std::move(pool.back());
    pool.pop_back();
    return block;
  }
  return std::make_unique_for_overwrite<char[]>(size);
}

}  // namespace

Document::~Document() {
  // The first block is always the small one, the others the large one, unless a single allocation
  // asked for more (those are freed).
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    if (i < block_sizes_.size()) {
      std::size_t size = block_sizes_[i];
      if (size == k_first_block && t_blocks.first.size() < k_pooled)
        t_blocks.first.push_back(std::move(blocks_[i]));
      else if (size == k_next_block && t_blocks.next.size() < k_pooled)
        t_blocks.next.push_back(std::move(blocks_[i]));
    }
  }
  blocks_.clear();
  block_sizes_.clear();
  if (t_blocks.spare_blocks.capacity() < blocks_.capacity()) t_blocks.spare_blocks.swap(blocks_);
  if (t_blocks.spare_sizes.capacity() < block_sizes_.capacity()) t_blocks.spare_sizes.swap(block_sizes_);
}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

void* Document::allocate(std::size_t bytes) {
  bytes = (bytes + 7) & ~std::size_t{7};
  if (bytes > left_) {
    if (blocks_.capacity() == 0) blocks_.swap(t_blocks.spare_blocks);
    if (block_sizes_.capacity() == 0) block_sizes_.swap(t_blocks.spare_sizes);
    std::size_t block = std::max<std::size_t>(bytes, blocks_.empty() ? k_first_block : k_next_block);
    blocks_.push_back(take_block(block));
    block_sizes_.push_back(block);
    cursor_ = blocks_.back().get();
    left_ = block;
  }
  void* p = cursor_;
  cursor_ += bytes;
  left_ -= bytes;
  return p;
}

std::string_view Document::keep(std::string_view bytes) {
  if (bytes.empty()) return {};
  char* p = static_cast<char*>(allocate(bytes.size()));
  std::memcpy(p, bytes.data(), bytes.size());
  return {p, bytes.size()};
}

std::string Document::error_with_position() const {
  auto pos = position_of(text_, error_offset_);
  return error_ + " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

TextPosition position_of(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::string_view before = text.substr(0, offset);
  std::size_t nl = before.rfind('\n');
  std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
  std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + start, '\n'));
  return {line, offset - start};
}

// A recursive-descent parser whose errors, and the offsets they refer to, follow the reader family
// whose messages the stored formats quote. Depth is bounded by k_max_depth, so recursion is too.
static thread_local std::vector<Value> t_values;
static thread_local std::vector<Member> t_members;
static thread_local std::string t_scratch;

class Parser {
 public:
  Parser(Document& doc, std::string_view text, Keys keys) : doc_(doc), s_(text.data()), n_(text.size()), keys_(keys) {
    // The stacks are the thread's, lent for the parse, so that their capacity outlives it.
    values_.swap(t_values);
    members_.swap(t_members);
    scratch_.swap(t_scratch);
    values_.clear();
    members_.clear();
  }
  ~Parser() {
    values_.swap(t_values);
    members_.swap(t_members);
    scratch_.swap(t_scratch);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  void run() {
    doc_.text_ = std::string_view(s_, n_);
    if (n_ >= std::numeric_limits<std::uint32_t>::max()) {
      fail(k_too_large, 0);
      doc_.root_.kind = Kind::error;
      return;
    }
    Value root;
    if (parse_value(root)) {
      skip_space();
      if (i_ < n_) peek_error(k_trailing_characters);
    }
    doc_.root_ = root;
  }

 private:
  bool fail(const char* message, std::size_t offset) {
    doc_.error_ = message;
    doc_.error_offset_ = static_cast<std::uint32_t>(offset);
    return false;
  }
  // An error about the byte at the cursor, which has not been consumed yet.
  bool peek_error(const char* message) { return fail(message, std::min(n_, i_ + 1)); }
  // An error about what was consumed last.
  bool error(const char* message) { return fail(message, i_); }

  void skip_space() {
    while (i_ < n_ && is_space(static_cast<unsigned char>(s_[i_]))) ++i_;
  }

  bool parse_value(Value& out) {
    skip_space();
    out.begin = out.end = static_cast<std::uint32_t>(i_);
    out.kind = Kind::error;
    if (i_ == n_) return peek_error(k_eof_value);
    bool ok;
    switch (s_[i_]) {
      case 'n':
        ++i_;
        ok = ident("ull");
        if (ok) out.kind = Kind::null;
        break;
      case 't':
        ++i_;
        ok = ident("rue");
        if (ok) out.kind = Kind::boolean, out.boolean_value = true;
        break;
      case 'f':
        ++i_;
        ok = ident("alse");
        if (ok) out.kind = Kind::boolean, out.boolean_value = false;
        break;
      case '"': {
        ++i_;
        std::string_view text;
        ok = parse_string(text);
        if (ok)
          out.kind = Kind::string, out.string_data = text.data(), out.size = static_cast<std::uint32_t>(text.size());
        break;
      }
      case '[':
        ok = parse_array(out);
        break;
      case '{':
        ok = parse_object(out);
        break;
      default:
        if (s_[i_] == '-' || (s_[i_] >= '0' && s_[i_] <= '9')) {
          ok = parse_number(out);
        } else {
          return peek_error(k_expected_value);
        }
    }
    out.end = static_cast<std::uint32_t>(i_);
    return ok;
  }

  bool ident(const char* rest) {
    for (; *rest; ++rest) {
      if (i_ == n_) return error(k_eof_value);
      if (s_[i_++] != *rest) return error(k_expected_ident);
    }
    return true;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool parse_number(Value& out) {
    std::size_t start = i_;
    bool negative = s_[i_] == '-';
    if (negative) ++i_;
    if (i_ == n_) return error(k_eof_value);
    char first = s_[i_++];
    if (!digit(first)) return error(k_invalid_number);
    std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
    bool overflow = false;
    if (first == '0') {
      if (i_ < n_ && digit(s_[i_])) return peek_error(k_invalid_number);
    } else {
      while (i_ < n_ && digit(s_[i_])) {
        auto d = static_cast<std::uint64_t>(s_[i_] - '0');
        if (significand > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
        if (!overflow) significand = significand * 10 + d;
        ++i_;
      }
    }
    bool is_float = overflow;
    if (i_ < n_ && s_[i_] == '.') {
      is_float = true;
      ++i_;
      std::size_t digits = 0;
      while (i_ < n_ && digit(s_[i_])) ++i_, ++digits;
      if (digits == 0) return peek_error(i_ < n_ ? k_invalid_number : k_eof_value);
    }
    if (i_ < n_ && (s_[i_] == 'e' || s_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (i_ < n_ && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ == n_) return error(k_eof_value);
      if (!digit(s_[i_++])) return error(k_invalid_number);
      while (i_ < n_ && digit(s_[i_])) ++i_;
    }
    if (!is_float) {
      if (!negative) {
        out.kind = Kind::unsigned_integer;
        out.unsigned_value = significand;
        return true;
      }
      if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
        out.kind = Kind::negative_integer;
        out.negative_value = static_cast<std::int64_t>(0 - significand);
        return true;
      }
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(s_ + start, s_ + i_, value);
    if (ec == std::errc::result_out_of_range) {
      if (overflows(start)) return error(k_number_out_of_range);
      value = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != s_ + i_) {
      return error(k_invalid_number);
    }
    out.kind = Kind::floating;
    out.float_value = value;
    return true;
  }

  // Whether a number that std::from_chars found out of range is too large (not too small).
  bool overflows(std::size_t start) const {
    std::size_t j = start;
    if (s_[j] == '-') ++j;
    long long magnitude = 0;  // position of the leading significant digit relative to the point
    bool seen_nonzero = false;
    bool after_point = false;
    long long zeros_after_point = 0;
    for (; j < i_ && s_[j] != 'e' && s_[j] != 'E'; ++j) {
      if (s_[j] == '.') {
        after_point = true;
        continue;
      }
      if (!seen_nonzero && s_[j] == '0') {
        if (after_point) ++zeros_after_point;
        continue;
      }
      if (!seen_nonzero) {
        seen_nonzero = true;
        if (after_point) magnitude = -zeros_after_point;
      }
      if (!after_point) ++magnitude;
    }
    if (!seen_nonzero) return false;
    long long exponent = 0;
    if (j < i_) {
      ++j;
      bool neg = false;
      if (s_[j] == '+' || s_[j] == '-') neg = s_[j++] == '-';
      for (; j < i_; ++j) exponent = std::min<long long>(exponent * 10 + (s_[j] - '0'), 1'000'000'000);
      if (neg) exponent = -exponent;
    }
    return magnitude + exponent > 0;
  }

  // After the opening quote. On success `out` views the text or, when it held escapes, the arena.
  bool parse_string(std::string_view& out) {
    std::size_t start = i_;
    bool escaped = false;
    bool non_ascii = false;
    scratch_.clear();
    std::size_t copied = start;
    for (;;) {
      // Plain text is passed over 16 bytes at a time up to the byte that stops the scan, and the
      // last few bytes of the text one at a time.
      std::size_t at = i_;
      for (;;) {
        if (at + 16 > n_) {
          while (at < n_ && !k_string_stop[static_cast<unsigned char>(s_[at])]) ++at;
          break;
        }
        const unsigned plain = plain_bytes_of_chunk(s_ + at);
        at += plain;
        if (plain < 16) break;
      }
      i_ = at;
      if (i_ == n_) return error(k_eof_string);
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') break;
      if (c >= 0x80) {
        non_ascii = true;
        ++i_;
        continue;
      }
      if (c == '\\') {
        escaped = true;
        scratch_.append(s_ + copied, i_ - copied);
        ++i_;
        if (!parse_escape()) return false;
        copied = i_;
        continue;
      }
      ++i_;
      return error(k_control_character);
    }
    std::size_t close = i_;
    ++i_;
    if (non_ascii && !text::is_valid_utf8(std::string_view(s_ + start, close - start))) {
      return error(k_invalid_code_point);
    }
    if (!escaped) {
      out = std::string_view(s_ + start, close - start);
    } else {
      scratch_.append(s_ + copied, close - copied);
      out = doc_.keep(scratch_);
    }
    return true;
  }

  bool parse_escape() {
    if (i_ == n_) return error(k_eof_string);
    char c = s_[i_++];
    switch (c) {
      case '"':
        scratch_.push_back('"');
        return true;
      case '\\':
        scratch_.push_back('\\');
        return true;
      case '/':
        scratch_.push_back('/');
        return true;
      case 'b':
        scratch_.push_back('\b');
        return true;
      case 'f':
        scratch_.push_back('\f');
        return true;
      case 'n':
        scratch_.push_back('\n');
        return true;
      case 'r':
        scratch_.push_back('\r');
        return true;
      case 't':
        scratch_.push_back('\t');
        return true;
      case 'u':
        return parse_unicode_escape();
      default:
        return error(k_invalid_escape);
    }
  }

  bool hex_escape(std::uint32_t& out) {
    if (n_ - i_ < 4) {
      i_ = n_;
      return error(k_eof_string);
    }
    out = 0;
    for (int k = 0; k < 4; ++k) {
      int d = text::hex_digit_value(s_[i_ + k]);
      if (d < 0) {
        i_ += 4;
        return error(k_invalid_escape);
      }
      out = out * 16 + static_cast<std::uint32_t>(d);
    }
    i_ += 4;
    return true;
  }

  bool parse_unicode_escape() {
    std::uint32_t n;
    if (!hex_escape(n)) return false;
    if (n >= 0xDC00 && n <= 0xDFFF) return error(k_lone_surrogate);
    if (n < 0xD800 || n > 0xDBFF) {
      text::append_utf8(scratch_, n);
      return true;
    }
    for (char expected : {'\\', 'u'}) {
      if (i_ == n_) return error(k_eof_string);
      if (s_[i_++] != expected) return error(k_end_of_hex_escape);
    }
    std::uint32_t low;
    if (!hex_escape(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return error(k_lone_surrogate);
    text::append_utf8(scratch_, 0x10000 + ((n - 0xD800) << 10) + (low - 0xDC00));
    return true;
  }

  // Takes one nesting level; fails at the limit without consuming the bracket.
  bool enter(Value& out, Kind kind) {
    out.kind = kind;
    out.size = 0;
    out.items = nullptr;
    if (--depth_left_ == 0) {
      out.incomplete = true;
      return peek_error(k_recursion_limit);
    }
    ++i_;
    return true;
  }

  bool parse_array(Value& out) {
    if (!enter(out, Kind::array)) return false;
    std::size_t base = values_.size();
    bool ok = true;
    for (bool first = true;; first = false) {
      skip_space();
      if (i_ == n_) {
        ok = peek_error(k_eof_list);
        break;
      }
      if (s_[i_] == ']') {
        ++i_;
        break;
      }
      if (!first) {
        if (s_[i_] != ',') {
          ok = peek_error(k_expected_list_comma);
          break;
        }
        ++i_;
        skip_space();
        if (i_ < n_ && s_[i_] == ']') {
          ok = peek_error(k_trailing_comma);
          break;
        }
      }
      Value element;
      ok = parse_value(element);
      values_.push_back(element);
      if (!ok) break;
    }
    std::size_t count = values_.size() - base;
    auto* items = static_cast<Value*>(doc_.allocate(count * sizeof(Value)));
    std::uninitialized_copy(values_.begin() + static_cast<std::ptrdiff_t>(base), values_.end(), items);
    values_.resize(base);
    out.items = items;
    out.size = static_cast<std::uint32_t>(count);
    out.incomplete = !ok;
    ++depth_left_;
    return ok;
  }

  bool parse_object(Value& out) {
    if (!enter(out, Kind::object)) return false;
    std::size_t base = members_.size();
    bool ok = true;
    for (bool first = true;; first = false) {
      skip_space();
      if (i_ == n_) {
        ok = peek_error(k_eof_object);
        break;
      }
      if (s_[i_] == '}') {
        ++i_;
        break;
      }
      if (!first) {
        if (s_[i_] != ',') {
          ok = peek_error(k_expected_object_comma);
          break;
        }
        ++i_;
        skip_space();
      }
      if (i_ == n_) {
        ok = peek_error(k_eof_value);
        break;
      }
      if (s_[i_] != '"') {
        ok = peek_error(s_[i_] == '}' ? k_trailing_comma : k_key_must_be_string);
        break;
      }
      ++i_;
      Member member;
      if (!(ok = parse_string(member.key))) break;
      member.key_end = static_cast<std::uint32_t>(i_);
      skip_space();
      if (i_ == n_ || s_[i_] != ':') {
        ok = peek_error(i_ == n_ ? k_eof_object : k_expected_colon);
        member.value.kind = Kind::error;
        member.value.begin = member.value.end = static_cast<std::uint32_t>(i_);
        members_.push_back(member);
        break;
      }
      ++i_;
      ok = parse_value(member.value);
      members_.push_back(member);
      if (!ok) break;
    }
    if (keys_ == Keys::last_wins) keep_last(base);
    std::size_t count = members_.size() - base;
    auto* members = static_cast<Member*>(doc_.allocate(count * sizeof(Member)));
    std::uninitialized_copy(members_.begin() + static_cast<std::ptrdiff_t>(base), members_.end(), members);
    members_.resize(base);
    out.members = members;
    out.size = static_cast<std::uint32_t>(count);
    out.incomplete = !ok;
    ++depth_left_;
    return ok;
  }

  // Folds repeated keys of the object starting at `base`: the later value takes the earlier place.
  void keep_last(std::size_t base) {
    std::size_t count = members_.size() - base;
    if (count < 2) return;
    std::size_t kept = base;
    if (count <= 16) {
      for (std::size_t j = base; j < members_.size(); ++j) {
        std::size_t k = base;
        while (k < kept && !same_key(members_[k].key, members_[j].key)) ++k;
        if (k < kept) {
          members_[k].value = members_[j].value;
        } else {
          members_[kept++] = members_[j];
        }
      }
    } else {
      std::unordered_map<std::string_view, std::size_t> seen;
      for (std::size_t j = base; j < members_.size(); ++j) {
        auto [it, fresh] = seen.try_emplace(members_[j].key, kept);
        if (!fresh) {
          members_[it->second].value = members_[j].value;
        } else {
          members_[kept++] = members_[j];
        }
      }
    }
    members_.resize(kept);
  }

  Document& doc_;
  const char* s_;
  std::size_t n_;
  std::size_t i_ = 0;
  Keys keys_;
  int depth_left_ = k_max_depth;
  std::vector<Value> values_;
  std::vector<Member> members_;
  std::string scratch_;
};

Document parse_partial(std::string_view text, Keys keys) {
  Document doc;
  Parser(doc, text, keys).run();
  return doc;
}

std::expected<Document, std::string> parse(std::string_view text, Keys keys) {
  Document doc;
  // The document keeps its own copy of the text: unescaped strings are views into it.
  doc.owned_text_ = std::make_unique_for_overwrite<char[]>(text.size() + 1);
  std::memcpy(doc.owned_text_.get(), text.data(), text.size());
  Parser(doc, std::string_view(doc.owned_text_.get(), text.size()), keys).run();
  if (doc.has_error()) return std::unexpected(doc.error_with_position());
  return doc;
}

}  // namespace morvik::json
