// Feeds arbitrary bytes to `loop_call`'s reading of its arguments, and to the host call read from
// buffered content. Nothing may crash, and a host call that reads must write out as JSON that
// reads back to the same host call.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json/read.hpp"
#include "ide/loop_host/host_call.hpp"
#include "ide/loop_host/records_fuzz_support.hpp"

namespace {

using namespace morvik;
using ide::loop_host::HostCall;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto args = json::parse(text, json::Keys::last_wins)) {
    if (auto call = ide::loop_host::read_loop_call(args->root())) ide::records_fuzzing::check_round_trip(*call);
    if (auto call = json::read_value<HostCall>(args->root())) ide::records_fuzzing::check_round_trip(*call);
  }
  if (auto doc = json::parse(text, json::Keys::keep_repeated)) {
    if (auto call = json::read_content<HostCall>(doc->root())) ide::records_fuzzing::check_round_trip(*call);
  }
  (void)json::read_text<HostCall>(text);
  return 0;
}
