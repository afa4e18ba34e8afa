#pragma once
// The record the witness tests digest: a locked decision recorded by Ana, as the capture writes one.

#include <string>
#include <string_view>

#include "engine/core/ledger/record.hpp"

namespace morvik::engine::ledger::witness_test {

// The locked record `id` ("Use spaces", decided by Ana, Lead, on 2026-06-01 at 10:00 UTC).
inline RecordFields record(std::string_view id) {
  RecordFields r;
  r.id = std::string(id);
  r.position = "Use spaces";
  r.status = "locked";
  r.warrant = "decided";
  r.by = "Ana";
  r.standing = "Lead";
  r.at = "2026-06-01T10:00:00.000Z";
  return r;
}

}  // namespace morvik::engine::ledger::witness_test
