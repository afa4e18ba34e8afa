#pragma once
// `brain check-updates`: the one engine command that reaches the network, and only when it is run.
// The script layer answers as the kit's own `brain:check:updates` answers on a terminal (standard
// output, standard error, exit code and the verdict); the operation turns that answer into the
// envelope's outcome, summary and result. The check fails open: after the arguments are accepted,
// every failure is a state of the verdict.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/base/envelope.hpp"
#include "engine/core/setup/update_check.hpp"

namespace morvik::engine {

struct UpdateCheckAnswer {
  std::string out;
  std::string err;
  int exit = 0;  // 0, 1, 2 or 3
  std::filesystem::path root;
  std::optional<JsValue> verdict;  // none for a refusal or help
};

// A credential was presented and the code host refused it (not a throttle).
bool is_auth_refusal(const JsValue& verdict);

// 1 for a stamp that cannot be used, 2 for a refused credential, 0 for every other verdict.
int update_check_exit_code(const JsValue& verdict);

// The usage text, without a final line feed.
std::string update_check_usage();

// The check run for the folder `repository` under the words `--force`, `--quiet`, `--json`, help.
UpdateCheckAnswer update_check_script(const std::vector<std::string>& words, const std::filesystem::path& repository,
                                      const Environment& environment, std::int64_t now_ms, UpdateTransport& transport,
                                      const std::string& api_base = std::string(update_api_base()));

// The envelope parts of `BrainCheckUpdates`; every "--json" among the words is the envelope's.
OperationOutcome check_updates_command(const std::vector<std::string>& words, const std::filesystem::path& repository,
                                       const Environment& environment, std::int64_t now_ms, UpdateTransport& transport,
                                       const std::string& api_base = std::string(update_api_base()));

}  // namespace morvik::engine
