// Reads any bytes, gzipped here, as a bundle signed with a fixed key, and as a bundle's signed list,
// the library's served index, `library.json` and `kept.json`: each either refuses or gives what it
// promises. The key is a public key only; nothing here can sign.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json/read.hpp"
#include "extensions-model/library/bundle.hpp"
#include "extensions-model/library/kept.hpp"
#include "extensions-model/library/library_index.hpp"
#include "extensions-model/library/library_state.hpp"

namespace {

constexpr std::string_view k_key = "RWTx62frosSFirmPkVPAmTlxuX+znwuM1A8und6vnRXCZcTflyKiFFIJ";

std::string gzip(std::string_view bytes) {
  std::string out(compressBound(bytes.size()) + 64, '\0');
  z_stream s{};
  deflateInit2(&s, 1, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.avail_in = static_cast<uInt>(bytes.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik::extensions;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto& host = built_in_host_profile();
  for (const std::string& input : {std::string(bytes), gzip(bytes)}) {
    auto bundle = read_bundle(input, k_key, host);
    // Nothing reaches past the signature check without a signature of that key.
    if (bundle) std::abort();
    if (bundle.error().message.empty()) std::abort();
  }
  if (auto contents = read_contents(bytes)) {
    if (contents->files.size() > bytes.size()) std::abort();
  }
  auto index = read_library_index(bytes, k_key, "morvik");
  if (index) std::abort();
  (void)read_index_text(bytes);
  // The trust files: what reads must write back to text that reads as the same record.
  if (auto saved = read_saved_text(bytes)) {
    auto again = read_saved_text(morvik::json::write_text(*saved, morvik::json::Layout::pretty));
    if (!again || !(*again == *saved)) std::abort();
  }
  if (auto kept = morvik::json::read_text<KeptRecord>(bytes)) {
    auto again = morvik::json::read_text<KeptRecord>(morvik::json::write_text(*kept));
    if (!again || !(*again == *kept)) std::abort();
  }
  return 0;
}
