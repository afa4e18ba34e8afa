#pragma once
// The table of native operation services. An operation whose subsystem is built registers one
// function here; every other operation is answered as having no native implementation yet.

#include <optional>
#include <string>
#include <vector>

#include "engine/core/base/envelope.hpp"

namespace morvik::engine {

struct EngineRequest;
struct ChoiceQuestion;
struct RequestOptions;

// Everything a service may be handed. `root` is the canonical repository root (an existing folder
// for every operation but BrainInit); `now` the request time from `now_iso_timestamp`.
struct ServiceContext {
  const EngineRequest& request;
  const std::optional<ChoiceQuestion>& choice;
  const RequestOptions& options;
  std::string root;
  std::string now;
  // BrainInit only: its arguments with the target appended, and the folder it runs from.
  std::vector<std::string> init_arguments;
  std::string working_folder;
};

using NativeService = OperationOutcome (*)(const ServiceContext& context);

// The operation's native service, or nullptr when it has none yet.
NativeService native_service(EngineOperation operation);

// The answer of an operation with no native service: could-not-run, unsupported-operation,
// "<operation> has no native implementation yet; ask the oracle engine.".
OperationOutcome no_native_implementation(EngineOperation operation);

}  // namespace morvik::engine
