#pragma once
// An account as a session records it: which of the person's accounts it runs under, by id, with the
// name messages show it by.

#include <string>

#include "common/json/fwd.hpp"
#include "ide/projects/projects_file.hpp"

namespace morvik::ide {

struct AccountRef {
  std::string id;
  std::string label;  // "{vendor name} · {label}"
  AccountVendor vendor = AccountVendor::claude;

  bool operator==(const AccountRef&) const = default;
};

// Written {"vendor", "id", "label"}; also read in its array form.
const json::Record<AccountRef>& json_codec(json::Tag<AccountRef>);

}  // namespace morvik::ide
