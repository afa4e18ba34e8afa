#pragma once
// The orchestrator's thirty tools as the agents see them: an ordered map from tool name to the
// tool's input schema, whose top-level "description" is the tool's description. The names and their
// order are those of the door's tool table. Pure; safe from any thread.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace morvik::orchestrator_api {

// The whole list, built afresh on each call.
nlohmann::ordered_json orchestrator_tools();

// The list written as compact JSON, built once for the process: the text every caller that hands
// the list on copies.
const std::string& orchestrator_tools_text();

// The schemas the question tools and the report going one tier up share, each a new copy.
nlohmann::ordered_json answer_options_schema();
nlohmann::ordered_json basis_schema();
nlohmann::ordered_json up_report_schema();
nlohmann::ordered_json known_or_unknown(nlohmann::ordered_json inner, std::string_view description);

}  // namespace morvik::orchestrator_api
