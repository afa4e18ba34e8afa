#pragma once
// Answering a request that the command line has read: natively through the operation's own
// service, and the native engine's description of itself and of the repository asked about.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/front/envelope.hpp"
#include "engine/core/grants/grant_scope.hpp"

namespace morvik::engine {

enum class EngineMode { Oracle, Native, Compare };

// The values of the command-specific flags, each absent unless given.
struct RequestOptions {
  std::optional<std::string> name;
  std::optional<std::string> what;
  std::optional<std::string> why;
  std::optional<std::string> source;
  std::optional<std::string> title;
  std::optional<std::string> project;
  bool replace = false;
  bool dry_run = false;
};

// A choice asked about with `--class` and `--scope` (and maybe `--normative`).
struct ChoiceQuestion {
  std::string class_name;
  GrantScope scope;
  bool normative = false;
};

inline constexpr std::uint64_t k_default_timeout_seconds = 120;

// The request as the command line read it; lives for the whole process.
struct EngineRequest {
  std::string repository;              // `--repo` unchanged, or the current directory
  std::vector<std::string> arguments;  // passed on to the operation, in order
  std::optional<std::string> engines;
  std::optional<std::string> native_identity;
  std::uint64_t timeout = k_default_timeout_seconds;
  bool all = false;
  EngineOperation operation = EngineOperation::BrainStatus;
  std::optional<ChoiceQuestion> choice;
  RequestOptions options;
  bool json = false;
  EngineMode mode = EngineMode::Native;
};

inline constexpr std::string_view k_native_declared_version = "0.3.0";
// The digest that names this build's rule set.
inline constexpr std::string_view k_rule_set_digest =
    "8bf98650567e16f0719f9c75b93add224a083ad86a51334d329b4ac1e9d447cd";

// "sha256:" and the digest of this program's own executable file, worked out once per process;
// none when the file cannot be found or read.
std::optional<std::string> native_content_identity();

// The engine block of every native answer.
EngineInfo native_engine_info(const std::optional<std::string>& identity);

// The engine block of a refusal: the native engine, located "repository", nothing known but the
// bridge's identity.
EngineInfo refusal_engine_info(const std::optional<std::string>& identity);

// The repository root of a request: the path made canonical, or unchanged when it cannot be.
std::string repository_root(const std::string& repository);

// The init service's arguments: the request's arguments, with the repository path appended as the
// target unless one of them already names a target (an empty argument, one not beginning with "-",
// or exactly "-" or "--").
std::vector<std::string> init_arguments(const std::vector<std::string>& arguments, const std::string& repository);

// Answers natively. With `given`, the operation's service is not called and `given` is the outcome.
// Never fails: every failure of a service comes back inside the envelope.
Envelope dispatch_operation(const EngineRequest& request, const std::optional<ChoiceQuestion>& choice,
                            const RequestOptions& options, std::optional<OperationOutcome> given = std::nullopt);

}  // namespace morvik::engine
