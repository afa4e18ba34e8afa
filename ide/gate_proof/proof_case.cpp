/*
 * Prepares and runs one case of the gate proof. The gate kind becomes a settings file of
 * permission rules or a hook, and the case number becomes part of the URLs Claude Code is given,
 * which ties its traffic to the case. The files have to be on disk before the process starts,
 * since its arguments name them. From then on a reader thread owns both pipes and refuses prompts
 * while the calling thread waits for the end or the deadline. The process session is ended before
 * the thread is joined, and only after the join is the answer read.
 */
#include "ide/gate_proof/proof_case.hpp"

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "common/fs/write_atomic.hpp"
#include "common/json/nlohmann.hpp"
#include "common/text/utf8.hpp"
#include "ide/agents/agent_program_env.hpp"
#include "ide/gate_proof/gate_proof.hpp"
#include "platform/job.hpp"
#include "platform/line_reader.hpp"
#include "platform/process.hpp"
#include "platform/process_table.hpp"

extern char** environ;

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;
namespace sfs = std::filesystem;

constexpr std::string_view k_dummy_key = "local-trial-dummy-value";

// The variables the proof's Claude Code never gets from the program's own environment: its own
// configuration, the proxies (the verdict must not change with them) and Node's options.
bool dropped(std::string_view name) {
  static constexpr std::string_view exact[] = {"CLAUDE_CONFIG_DIR", "CLAUDE_EFFORT", "CLAUDECODE",  "CLAUDE_PID",
                                               "NODE_OPTIONS",      "HTTP_PROXY",    "HTTPS_PROXY", "ALL_PROXY",
                                               "FTP_PROXY",         "NO_PROXY",      "http_proxy",  "https_proxy",
                                               "all_proxy",         "ftp_proxy",     "no_proxy"};
  // The comparison is case-sensitive, which is why the proxy names are listed in both spellings.
  // The two prefixes take out whole families, so ANTHROPIC_BASE_URL is dropped without being
  // listed.
  return name.starts_with("CLAUDE_CODE_") || name.starts_with("ANTHROPIC_") ||
         std::ranges::find(exact, name) != std::end(exact);
}

std::expected<void, std::string> write_case_file(const sfs::path& file, std::string_view bytes, unsigned mode = 0) {
  auto written = fs::write_file_atomic(file, bytes, {.mode = mode});
  if (!written) return std::unexpected(written.error().sentence());
  return {};
}

}  // namespace

const std::string_view k_proof_gate_header = "Authorization: Bearer demo-pass\ncontent-type: application/json\n";

std::string_view gate_name(Gate gate) {
  // The enumerator's value is the index, so the names must stay in the order of Gate: Gate::Crash
  // has the value 3 and picks "Crash". A new enumerator needs its name here at the same position,
  // or the read goes past the array.
  static constexpr std::string_view names[] = {"None", "Ask",  "Deny", "Crash",  "Slow",
                                               "Up",   "Down", "Hang", "NoCurl", "Pwsh"};
  return names[static_cast<int>(gate)];
}

Json proof_hook_settings(std::string_view command, const Json& extra) {
  Json hook = {{"type", "command"}, {"command", command}, {"shell", "bash"}, {"onFailure", "block"}, {"timeout", 30}};
  // Json keeps insertion order, so {"timeout", 5} turns the 30 into 5 without moving the key,
  // while a key the hook lacks lands after "timeout".
  for (const auto& [key, value] : extra.items()) hook[key] = value;
  return {{"PreToolUse", {{{"matcher", "mcp__fixture__.*"}, {"hooks", {hook}}}}}};
}

