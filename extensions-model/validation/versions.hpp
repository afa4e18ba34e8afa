#pragma once
// Extension version numbers ("1.4.0"), the requirement an extension states for the extension
// interface it was built for (`ide_api`, such as "^0.1"), and the test of this host's interface
// version against it.

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace morvik::extensions {

// MAJOR.MINOR.PATCH. A bound past the largest 64-bit major ("next" of 18446744073709551615.x.y)
// is `beyond`: above every version that can be written.
struct VersionTriple {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  bool beyond = false;
  auto operator<=>(const VersionTriple& other) const {
    if (beyond != other.beyond) return beyond <=> other.beyond;
    return std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch);
  }
  bool operator==(const VersionTriple&) const = default;
};

// A requirement read into bounds: the lower inclusive, the upper exclusive; either may be absent.
struct VersionRange {
  std::optional<VersionTriple> lower;
  std::optional<VersionTriple> upper;
  bool operator==(const VersionRange&) const = default;
};

// This host's extension interface version.
inline constexpr VersionTriple k_host_interface_version{0, 1, 0};
inline constexpr std::string_view k_host_interface_text = "0.1.0";

// Three dot-separated numbers of plain digits ("0" alone may start with 0), each fitting 64 bits.
std::optional<VersionTriple> parse_version_triple(std::string_view text);
// Comma-separated comparisons (^, ~, =, >, >=, <, <= or none for ^) that must all hold; the error is
// a clause meant to follow a colon ("it is empty", "\"x\" is not a comparison such as …").
std::expected<VersionRange, std::string> parse_version_requirement(std::string_view text);
// Whether the requirement includes this host's interface version, or its reading error.
std::expected<bool, std::string> check_ide_api_version(std::string_view requirement);

}  // namespace morvik::extensions
