#pragma once
// What the fuzz targets of the host-call and door records check of every call that reads.

#include <string>

#include "common/json/read.hpp"

namespace morvik::ide::records_fuzzing {

// A call that was read writes out as JSON that reads back, from a parsed value, to the same call;
// anything else stops the fuzzer.
template <class T>
void check_round_trip(const T& call) {
  std::string written = json::write_text(call);
  auto doc = json::parse(written, json::Keys::last_wins);
  if (!doc) __builtin_trap();
  auto again = json::read_value<T>(doc->root());
  if (!again || json::write_text(*again) != written) __builtin_trap();
}

}  // namespace morvik::ide::records_fuzzing
