#pragma once
// A refusal of the extension library, of a bundle or of an install from the library: one whole
// sentence for the person and the code word that says which kind of failure it was. A plain value;
// any thread may hold, copy or render one.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvik::extensions {

enum class LibraryErrorCode : std::uint8_t {
  library_off,
  no_library_key,
  unreachable,
  not_pinned,
  too_large,
  too_many,
  not_a_bundle,
  not_an_index,
  path_trick,
  link,
  unsigned_,
  wrong_key,
  tampered,
  not_enrolled,
  revoked_key,
  revoked_bundle,
  stale_index,
  rolled_back,
  not_indexed,
  yanked,
  incompatible,
  already_installed,
  manifest,
};
inline constexpr std::size_t k_library_error_codes = 23;

struct LibraryError {
  std::string message;
  LibraryErrorCode code = LibraryErrorCode::library_off;
  bool operator==(const LibraryError&) const = default;
};

// The code's fixed lower-case word ("library-off", "too-many", …); no two codes share one.
std::string_view code_word(LibraryErrorCode code);

// The text form: the message, one space and the code word in round brackets; nothing else is
// added (no line break, the message's own full stop kept).
std::string install_error_text(const LibraryError& error);

// Whether `name` is, byte for byte, one of the nine permission names this host knows.
bool is_known_permission(std::string_view name);

}  // namespace morvik::extensions
