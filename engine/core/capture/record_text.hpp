#pragma once
// The text a capture writes: the record block, its heading, and the refusal at the commitment limit.
// The labels are the ledger grammar's own, so every reader reads the record back field by field.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/capture/admission.hpp"

namespace morvik::engine {

inline constexpr std::uint64_t k_commitment_limit = 100;

// The record block for `id`, lines joined with "\n", beginning and ending with a line feed.
std::string render_record(std::string_view id, const CorrectionRecord& record);
// The heading of a record from its position: the first sentence, without a final full stop, cut at
// a word boundary within 85 UTF-16 code units (and ended with "…") when it runs to 89 or more.
std::string heading_summary(std::string_view now);
// The 46-line refusal of a commitment past the limit.
std::string limit_refusal_text(std::uint64_t active, std::uint64_t limit, std::string_view ledger);

}  // namespace morvik::engine
