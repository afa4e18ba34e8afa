#pragma once
// Rows 1 to 6 of the status report: the four rows over the brain documents' headers, what the
// corpus walk could not examine, and the six documents every brain must have.

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/core/checks/derivation_corpus.hpp"
#include "engine/core/status/intel_check.hpp"

namespace morvik::engine {

// authority-recorded, verification-dated, contradictions-resolved, identifiers-unique.
std::array<IntelCheck, 4> brain_checks(const CorpusIndex& index);
IntelCheck corpus_coverage_check(const CorpusIndex& index, const std::filesystem::path& brain_folder);
IntelCheck required_authority_check(const std::filesystem::path& brain_folder);

// True when one of the brain's own files can be read whole: the install stamp beside the folder's
// parent, or one of the six required documents in the folder.
bool is_brain_folder(const std::filesystem::path& folder);

struct RequiredDocument {
  std::string name;
  std::string role;
  std::string absence;  // "blocking" or "reported"
};
extern const std::array<RequiredDocument, 6> k_required_documents;

struct RequiredPresence {
  const RequiredDocument* document = nullptr;
  std::string state;  // "present", "misnamed", "absent" or "unreadable"
  std::optional<std::string> error_code;
  std::optional<std::string> actual_name;
};
std::array<RequiredPresence, 6> required_documents_presence(const std::filesystem::path& brain_folder);
std::string required_file_state_sentence(const RequiredPresence& entry);

}  // namespace morvik::engine
