#pragma once
// The one-line notes of the status checks: a check's all-clear sentence passed through the claim
// gate, and the summary line a person reads beside each check.

#include <string>

#include "engine/core/status/intel_check.hpp"

namespace morvik::engine {

// "{examined} checked, all clear", passed through the gate under the claim "health.check.clean" with
// the row's counts and extent as evidence; so either that sentence or a withheld bracket.
std::string render_check_clean_message(const IntelCheck& row);

// The row's note: its failing or needs-attention count, its all-clear line (always a withheld
// bracket when the row's certification is withheld), or why it could not run, was verified apart or
// had nothing to check.
std::string check_summary_line(const IntelCheck& row);

}  // namespace morvik::engine
