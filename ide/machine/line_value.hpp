#pragma once
// Reading key=value texts (the compile slot's holder and claim files). Pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::ide {

// The value of the first line that begins with `key` and "=" and has more after the key: the rest
// of the line after "=", trimmed of white space (possibly empty). Lines end at "\n", a trailing
// "\r" dropped.
std::optional<std::string> line_value(std::string_view text, std::string_view key);

// An unsigned decimal with an optional leading "+", within 64 bits; none for anything else.
std::optional<std::uint64_t> whole_number(std::string_view text);

}  // namespace morvik::ide
