// Feeds arbitrary bytes to `loop_call`'s reading of its arguments, and to the host call read from
// buffered content. Nothing may crash, and a host call that reads must write out as JSON that
// reads back to the same host call.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json/read.hpp"
#include "ide/loop_host/host_call.hpp"

namespace {

using namespace morvik;
using ide::loop_host::HostCall;

void round_trip(const HostCall& call) {
  std::string written = json::write_text(call);
  auto doc = json::parse(written, json::Keys::last_wins);
  if (!doc) __builtin_trap();
  auto again = json::read_value<HostCall>(doc->root());
  if (!again || json::write_text(*again) != written) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto args = json::parse(text, json::Keys::last_wins)) {
    if (auto call = ide::loop_host::read_loop_call(args->root())) round_trip(*call);
    if (auto call = json::read_value<HostCall>(args->root())) round_trip(*call);
  }
  if (auto doc = json::parse(text, json::Keys::keep_repeated)) {
    if (auto call = json::read_content<HostCall>(doc->root())) round_trip(*call);
  }
  (void)json::read_text<HostCall>(text);
  return 0;
}
