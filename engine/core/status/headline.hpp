#pragma once
// The one line `brain status` opens with, read first and taken as the verdict on the brain. It is a
// pure function of the status check rows, so any later reader of the same rows derives the same
// headline: a real failure outranks everything, an empty scope is "unchecked" and never healthy,
// and green needs at least one check that ran, every check passed, a verified install and no
// withheld certification.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/status/intel_check.hpp"

namespace morvik::engine {

enum class HealthState { healthy, attention, unchecked, violated };
std::string_view health_state_text(HealthState state);
// "green", "amber", "unknown" or "action-required": looked up from the state, so the two never
// contradict each other.
std::string_view confidence_word(HealthState state);

enum class CheckCertification { certified, failing, attention, withheld, unavailable, not_applicable };
std::string_view check_certification_text(CheckCertification word);

// The universe the headline's sentences quantify over.
struct CheckUniverse {
  std::string_view name;
  std::string_view members_from;
  std::string_view not_run;
  std::string_view ci_gate;
};
extern const CheckUniverse k_status_check_universe;

struct Headline {
  HealthState state = HealthState::unchecked;
  std::string_view confidence;
  std::string summary;
  std::uint64_t unavailable = 0;              // checks that could not run
  std::uint64_t certifications_withheld = 0;  // blocking certifications that were withheld
  std::vector<std::string> certification_reasons;
};

// The row's certification word: its stored word when that is one of the six, else derived from its
// counts and from whether its all-clear claim survives the gate.
CheckCertification certification_word(const IntelCheck& row);

// The headline of the rows, in their order. Never fails.
Headline compose_headline(std::span<const IntelCheck> rows);

// The headline as a general JSON object: state, confidence, summary, universe, unavailable,
// certificationsWithheld and certificationReasons (written in sorted key order).
nlohmann::json headline_to_json(const Headline& headline);

}  // namespace morvik::engine
