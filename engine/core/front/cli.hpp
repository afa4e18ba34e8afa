#pragma once
// The `morvik` command line: the usage text, the command words and the flags each command takes,
// the refusals of a malformed request, the human form of an answer and the process exit code.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/front/dispatch.hpp"

namespace morvik::engine {

// Printed for no arguments, "--help" or "-h"; ends with one line break.
extern const std::string_view k_usage;

struct CommandWords {
  EngineOperation operation;
  int used;  // how many arguments the words took (1 or 2)
};

// The operation named by the first one or two arguments ("brain status", "engine identity",
// "check"), compared exactly; none for anything else.
std::optional<CommandWords> parse_command_words(std::span<const std::string> args);

// Why a command line was refused, and the operation it named (BrainStatus when it named none).
struct CliRefusal {
  std::string message;
  EngineOperation operation = EngineOperation::BrainStatus;
};

// Reads the arguments (after the program's name) into a request. `native_identity` is left for the
// caller to fill. Does not look at the repository.
std::expected<EngineRequest, CliRefusal> read_request(std::span<const std::string> args);

// The answer as a person reads it (printed without `--json`).
std::string human_text(const Envelope& envelope);

// The whole program: reads the arguments, answers, prints to standard output (a refusal without
// `--json` to standard error) and returns the process exit code, 0 to 255.
int run_engine_command(std::span<const std::string> args);

}  // namespace morvik::engine
