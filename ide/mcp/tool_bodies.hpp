#pragma once
// The bodies of the built-in tools, each one group's file; the dispatcher's table names them.
// Only builtin_tools.cpp and the bodies' own tests include this.

#include "ide/mcp/builtin_tools.hpp"

namespace morvik::ide::tool_bodies {

using Answer = std::expected<std::string, std::string>;

}  // namespace morvik::ide::tool_bodies
