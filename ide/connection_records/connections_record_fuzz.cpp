// Feeds arbitrary bytes to the connections file's reader. Nothing may crash, and a record that
// reads must write out as text that reads back and writes the same text again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ide/connection_records/connections_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik::ide;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto record = deserialize_connections(bytes);
  if (!record) return 0;
  const std::string written = serialize_connections(*record);
  auto again = deserialize_connections(written);
  if (!again || serialize_connections(*again) != written) std::abort();
  return 0;
}
