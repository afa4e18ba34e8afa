/*
 * Turns a session and the connectors of its seat into three files, or into none when no connector
 * fits or the Claude Code version gets a note. `prepare_session` leads the way: folder,
 * connectors, version and proof record, note, proof start, verdict on the connection records, then
 * the files. The proof start and the verdict come before the note is acted on, so a launch without
 * connectors still leaves both behind. One piece of state outlives a call: the process-wide set of
 * versions whose proof was started, under its own mutex.
 */
#include "ide/sessions/session_preparation.hpp"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>

#include "common/fs/own_folder.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/write.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/agents/agent_program_env.hpp"
#include "ide/connection_records/connections_files.hpp"
#include "ide/gate_proof/gate_proof.hpp"
#include "ide/gate_proof/proof_runs.hpp"
#include "ide/sessions/claude_version.hpp"
#include "ide/sessions/proof_status.hpp"
#include "ide/sessions/session_connectors.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;

// 16 << 20 is 16,777,216 bytes (16 MiB), handed to the reader as the limit for one connections
// file.
constexpr std::uint64_t k_connections_file_limit = 16 << 20;

std::string write_failure(const sfs::path& path, std::error_code error) {
  return "could not write " + text::path_text(path) + " (" + text::os_error_text(error) + ")";
}

// The versions whose proof this run has started; nothing leaves it.
struct VersionsUnderProof {
  std::mutex lock;
  std::set<std::string> words;
};
VersionsUnderProof& versions_under_proof() {
  // Built on the first call, once even when threads meet here, and kept until the process ends, so
  // it spans sessions and data folders.
  static VersionsUnderProof set;
  return set;
}

// Starts the proof of this version when it is not settled yet (in neither list of the record),
// once per run: the first version of all is proven as any later one is.
void maybe_start_proof(const std::optional<std::string>& version_text, bool bash_found, const Proven& record,
                       const sfs::path& data_folder, const std::shared_ptr<Emitter>& emitter,
                       const PreparationServices& services) {
  if (!version_text) return;
  // The set and the proof go by this word, not by the whole text: "2.1.777" and "2.1.777 (Claude
  // Code)" count as one version.
  const std::string word(claude_version_word(*version_text));
  const auto number = parse_claude_version(word);
  if (!number) return;
  if (version_listed(record.proven, *number) || version_listed(record.failed, *number)) return;
  // Must come before the insert below: a launch without bash would otherwise use up the version's
  // one start, and a later launch with bash could not begin the proof.
  if (!bash_found) return;
  {
    VersionsUnderProof& set = versions_under_proof();
    const std::scoped_lock hold(set.lock);
    // Looking up and adding are one step under the lock, so of two launches that meet on a version
    // one goes on. The block ends here to let the lock go before the proof is started.
    if (!set.words.insert(word).second) return;
  }
  if (services.start_proof) {
    services.start_proof(data_folder, word);
    return;
  }
  (void)program_proof_runs().start(data_folder, word, false, [emitter] {
    // The lambda keeps its own `shared_ptr`, so the emitter lives as long as the callback does.
    // With a null emitter the change is not announced.
    if (emitter) emitter->emit(k_claude_proof_changed);
  });
}

