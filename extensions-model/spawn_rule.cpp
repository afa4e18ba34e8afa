#include "extensions-model/spawn_rule.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace morvik::extensions {

namespace {

using Bits = std::vector<std::uint64_t>;

// Positions 0..n as bits, 64 to a word.
Bits bits_for(std::size_t n) { return Bits(n / 64 + 1, 0); }

// The positions i < n where text[i] == c.
Bits positions_of(std::string_view text, char c) {
  Bits out = bits_for(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) out[i >> 6] |= std::uint64_t{text[i] == c} << (i & 63);
  return out;
}

// Every position reached from a position in `from` by moving one step at a time while `through`
// holds the step's target: x[i] = from[i] | (x[i-1] & through[i]). One addition per word does it:
// a carry born at a reached position runs up through the positions that let it pass.
void fill(const Bits& from, const Bits& through, Bits& out) {
  std::uint64_t carry = 0;
  for (std::size_t w = 0; w < from.size(); ++w) {
    const std::uint64_t a = from[w] | (through[w] & ~from[w]), b = from[w];
    const unsigned __int128 sum = static_cast<unsigned __int128>(a) + b + carry;
    const auto low = static_cast<std::uint64_t>(sum);
    const auto out_carry = static_cast<std::uint64_t>(sum >> 64);
    out[w] = ((low ^ a ^ b) >> 1) | (out_carry << 63) | from[w];
    carry = out_carry;
  }
}

}  // namespace

bool argument_glob_match(std::string_view pattern, std::string_view text) {
  // The set of text positions the pattern read so far can end at, carried one pattern token at a
  // time as a bit set: each token maps the whole set forward in a pass over its words, so no choice
  // is ever retried.
  const std::size_t n = text.size();
  Bits at = bits_for(n), next = bits_for(n);
  at[0] = 1;
  Bits after_slash = bits_for(n), everywhere = bits_for(n);
  for (std::size_t i = 0; i < n; ++i)
    if (text[i] == '/') after_slash[(i + 1) >> 6] |= std::uint64_t{1} << ((i + 1) & 63);
  for (auto& w : after_slash) w = ~w;  // a single star passes every position but the one after a "/"
  for (auto& w : everywhere) w = ~std::uint64_t{0};
  std::array<Bits, 256> equal;
  const std::uint64_t last_word_mask = ~std::uint64_t{0} >> (63 - (n & 63));

  std::size_t p = 0;
  while (p < pattern.size()) {
    if (pattern[p] == '*') {
      const bool across = p + 1 < pattern.size() && pattern[p + 1] == '*';
      p += across ? 2 : 1;
      fill(at, across ? everywhere : after_slash, next);
    } else {
      const auto c = static_cast<unsigned char>(pattern[p++]);
      if (equal[c].empty()) equal[c] = positions_of(text, static_cast<char>(c));
      std::uint64_t carry = 0;
      for (std::size_t w = 0; w < at.size(); ++w) {
        const std::uint64_t moved = at[w] & equal[c][w];
        next[w] = (moved << 1) | carry;
        carry = moved >> 63;
      }
    }
    next.back() &= last_word_mask;
    if (std::all_of(next.begin(), next.end(), [](std::uint64_t w) { return w == 0; })) return false;
    at.swap(next);
  }
  return (at[n >> 6] >> (n & 63)) & 1;
}

bool rule_matches_path(std::span<const Spawn> rules, std::string_view program, std::span<const std::string> args) {
  for (const Spawn& rule : rules) {
    if (rule.program != program) continue;
    const auto& patterns = rule.args;
    bool allowed = true;
    for (std::size_t i = 0;; ++i) {
      if (i == patterns.size()) {
        allowed = i == args.size();
        break;
      }
      if (i + 1 == patterns.size() && patterns[i] == "**") break;
      if (i == args.size() || !argument_glob_match(patterns[i], args[i])) {
        allowed = false;
        break;
      }
    }
    if (allowed) return true;
  }
  return false;
}

}  // namespace morvik::extensions
