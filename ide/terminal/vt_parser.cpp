#include "ide/terminal/vt_parser.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/json/chunk_scan.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {
namespace {

constexpr std::size_t k_max_string = 4096;
constexpr std::size_t k_max_intermediates = 4;
constexpr std::uint32_t k_max_param = 65535;

bool is_c0_to_execute(char c) { return static_cast<unsigned char>(c) < 0x20; }

bool is_printable_ascii(char c) {
  return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
}

// How many of the 16 bytes at `at` are printable ASCII before the first one that is not (16 when
// all are): taken as signed, the bytes of 0x80 and above are below zero, so one comparison finds
// them with the controls.
unsigned printable_bytes_of_chunk(const char* at) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i flagged =
      _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F)));
  const auto mask = static_cast<unsigned>(_mm_movemask_epi8(flagged));
  return mask == 0 ? 16 : static_cast<unsigned>(std::countr_zero(mask));
#else
  using Chunk = signed char __attribute__((vector_size(16)));
  Chunk bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  const Chunk flagged = (bytes < 0x20) | (bytes == 0x7F);
  std::uint64_t halves[2];
  std::memcpy(halves, &flagged, sizeof halves);
  if constexpr (std::endian::native != std::endian::little) return (halves[0] | halves[1]) != 0 ? 0 : 16;
  if (halves[0] != 0) return static_cast<unsigned>(std::countr_zero(halves[0])) / 8;
  if (halves[1] != 0) return 8 + static_cast<unsigned>(std::countr_zero(halves[1])) / 8;
  return 16;
#endif
}

// Where the run of printable ASCII that starts at `i` ends: 16 bytes at a time, the last few one
// at a time.
std::size_t printable_run_end(std::string_view bytes, std::size_t i) {
  while (i + 16 <= bytes.size()) {
    const unsigned plain = printable_bytes_of_chunk(bytes.data() + i);
    i += plain;
    if (plain < 16) return i;
  }
  while (i < bytes.size() && is_printable_ascii(bytes[i])) ++i;
  return i;
}

// A sink that takes nothing.
struct NoText {
  void parsed(std::size_t) {}
  static std::size_t printable_run(std::string_view bytes, std::size_t i) { return printable_run_end(bytes, i); }
  void ascii(char) {}
  void ascii(std::string_view) {}
  void character(std::string_view, std::size_t, text::Utf8Char) {}
};

// A sink that writes the text parsed as a JSON string's inside, straight into room it is given: a
// run of printable text is found and copied on one pass, sixteen bytes a look, quotes and
// backslashes escaped; any other byte is one copy of its prepared escape. When the room runs out
// (only a text with many escapes needs more), the rest goes to `spill`.
class EscapedText {
 public:
  EscapedText(char* to, char* end, std::string& spill) : to_(to), end_(end), spill_(spill) {}
  EscapedText(const EscapedText&) = delete;
  EscapedText& operator=(const EscapedText&) = delete;

  // The text's length: the bytes parsed, invalid ones counted as the U+FFFD they read as.
  std::size_t length() const { return length_; }
  // Where the writing in the room given ended; the spill holds what came after.
  char* end_of_room() {
    if (!spilling_) return to_;
    spill_.resize(static_cast<std::size_t>(to_ - spill_.data()));
    return room_end_;
  }

  void parsed(std::size_t n) { length_ += n; }

  // Where the run of printable ASCII at `i` ends, the run written meanwhile. The writing goes
  // through locals: a store through a character pointer could be a store to the sink itself.
  std::size_t printable_run(std::string_view bytes, std::size_t i) {
    const char* p = bytes.data() + i;
    const char* const end = bytes.data() + bytes.size();
    char* to = to_;
    char* room_end = end_;
    const auto make_local_room = [&](std::size_t n) {
      if (static_cast<std::size_t>(room_end - to) < n) [[unlikely]] {
        to_ = to;
        spill(n);
        to = to_;
        room_end = end_;
      }
    };
#if defined(__SSE2__)
    while (end - p >= 16) {
      make_local_room(32);
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), chunk);
      // Taken as signed, the bytes of 0x80 and above are below 0x20 too.
      const auto stops = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_or_si128(_mm_cmplt_epi8(chunk, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(chunk, _mm_set1_epi8(0x7F)))));
      const auto quotes = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\')))));
      if ((stops | quotes) == 0) {
        to += 16;
        p += 16;
        continue;
      }
      const unsigned plain = stops == 0 ? 16 : static_cast<unsigned>(std::countr_zero(stops));
      const unsigned quoted = quotes & ((1u << plain) - 1);
      if (quoted == 0) {
        to += plain;
        p += plain;
        if (plain < 16) {
          to_ = to;
          return static_cast<std::size_t>(p - bytes.data());
        }
        continue;
      }
      const auto k = static_cast<unsigned>(std::countr_zero(quoted));
      to += k;
      p += k;
      *to++ = '\\';
      *to++ = *p++;
    }
