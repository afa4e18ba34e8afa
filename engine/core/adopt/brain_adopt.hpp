#pragma once
// `brain adopt`: connects a repository's brain to every agent tool it uses. The run reads its
// flags, refuses a brain-root setting it cannot honour and a folder outside the repository the
// person works in, reads the selectors, then plans (a preview) or plans and writes (--apply) the
// managed block of every detected surface and the install record, and reports the plan or the
// outcome as a line-exact text or one JSON document. Its exits: 0 preview, applied or nothing to
// apply; 1 refused input or a failed plan; 2 a refused brain root; 3 another repository or an apply
// not complete; 6 applied, but records in force could not all be projected.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/base/envelope.hpp"

namespace morvik::engine {

struct AdoptionRun {
  std::string output, error;
  std::optional<std::string> machine_document;
  int exit = 0;
};

// The help text, each line ended with a line feed.
std::string adopt_help_text();

// One run over the command's arguments (every `--json` of the engine's own removed by the caller,
// or kept to ask for the document), the request's repository folder and its instant.
AdoptionRun run_brain_adopt(const std::vector<std::string>& arguments, const std::filesystem::path& repository,
                            const std::string& now);

// The envelope parts of `BrainAdopt`: the run made without `--json`, read back from its document.
OperationOutcome brain_adopt_operation(const std::vector<std::string>& words, const std::string& repository,
                                       const std::string& now);

}  // namespace morvik::engine
