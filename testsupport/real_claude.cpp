#include "testsupport/real_claude.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "common/fs/read_file.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {

namespace fs = std::filesystem;

fs::path installed_claude() {
  const char* given = std::getenv("MORVIK_AGENTS_DIR");
  const fs::path folder = given != nullptr && *given != '\0' ? fs::path(given) : source_dir() / "build" / "agents";
  return folder / "node_modules" / ".bin" / "claude";
}

std::string installed_claude_version() {
  const fs::path package =
      installed_claude().parent_path().parent_path() / "@anthropic-ai" / "claude-code" / "package.json";
  std::ifstream file(package);
  const auto read = nlohmann::json::parse(file, nullptr, false);
  return read.is_object() && read.contains("version") && read["version"].is_string()
             ? read["version"].get<std::string>()
             : std::string();
}

InstalledClaudeOnPath::InstalledClaudeOnPath() {
  const char* path = std::getenv("PATH");
  saved_ = path != nullptr ? path : "/usr/bin:/bin";
  ::setenv("PATH", (installed_claude().parent_path().string() + ":" + saved_).c_str(), 1);
}
InstalledClaudeOnPath::~InstalledClaudeOnPath() { ::setenv("PATH", saved_.c_str(), 1); }

std::string real_claude_unavailable() {
  if (::access(installed_claude().c_str(), X_OK) != 0)
    return "The real Claude Code is not installed at " + installed_claude().string() +
           " (scripts/setup installs it from the npm registry), so its tests are skipped.";
  // The interfaces of this process's network namespace, one a line after two heading lines.
  std::ifstream table("/proc/self/net/dev");
  std::vector<std::string> interfaces;
  std::string line;
  for (int row = 0; std::getline(table, line); ++row) {
    const auto colon = line.find(':');
    if (row < 2 || colon == std::string::npos) continue;
    const auto start = line.find_first_not_of(' ');
    interfaces.push_back(line.substr(start, colon - start));
  }
  if (interfaces != std::vector<std::string>{"lo"})
    return "The real Claude Code runs only in a network namespace of its own with nothing but the loopback "
           "interface (tests/real_agents/loopback_only), and this process is not in one, so its tests are "
           "skipped.";
  return {};
}

void prepare_claude_home(const fs::path& home, const std::vector<fs::path>& trusted) {
  const std::string key(k_offline_api_key);
  nlohmann::json projects = nlohmann::json::object();
  for (const fs::path& folder : trusted) projects[folder.string()] = {{"hasTrustDialogAccepted", true}};
  const nlohmann::json state = {
      {"hasCompletedOnboarding", true},
      // Claude Code keeps the last 20 characters of the keys a person approved.
      {"customApiKeyResponses", {{"approved", {key.substr(key.size() - 20)}}, {"rejected", nlohmann::json::array()}}},
      {"projects", projects}};
  write_file(home / ".claude.json", state.dump(2));
  write_file(home / ".claude" / "settings.json",
             R"({"permissions":{"defaultMode":"default","disableAutoMode":"disable"}})");
}

std::vector<int> processes_with_env(std::string_view wanted) {
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ends between the listing and the read leaves an error, not an environment.
    const auto read = morvik::fs::read_file(entry.path() / "environ", 1 << 20);
    if (!read) continue;
    const std::string& bytes = *read;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t end = std::min(bytes.find('\0', at), bytes.size());
      if (std::string_view(bytes).substr(at, end - at) == wanted) {
        found.push_back(std::stoi(name));
        break;
      }
      at = end + 1;
    }
  }
  return found;
}

}  // namespace morvik::testing
