/*
 * Reads version numbers and range requirements and decides whether a range includes the host's
 * interface version. Each comparison in a requirement becomes a lower bound that is included, an
 * upper bound that is not, or both, and the range keeps the narrowest of each. An operator's reach
 * depends on how many numbers were written, so 0.1 and 0.1.0 can mean different things.
 */
#include "extensions-model/validation/versions.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "common/text/unicode.hpp"

namespace morvik::extensions {
namespace {

constexpr std::uint64_t k_max = ~std::uint64_t{0};

std::string_view trim(std::string_view s) { return text::trim_white_space(s); }

// Refuses an empty piece, signs, spaces and values beyond 64 bits. Leading zeros pass here;
// parse_version_triple refuses them itself.
std::optional<std::uint64_t> number(std::string_view digits) {
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Keeps empty pieces, so "1..2" gives three and a trailing separator gives an empty last one,
// which number() then refuses. The pieces point into the caller's text.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> pieces;
  while (true) {
    const std::size_t found = text.find(at);
    pieces.push_back(text.substr(0, found));
    if (found == std::string_view::npos) return pieces;
    text.remove_prefix(found + 1);
  }
}

// The triple after the given numbers: M+1 when only M is given, M.(m+1) when m is, else p+1,
// carrying into the next number when one is already the largest.
VersionTriple next(VersionTriple v, std::size_t given) {
  if (given == 3 && v.patch < k_max) return {v.major, v.minor, v.patch + 1};
  if (given >= 2 && v.minor < k_max) return {v.major, v.minor + 1, 0};
  if (v.major < k_max) return {v.major + 1, 0, 0};
  // Nothing is left above the largest number, so the flag is set instead of wrapping round to a
  // plain 0.0.0.
  return {0, 0, 0, true};
}

}  // namespace

std::optional<VersionTriple> parse_version_triple(std::string_view text) {
  const auto pieces = split(text, '.');
  if (pieces.size() != 3) return std::nullopt;
  std::uint64_t n[3];
  for (std::size_t i = 0; i < 3; ++i) {
    // Refuses "01" but lets a single "0" through.
    if (pieces[i].size() > 1 && pieces[i][0] == '0') return std::nullopt;
    const auto value = number(pieces[i]);
    if (!value) return std::nullopt;
    n[i] = *value;
  }
  return VersionTriple{n[0], n[1], n[2]};
}

std::expected<VersionRange, std::string> parse_version_requirement(std::string_view text) {
  if (trim(text).empty()) return std::unexpected("it is empty");
  VersionRange range;
  for (std::string_view comparison : split(trim(text), ',')) {
    comparison = trim(comparison);
    const std::string_view shown = comparison;
    std::string_view op = "^";
    if (comparison.starts_with("^") || comparison.starts_with("~")) {
      op = comparison.substr(0, 1);
    } else if (comparison.size() > 1 && (comparison.starts_with(">=") || comparison.starts_with("<="))) {
      // Tested before the one-character operators, or ">=0.1" would be read as ">" followed by
      // "=0.1".
      op = comparison.substr(0, 2);
    } else if (comparison.starts_with("<") || comparison.starts_with("=") || comparison.starts_with(">")) {
      op = comparison.substr(0, 1);
    } else {
      // Nothing is cut from a bare number, which is then read as if it had a caret.
      op = "";
    }
    comparison = trim(comparison.substr(op.size()));
    if (op.empty()) op = "^";
    const auto pieces = split(comparison, '.');
    std::uint64_t n[3] = {0, 0, 0};
    bool read = pieces.size() <= 3;
    for (std::size_t i = 0; read && i < pieces.size(); ++i) {
      const auto value = number(pieces[i]);
      read = value.has_value();
      if (read) n[i] = *value;
    }
    if (!read)
      return std::unexpected("\"" + std::string(shown) + "\" is not a comparison such as ^0.1, >=0.1.0 or <0.3.0");
    const std::size_t given = pieces.size();
    const VersionTriple v{n[0], n[1], n[2]};
    std::optional<VersionTriple> lower, upper;
    if (op == "^") {
      lower = v;
      // The first number that is not zero sets the limit: ^1.2.3 ends before 2.0.0, ^0.1 before
      // 0.2.0 and ^0.0.3 before 0.0.4.
      if (v.major > 0 || given == 1)
        upper = next(v, 1);
      else if (v.minor > 0 || given == 2)
        upper = next(v, 2);
      else
        upper = next(v, 3);
    } else if (op == "~") {
      lower = v;
      upper = next(v, given == 1 ? 1 : 2);
    } else if (op == "=") {
      lower = v;
      // =0.1 covers all of 0.1.x, but =0.1.0 just that one version.
      upper = next(v, given);
    } else if (op == ">") {
      lower = next(v, given);
    } else if (op == ">=") {
      lower = v;
    } else if (op == "<") {
      upper = v;
    } else {
      // <=0.2 takes in all of 0.2.x by ending before 0.3.0.
      upper = next(v, given);
    }
    if (lower && (!range.lower || *range.lower < *lower)) range.lower = lower;
    if (upper && (!range.upper || *upper < *range.upper)) range.upper = upper;
  }
  return range;
}

// An error means the requirement cannot be read; false means it can, but leaves this host out.
std::expected<bool, std::string> check_ide_api_version(std::string_view requirement) {
  auto range = parse_version_requirement(requirement);
  if (!range) return std::unexpected(range.error());
  return (!range->lower || !(k_host_interface_version < *range->lower)) &&
         (!range->upper || k_host_interface_version < *range->upper);
}

}  // namespace morvik::extensions
