#include "ide/terminal/output_decoder.hpp"

#include <cstdint>
#include <cstring>

#include "common/text/utf8.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_query = "\x1b[6n";
// The query is looked for only while the output so far is this short (counted before each read).
constexpr std::size_t k_answer_window = 64;

// How many bytes at the end of `text` could be the start of the query.
std::size_t query_prefix_at_end(std::string_view text) {
  for (std::size_t n = std::min(text.size(), k_query.size() - 1); n > 0; --n) {
    if (text.substr(text.size() - n) == k_query.substr(0, n)) return n;
  }
  return 0;
}

// The length of the longest well-formed prefix, checked inline: terminal output is mostly ASCII
// and well-formed, and this is on the path of every byte a program prints.
std::size_t well_formed_prefix(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    if (i + length > n || p[i + 1] < lo || p[i + 1] > hi) return i;
    for (std::size_t k = 2; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return i;
    }
    i += length;
  }
  return i;
}

}  // namespace

std::string OutputDecoder::decode(std::string_view bytes) {
  std::string_view input = bytes;
  if (!carry_.empty()) {
    carry_.append(bytes);
    input = carry_;
  }
  const std::size_t whole = text::complete_utf8_prefix(input);
  const std::string_view complete = input.substr(0, whole);
  std::string out =
      well_formed_prefix(complete) == complete.size() ? std::string(complete) : text::lossy_utf8(complete);
  std::string rest(input.substr(whole));
  carry_ = std::move(rest);
  return out;
}

OutputDecoder::Piece OutputDecoder::take(std::string_view bytes) {
  Piece piece;
  if (!answering_) {
    piece.text = decode(bytes);
    return piece;
  }
  std::string joined = held_ + std::string(bytes);
  held_.clear();
  if (const auto at = joined.find(k_query); at != std::string::npos) {
    joined.erase(at, k_query.size());
    piece.answer_query = true;
    answering_ = false;
  } else {
    seen_ += bytes.size();
    if (seen_ > k_answer_window) {
      answering_ = false;
    } else {
      const std::size_t keep = query_prefix_at_end(joined);
      held_ = joined.substr(joined.size() - keep);
      joined.erase(joined.size() - keep);
    }
  }
  piece.text = decode(joined);
  return piece;
}

std::string OutputDecoder::finish() {
  std::string rest = carry_ + held_;
  carry_.clear();
  held_.clear();
  answering_ = false;
  return text::lossy_utf8(rest);
}

}  // namespace morvik::ide
