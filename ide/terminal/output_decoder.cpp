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

// `bytes` may lie in `joined_`, never in `carry_`.
std::string_view OutputDecoder::whole_characters(std::string_view bytes) {
  std::string_view input = bytes;
  if (!carry_.empty()) {
    if (input.data() != joined_.data()) joined_.assign(input);
    joined_.insert(0, carry_);
    input = joined_;
  }
  const std::size_t whole = text::complete_utf8_prefix(input);
  carry_.assign(input.substr(whole));
  return input.substr(0, whole);
}

OutputDecoder::Piece OutputDecoder::take(std::string_view bytes) {
  Piece piece;
  if (!answering_) {
    piece.text = whole_characters(bytes);
    return piece;
  }
  joined_ = held_;
  joined_.append(bytes);
  held_.clear();
  if (const auto at = joined_.find(k_query); at != std::string::npos) {
    joined_.erase(at, k_query.size());
    piece.answer_query = true;
    answering_ = false;
  } else {
    seen_ += bytes.size();
    if (seen_ > k_answer_window) {
      answering_ = false;
    } else {
      const std::size_t keep = query_prefix_at_end(joined_);
      held_ = joined_.substr(joined_.size() - keep);
      joined_.erase(joined_.size() - keep);
    }
  }
  piece.text = whole_characters(joined_);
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
