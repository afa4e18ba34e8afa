#pragma once
// check_record: the engine's checks of a repository's decisions record, worded for the agent.

#include <expected>
#include <string>
#include <vector>

namespace morvik::ide {

struct RecordCheck {
  std::string outcome;  // "clean", "note", "attention", "blocking", "could-not-run" or "unchecked"
  std::vector<std::string> blocking;
  std::vector<std::string> attention;
  std::string engine_place;
  bool passes = false;  // clean, note and attention pass
};

// Runs the engine's check on `repository`, logging the run. Refuses a repository whose `.ai` is not
// a folder of its own (a link to elsewhere counts as none) and an engine that could not run. Blocks
// while the engine runs.
std::expected<RecordCheck, std::string> run_record_check(const std::string& repository);

// "{repository}: the record's checks pass ({outcome}), run with …", then one line per finding.
std::string record_check_text(const std::string& repository, const RecordCheck& check);

}  // namespace morvik::ide
