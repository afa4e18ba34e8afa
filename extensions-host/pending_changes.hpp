#pragma once
// An installed extension's change that waits for a restart, as the store tells it: what it is
// (an update, a roll back or a removal), from and to which version, why it waits and which running
// programs hold the extension's files open.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "extensions-host/extension_host.hpp"

namespace morvik::extensions {

// A running program holding an extension's files open.
struct Holder {
  std::string name;
  std::uint32_t pid = 0;
  bool ide = false;  // this program's own process or one descended from it
  bool operator==(const Holder&) const = default;
};

struct WaitingChange {
  std::string id;
  std::string name;
  std::string change;  // "update", "roll-back" or "remove"
  std::string from;
  std::optional<std::string> to;  // none for a removal
  std::string why;
  std::vector<Holder> held_by;
  bool operator==(const WaitingChange&) const = default;
};

// Every installed extension's waiting change, in the order of the installed extensions (by id).
std::vector<WaitingChange> pending_extension_changes(ExtensionHost& host);

const json::Record<Holder>& json_codec(json::Tag<Holder>);
const json::Record<WaitingChange>& json_codec(json::Tag<WaitingChange>);

}  // namespace morvik::extensions