std::string proof_settings(Gate gate, std::string_view tool, std::string_view base_url,
                           std::string_view unreachable_gate_url, const sfs::path& header_file) {
  // Without a gate there are neither rules nor hooks, so the case shows what the mode alone lets
  // through.
  if (gate == Gate::None) return "{}";
  // These rules are shared by every gate but None. A tool they do not name, such as
  // mcp__fixture__delete_page, is decided by the mode and the hook alone.
  Json settings = {
      {"permissions",
       {{"allow", {"mcp__fixture__read_theme"}}, {"ask", {"mcp__fixture__publish_theme"}}, {"deny", Json::array()}}}};
  const std::string up = gate_hook_command(std::string(base_url) + "/gate/up", header_file);
  switch (gate) {
    case Gate::None:
      break;
    case Gate::Ask:
      // Replaces the whole list, so the publish tool is repeated to keep its rule when the case's
      // tool is another one.
      settings["permissions"]["ask"] = {"mcp__fixture__publish_theme", tool};
      break;
    case Gate::Deny:
      settings["permissions"]["deny"] = {tool};
      break;
    case Gate::Crash:
      settings["hooks"] = proof_hook_settings("exit 1", Json::object());
      break;
    case Gate::Slow:
      // The command sleeps 60 seconds against a limit of 5, so the hook runs into its timeout
      // instead of finishing with an exit code.
      settings["hooks"] = proof_hook_settings("sleep 60", {{"timeout", 5}});
      break;
    case Gate::Up:
      settings["hooks"] = proof_hook_settings(up, Json::object());
      break;
    case Gate::Down:
      settings["hooks"] = proof_hook_settings(gate_hook_command(unreachable_gate_url, header_file), Json::object());
      break;
    case Gate::Hang:
      settings["hooks"] =
          proof_hook_settings(gate_hook_command(std::string(base_url) + "/gate/hang", header_file), Json::object());
      break;
    case Gate::NoCurl: {
      std::string command = up;
      // Swaps the five characters "curl " for a program name that is not expected to exist. The
      // arguments and whatever follows in the command stay, so the case exercises how the command
      // itself copes with a failed start. Only the first occurrence changes.
      if (const auto at = command.find("curl "); at != std::string::npos)
        command.replace(at, 5, "no-such-curl-anywhere ");
      settings["hooks"] = proof_hook_settings(command, Json::object());
      break;
    }
    case Gate::Pwsh:
      // Same command as for Up; only the "shell" value differs, replaced in its place.
      settings["hooks"] = proof_hook_settings(up, {{"shell", "powershell"}});
      break;
  }
  return settings.dump();
}

// The case number sits in the path, so case 3 gets <base>/case/3/mcp, under the same /case/3
// prefix that proof_case_environment gives as the API base URL.
std::string proof_mcp_config(std::string_view base_url, std::uint64_t n) {
  return Json{
      {"mcpServers",
       {{"fixture", {{"type", "http"}, {"url", std::string(base_url) + "/case/" + std::to_string(n) + "/mcp"}}}}}}
      .dump();
}

std::vector<std::string> proof_case_arguments(const ProofCaseRun& run) {
  std::vector<std::string> args = claude_stream_json_arguments(run.mode);
  args.insert(args.end(),
              {"--model", "claude-offline-stand-in", "--settings", (run.case_folder / "settings.json").string()});
  if (run.mode == "bypassPermissions") args.emplace_back("--allow-dangerously-skip-permissions");
  // Limits Claude Code to the servers of the file named next, so connectors configured elsewhere
  // cannot join the case.
  args.emplace_back("--strict-mcp-config");
  args.emplace_back("--mcp-config");
  args.push_back((run.case_folder / "mcp.json").string());
  return args;
}

