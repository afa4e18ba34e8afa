#pragma once
// `brain init`: scaffolds a brain into a repository from the kit this engine carries. A repository
// without an install record gets every kit file; one with a record is re-scaffolded tooling-only
// (tools/brain/ and the package.json scripts). Nothing that exists is overwritten; the stamp and
// package.json change only in the kit's own fields. The plain-text report is the kit scaffolder's.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/base/envelope.hpp"

namespace morvik::engine {

struct ScaffoldOutcome {
  std::string report;  // what the scaffolder prints on standard output
  std::string error;   // what it prints on standard error
  std::optional<InitResult> result;
  int exit = 0;  // 0, 1 or 2
  bool usage_refusal = false;
  // Why the run was refused before it changed anything: its journal could not be written.
  std::optional<std::string> journal_refusal;
};

// The help text, 21 lines without a final line feed.
std::string init_usage_text();

// The first line of `text` that is not only white space (split at LF, a CR before it dropped),
// untrimmed; empty when there is none.
std::string first_nonblank_line(std::string_view text);
// Appends `line` and one LF.
void push_line(std::string& buffer, std::string_view line);

// The whole scaffolder run over the argument words, the folder they are relative to, the run's
// timestamp and the dry-run flag.
ScaffoldOutcome scaffold_brain(const std::vector<std::string>& words, const std::string& working_folder,
                               const std::string& now, bool dry_run);

// The envelope parts of `BrainInit` for the same arguments.
OperationOutcome tooling_refresh_operation(const std::vector<std::string>& words, const std::string& working_folder,
                                           const std::string& now, bool dry_run);

}  // namespace morvik::engine
