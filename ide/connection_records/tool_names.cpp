/*
 * Walks a connector's three tool lists in a fixed order and stops at the first name outside the
 * prefix.
 */
#include "ide/connection_records/tool_names.hpp"

namespace morvik::ide {

const std::string* first_foreign_tool_name(std::string_view prefix, const ConnectorConfig& config) {
  for (const auto* list : {&config.read, &config.draft, &config.live}) {
    for (const std::string& name : *list) {
      // The size test refuses the bare prefix, which starts_with alone would accept.
      if (name.size() <= prefix.size() || !name.starts_with(prefix)) return &name;
    }
  }
  return nullptr;
}

}  // namespace morvik::ide