#endif
    for (; p < end && is_printable_ascii(*p); ++p) {
      make_local_room(2);
      if (*p == '"' || *p == '\\') *to++ = '\\';
      *to++ = *p;
    }
    to_ = to;
    return static_cast<std::size_t>(p - bytes.data());
  }

  void ascii(char c) {
    make_room(8);
    const json::detail::AsciiEscape& e = json::detail::k_ascii_escapes[static_cast<unsigned char>(c)];
    char* const to = to_;
    std::memcpy(to, e.text, sizeof e.text);
    to_ = to + e.length;
  }

  void ascii(std::string_view bytes) {
    for (char c : bytes) ascii(c);
  }

  // The character decoded at `i` of `bytes`, outside ASCII: its bytes, or those of U+FFFD for bytes
  // that were not UTF-8 (and U+FFFD itself).
  void character(std::string_view bytes, std::size_t i, text::Utf8Char c) {
    make_room(8);
    if (c.value == text::k_replacement_character) {
      std::memcpy(to_, "\xEF\xBF\xBD", 3);
      to_ += 3;
      length_ += 3 - c.length;
    } else if (i + 4 <= bytes.size()) {
      std::memcpy(to_, bytes.data() + i, 4);
      to_ += c.length;
    } else {
      for (std::size_t k = 0; k < c.length; ++k) *to_++ = bytes[i + k];
    }
  }

 private:
  void make_room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - to_) < n) [[unlikely]]
      spill(n);
  }

  // Goes on in the spill, made larger when it is full.
  [[gnu::noinline]] void spill(std::size_t n) {
    std::size_t at = 0;
    if (!spilling_) {
      spilling_ = true;
      room_end_ = to_;
    } else {
      at = static_cast<std::size_t>(to_ - spill_.data());
    }
    spill_.resize(std::max(spill_.size() * 2, at + n + 4096));
    to_ = spill_.data() + at;
    end_ = spill_.data() + spill_.size();
  }

  char* to_;
  char* end_;
  std::string& spill_;
  bool spilling_ = false;
  char* room_end_ = nullptr;
  std::size_t length_ = 0;
};

}  // namespace

void VtParser::reset() {
  state_ = State::ground;
  clear_sequence();
  osc_.clear();
  carry_.clear();
}

void VtParser::feed(std::string_view bytes) {
  NoText sink;
  feed_to(bytes, sink);
}

std::size_t VtParser::feed(std::string_view bytes, std::string& escaped) {
  // Room for the text and a few escapes in one go, written without being cleared first.
  const std::size_t at = escaped.size();
  std::string spill;
  std::size_t length = 0;
  escaped.resize_and_overwrite(at + bytes.size() + bytes.size() / 8 + 64, [&](char* data, std::size_t size) {
    EscapedText sink(data + at, data + size, spill);
    feed_to(bytes, sink);
    // The text ends on a whole character: whatever is cut off at its end reads as U+FFFD now, as
    // lossy decoding has it, rather than waiting for more.
    if (!carry_.empty()) {
      const std::string rest = std::move(carry_);
      carry_.clear();
      parse(rest, sink);
    }
    length = sink.length();
    return static_cast<std::size_t>(sink.end_of_room() - data);
  });
  escaped += spill;
  return length;
}

template <class Sink>
void VtParser::feed_to(std::string_view bytes, Sink& sink) {
  // A character cut off at the end of the last piece is completed from the start of this one.
  if (!carry_.empty()) {
    std::size_t taken = 0;
    while (taken < bytes.size() && text::complete_utf8_prefix(carry_) < carry_.size()) carry_.push_back(bytes[taken++]);
    if (text::complete_utf8_prefix(carry_) < carry_.size()) return;
    const std::string whole = std::move(carry_);
    carry_.clear();
    parse(whole, sink);
    bytes.remove_prefix(taken);
  }
  const std::size_t complete = text::complete_utf8_prefix(bytes);
  parse(bytes.substr(0, complete), sink);
  carry_.assign(bytes.substr(complete));
}

