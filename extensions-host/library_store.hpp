#pragma once
// The store's picture of the library and of every installed extension that came from it: whether
// the library is on, its host, whether it has a key, the stored index's figures, when its last check
// failed (if it did), and for each kept version what the stored index now says of it, and the changes
// waiting for a restart. Read afresh on every call; nothing here fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "extensions-host/extension_host.hpp"
#include "extensions-host/library_fetch.hpp"
#include "extensions-host/pending_changes.hpp"

namespace morvik::extensions {

struct CheckedIndex {
  std::uint64_t counter = 0;
  std::uint64_t issued = 0;
  std::uint64_t expires = 0;
  std::uint64_t checked_at = 0;
  bool operator==(const CheckedIndex&) const = default;
};

struct KeptEntry {
  std::string id;
  std::string name;
  std::string version;
  std::optional<std::string> previous;   // the version a roll-back returns to
  std::optional<std::string> withdrawn;  // why the library withdrew this version
  bool revoked = false;                  // its key or its bundle was revoked
  bool operator==(const KeptEntry&) const = default;
};

struct StoreState {
  bool online = false;
  std::string host;
  bool has_key = false;
  std::optional<CheckedIndex> checked;
  std::optional<std::uint64_t> check_failed_at;  // when the last check failed, until one passes
  std::vector<KeptEntry> kept;
  std::vector<Pending> pending;  // every change waiting for a restart
  bool operator==(const StoreState&) const = default;
};

// The store state of `host` with its library setting (none: a host without a library).
StoreState check_installed_against_library(ExtensionHost& host, const std::optional<LibraryConfig>& config);

// The host part of an absolute address as it is written once parsed (lower case, ASCII, IPv6 in
// brackets, no port); empty when the text is not an address or has no host.
std::string url_host(std::string_view address);

const json::Record<CheckedIndex>& json_codec(json::Tag<CheckedIndex>);
const json::Record<KeptEntry>& json_codec(json::Tag<KeptEntry>);
const json::Record<StoreState>& json_codec(json::Tag<StoreState>);

}  // namespace morvik::extensions
