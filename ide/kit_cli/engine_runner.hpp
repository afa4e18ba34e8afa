#pragma once
// Asking the engine `morvik` one question about one repository: it runs as a child process for
// exactly one request, and its one printed envelope is the answer. Whatever happens (no engine, an
// engine that cannot start, hangs, is stopped or prints nothing readable) the caller gets one
// Envelope back, never an error.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ide/kit_cli/engine_answer.hpp"

namespace morvik::ide {

// The six kinds of request the desktop program sends to the engine.
namespace kit_request {
struct Decisions {
  bool all = false;
};
struct Status {};
struct Capture {
  std::vector<std::string> arguments;  // the capture's flags and values, one entry per argument
};
struct Check {};
struct EngineIdentity {};
enum class KitSetupStep { Adopt, AdoptApply, InitDryRun, Init };
struct KitSetup {
  KitSetupStep step = KitSetupStep::Adopt;
  std::vector<std::string> arguments;
};
}  // namespace kit_request

using KitRequest = std::variant<kit_request::Decisions, kit_request::Status, kit_request::Capture, kit_request::Check,
                                kit_request::EngineIdentity, kit_request::KitSetup>;

// The engine's file name beside the desktop program, and the variable that, when set, is the only
// place the engine is looked for.
inline constexpr std::string_view k_engine_file_name = "morvik";
inline constexpr std::string_view k_engine_variable = "MORVIK_BIN";

// The engine's executable: `MORVIK_BIN` when it is set (and only then; a set variable that names no
// file gives none), else `morvik` beside the desktop program's own executable. Located anew on
// every call.
std::optional<std::filesystem::path> find_kit_engine();

// The engine's arguments for `request` about `repository`: the request's words, "--json", "--repo",
// the repository as given, "--timeout" with the engine's own limit (none for the set-up requests),
// then the request's own arguments unchanged.
std::vector<std::string> kit_engine_arguments(const std::string& repository, const KitRequest& request);

// How long the desktop program lets a request run before it stops the engine itself: 600 s for the
// set-up requests, and the engine's own limit plus a grace of 30 s for the others, so an engine
// that does not keep its own limit cannot hold its caller for ever.
std::chrono::seconds kit_engine_deadline(const KitRequest& request);

using ShouldStop = std::function<bool()>;

struct KitRunOptions {
  std::optional<std::chrono::milliseconds> deadline;  // replaces kit_engine_deadline (tests)
};

// Runs the engine on `request` about `repository` (also its working folder) and answers its
// envelope. Blocks the calling thread for the whole run, which may last minutes: call it from
// worker threads. `should_stop` is asked on the calling thread about every 60 ms; once it answers
// true the engine is killed and the answer is "cancelled". Runs on different threads are
// independent; nothing is shared between them.
Envelope run_kit_engine(const std::string& repository, const KitRequest& request, const ShouldStop& should_stop,
                        const KitRunOptions& options = {});

// The engine-missing sentence (also the start of the record views' own sentence).
inline constexpr std::string_view k_engine_missing_message =
    "The IDE's copy of zuv Izive Kit's engine is missing, so it could not be asked. Reinstall the IDE; in a "
    "development build, run `node shipping/kit.mjs` once.";

}  // namespace morvik::ide
