/*
 * Unpacks a gzip stream into memory under a byte limit and walks bytes in memory as a tar archive.
 * The two halves share no state: a caller inflates first and hands the output to TarWalker, whose
 * entries view that buffer, so it must outlive them. next() moves at_ forward from header to
 * header, reads the numbers through number_field, and carries a name from a metadata record to the
 * entry that follows within the same call.
 */
#include "extensions-model/library/bundle_archive.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace morvik::extensions {
namespace {

constexpr std::size_t k_block = 512;

std::string_view field(std::string_view header, std::size_t offset, std::size_t length) {
  std::string_view f = header.substr(offset, length);
  if (const auto nul = f.find('\0'); nul != std::string_view::npos) f = f.substr(0, nul);
  return f;
}

// An octal number field (spaces and NULs around it allowed), or GNU's base-256 form.
std::optional<std::uint64_t> number_field(std::string_view raw) {
  if (!raw.empty() && (static_cast<unsigned char>(raw[0]) & 0x80) != 0) {
    if ((static_cast<unsigned char>(raw[0]) & 0x40) != 0) return std::nullopt;  // negative
    std::uint64_t value = static_cast<unsigned char>(raw[0]) & 0x3F;
    for (std::size_t i = 1; i < raw.size(); ++i) {
      // A shift by 8 would push out set bits once the value reaches 2^56, so such a number is
      // refused rather than wrapped.
      if (value >> 56) return std::nullopt;
      value = (value << 8) | static_cast<unsigned char>(raw[i]);
    }
    return value;
  }
  std::size_t i = 0;
  while (i < raw.size() && raw[i] == ' ') ++i;
  std::size_t end = i;
  std::uint64_t value = 0;
  while (end < raw.size() && raw[end] >= '0' && raw[end] <= '7') {
    // Below 2^61 a multiply by 8 still fits in 64 bits. The text "644" becomes 6, then 52, then
    // 420.
    if (value >> 61) return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(raw[end] - '0');
    ++end;
  }
  if (end == i) return std::nullopt;
  for (std::size_t j = end; j < raw.size(); ++j) {
    if (raw[j] != ' ' && raw[j] != '\0') return std::nullopt;
  }
  return value;
}

// The stored sum was taken with its own eight bytes counted as spaces, so they add 8 × 32 = 256
// here whatever they hold. The other bytes count as unsigned.
bool checksum_holds(std::string_view header) {
  const auto stored = number_field(header.substr(148, 8));
  if (!stored) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < k_block; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
  return sum == *stored;
}

// The "path" of a pax record set ("<length> <key>=<value>\n" repeated), or none.
std::expected<std::optional<std::string>, std::string> pax_path(std::string_view records) {
  std::optional<std::string> path;
  while (!records.empty()) {
    const auto space = records.find(' ');
    if (space == std::string_view::npos || space == 0) return std::unexpected("a pax record cannot be read");
    std::size_t length = 0;
    for (char c : records.substr(0, space)) {
      // Stopping as soon as the length passes the bytes left keeps a long run of digits from
      // overflowing.
      if (c < '0' || c > '9' || length > records.size()) return std::unexpected("a pax record cannot be read");
      length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    // The length counts its own digits, the space and the newline. For "17 path=from/pax\n" space
    // is 2, so the record is 17 - 2 - 2 = 13 characters from index 3. The first test keeps that
    // subtraction from going below zero.
    if (length <= space + 1 || length > records.size() || records[length - 1] != '\n')
      return std::unexpected("a pax record cannot be read");
    const std::string_view record = records.substr(space + 1, length - space - 2);
    const auto equals = record.find('=');
    if (equals == std::string_view::npos) return std::unexpected("a pax record cannot be read");
    if (record.substr(0, equals) == "path") path = std::string(record.substr(equals + 1));
    records.remove_prefix(length);
  }
  return path;
}

}  // namespace

std::expected<std::string, std::string> inflate_gzip(std::string_view bytes, std::size_t limit) {
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1F || static_cast<unsigned char>(bytes[1]) != 0x8B)
    return std::unexpected("it is not gzip");
  z_stream stream{};
  // 16 + 15: gzip framing only, its header and trailer (CRC-32 and length) checked by zlib.
  if (inflateInit2(&stream, 16 + 15) != Z_OK) return std::unexpected("its gzip stream cannot be opened");
  std::string out;
  out.resize(std::min<std::size_t>(limit, std::max<std::size_t>(bytes.size() * 4, 64 * 1024)));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::size_t produced = 0;
  int status = Z_OK;
  while (produced < limit) {
    if (produced == out.size()) out.resize(std::min(limit, out.size() * 2));
    const std::size_t room = std::min<std::size_t>(out.size() - produced, 1u << 30);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(room);
    status = inflate(&stream, Z_NO_FLUSH);
    produced += room - stream.avail_out;
    if (status == Z_STREAM_END) break;
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
    if (status != Z_OK && status != Z_BUF_ERROR) break;
  }
  const std::string why = stream.msg ? stream.msg : "";
  inflateEnd(&stream);
  out.resize(produced);
  // Output of exactly `limit` bytes does not tell a whole stream from a cut one; a caller that
  // must know passes a limit above the largest size it accepts.
  if (produced >= limit || status == Z_STREAM_END) {
    if (produced >= limit) out.resize(limit);
    return out;
  }
  if (status == Z_DATA_ERROR) {
    // These must match zlib's own message texts letter for letter, since a bad trailer and damaged
    // data share Z_DATA_ERROR.
    if (why == "incorrect data check" || why == "incorrect length check")
      return std::unexpected("its gzip checksum does not match");
    return std::unexpected("its gzip stream is damaged (" + why + ")");
  }
  if (status == Z_OK || status == Z_BUF_ERROR) return std::unexpected("its gzip stream ends early");
  return std::unexpected("its gzip stream is damaged (" + (why.empty() ? std::to_string(status) : why) + ")");
}

