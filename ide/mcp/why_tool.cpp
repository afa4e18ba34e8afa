// The agents' `why` tool: why a line of a repository's file, or the whole file, reads as it does.
#include "ide/look/why_line.hpp"
#include "ide/mcp/tool_arguments.hpp"
#include "ide/mcp/tool_bodies.hpp"

namespace morvik::ide::tool_bodies {
namespace {

struct WhyArgs {
  std::string repository;
  std::expected<std::string, std::string> file;
  std::optional<std::uint64_t> line;  // a number only: digits in a text ask about the whole file
};
const json::Record<WhyArgs>& json_codec(json::Tag<WhyArgs>) {
  static const auto codec = tool_arguments<WhyArgs>("WhyArgs")
                                .field("repository", &WhyArgs::repository, k_text)
                                .field("file", &WhyArgs::file, k_text)
                                .field("line", &WhyArgs::line, json::lenient | json::optional);
  return codec;
}

Answer why(const WhyArgs& a, const ToolCallContext& call) {
  auto folder = repository_by_name(call.scope(), call.caller, a.repository);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (!a.file) return std::unexpected(a.file.error());
  auto explained = explain_line(*folder, *a.file, a.line, "as asked");
  if (!explained) return std::unexpected(std::move(explained.error()));
  return why_text(*explained);
}

}  // namespace

Answer why(const ToolCallContext& call) { return with_arguments(call, why); }

}  // namespace morvik::ide::tool_bodies
