#pragma once
// The capture witness: after the capture act writes a record, a keyed digest of the record's
// authority fields is stored in the install stamp beside a per-install key, so later readings can
// tell a captured, unchanged record from one edited since or typed by hand.

#include <filesystem>
#include <span>
#include <string>

#include "engine/core/js/js_value.hpp"
#include "engine/core/ledger/record.hpp"

namespace morvik::engine::ledger {

// The parts, each in NFC with white-space runs made one space and trimmed, joined by U+001F.
std::string witness_text(std::span<const Text> parts);
// The scheme-2 witness entry of `record` under `key`: v, x, u, sup, a, p, s, w.
JsValue witness_of(std::string_view key, const RecordFields& record);

// Writes the record's witness into `tools/brain/brain-kit.json` under the repository: keeps the
// stamp's key (minting one from 32 random bytes when it has none of at least 32 characters), sets
// the record's entry, keeps every other member in its place. Refuses to write through a link, into
// a file with a second name or outside the repository; reads and writes through one descriptor.
// True when the stamp was written. The caller keeps other writers of the stamp out meanwhile.
bool compute_capture_witness(const std::filesystem::path& repository, const RecordFields& record);

}  // namespace morvik::engine::ledger
