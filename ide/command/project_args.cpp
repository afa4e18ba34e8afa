/*
 * Builds, once on first use, the record that maps the key "project" to its field.
 */
#include "ide/command/project_args.hpp"

namespace morvik::ide {

const json::Record<ProjectArgs>& json_codec(json::Tag<ProjectArgs>) {
  static const auto codec = json::record<ProjectArgs>("ProjectArgs").field("project", &ProjectArgs::project);
  return codec;
}

}  // namespace morvik::ide
