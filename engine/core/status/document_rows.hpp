#pragma once
// Rows 1 to 6 of the status report: the four rows over the brain documents' headers, what the
// corpus walk could not examine, and the six documents every brain must have.

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/core/checks/derivation_corpus.hpp"
#include "engine/core/checks/required_documents.hpp"
#include "engine/core/status/intel_check.hpp"

namespace morvik::engine {

// authority-recorded, verification-dated, contradictions-resolved, identifiers-unique.
std::array<IntelCheck, 4> brain_checks(const CorpusIndex& index);
IntelCheck corpus_coverage_check(const CorpusIndex& index, const std::filesystem::path& brain_folder);
IntelCheck required_authority_check(const std::filesystem::path& brain_folder);

}  // namespace morvik::engine