bool is_tool_character(char c) {
  // Plain ASCII ranges, so the answer does not vary with the locale and a byte of a longer UTF-8
  // character is no tool character.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A full tool name of this server, not a pattern.
bool qualifies(std::string_view entry, std::string_view prefix) {
  // The size test comes first because the prefix alone names no tool. A star or a space is no tool
  // character, so `mcp__morvik-designs__*` and `mcp__morvik-designs__bad tool` both fail.
  return entry.size() > prefix.size() && entry.starts_with(prefix) &&
         std::ranges::all_of(entry.substr(prefix.size()), is_tool_character);
}

bool matches_any(std::string_view name, const std::vector<std::string>& entries) {
  return std::ranges::any_of(entries, [&](std::string_view entry) {
    // A star counts as a pattern at the very end alone: `mcp__morvik-designs__add_*` covers
    // `mcp__morvik-designs__add_note`, and a lone `*` covers every name. A star anywhere else is
    // compared as an ordinary character.
    if (entry.ends_with('*')) return name.starts_with(entry.substr(0, entry.size() - 1));
    return name == entry;
  });
}

std::string mcp_config_text(const std::vector<Connection>& connectors) {
  json::Writer w(json::Layout::pretty);
  w.begin_object();
  w.key("mcpServers");
  w.begin_object();
  for (const Connection& c : connectors) {
    // `settings_text` builds its `mcp__<server>__` prefixes from this same field; the two files
    // must agree on it, or permissions and hooks would name tools of no configured server.
    w.key(c.config.server_name);
    w.begin_object();
    w.key("type");
    w.string(c.config.mcp_server.type);
    w.key("url");
    w.string(c.config.mcp_server.url);
    w.end_object();
  }
  w.end_object();
  w.end_object();
  return w.take();
}

std::string settings_text(const std::vector<Connection>& connectors, const std::string& hook_command) {
  std::vector<std::string> allow;
  std::vector<std::string> ask;
  for (const Connection& c : connectors) {
    const std::string prefix = "mcp__" + c.config.server_name + "__";
    for (const auto* list : {&c.config.read, &c.config.draft}) {
      // The live list outweighs read and draft. With `add_note` in draft and `add_*` in live,
      // `add_note` is kept out of `allow`; the pattern itself does not qualify for `ask` either,
      // so the tool ends in neither list and is reached by the hook's matcher alone.
      for (const std::string& entry : *list)
        if (qualifies(entry, prefix) && !matches_any(entry, c.config.live)) allow.push_back(entry);
    }
    for (const std::string& entry : c.config.live)
      if (qualifies(entry, prefix)) ask.push_back(entry);
  }
  json::Writer w(json::Layout::pretty);
  w.begin_object();
  w.key("permissions");
  w.begin_object();
  // The pairs hold pointers to the lists, so no list is copied. Both keys are written even when a
  // list is empty.
  for (const auto& [name, list] : {std::pair{"allow", &allow}, std::pair{"ask", &ask}}) {
    w.key(name);
    w.begin_array();
    for (const std::string& entry : *list) w.string(entry);
    w.end_array();
  }
  w.end_object();
  w.key("hooks");
  w.begin_object();
  w.key("PreToolUse");
  w.begin_array();
  for (const Connection& c : connectors) {
    w.begin_object();
    w.key("matcher");
    // A pattern over the whole server, so the hook also covers tools that stand in neither
    // permission list.
    w.string("mcp__" + c.config.server_name + "__.*");
    w.key("hooks");
    w.begin_array();
    w.begin_object();
    w.key("type");
    w.string("command");
    w.key("command");
    w.string(hook_command);
    w.key("shell");
    w.string("bash");
    w.key("onFailure");
    w.string("block");
    w.key("timeout");
    // Longer than the 10 seconds the hook's curl gives itself (`-m 10`), so curl gives up first
    // and there is still time to print the fallback answer.
    w.number(std::uint64_t{30});
    w.end_object();
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.end_object();
  w.end_object();
  return w.take();
}

// Writes the key file whole, open to the owner alone also when an older file of the same name was
// open to more. A link in its place is refused, not replaced: what stands there is not the program's.
std::expected<void, std::string> write_key_file(const sfs::path& path, std::string_view bytes) {
  std::error_code error;
  // `symlink_status` looks at the entry itself, not at what it points to. A path with nothing
  // there is no link, so a first launch goes on to the write.
  if (sfs::is_symlink(sfs::symlink_status(path, error)))
    return std::unexpected(write_failure(path, {ELOOP, std::system_category()}));
  auto written = fs::write_file_atomic(path, bytes, {.mode = 0600});
  if (!written) return std::unexpected(write_failure(path, written.error().error));
  return {};
}

// The records of the connections folder that hold a connection with the server name and the added
// time of one of `connectors`, in listing order.
std::vector<Connections> records_with_session_connections(const sfs::path& connections_folder,
                                                          const std::vector<Connection>& connectors) {
  std::vector<Connections> records;
  // A folder that can't be listed counts as an empty one: the launch goes on and there is no
  // record to note the verdict in.
  for (const fs::FolderEntry& entry : fs::list_folder(connections_folder).value_or(std::vector<fs::FolderEntry>())) {
    if (sfs::path(entry.name).extension() != ".json") continue;
    // Never through a link: what is not a regular file of the folder is passed over.
    auto bytes = fs::read_state_bytes(connections_folder / entry.name, k_connections_file_limit);
    if (!bytes) continue;
    auto record = deserialize_connections(*bytes);
    if (!record) continue;
    // Name and added time must match on the same pair: a `morvik-designs` added at 7 does not pick
    // a record that holds only one added at 8.
    const bool holds = std::ranges::any_of(record->connections, [&](const Connection& held) {
      return std::ranges::any_of(connectors, [&](const Connection& c) {
        return c.config.server_name == held.config.server_name && c.added_at == held.added_at;
      });
    });
    if (holds) records.push_back(std::move(*record));
  }
  return records;
}

// Sets `here` on every connection of the session's servers; true when one changed.
bool mark_verdict(Connections& record, const std::vector<Connection>& connectors, const Here& wanted) {
  bool changed = false;
  for (Connection& connection : record.connections) {
    // Looser than the choice of records above: the server name is enough here. Once a record is
    // picked through one connection, a connection of another session server in it is marked too,
    // even with a different added time.
    const bool of_session = std::ranges::any_of(
        connectors, [&](const Connection& c) { return c.config.server_name == connection.config.server_name; });
    if (!of_session) continue;
    // An equal verdict leaves `changed` alone, which is what spares a repeated launch from writing
    // the same record again.
    if (connection.here && connection.here->claude_code == wanted.claude_code && connection.here->note == wanted.note &&
        connection.here->refused == wanted.refused)
      continue;
    connection.here = wanted;
    changed = true;
  }
  return changed;
}

// Notes the verdict on every connection of the session's servers in the projects that hold one;
// a record that already says so is not written again.
void record_verdict(const sfs::path& data_folder, const std::vector<Connection>& connectors,
                    const std::optional<std::string>& version_text, const std::optional<std::string>& note) {
  // `refused` follows from the note: with none it is false, and the version is still written down.
  const Here wanted{version_text, note, note.has_value()};
  for (Connections& listed : records_with_session_connections(data_folder / "connections", connectors)) {
    if (!mark_verdict(listed, connectors, wanted)) continue;
    (void)update_project_connections(data_folder, listed.project,
                                     [&](Connections& record) -> std::expected<bool, std::string> {
                                       // Marks the record the update hands over; the `listed` copy
                                       // serves only to decide whether an update is needed. The
                                       // outcome is dropped, so a verdict that can't be saved does
                                       // not stop the launch.
                                       return mark_verdict(record, connectors, wanted);
                                     });
  }
}

}  // namespace

std::string connector_gate_address(std::string_view endpoint_address) {
  std::string_view base = endpoint_address;
  // The match is exact and minds case, and it comes before the slashes are cut: an address ending
  // in "/mcp/" loses its slash but keeps "/mcp".
  if (base.ends_with("/mcp")) base.remove_suffix(4);
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + "/connector-gate";
}

sfs::path session_key_file(const sfs::path& sessions_folder, std::string_view session_id) {
  return sessions_folder / (std::string(session_id) + ".gate");
}

void remove_session_key_file(const sfs::path& sessions_folder, std::string_view session_id) {
  (void)fs::remove_entry(session_key_file(sessions_folder, session_id));
}

std::vector<std::string> projects_with_session_connections(const sfs::path& connections_folder,
                                                           const std::vector<Connection>& connectors) {
  std::vector<std::string> projects;
  // The records are a temporary of this loop, so the project names can be moved out of them.
  for (Connections& record : records_with_session_connections(connections_folder, connectors))
    projects.push_back(std::move(record.project));
  return projects;
}

std::expected<std::optional<PreparedSessionFiles>, std::string> prepare_session(const SessionsContext& context,
                                                                                const ToolServerRecord& endpoint,
                                                                                const Session& session,
                                                                                const PreparationServices& services) {
  // The folder of the per-session files is there before any session starts, with or without
  // connectors. It holds the sessions' keys for their hooks: only the person's own account may look in.
  const sfs::path& folder = endpoint.sessions_folder;
  std::error_code ec = fs::make_folders(folder);
  // Also run on a folder that was already there, so one left open to others is closed at the next
  // launch. It is skipped when making the folder failed, which keeps that first error for the
  // message.
  if (!ec) sfs::permissions(folder, sfs::perms::owner_all, sfs::perm_options::replace, ec);
  if (ec) return std::unexpected("could not create " + text::path_text(folder) + " (" + text::os_error_text(ec) + ")");

  const sfs::path data_folder = folder.parent_path();
  // A bare relative name such as `sessions` has no parent path; the launch then goes on without
  // connectors.
  if (data_folder.empty()) return std::nullopt;
  const std::vector<Connection> connectors = session_connectors(context.projects.get(), context.data_folder, session);
  if (connectors.empty()) return std::nullopt;

  const std::optional<std::string> version =
      services.claude_version ? services.claude_version() : claude_code_version();
  // Read once and given to both the note and the proof start, so the two judge the version by the
  // same lists.
  const Proven record = proof_record(data_folder);
  const bool bash_found = services.bash_found ? services.bash_found() : find_git_bash().has_value();
  const std::optional<std::string> note = gate_proof_status(version, bash_found, record);
  // Has to run before the return on a note: an unsettled version gets a note and no files, and it
  // is such a launch that must start the proof which can bring connectors back.
  maybe_start_proof(version, bash_found, record, data_folder, context.emitter, services);
  record_verdict(data_folder, connectors, version, note);
  if (note) return std::nullopt;

  PreparedSessionFiles files{folder / (session.id + ".settings.json"), folder / (session.id + ".mcp.json")};
  if (auto written = write_file_or_message(files.mcp_config, mcp_config_text(connectors)); !written) {
    return std::unexpected(std::move(written.error()));
  }
  const sfs::path key_file = session_key_file(folder, session.id);
  // The hook command carries the path of the key file, not the key, so the key does not appear in
  // the settings file.
  const std::string hook = gate_hook_command(connector_gate_address(endpoint.address), key_file);
  if (auto written =
          write_key_file(key_file, "Authorization: Bearer " + session.key + "\ncontent-type: application/json\n");
      !written) {
    return std::unexpected(std::move(written.error()));
  }
  // Written last, so the key file that its hooks name is already in place.
  if (auto written = write_file_or_message(files.settings, settings_text(connectors, hook)); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return files;
}

}  // namespace morvik::ide
