/*
 * Turns an agent kind into a program path and the argument lists that go with it. Finding the
 * program, limiting a reader or an orchestrator, and continuing a conversation are separate steps
 * that share no state, so the caller joins their results. The limiting functions append to the
 * caller's list or refuse with a sentence for the person. Continuing looks at the disk first and
 * gives no arguments when it finds no trace of an earlier conversation.
 */
#include "ide/sessions/agent_command.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "common/text/utf8.hpp"
#include "ide/agents/agent_programs.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset. An empty HOME would otherwise give the relative path
  // ".claude", looked up in whatever folder the process runs in.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The tools a reader may use: it looks, searches and asks, and can only leave plan mode by asking.
constexpr std::string_view k_reader_tools = "Read,Grep,Glob,WebSearch,ToolSearch,ExitPlanMode,AskUserQuestion";

// An orchestrator below the main one reads, searches and hands reading to its sub-agent; it writes
// nothing itself.
constexpr std::string_view k_orchestrator_tools = "Read,Grep,Glob,WebSearch,WebFetch,ToolSearch,AskUserQuestion,Task";

// The one sub-agent such an orchestrator may send: a reader on a small model. Compact JSON, handed
// over as one argument.
constexpr std::string_view k_orchestrator_agents =
    R"({"morvik-reader":{"description":"Reads and searches files and the web for an orchestrator, and gives )"
    R"(back a short summary of what it found. Changes nothing.","prompt":"You read and search for the )"
    R"(orchestrator that sent you: files, folders and web pages. Give back a short, exact summary of what )"
    R"(you found, with paths and line numbers where they matter, and nothing else. You change )"
    R"(nothing.","tools":["Read","Grep","Glob","WebFetch"],"model":"haiku"}})";

bool is_ascii_alphanumeric(unsigned char c) {
  // Plain ranges rather than the library's test, whose answer can change with the locale; a byte
  // of a multi-byte character never passes.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// One "-" per character, not per byte: a multi-byte character counts once.
std::string transcript_folder_name(const std::string& path_text) {
  // "/tmp/my_é" becomes "-tmp-my--": the é is two bytes, of which the first gives a "-" and the
  // second is skipped. Different paths can share a name, as "/a/b" and "/a-b" both give "-a-b".
  std::string name;
  name.reserve(path_text.size());
  for (const char ch : path_text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alphanumeric(c)) {
      name.push_back(ch);
    } else if (!text::is_utf8_continuation(c)) {
      name.push_back('-');
    }
  }
  return name;
}

// The part after the last dot, for a name that is more than a leading dot and that part.
std::string_view name_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // ".jsonl" has its only dot at 0 and so no extension, while "a.jsonl" gives "jsonl". A name
  // ending in a dot gives an empty one.
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool holds_claude_transcript(const stdfs::path& folder) {
  std::error_code ec;
  // The error code keeps a missing or unreadable folder from throwing: the loop then does not
  // start, or stops early, and the answer is that no transcript was found. Subfolders are not
  // entered.
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (name_extension(it->path().filename().native()) == "jsonl") return true;
  }
  return false;
}

}  // namespace

std::expected<AgentCommand, std::string> agent_cli_command(AgentKind kind) {
  return agent_cli_command(kind, platform::ProgramSearch::from_environment(), environment_value("SHELL"));
}

std::expected<AgentCommand, std::string> agent_cli_command(AgentKind kind, const platform::ProgramSearch& search,
                                                           const std::optional<std::string>& login_shell) {
  // The lookup's own failure is replaced below by a sentence the person can act on.
  auto program = agent_program_path(kind, search, login_shell);
  if (!program) {
    return std::unexpected(std::string(agent_kind_display_name(kind)) + " is not installed on this machine (no `" +
                           std::string(agent_kind_word(kind)) +
                           "` on PATH). Install it from its vendor and sign in there; the IDE never signs in on "
                           "its behalf.");
  }
  return AgentCommand{std::move(*program), {}};
}

