/*
 * Turns one launch request into the words and environment changes an agent program is started
 * with. Arguments are built in stages: the command's own words, the model choice, the conversation
 * rules on the extra words, then blanking, endpoint additions and the length check. The later
 * stages read what the earlier ones left in the extra words, so their order matters. Model choice
 * and conversation id go into the caller's tables along the way, before the stages that can fail.
 * The environment is folded separately into one removal list and one setting list, which can then
 * be applied to a base environment.
 */
#include "ide/sessions/agent_command_line.hpp"

#include <algorithm>

#include "common/fs/write_atomic.hpp"
#include "ide/sessions/conversation_id.hpp"
#include "ide/sessions/models_file.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Compares whole words, so a first message that merely mentions "--continue" in a sentence does
// not count as the flag.
bool holds_any_of(std::span<const std::string> args, std::initializer_list<std::string_view> words) {
  return std::any_of(args.begin(), args.end(),
                     [&](const std::string& arg) { return std::find(words.begin(), words.end(), arg) != words.end(); });
}

// A poisoned map is passed over: the id is not stored, yet the launch goes on and still reports it
// in its result.
void remember(RememberedConversations& map, const std::string& session_id, const std::string& conversation) {
  auto conversations = map.lock();
  if (!conversations) return;
  (**conversations)[session_id] = conversation;
}

