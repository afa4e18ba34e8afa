#include "ide/terminal/output_decoder.hpp"

#include <algorithm>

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

}  // namespace

std::string OutputDecoder::decode(std::string_view bytes) {
  std::string_view input = bytes;
  if (!carry_.empty()) {
    carry_.append(bytes);
    input = carry_;
  }
  const std::size_t whole = text::complete_utf8_prefix(input);
  std::string out = text::lossy_utf8(input.substr(0, whole));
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
