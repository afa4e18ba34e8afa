#pragma once
// The request as the command line read it: the operation, the repository it is about, and the
// values of the flags that go with it. Every engine that answers (native or the oracle) takes it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/base/envelope.hpp"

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

// The repository root of a request: the path made canonical, or unchanged when it cannot be.
std::string repository_root(const std::string& repository);

}  // namespace morvik::engine
