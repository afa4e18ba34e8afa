/*
 * Builds extension bundles in memory for tests, from file contents to a signed tar that can be
 * gzipped. `signed_members` takes a name-to-bytes map, has `contents_json` hash it into a list,
 * and signs that list through `MinisignCli`. `tar_archive` lays the members out in 512-byte blocks
 * and `gzip` wraps the result. Sizes, versions and end blocks can be set to disagree, so a caller
 * can also make malformed bundles.
 */
#include "extensions-model/library/bundle_test_support.hpp"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>

#include "common/crypto/sha256.hpp"

namespace morvik::extensions::testing {
namespace {

// Writes `width - 1` zero-padded octal digits and leaves the field's last byte as it was. With
// width 8, 0644 becomes "0000644"; digits too high for the field are dropped.
void put_octal(std::string& header, std::size_t offset, std::size_t width, std::uint64_t value) {
  std::string digits(width - 1, '0');
  for (std::size_t i = width - 1; i-- > 0 && value;) {
    digits[i] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
  header.replace(offset, width - 1, digits);
}

std::string header_of(std::string_view name, char type, std::uint64_t size) {
  std::string h(512, '\0');
  h.replace(0, std::min<std::size_t>(name.size(), 100), name.substr(0, 100));
  put_octal(h, 100, 8, type == '5' ? 0755 : 0644);
  put_octal(h, 108, 8, 0);
  put_octal(h, 116, 8, 0);
  put_octal(h, 124, 12, size);
  put_octal(h, 136, 12, 1'700'000'000);
  h[156] = type;
  h.replace(257, 6, std::string("ustar\0", 6));
  h.replace(263, 2, "00");
  // The checksum is summed with its own field read as eight spaces, so this must come after every
  // other field is set.
  h.replace(148, 8, "        ");
  std::uint64_t sum = 0;
  for (unsigned char c : h) sum += c;
  // Width 7 writes six digits at 148 to 153 and keeps two of the spaces; the largest sum, 512 *
  // 255, fits in six octal digits.
  put_octal(h, 148, 7, sum);
  return h;
}

void append_padded(std::string& out, std::string_view data) {
  // 700 bytes get 324 zeros to reach 1024; the outer modulo adds nothing to empty data or exact
  // multiples of 512.
  out += data;
  out.append((512 - data.size() % 512) % 512, '\0');
}

}  // namespace

TarMember pax_path_record(std::string_view path) {
  // "<length> path=<path>\n", the length counting its own digits.
  const std::string record = " path=" + std::string(path) + "\n";
  // Starts from a one-digit length and grows until it agrees with itself: for "ab" the rest is 9
  // bytes, 10 fails because it needs two digits, and 11 fits.
  std::size_t length = record.size() + 1;
  while (std::to_string(length).size() + record.size() != length) ++length;
  return {"pax", 'x', std::to_string(length) + record};
}

std::string tar_archive(const std::vector<TarMember>& members, bool end_blocks) {
  std::string out;
  for (const auto& m : members) {
    if (m.name.size() > 100) {
      // The closing NUL is part of the record's data and is counted in its size.
      const std::string long_name = m.name + '\0';
      out += header_of("././@LongLink", 'L', long_name.size());
      append_padded(out, long_name);
    }
    // Only the header takes the declared size; the data below is written at its real length.
    out += header_of(m.name, m.type, m.declared_size.value_or(m.data.size()));
    if (&m == &members.back() && !end_blocks) {
      out += m.data;
    } else {
      append_padded(out, m.data);
    }
  }
  if (end_blocks) out.append(1024, '\0');
  return out;
}

std::string gzip(std::string_view bytes) {
  z_stream s{};
  // Adding 16 to the 15 window bits makes zlib write a gzip wrapper instead of a zlib one.
  if (deflateInit2(&s, Z_BEST_SPEED, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&s, bytes.size()) + 64, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.avail_in = static_cast<uInt>(bytes.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

MinisignCli::MinisignCli() {
  morvik::testing::sh_ok("minisign -G -W -p key.pub -s key.sec", dir_.path());
  const std::string file = morvik::testing::read_file(dir_ / "key.pub");
  const auto line = file.find('\n');
  // The first line of key.pub is a comment; the key is the second.
  public_key_ = file.substr(line + 1, 56);
}

// Although const, this rewrites fixed file names in `dir_`, so calls on one object must not
// overlap. The trusted comment is passed in single quotes and must not contain one.
std::string MinisignCli::sign(std::string_view message, bool legacy, std::string_view trusted_comment) const {
  morvik::testing::write_file(dir_ / "message", message);
  std::filesystem::remove(dir_ / "message.minisig");
  morvik::testing::sh_ok(std::string("minisign -S -s key.sec -m message -x message.minisig -t '") +
                             std::string(trusted_comment) + "'" + (legacy ? " -l" : ""),
                         dir_.path());
  return morvik::testing::read_file(dir_ / "message.minisig");
}

std::string contents_json(std::string_view id, std::string_view version, std::string_view publisher,
                          const std::map<std::string, std::string>& files) {
  std::string list;
  std::string stream;
  for (const auto& [name, bytes] : files) {
    const std::string digest = "sha256:" + crypto::sha256_hex(bytes);
    list += (list.empty() ? "" : ",") + std::string("\"") + name + "\":\"" + digest + "\"";
    // The content hash covers name, NUL, prefixed digest and newline for each file, in the map's
    // sorted name order.
    stream += name + '\0' + digest + '\n';
  }
  return R"({"id":")" + std::string(id) + R"(","version":")" + std::string(version) + R"(","publisher":")" +
         std::string(publisher) + R"(","files":{)" + list + R"(},"contentHash":"sha256:)" + crypto::sha256_hex(stream) +
         "\"}";
}

namespace {

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Only quotes, backslashes and newlines are escaped, so the text must hold no other control
    // characters.
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace

// The signature covers the text before JSON escaping, so it has to be checked against the
// unescaped string.
std::string served_index(const MinisignCli& key, std::string_view signed_text, bool legacy) {
  return R"({"signed":)" + json_string(signed_text) + R"(,"signature":)" + json_string(key.sign(signed_text, legacy)) +
         "}";
}

std::string bundle_manifest(std::string_view version) {
  return R"({"id":"morvik.notes","name":"Notes","publisher":"morvik","version":")" + std::string(version) +
         R"(","ide_api":"^0.1","kind":["pack"],"permissions":{},"contributes":{}})";
}

std::vector<TarMember> signed_members(const MinisignCli& key, const std::map<std::string, std::string>& files,
                                      std::string_view list_version) {
  std::vector<TarMember> members;
  for (const auto& [name, bytes] : files) members.push_back({name, '0', bytes, {}});
  // `list_version` reaches only the list, so it can differ from the version in manifest.json.
  const std::string list = contents_json("morvik.notes", list_version, "morvik", files);
  members.push_back({"mvx/contents.json", '0', list, {}});
  members.push_back({"mvx/signature.minisig", '0', key.sign(list), {}});
  return members;
}

}  // namespace morvik::extensions::testing