std::size_t VtParser::whole_csi(std::string_view bytes, std::size_t at) {
  const std::size_t n = bytes.size();
  std::size_t j = at + 2;
  char intermediates[k_max_intermediates];
  std::size_t kept = 0;
  if (j < n && bytes[j] >= 0x3C && bytes[j] <= 0x3F) intermediates[kept++] = bytes[j++];
  VtParams params;
  for (; j < n; ++j) {
    const char c = bytes[j];
    if (c >= '0' && c <= '9') {
      if (params.size_ == 0) params.size_ = 1;
      std::uint32_t& v = params.values_[params.size_ - 1];
      v = std::min<std::uint32_t>(v * 10 + static_cast<std::uint32_t>(c - '0'), k_max_param);
    } else if (c == ';') {
      if (params.size_ == 0) params.size_ = 1;
      if (params.size_ < VtParams::k_max) params.values_[params.size_++] = 0;
    } else {
      break;
    }
  }
  for (; j < n && bytes[j] >= 0x20 && bytes[j] <= 0x2F; ++j) {
    if (kept < k_max_intermediates) intermediates[kept++] = bytes[j];
  }
  if (j == n || bytes[j] < 0x40 || bytes[j] > 0x7E) return 0;
  handler_.csi_dispatch(std::string_view(intermediates, kept), params, bytes[j]);
  return j + 1 - at;
}

template <class Sink>
void VtParser::parse(std::string_view bytes, Sink& sink) {
  sink.parsed(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (state_ == State::ground) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      // Most output is plain text: hand it over in runs.
      if (c >= 0x20 && c < 0x7F) {
        const std::size_t run = i;
        i = sink.printable_run(bytes, i);
        handler_.print_ascii(bytes.substr(run, i - run));
        continue;
      }
      // Line ends and the other controls act at once; in the ground state only ESC leads on.
      if (c < 0x20 && c != 0x1B) {
        sink.ascii(static_cast<char>(c));
        handler_.execute(static_cast<char>(c));
        ++i;
        continue;
      }
      // A control sequence that lies whole in this piece with nothing unusual in it (colours,
      // cursor moves) is read in one go; any other goes through the states byte by byte.
      if (c == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        if (const std::size_t length = whole_csi(bytes, i); length != 0) {
          sink.ascii(bytes.substr(i, length));
          i += length;
          continue;
        }
      }
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      sink.ascii(bytes[i]);
      on_ascii(bytes[i++]);
      continue;
    }
    const text::Utf8Char c = text::decode_utf8_at(bytes, i);
    sink.character(bytes, i, c);
    on_code_point(c.value);
    i += c.length;
  }
}

void VtParser::on_code_point(char32_t c) {
  switch (state_) {
    case State::ground:
      // C1 controls arrive here only as UTF-8 characters, which no program means as controls.
      if (c >= 0xA0) handler_.print(c);
      break;
    case State::osc_string:
      if (osc_.size() < k_max_string) text::append_utf8(osc_, c);
      break;
    default:
      break;  // not part of any sequence: dropped
  }
}

void VtParser::clear_sequence() {
  params_ = VtParams{};
  param_started_ = false;
  intermediates_.clear();
}

void VtParser::collect(char c) {
  if (intermediates_.size() < k_max_intermediates) intermediates_.push_back(c);
}

void VtParser::param(char c) {
  if (!param_started_) {
    param_started_ = true;
    params_.size_ = 1;
  }
  if (c == ';') {
    if (params_.size_ < VtParams::k_max) params_.values_[params_.size_++] = 0;
    return;
  }
  std::uint32_t& v = params_.values_[params_.size_ - 1];
  v = std::min<std::uint32_t>(v * 10 + static_cast<std::uint32_t>(c - '0'), k_max_param);
}

void VtParser::end_string() {
  if (state_ == State::osc_string) handler_.osc_dispatch(osc_);
  osc_.clear();
}

void VtParser::enter(State state) {
  if (state_ == State::osc_string) end_string();
  state_ = state;
  switch (state) {
    case State::escape:
    case State::csi_entry:
    case State::dcs_entry:
      clear_sequence();
      break;
    case State::osc_string:
      osc_.clear();
      break;
    default:
      break;
  }
}

