#include "ide/preview_pages/preview_command_table.hpp"

#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/preview/preview_console.hpp"
#include "ide/preview/preview_registry.hpp"

namespace morvik::ide {
namespace {

struct ConsoleArgs {
  std::string id;
  std::optional<std::uint64_t> since;
};
const json::Record<ConsoleArgs>& json_codec(json::Tag<ConsoleArgs>) {
  static const auto codec = json::Record<ConsoleArgs>("ConsoleArgs")
                                .field("id", &ConsoleArgs::id)
                                .field("since", &ConsoleArgs::since, json::optional);
  return codec;
}

std::expected<std::vector<Preview>, std::string> list(CommandContext& ctx) {
  auto registry = ctx.state<PreviewRegistry>();
  if (!registry) return std::unexpected(std::string(k_not_built_yet));
  return previews_snapshot(*registry);
}

std::expected<ConsoleAnswer, std::string> console(const ConsoleArgs& a, CommandContext& ctx) {
  auto registry = ctx.state<PreviewRegistry>();
  if (!registry) return std::unexpected(std::string(k_not_built_yet));
  auto page = preview_page_handle(*registry, a.id);
  if (!page) return std::unexpected(std::move(page.error()));
  return read_page_console(*(*page)->console, a.since);
}

}  // namespace

void register_preview_commands(CommandRegistry& commands) {
  commands.add("previews_list", list, {.work = Work::task});
  commands.add("preview_console", console, {.work = Work::task});
}

}  // namespace morvik::ide
