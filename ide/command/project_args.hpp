#pragma once
// The arguments of the many commands that name one project and nothing else.

#include <string>

#include "common/json/read.hpp"

namespace morvik::ide {

struct ProjectArgs {
  std::string project;
};
const json::Record<ProjectArgs>& json_codec(json::Tag<ProjectArgs>);

}  // namespace morvik::ide