std::expected<void, std::string> reader_arguments(AgentKind kind, std::vector<std::string>& args) {
  switch (kind) {
    case AgentKind::claude:
      // The tool names go in as one argument with commas, not one argument each.
      args.insert(args.end(), {"--permission-mode", "plan", "--tools", std::string(k_reader_tools)});
      return {};
    case AgentKind::codex:
      args.insert(args.end(), {"--sandbox", "read-only"});
      return {};
    case AgentKind::gemini:
    case AgentKind::shell:
      break;
  }
  // Reached before anything was appended, so a refused caller still has its list as it was.
  return std::unexpected(
      "Only Claude Code or Codex can be asked about a file: each has a mode of its own that only reads.");
}

std::expected<void, std::string> orchestrator_command_additions(OrchestratorLevel level, AgentKind kind,
                                                                std::vector<std::string>& args) {
  // Checked before the kind, so a main orchestrator is accepted on any agent, Gemini CLI included,
  // and gets no extra arguments.
  if (level == OrchestratorLevel::main) return {};
  switch (kind) {
    case AgentKind::claude:
      args.insert(args.end(),
                  {"--tools", std::string(k_orchestrator_tools), "--agents", std::string(k_orchestrator_agents)});
      return {};
    case AgentKind::codex:
      args.insert(args.end(), {"--sandbox", "read-only"});
      return {};
    case AgentKind::gemini:
      return std::unexpected(
          "A project's or a repository's orchestrator runs on Claude Code or Codex, which can be started without "
          "any way to write; Gemini CLI cannot yet.");
    case AgentKind::shell:
      // A shell is accepted at lower levels too, with nothing added to its arguments.
      return {};
  }
  return {};
}

stdfs::path claude_projects_folder(const stdfs::path& working_folder, const stdfs::path& claude_home) {
  return claude_home / "projects" / transcript_folder_name(working_folder.string());
}

std::optional<stdfs::path> claude_projects_folder(const stdfs::path& working_folder,
                                                  const std::optional<stdfs::path>& claude_home,
                                                  const std::optional<stdfs::path>& user_home) {
  // The account's own folder wins, and the user's home is not tried as well: a conversation kept
  // under the other one is not found from here.
  if (claude_home) return claude_projects_folder(working_folder, *claude_home);
  if (user_home) return claude_projects_folder(working_folder, *user_home / ".claude");
  return std::nullopt;
}

std::vector<std::string> continue_arguments(AgentKind kind, const stdfs::path& working_folder,
                                            const std::optional<stdfs::path>& claude_home) {
  std::optional<stdfs::path> user_home;
  // With HOME unset or empty this stays without a value, and Claude Code can then be continued
  // only through `claude_home`.
  if (auto home = environment_value("HOME")) user_home = stdfs::path(*home);
  return continue_arguments(kind, working_folder, claude_home, user_home);
}

std::vector<std::string> continue_arguments(AgentKind kind, const stdfs::path& working_folder,
                                            const std::optional<stdfs::path>& claude_home,
                                            const std::optional<stdfs::path>& user_home) {
  switch (kind) {
    case AgentKind::claude: {
      const auto folder = claude_projects_folder(working_folder, claude_home, user_home);
      // Both conditions matter: with no known home there is no folder to look in, and a folder
      // without a transcript means a fresh start.
      if (folder && holds_claude_transcript(*folder)) return {"--continue"};
      return {};
    }
    case AgentKind::codex: {
      std::error_code ec;
      // A missing marker simply gives false, as the error code form does not throw; a folder of
      // that name does not count either. "--last" takes the most recent conversation instead of
      // asking which one.
      if (stdfs::is_regular_file(working_folder / k_codex_marker_file, ec)) return {"resume", "--last"};
      return {};
    }
    case AgentKind::gemini:
    case AgentKind::shell:
      break;
  }
  return {};
}

}  // namespace morvik::ide
