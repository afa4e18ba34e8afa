/*
 * Launches a shell session for a folder and types a first message into a chat once its screen has
 * settled. The page command only finds the sessions context and wraps the page's channel; the
 * launch itself checks the folder, asks git for its root and branch, fills a session record and
 * hands it all to the launcher. The second half is a polling loop that feeds a session's screen
 * text to a small counter and calls the given delivery function at most once.
 */
#include "ide/screens/plain_terminal.hpp"

#include <thread>

#include "common/clock.hpp"
#include "ide/command/registry.hpp"
#include "ide/git/git.hpp"
#include "ide/projects/repository_name.hpp"
#include "ide/sessions/agent_command.hpp"
#include "ide/sessions/session_launch.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/terminal/agent_screen.hpp"
#include "ide/terminal/line_text.hpp"
#include "ide/terminal/page_channel.hpp"
#include "ide/terminal/screen_prompt.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;

struct OpenArgs {
  std::string path;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  ChannelRef on_event;
};

const json::Record<OpenArgs>& json_codec(json::Tag<OpenArgs>) {
  static const auto codec = json::Record<OpenArgs>("OpenArgs")
                                .field("path", &OpenArgs::path)
                                .field("cols", &OpenArgs::cols)
                                .field("rows", &OpenArgs::rows)
                                .field("onEvent", &OpenArgs::on_event);
  return codec;
}

std::expected<Session, std::string> open(const OpenArgs& a, CommandContext& ctx) {
  auto sessions = ctx.state<SessionsContext>();
  if (!sessions) return std::unexpected(std::string(k_not_built_yet));
  return open_plain_terminal(*sessions, a.path, a.cols, a.rows, page_terminal_channel(ctx, a.on_event));
}

}  // namespace

std::expected<Session, std::string> open_plain_terminal(SessionsContext& sessions, const std::filesystem::path& folder,
                                                        std::uint16_t cols, std::uint16_t rows,
                                                        TerminalChannel channel) {
  // With an error code passed in, a path that cannot be examined counts as not being a folder
  // instead of throwing.
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    return std::unexpected(folder.string() + " is not a folder on this computer.");
  }
  auto command = agent_cli_command(AgentKind::shell);
  if (!command) return std::unexpected(std::move(command.error()));
  const std::uint64_t now = now_secs();
  std::filesystem::path root = folder;
  // When git fails or prints nothing, the folder itself stays the root, so a folder outside any
  // repository still opens. For shop/src/parts the root becomes shop, while the label and working
  // folder stay at parts.
  if (auto top = run_git(folder, {"rev-parse", "--show-toplevel"}); top && !top->empty()) root = *top;
  std::optional<std::string> branch;
  // A detached HEAD has no symbolic name, so the branch stays none there; this is not an error.
  if (auto head = run_git(folder, {"symbolic-ref", "--short", "-q", "HEAD"}); head && !head->empty()) branch = *head;
  LaunchRequest request;
  Session& record = request.record;
  record.role = SessionRole::terminal;
  record.agent = AgentKind::shell;
  record.label = "Your shell · " + repository_name_of_path(folder);
  record.repo_path = root.string();
  record.repo_name = repository_name_of_path(root);
  record.cwd = folder.string();
  record.branch = std::move(branch);
  record.started_at = now;
  record.live = true;
  record.worktree = false;
  request.command = std::move(*command);
  request.cols = cols;
  request.rows = rows;
  request.channel = std::move(channel);
  return launch_session(sessions, std::move(request));
}

bool ChatReadiness::look(std::string_view text) {
  // A question or sign-in screen starts the count over however long it stands still, because a
  // message typed now would go to that prompt and not to the chat.
  if (read_screen_prompt(text) || sign_in_prompt_agent(text)) {
    same_ = 0;
  } else if (!line::is_blank(text) && text == previous_) {
    ++same_;
  } else {
    same_ = 0;
  }
  previous_ = std::string(text);
  // The first look at a text only stores it and the count grows with each repeat, so more than 2
  // means the fourth equal look in a row.
  return same_ > 2;
}

void deliver_when_chat_ready(SessionsContext& sessions, std::string session_id, std::string message,
                             const std::function<void(const std::string&, const std::string&)>& deliver) {
  const auto start = std::chrono::steady_clock::now();
  ChatReadiness readiness;
  while (std::chrono::steady_clock::now() - start < 120s) {
    // Session and terminal are looked up again on every round, so a session that ends during the
    // wait stops the loop before anything is delivered.
    const auto session = find_session(*sessions.sessions, session_id);
    if (!session || !session->live) return;
    const auto screen = find_terminal(*sessions.terminals, session_id);
    // A terminal that is not there reads as empty text, which is blank and resets the count: the
    // loop keeps waiting for it until the time runs out.
    if (readiness.look(screen ? terminal_screen_text(**screen, 40) : std::string())) {
      deliver(session_id, message);
      return;
    }
    std::this_thread::sleep_for(500ms);
  }
}

void register_terminal_commands(CommandRegistry& commands) {
  // Opening runs git and starts the shell: it waits on the blocking pool.
  commands.add("terminal_open", open, {.work = Work::blocking});
}

}  // namespace morvik::ide