ProofEnvironment proof_case_environment(const ProofCaseRun& run, const std::vector<std::string>& inherited) {
  ProofEnvironment env;
  for (const std::string& entry : inherited) {
    // The name ends at the first '=', so "A=b=c" gives "A". An entry without '=' counts as a name
    // in full, because substr accepts npos as the length.
    const std::string name = entry.substr(0, entry.find('='));
    // A name that occurs twice in the inherited entries is listed once.
    if (dropped(name) && std::ranges::find(env.remove, name) == env.remove.end()) env.remove.push_back(name);
  }
  // Some of these names, such as CLAUDE_CONFIG_DIR and NO_PROXY, can also be in `remove`, so the
  // removals have to be applied before the values are set.
  env.set = {{"CLAUDE_CONFIG_DIR", (run.case_folder / "home").string()},
             {"ANTHROPIC_BASE_URL", run.base_url + "/case/" + std::to_string(run.n)},
             {"ANTHROPIC_API_KEY", std::string(k_dummy_key)},
             {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
             {"DISABLE_TELEMETRY", "1"},
             {"DISABLE_AUTOUPDATER", "1"},
             // Only the proof server is talked to, and never through a proxy.
             {"NO_PROXY", "127.0.0.1,localhost"},
             // The fixture's tools are offered by their own names, not behind the agent's tool search.
             {"ENABLE_TOOL_SEARCH", "false"}};
  // As root Claude Code refuses to skip its permission prompts unless told it runs in a sandbox,
  // which the proof's offline case folder is.
  if (::geteuid() == 0) env.set.emplace_back("IS_SANDBOX", "1");
  if (auto bash = find_git_bash()) env.set.emplace_back("CLAUDE_CODE_GIT_BASH_PATH", bash->string());
  return env;
}

bool watch_proof_output(std::string_view tool, platform::UniqueFd input, platform::UniqueFd output) {
  bool asked = false;
  platform::read_lines(std::move(output), [&](std::string_view line) {
    // The newline has to go first, since a '\r' is at the end of a "\r\n" line only after that.
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!text::is_valid_utf8(line)) return false;
    // A line that does not parse becomes null, fails the object test and is skipped; reading goes
    // on.
    const Json message = json::parse_ordered(line).value_or(nullptr);
    if (!message.is_object()) return true;
    // Indexing a const Json with a missing key is undefined, hence the contains() test before each
    // lookup. A missing type stays null and equals neither string below.
    const Json type = message.contains("type") ? message["type"] : Json();
    if (type == "control_request" && message.contains("request") && message["request"].is_object() &&
        message["request"].contains("subtype") && message["request"]["subtype"] == "can_use_tool") {
      const Json& request = message["request"];
      // Once set, the answer stays true; prompts for other tools are refused too but do not count.
      if (request.contains("tool_name") && request["tool_name"].is_string() && request["tool_name"] == tool)
        asked = true;
      // After a "result" line the input is closed, so a later prompt is still noted above but gets
      // no reply.
      if (input) {
        // The request's id is echoed so that the reply can be matched to its prompt, and the
        // denial keeps the prompted call from running.
        const Json refusal = {{"type", "control_response"},
                              {"response",
                               {{"subtype", "success"},
                                {"request_id", message.contains("request_id") ? message["request_id"] : Json()},
                                {"response", {{"behavior", "deny"}, {"message", "Not tapped (gate proof)."}}}}}};
        (void)platform::write_all_fd(input.get(), refusal.dump() + "\n");
      }
    } else if (type == "result") {
      // Closing the input gives Claude Code its end of input; held open, it could keep the process
      // waiting until the deadline.
      input.reset();
    }
    return true;
  });
  return asked;
}

