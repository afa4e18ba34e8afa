#pragma once
// One row of the status health model: what one check of `brain status` found. The status
// composition builds the rows; the headline, the certification word and the check lines read them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvik::engine {

// The set a check's label speaks for, when the check's builder declared it.
struct CheckExtent {
  std::uint64_t expected = 0;
  std::uint64_t observed = 0;
};

// What the install-integrity check established about the kit files, carried on the row that holds it.
struct InstallIntegrityEvidence {
  std::string state;
  std::string grade;     // "presence-only" means nothing could be verified
  std::string severity;  // "clean", "attention" or "blocking"
  std::string reason;
};

// One finding of a row as the report shows it: already made safe for every output.
struct CheckFinding {
  std::optional<std::string> file;
  std::string detail;
};

struct IntelCheck {
  std::string id;
  std::string label;    // the property under test, as a positive assertion
  std::string concern;  // the same check phrased as the problem
  std::string result;   // "unavailable", "failing", "flagged", "clear" or "not-applicable"
  std::vector<CheckFinding> findings;
  bool applicable = false;   // something was in scope, or the check produced a finding
  bool unavailable = false;  // the check could not run
  std::uint64_t examined = 0;
  std::uint64_t failing = 0;           // blocking findings
  std::uint64_t flagged = 0;           // findings that need attention
  std::string severity = "attention";  // "blocking" or "attention": what a withheld verdict costs
  std::string certification;           // the stored certification word, possibly empty
  std::optional<std::string> headline_clause;
  std::optional<std::string> empty_note;
  std::optional<std::string> verified_note;
  std::optional<std::string> certification_reason;  // the row's own reason for withholding its all-clear
  std::optional<CheckExtent> extent;
  std::optional<InstallIntegrityEvidence> install_integrity;
  bool evidence_withheld = false;  // the row's own evidence declares its certification withheld
};

}  // namespace morvik::engine
