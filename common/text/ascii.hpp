#pragma once
// Letter case of ASCII names that are matched without regard to case (file extensions, switch
// values). The program's locale never takes part, so the person's language setting cannot change
// what matches. Pure, safe from any thread.

#include <string>
#include <string_view>

namespace morvik::text {

// `text` with A-Z made a-z; every other byte (those of non-ASCII characters too) stays as it is.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace morvik::text
