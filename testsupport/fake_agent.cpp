/*
 * Puts one shell script under three agent names in a temporary folder and reads back what its runs
 * leave on disk. The constructor installs the programs, set_scenario writes the steps next to
 * them, and runs() turns each finished log folder into a FakeAgentRun. Nothing is cached here:
 * each query lists the log folder again, with wait_for_run polling it. A FakeAgentRun holds its
 * arguments, environment and working folder as they were when read, while inputs, keys and the two
 * kinds of answers are read from its folder at each call.
 */
#include "testsupport/fake_agent.hpp"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace morvik::testing {
namespace fs = std::filesystem;

namespace {

// A NUL ends a piece rather than separating two, so a trailing one adds no empty piece, while an
// empty argument in the middle is kept: "a\0\0b\0" gives "a", "" and "b". A last piece without its
// NUL is kept too.
std::vector<std::string> split_nul(const std::string& bytes) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) {
      parts.push_back(bytes.substr(start));
      break;
    }
    parts.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

FakeAgentRun read_run(const fs::path& folder) {
  FakeAgentRun run;
  run.folder = folder;
  const std::string name = folder.filename().string();
  run.agent = name.substr(0, name.find('.'));
  run.args = split_nul(read_file(folder / "args"));
  for (const auto& entry : split_nul(read_file(folder / "env"))) {
    // Splits at the first '=' because a value may hold more of them: "A=b=c" becomes "A" and
    // "b=c".
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    run.env.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  std::string cwd = read_file(folder / "cwd");
  if (!cwd.empty() && cwd.back() == '\n') cwd.pop_back();
  run.cwd = cwd;
  return run;
}

// {name}.{nanoseconds}.{pid}: the start time orders the runs.
std::string start_key(const fs::path& folder) {
  const std::string name = folder.filename().string();
  const std::size_t first = name.find('.');
  const std::size_t second = name.find('.', first + 1);
  std::string nanos = name.substr(first + 1, second - first - 1);
  // Zeros in front make text order agree with number order: unpadded, "10" would sort before "9".
  // The min keeps the unsigned subtraction from wrapping when there are more than 24 digits.
  return std::string(24 - std::min<std::size_t>(24, nanos.size()), '0') + nanos;
}

}  // namespace

std::optional<std::string> FakeAgentRun::env_value(std::string_view name) const {
  for (const auto& [key, value] : env) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::vector<std::string> FakeAgentRun::inputs() const {
  std::vector<std::string> lines;
  const std::string text = read_file(folder / "input");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line with no newline yet is returned as well, so a caller that polls can see a line
    // only partly typed.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string FakeAgentRun::keys() const {
  std::error_code error;
  // The file may not exist yet, which reads as no keys so far.
  if (!fs::exists(folder / "keys", error)) return {};
  return read_file(folder / "keys");
}

namespace {
std::vector<std::string> logged_lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::error_code error;
  if (!fs::exists(file, error)) return lines;
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
}  // namespace

std::vector<std::string> FakeAgentRun::hook_answers() const { return logged_lines(folder / "hook"); }

std::vector<std::string> FakeAgentRun::tool_answers() const { return logged_lines(folder / "mcp"); }

FakeAgents::FakeAgents() : bin_(dir_ / "bin"), log_(dir_ / "bin" / "log") {
  const std::string script = read_file(source_dir() / "testsupport" / "fake_agent.sh");
  for (const char* name : {"claude", "codex", "gemini"}) {
    const fs::path program = bin_ / name;
    write_file(program, script);
    // Replaces the mode write_file left, since a program found through PATH must be executable to
    // start.
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  // Made before any agent runs, because runs() iterates this folder and the iterator throws when
  // it is missing.
  fs::create_directories(log_);
}

std::string FakeAgents::path_value() const {
  const char* path = std::getenv("PATH");
  return bin_.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

void FakeAgents::set_scenario(std::string_view agent, std::string_view steps) const {
  // For "codex" this is codex.scenario beside the program; for an empty name, plain scenario.
  write_file(bin_ / (agent.empty() ? std::string("scenario") : std::string(agent) + ".scenario"), steps);
}

std::vector<FakeAgentRun> FakeAgents::runs() const {
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(log_)) {
    // A folder counts only once it has lost the .part ending, so a run named claude.5.7.part stays
    // out of the list.
    if (entry.is_directory() && entry.path().extension() != ".part") folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end(),
            [](const fs::path& a, const fs::path& b) { return start_key(a) < start_key(b); });
  std::vector<FakeAgentRun> runs;
  for (const auto& folder : folders) runs.push_back(read_run(folder));
  return runs;
}

std::optional<FakeAgentRun> FakeAgents::wait_for_run(std::string_view agent, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    auto all = runs();
    // runs() is oldest first, so walking backwards meets the newest match first. A run logged
    // before this call counts too.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (it->agent == agent) return std::move(*it);
    }
    // Checked after looking, so even a limit of zero looks once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace morvik::testing