void VtParser::on_ascii(char c) {
  // Transitions from every state.
  if (c == 0x18 || c == 0x1A) {
    handler_.execute(c);
    enter(State::ground);
    return;
  }
  if (c == 0x1B) {
    enter(State::escape);
    return;
  }
  const bool executes = is_c0_to_execute(c);
  const bool intermediate = c >= 0x20 && c <= 0x2F;
  const bool digit_or_semicolon = (c >= '0' && c <= '9') || c == ';';
  const bool private_marker = c >= 0x3C && c <= 0x3F;
  const bool final_byte = c >= 0x40 && c <= 0x7E;
  switch (state_) {
    case State::ground:
      if (executes)
        handler_.execute(c);
      else if (c != 0x7F)
        handler_.print_ascii(std::string_view(&c, 1));
      return;
    case State::escape:
      if (executes)
        handler_.execute(c);
      else if (intermediate)
        collect(c), state_ = State::escape_intermediate;
      else if (c == '[')
        enter(State::csi_entry);
      else if (c == ']')
        enter(State::osc_string);
      else if (c == 'P')
        enter(State::dcs_entry);
      else if (c == 'X' || c == '^' || c == '_')
        enter(State::sos_pm_apc_string);
      else if (c != 0x7F)
        handler_.esc_dispatch(intermediates_, c), enter(State::ground);
      return;
    case State::escape_intermediate:
      if (executes)
        handler_.execute(c);
      else if (intermediate)
        collect(c);
      else if (c != 0x7F)
        handler_.esc_dispatch(intermediates_, c), enter(State::ground);
      return;
    case State::csi_entry:
      if (executes)
        handler_.execute(c);
      else if (intermediate)
        collect(c), state_ = State::csi_intermediate;
      else if (c == ':')
        state_ = State::csi_ignore;
      else if (digit_or_semicolon)
        param(c), state_ = State::csi_param;
      else if (private_marker)
        collect(c), state_ = State::csi_param;
      else if (final_byte)
        handler_.csi_dispatch(intermediates_, params_, c), enter(State::ground);
      return;
    case State::csi_param:
      if (executes)
        handler_.execute(c);
      else if (digit_or_semicolon)
        param(c);
      else if (c == ':' || private_marker)
        state_ = State::csi_ignore;
      else if (intermediate)
        collect(c), state_ = State::csi_intermediate;
      else if (final_byte)
        handler_.csi_dispatch(intermediates_, params_, c), enter(State::ground);
      return;
    case State::csi_intermediate:
      if (executes)
        handler_.execute(c);
      else if (intermediate)
        collect(c);
      else if (c >= 0x30 && c <= 0x3F)
        state_ = State::csi_ignore;
      else if (final_byte)
        handler_.csi_dispatch(intermediates_, params_, c), enter(State::ground);
      return;
    case State::csi_ignore:
      if (executes)
        handler_.execute(c);
      else if (final_byte)
        enter(State::ground);
      return;
    case State::dcs_entry:
      if (intermediate)
        collect(c), state_ = State::dcs_intermediate;
      else if (c == ':')
        state_ = State::dcs_ignore;
      else if (digit_or_semicolon)
        param(c), state_ = State::dcs_param;
      else if (private_marker)
        collect(c), state_ = State::dcs_param;
      else if (final_byte)
        state_ = State::dcs_passthrough;
      return;
    case State::dcs_param:
      if (digit_or_semicolon)
        param(c);
      else if (c == ':' || private_marker)
        state_ = State::dcs_ignore;
      else if (intermediate)
        collect(c), state_ = State::dcs_intermediate;
      else if (final_byte)
        state_ = State::dcs_passthrough;
      return;
    case State::dcs_intermediate:
      if (intermediate)
        collect(c);
      else if (c >= 0x30 && c <= 0x3F)
        state_ = State::dcs_ignore;
      else if (final_byte)
        state_ = State::dcs_passthrough;
      return;
    case State::dcs_passthrough:
    case State::dcs_ignore:
    case State::sos_pm_apc_string:
      return;  // device-control data and private strings mean nothing to the screen
    case State::osc_string:
      if (c == 0x07)
        enter(State::ground);  // BEL ends it as well as ST does
      else if (!executes && osc_.size() < k_max_string)
        osc_.push_back(c);
      return;
  }
}

}  // namespace morvik::ide
