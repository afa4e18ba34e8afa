#pragma once
// The presence text of a managed block: what the organisation has settled, carried into the file
// every agent reads. Only records in force are carried, a record that cannot be projected safely is
// named as withheld, an absent or damaged record is stated instead of filled, and every list a long
// history can inflate is bounded by the presence limit and says how many it left out. Every value a
// person wrote is quoted through the value projection; every other line is the engine's own.

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ledger/governed_records.hpp"
#include "engine/core/repository/presence_limit.hpp"

namespace morvik::engine {

// The beginnings of the lines by which a reader of a block recognises where the presence text
// starts; every presence text begins with one of the first four.
extern const std::array<std::string_view, 5> k_presence_openers;
// The note under a record that says it was captured while this install holds no witness for it.
extern const std::array<std::string_view, 4> k_unvouched_note;
// Wording every presence text with carried records holds unaltered.
extern const std::array<std::string_view, 4> k_presence_constants;

// The presence text of `record`: lines joined with LF, no LF after the last. Never fails.
std::string render_presence(const ledger::GovernedRecords& record);

// The four lines that say how a full record frees a place, each after `indent`.
std::vector<std::string> capacity_door_lines(std::string_view indent);

// The lines that say what the capture and the surface each make of the structure-opening
// characters, for the record at `ledger_path`, and the characters those lines name.
struct CaptureDisclosure {
  std::vector<std::string> lines;
  std::vector<std::string> disclosed;
};
CaptureDisclosure capture_disclosure(std::string_view ledger_path);

// The evidence the claim gate weighs for the disclosure and the source pointer; `disclosed` is
// recorded only when given.
nlohmann::json capture_evidence(std::string_view ledger_path, const std::vector<std::string>* disclosed);

}  // namespace morvik::engine
