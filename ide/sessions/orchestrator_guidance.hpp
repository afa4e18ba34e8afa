#pragma once
// The fixed guidance of the orchestrators' briefs: how an orchestrator conducts itself (with what
// goes in the decisions ledger), how it works across the tiers, and how it handles design
// connectors. Markdown, each section ending with one line break. Pure.

#include <string>
#include <string_view>

namespace morvik::ide {

// "## How you conduct yourself" with three rounds, followed by the decisions-ledger item.
std::string conduct_guidance_text();

// "## How you work: tiers, and the most capability per token".
std::string_view how_you_work_text();

// "## Design connectors".
std::string_view design_connectors_text();

}  // namespace morvik::ide
