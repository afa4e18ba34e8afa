#include "ide/terminal/page_channel.hpp"

namespace morvik::ide {

TerminalChannel page_terminal_channel(const CommandContext& ctx, ChannelRef ref) {
  return [channel = ctx.channel(ref)](const std::string& json) -> std::expected<void, std::string> {
    channel.send_json(json);
    return {};
  };
}

}  // namespace morvik::ide
