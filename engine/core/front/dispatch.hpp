#pragma once
// Answering a request that the command line has read: natively through the operation's own
// service, and the native engine's description of itself and of the repository asked about.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/base/envelope.hpp"
#include "engine/core/base/request.hpp"

namespace morvik::engine {

// The digest that names this build's rule set.
inline constexpr std::string_view k_rule_set_digest =
    "8bf98650567e16f0719f9c75b93add224a083ad86a51334d329b4ac1e9d447cd";

// "sha256:" and the digest of this program's own executable file, worked out once per process;
// none when the file cannot be found or read.
std::optional<std::string> native_content_identity();
// Starts working out `native_content_identity` beside whatever the caller does next.
void begin_native_content_identity();

// The engine block of every native answer.
EngineInfo native_engine_info(const std::optional<std::string>& identity);

// The engine block of a refusal: the native engine, located "repository", nothing known but the
// bridge's identity.
EngineInfo refusal_engine_info(const std::optional<std::string>& identity);

// The init service's arguments: the request's arguments, with the repository path appended as the
// target unless one of them already names a target (an empty argument, one not beginning with "-",
// or exactly "-" or "--").
std::vector<std::string> init_arguments(const std::vector<std::string>& arguments, const std::string& repository);

// Answers natively. With `given`, the operation's service is not called and `given` is the outcome.
// Never fails: every failure of a service comes back inside the envelope.
Envelope dispatch_operation(const EngineRequest& request, const std::optional<ChoiceQuestion>& choice,
                            const RequestOptions& options, std::optional<OperationOutcome> given = std::nullopt);

}  // namespace morvik::engine
