#include "ide/projects/permission_level.hpp"

#include "common/json/read.hpp"

namespace morvik::ide {

const json::Words<PermissionLevel>& json_codec(json::Tag<PermissionLevel>) {
  static const json::Words<PermissionLevel> codec("PermissionLevel",
                                                  {{"everyStep", PermissionLevel::every_step},
                                                   {"whenItMatters", PermissionLevel::when_it_matters},
                                                   {"withinBudget", PermissionLevel::within_budget},
                                                   {"dontAsk", PermissionLevel::dont_ask}});
  return codec;
}

}  // namespace morvik::ide