void append(std::vector<std::string>& args, std::vector<std::string>&& more) {
  args.insert(args.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// A Codex orchestrator is continued with "resume --last" in its own folder; the marker tells that
// folder apart. Writing it is best effort: without it the next start simply begins afresh.
void write_codex_marker(const stdfs::path& folder) {
  (void)morvik::fs::write_file_atomic(folder / k_codex_marker_file, k_codex_marker_text);
}

// The environment as a sequence of changes, folded so that removing first and then setting gives
// the same result as the sequence.
class ChangeList {
 public:
  // Dropping the name from the removals keeps a name out of both lists. Removing CLAUDE_PID and
  // then setting it to "9" leaves just the pair. A name already set keeps its place in the list
  // and takes the new value.
  void set(const std::string& name, const std::string& value) {
    std::erase(changes_.remove, name);
    auto found = std::find_if(changes_.set.begin(), changes_.set.end(), [&](const auto& p) { return p.first == name; });
    if (found != changes_.set.end()) {
      found->second = value;
    } else {
      changes_.set.emplace_back(name, value);
    }
  }
  // The reverse of `set`: an earlier pair for the name is dropped, and the name is listed once
  // however often it is removed.
  void remove(const std::string& name) {
    std::erase_if(changes_.set, [&](const auto& p) { return p.first == name; });
    if (std::find(changes_.remove.begin(), changes_.remove.end(), name) == changes_.remove.end()) {
      changes_.remove.push_back(name);
    }
  }
  // Moves the lists out, so it is meant as the last call on the object.
  EnvironmentChanges take() { return std::move(changes_); }

 private:
  EnvironmentChanges changes_;
};

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool is_blanked_for_command_prompt(char c) {
  switch (c) {
    case '"':
    case '&':
    case '|':
    case '<':
    case '>':
    case '^':
    case '%':
    case '!':
    case '\r':
    case '\n':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::string> remembered_conversation(RememberedConversations& map, std::string_view session_id) {
  auto conversations = map.lock();
  if (!conversations) return std::nullopt;
  // The map has no lookup by string_view, hence the temporary string. The result is a copy because
  // the lock ends with this function.
  const auto found = (*conversations)->find(std::string(session_id));
  if (found == (*conversations)->end()) return std::nullopt;
  return found->second;
}

bool launch_resumes(AgentKind agent, SessionRole role, std::span<const std::string> extra) {
  if (is_service_or_terminal(role)) return false;
  switch (agent) {
    case AgentKind::claude:
      return holds_any_of(extra, {"-c", "-r", "--resume", "--continue"});
    // For Codex the position decides: {"resume", "--last"} continues a conversation, while
    // "resume" later in the list is ordinary text.
    case AgentKind::codex:
      return !extra.empty() && extra.front() == "resume";
    case AgentKind::gemini:
    case AgentKind::shell:
      break;
  }
  return false;
}

std::expected<AgentArguments, std::string> compose_agent_arguments(
    const LaunchSubject& subject, const AgentCommand& command, std::vector<std::string> extra,
    const std::optional<ModelEffort>& caller_choice, const CommandLineInputs& inputs, CommandLineTables tables) {
  const bool has_conversation = !is_service_or_terminal(subject.role);
  AgentArguments out;
  out.args = command.args;

  if (has_conversation) {
    std::optional<ModelsFile> saved;
    if (inputs.data_folder) saved = read_models_file(*inputs.data_folder);
    // Without a data folder `saved` stays empty and the choice rests on the caller's and the
    // rule's own values. The arguments are made from the choice before it is moved into the table;
    // swapping the two would read a moved-from value.
    if (auto choice = launch_model_choice(subject.agent, subject.role, caller_choice, saved)) {
      append(out.args, model_arguments(subject.agent, *choice));
      put_session_pair(tables.running_models, subject.id, std::move(*choice));
    }
  }

  // Runs before the conversation id is settled, since the rule may take "--continue" away. The
  // words it returns are the ones inspected below, so a bare hand-over text gets a fresh id like
  // any first message.
  if (subject.agent == AgentKind::claude && has_conversation && inputs.endpoint_set && inputs.main_state_reachable &&
      inputs.continue_or_hand_over) {
    extra = inputs.continue_or_hand_over(std::move(extra));
  }

  if (has_conversation) {
    if (resumes_named_conversation(subject.agent, extra)) {
      // Relies on `resumes_named_conversation` accepting just lists that have an id as their
      // second word; "-r" alone must not get here.
      out.conversation = extra[1];
    } else if (subject.agent == AgentKind::claude &&
               !holds_any_of(extra, {"-c", "-r", "--resume", "--continue", "--session-id"})) {
      std::string id = inputs.make_conversation_id ? inputs.make_conversation_id() : new_conversation_id();
      // The pair goes in front of the message: {"fix the tests"} becomes {"--session-id", id, "fix
      // the tests"}. The id is copied here and moved into the result afterwards.
      extra.insert(extra.begin(), {"--session-id", id});
      out.conversation = std::move(id);
    }
    // Stored before the session is prepared, so the id remains in the table when a later step
    // stops the launch.
    if (out.conversation) remember(tables.remembered_conversations, subject.id, *out.conversation);
    out.resumes = launch_resumes(subject.agent, subject.role, extra);
  }

  // The command prompt reads its own meaning into quotes, ampersands and the like in the words it
  // passes on, and passes only so many characters.
  const bool through_command_prompt = is_command_prompt_program(command.program);
  // Blanks the extra words alone. The command's own words and the model arguments are already in
  // `out.args` and pass unchanged.
  if (through_command_prompt) blank_for_command_prompt(extra);

  if (subject.agent == AgentKind::claude && inputs.endpoint_set) {
    std::optional<PreparedSessionFiles> files;
    if (inputs.prepare_session) {
      auto prepared = inputs.prepare_session();
      if (!prepared) return std::unexpected(std::move(prepared.error()));
      files = std::move(*prepared);
    }
    append(out.args, std::move(extra));
    if (files) {
      out.args.insert(out.args.end(),
                      {"--settings", files->settings.string(), "--mcp-config", files->mcp_config.string()});
    }
  } else if (subject.agent == AgentKind::codex && inputs.endpoint_set) {
    // Placed ahead of the extra words so that a leading "resume" is still followed directly by its
    // own arguments.
    out.args.insert(out.args.end(), {"-c", "check_for_update_on_startup=false"});
    append(out.args, std::move(extra));
  } else {
    append(out.args, std::move(extra));
  }

  // Measured once the list is complete, so the model arguments and the endpoint additions count
  // towards the limit too.
  if (through_command_prompt) {
    if (auto fits = check_command_line_length(subject.label, command.program, out.args); !fits) {
      return std::unexpected(std::move(fits.error()));
    }
  }
  // Comes after the last step that can fail, so a refused launch leaves no marker in the folder.
  if (subject.agent == AgentKind::codex && subject.role == SessionRole::orchestrator) write_codex_marker(subject.cwd);
  return out;
}

EnvironmentChanges compose_agent_environment(const EnvironmentInputs& inputs) {
  ChangeList changes;
  changes.set("COLORTERM", "truecolor");
  // The removals come before the settings below, so a caller or account pair with a scrubbed name
  // still reaches the agent.
  for (const auto& name : inputs.scrubbed_names) changes.remove(name);
  for (const auto& name : inputs.account_unset) changes.remove(name);
  changes.set("MORVIK_SESSION", inputs.session_id);
  for (const auto& [name, value] : inputs.caller_pairs) changes.set(name, value);
  if (inputs.tmp_folder) {
    // TEMP and TMP for programs that follow the Windows names, TMPDIR for everything else here.
    const std::string folder = inputs.tmp_folder->string();
    for (const char* name : {"TEMP", "TMP", "TMPDIR"}) changes.set(name, folder);
  }
  // Last, so the account wins: with a temporary folder and an account TEMP, TEMP is the account's
  // while TMP and TMPDIR keep the folder.
  for (const auto& [name, value] : inputs.account_set) changes.set(name, value);
  return changes.take();
}

// A name already in `base` is changed in place and a new one goes to the end, so the order of the
// remaining entries is kept.
Pairs apply_environment_changes(Pairs base, const EnvironmentChanges& changes) {
  std::erase_if(base, [&](const auto& p) {
    return std::find(changes.remove.begin(), changes.remove.end(), p.first) != changes.remove.end();
  });
  for (const auto& [name, value] : changes.set) {
    auto found = std::find_if(base.begin(), base.end(), [&](const auto& p) { return p.first == name; });
    if (found != base.end()) {
      found->second = value;
    } else {
      base.emplace_back(name, value);
    }
  }
  return base;
}

bool is_command_prompt_program(const stdfs::path& program) {
  const std::string name = program.filename().string();
  std::string_view stem = name;
  // Cuts at the last dot alone, so "cmd.x.exe" gives "cmd.x" and does not match. A dot in first
  // place starts a name, not an extension, which keeps ".cmd" whole.
  if (const std::size_t dot = stem.rfind('.'); dot != std::string_view::npos && dot != 0 && name != "..") {
    stem = stem.substr(0, dot);
  }
  return equals_ascii_nocase(stem, "cmd");
}

void blank_for_command_prompt(std::vector<std::string>& args) {
  for (auto& arg : args) {
    // The empty check must come first, because `front` on an empty string is undefined. Flags are
    // left as they are.
    if (arg.empty() || arg.front() == '-') continue;
    std::replace_if(arg.begin(), arg.end(), is_blanked_for_command_prompt, ' ');
  }
}

std::size_t command_line_length(const stdfs::path& program, std::span<const std::string> args) {
  std::size_t length = program.string().size() + 3;
  for (const auto& arg : args) length += arg.size() + 3;
  return length;
}

std::expected<void, std::string> check_command_line_length(std::string_view label, const stdfs::path& program,
                                                           std::span<const std::string> args) {
  constexpr std::size_t k_limit = 8000;
  const std::size_t length = command_line_length(program, args);
  // The limit is inclusive: 8000 passes and 8001 is refused.
  if (length <= k_limit) return {};
  return std::unexpected(std::string(label) + " was not started: its command line would be " + std::to_string(length) +
                         " characters, more than the " + std::to_string(k_limit) +
                         " its launcher can pass. Give it a shorter first message, and keep the rest in a record "
                         "or the plan for it to read.");
}

}  // namespace morvik::ide