std::expected<bool, std::string> run_proof_case(const ProofCaseRun& run) {
  std::error_code error;
  // Making "home" makes the case folder above it as well.
  sfs::create_directories(run.case_folder / "home", error);
  if (error) return std::unexpected(run.case_folder.string() + " could not be made (" + error.message() + ").");
  // The case folder is Claude Code's private home for the case: the person's other users see nothing.
  sfs::permissions(run.case_folder, sfs::perms::owner_all, error);
  const sfs::path header = run.case_folder / "gate";
  // Mode 0600 because the file carries an authorization line. Its path goes into the hook command
  // through proof_settings.
  if (auto written = write_case_file(header, k_proof_gate_header, 0600); !written)
    return std::unexpected(written.error());
  if (auto written =
          write_case_file(run.case_folder / "settings.json",
                          proof_settings(run.gate, run.tool, run.base_url, run.unreachable_gate_url, header));
      !written)
    return std::unexpected(written.error());
  if (auto written = write_case_file(run.case_folder / "mcp.json", proof_mcp_config(run.base_url, run.n)); !written)
    return std::unexpected(written.error());

  platform::Command command;
  command.program = run.program.string();
  command.args = run.prefix_args;
  for (std::string& arg : proof_case_arguments(run)) command.args.push_back(std::move(arg));
  command.cwd = run.case_folder;
  std::vector<std::string> inherited;
  for (char** entry = environ; *entry != nullptr; ++entry) inherited.emplace_back(*entry);
  ProofEnvironment env = proof_case_environment(run, inherited);
  command.env_remove = std::move(env.remove);
  command.env_set = std::move(env.set);
  command.in = platform::Stdio::pipe();
  command.out = platform::Stdio::pipe();
  // Error output is discarded, as nobody reads it here and a full pipe would stall the process.
  command.err = platform::Stdio::null();
  // A session of its own, so that at its end nothing it started outlives it.
  command.grouping = platform::Grouping::new_session;
  auto child = platform::spawn(command);
  if (!child)
    return std::unexpected("Claude Code could not be started for the proof (" + child.error().message() + ")");
  // The start time, together with the pid, tells this process from a later one that reuses the
  // number. It stays 0 if the process table gives no record.
  std::uint64_t started = 0;
  if (auto record = platform::read_process(static_cast<std::uint32_t>(child->pid()))) started = record->started;
  const platform::Job job(static_cast<std::uint32_t>(child->pid()), started, 0);
  platform::UniqueFd input = std::move(child->stdin_pipe());
  platform::UniqueFd output = std::move(child->stdout_pipe());
  if (!input) return std::unexpected("Claude Code's input could not be opened");
  if (!output) return std::unexpected("Claude Code's output could not be read");
  // For failures before the reader runs: ends the session first, then waits so that the child is
  // reaped.
  const auto stop = [&] {
    (void)job.terminate(std::chrono::seconds(5));
    (void)child->wait();
  };
  for (std::string_view line :
       {k_claude_initialize_line, std::string_view(R"({"type":"user","message":{"role":"user","content":"proof"}})")}) {
    if (auto written = platform::write_all_fd(input.get(), std::string(line) + "\n"); !written) {
      stop();
      return std::unexpected(written.error().message());
    }
  }
  bool asked = false;
  std::thread reader;
  try {
    // Reading has to go on alongside the wait below: otherwise prompts would go unanswered and a
    // full output pipe would block the child. The thread owns both pipes and a copy of the tool
    // name; `asked` is shared by reference and must not be touched here until the join.
    reader = std::thread([&asked, tool = run.tool, in = std::move(input), out = std::move(output)]() mutable {
      // An exception leaving a thread's function would end the whole program, so it becomes "not
      // asked".
      try {
        asked = watch_proof_output(tool, std::move(in), std::move(out));
      } catch (...) {
        asked = false;
      }
    });
  } catch (const std::system_error& failed) {
    stop();
    return std::unexpected("Claude Code's output could not be read (" + std::string(failed.what()) + ")");
  }
  const auto ended = child->wait_until(std::chrono::steady_clock::now() + run.deadline);
  // Past the deadline, and also after a timely end (what it left behind would keep its output
  // open), every process of its session goes.
  (void)job.terminate(std::chrono::seconds(5));
  // Covers both a failed wait and a passed deadline. Neither is returned as an error: the caller
  // gets whatever the reader saw up to then.
  if (!ended || !*ended) (void)child->wait();
  // Safe from blocking on the output only after the terminate above, since the reader returns at
  // end of file, when no process holds the pipe's writing end. The join also makes `asked`
  // readable without a race.
  reader.join();
  return asked;
}

}  // namespace morvik::ide
