#pragma once
// The two readers under an extension bundle: gzip (inflated with zlib, its header, CRC and length
// checked, never past a given number of bytes) and a strict tar walker for ustar and GNU archives
// with GNU long names and pax path records. Each entry keeps its raw type byte: deciding what a
// type means is the caller's. Both read only the bytes they are given and keep nothing.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::extensions {

// The gzip stream inflated. Output stops at `limit` bytes, which then count as the end of the
// stream (the rest is never inflated, so its checksum is not checked). Fails with a short lower-case
// text: "it is not gzip", "its gzip stream is damaged (…)", "its gzip stream ends early", "its gzip
// checksum does not match".
std::expected<std::string, std::string> inflate_gzip(std::string_view bytes, std::size_t limit);

// One entry of a tar archive, with any long name or pax path that came before it applied.
struct TarEntry {
  std::string name;
  char type = '0';         // the raw type byte; NUL for an old regular file
  std::uint64_t size = 0;  // as the header says
  std::string_view data;   // at most `size` bytes: fewer when the archive ends inside the entry
};

// Walks a tar archive held in memory. Metadata records (GNU 'L' and 'K', pax 'x' and 'g') are
// applied to the next entry and never returned. The archive ends at a block of zeros, or where the
// bytes end at an entry boundary.
class TarWalker {
 public:
  explicit TarWalker(std::string_view archive) : archive_(archive) {}
  // The next entry, none at the end, or what is wrong with the archive ("a header's checksum does
  // not match", "a header's size cannot be read", "the archive ends inside a header", …).
  std::expected<std::optional<TarEntry>, std::string> next();

 private:
  std::string_view archive_;
  std::size_t at_ = 0;
  bool ended_ = false;
};

}  // namespace morvik::extensions