std::expected<std::optional<TarEntry>, std::string> TarWalker::next() {
  std::optional<std::string> long_name;
  while (!ended_) {
    const std::string_view rest = archive_.substr(at_);
    if (rest.empty()) break;
    if (rest.size() < k_block) {
      if (std::all_of(rest.begin(), rest.end(), [](char c) { return c == '\0'; })) break;
      return std::unexpected("the archive ends inside a header");
    }
    const std::string_view header = rest.substr(0, k_block);
    // Tested before the checksum: a block of zeros has no digits in its checksum field and would
    // be refused as damaged.
    if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) break;
    if (!checksum_holds(header)) return std::unexpected("a header's checksum does not match");
    const auto size = number_field(header.substr(124, 12));
    if (!size) return std::unexpected("a header's size cannot be read");
    const char type = header[156];
    at_ += k_block;
    const std::string_view data =
        archive_.substr(at_, static_cast<std::size_t>(std::min<std::uint64_t>(*size, archive_.size() - at_)));
    const std::uint64_t padded = (*size + k_block - 1) / k_block * k_block;
    const bool whole = data.size() == *size;
    // Compared by subtraction, so at_ cannot run past the archive; when the padding is cut off,
    // the next call finds the end.
    at_ = padded > archive_.size() - at_ ? archive_.size() : at_ + static_cast<std::size_t>(padded);

    if (type == 'L' || type == 'K' || type == 'x' || type == 'g') {
      if (!whole) return std::unexpected("the archive ends inside a long name or pax record");
      if (type == 'L') {
        // GNU ends the name with a NUL, which field() drops. A pax path keeps a NUL inside it, for
        // the caller's name check to see.
        long_name = std::string(field(data, 0, data.size()));
      } else if (type == 'x' || type == 'g') {
        auto path = pax_path(data);
        if (!path) return std::unexpected(path.error());
        if (*path) long_name = std::move(**path);
      }
      continue;
    }
    TarEntry entry;
    entry.type = type;
    entry.size = *size;
    // Not checked against `whole`: a cut entry is still handed out, and the caller can tell by
    // data being shorter than size.
    entry.data = data;
    if (long_name) {
      entry.name = std::move(*long_name);
    } else {
      const std::string_view name = field(header, 0, 100);
      // GNU headers have other bytes after "ustar" and use the prefix area for other things, so
      // the prefix is read for the POSIX magic alone.
      const std::string_view prefix =
          header.substr(257, 6) == std::string_view("ustar\0", 6) ? field(header, 345, 155) : std::string_view{};
      entry.name = prefix.empty() ? std::string(name) : std::string(prefix) + "/" + std::string(name);
    }
    return entry;
  }
  ended_ = true;
  return std::nullopt;
}

}  // namespace morvik::extensions
