// Feeds arbitrary bytes to the HTTP request reader, whole and in pieces the input itself chooses.
// Whatever the bytes, nothing may crash, the reader never holds more than its limits, and reading
// in pieces ends as reading whole does.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/net/http_request.hpp"

namespace {

using morvik::net::HttpReadLimits;
using morvik::net::HttpRequestReader;

constexpr HttpReadLimits k_limits{.head_bytes = 512, .header_count = 8, .body_bytes = 1024};

struct Result {
  HttpRequestReader::State state;
  int status;
  std::size_t body;
};

Result read_all(std::string_view bytes, std::size_t piece) {
  HttpRequestReader reader(k_limits);
  while (true) {
    if (reader.state() == HttpRequestReader::State::head_read) {
      reader.start_body();
      continue;
    }
    if (bytes.empty()) break;
    const auto state = reader.state();
    if (state != HttpRequestReader::State::head && state != HttpRequestReader::State::body) break;
    const std::size_t used = reader.feed(bytes.substr(0, piece));
    if (used > piece) std::abort();
    bytes.remove_prefix(used);
    if (used == 0 && reader.state() == state) break;
  }
  if (reader.head().fields.size() > k_limits.header_count) std::abort();
  const std::size_t body = reader.take_body().size();
  if (body > k_limits.body_bytes) std::abort();
  return {reader.state(), reader.failure_status(), body};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 17;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Result whole = read_all(bytes, bytes.size() + 1);
  const Result pieces = read_all(bytes, piece);
  if (whole.state != pieces.state || whole.status != pieces.status || whole.body != pieces.body) std::abort();
  return 0;
}
