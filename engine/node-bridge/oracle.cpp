#include "engine/node-bridge/oracle.hpp"

#include <chrono>
#include <filesystem>

#include "common/text/utf8.hpp"
#include "engine/core/repository/git_head.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;

namespace {

// The script of the serving engines that answers each operation with a Node form.
std::optional<std::string_view> operation_script(EngineOperation operation) {
  switch (operation) {
    case EngineOperation::BrainStatus:
      return "brain-status.mjs";
    case EngineOperation::BrainDecisions:
    case EngineOperation::BrainCapture:
      return "brain-correct.mjs";
    case EngineOperation::CheckBrain:
      return "check-brain.mjs";
    case EngineOperation::EngineIdentity:
      return "update-check.mjs";
    default:
      return std::nullopt;
  }
}

OperationOutcome oracle_outcome(const EngineRequest& request, const std::string& root) {
  const auto script = operation_script(request.operation);
  if (!script) {
    return could_not_run(EngineErrorKind::UnsupportedOperation,
                         std::string(operation_name(request.operation)) + " has no Node form; ask morvik natively.");
  }
  if (!request.engines) {
    return could_not_run(EngineErrorKind::EngineUnavailable,
                         "No serving engines were named: the Node oracle runs only the engines it is given "
                         "(`--engines <dir>`), never the repository's own. Ask morvik natively (the default), or "
                         "name the engines to run.");
  }
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    return could_not_run(EngineErrorKind::RepositoryNotFound,
                         "No repository at " + text::lossy_utf8(request.repository) + ".");
  }
  const std::string folder = text::lossy_utf8(*request.engines);
  if (!fs::exists(fs::path(*request.engines) / *script, ec)) {
    return could_not_run(EngineErrorKind::EngineUnavailable,
                         "No Morvik engine at " + folder + " (" + std::string(*script) + " is missing).");
  }
  return could_not_run(EngineErrorKind::EngineUnavailable,
                       "The Node engine at " + folder +
                           " cannot be started: this morvik does not run Node engines yet. Ask morvik natively "
                           "(the default).");
}

}  // namespace

Envelope run_oracle_request(const EngineRequest& request) {
  const auto started = std::chrono::steady_clock::now();
  const std::string root = repository_root(request.repository);
  OperationOutcome outcome = oracle_outcome(request, root);
  EngineInfo engine{
      .served = ServedEngine::NodeOracle,
      .engine_dir = request.engines ? std::optional(text::lossy_utf8(*request.engines)) : std::nullopt,
      .location = EngineLocation::Provided,
      .bridge = {.name = "morvik", .content_identity = request.native_identity},
      .profile = CheckProfile::Interactive,
  };
  RepositoryInfo repository{.root = text::lossy_utf8(root), .head = read_git_head(root), .dirty = std::nullopt};
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  return new_envelope(request.operation, outcome.outcome, std::move(outcome.summary), std::move(engine),
                      std::move(repository), std::move(outcome.result), std::move(outcome.findings),
                      std::move(outcome.error), static_cast<std::uint64_t>(elapsed.count()));
}

}  // namespace morvik::engine
