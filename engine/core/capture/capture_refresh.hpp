#pragma once
// The second phase of a capture: after a locked commitment is written, the adopted agent surfaces
// are refreshed under the same brain lock, and whether the new commitment is actually carried
// (the surfaces show a bounded number of commitments) is measured and reported.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/capture/capture_act.hpp"

namespace morvik::engine {

// What the refresh found, for the command's answer.
struct CaptureAnswerSlot {
  std::vector<std::string> wired;
  std::vector<std::string> refreshed;
  std::optional<nlohmann::json> refresh;  // the refresh report, when the step ran
  std::optional<bool> this_carried;       // absent together with over_bound when no presence was measured
  std::optional<bool> over_bound;
  std::optional<nlohmann::json> presence;  // the presence report, when measured
  bool complete = false;
};

// The after-act step for `capture_act`, filling `slot`; it acts only on a recorded locked record.
AfterCapture capture_refresh(CaptureAnswerSlot& slot, std::filesystem::path repository, std::string instant);

// The presence report of `id` among `in_force` (newest first) under `limit`.
struct Presence {
  nlohmann::json report;
  bool this_carried = false;
  bool over_bound = false;
};
Presence presence_of(const std::string& id, const std::vector<std::string>& in_force, std::optional<double> limit);

}  // namespace morvik::engine
