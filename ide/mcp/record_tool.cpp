// keep_record: an orchestrator appends a dated section to one of its project's records.
#include "common/clock.hpp"
#include "common/json/value.hpp"
#include "ide/events/event_log.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/projects/records_folder.hpp"
#include "ide/records/record_sections.hpp"
#include "ide/state/main_state.hpp"

namespace morvik::ide::tool_bodies {

Answer keep_record(const ToolCallContext& call) {
  const auto given_project = given_text_argument(call.arguments, "project");
  auto project = session_project(call.main, call.caller, given_project);
  if (!project) return std::unexpected(std::move(project.error()));
  if (!call.main.projects) return std::unexpected(std::string("the project list is unavailable"));
  auto location = project_records_folder(*call.main.projects, call.main.data_folder, project->name);
  if (!location) return std::unexpected(std::move(location.error()));
  auto record = required_text_argument(call.arguments, "record");
  if (!record) return std::unexpected(std::move(record.error()));
  const auto text = given_text_argument(call.arguments, "text");
  if (!text) return std::unexpected(std::string("`text` is required: the section's words."));
  if (optional_text_argument(call.arguments, "template") == "investigation") {
    const auto missing = missing_investigation_sections(*text);
    if (!missing.empty()) return std::unexpected(missing_investigation_text(missing));
  }
  const std::uint64_t now = now_secs();
  const std::string actor = actor_label(call.caller.label);
  auto file = append_record_section(location->folder, *record, *text, now, actor);
  if (!file) return std::unexpected(std::move(file.error()));
  if (call.main.events) {
    record_event(*call.main.events,
                 event_with_session(new_event("record-kept", actor + " added a section to " + project->name +
                                                                 "'s record " + *record + "."),
                                    call.caller.id, call.caller.label));
  }
  const std::string where = location->chosen
                                ? "the folder the person chose for this project's records"
                                : "the IDE's own folder for this project's records: the person has not chosen one";
  return "Added a dated section to " + file->string() + " (" + where + "). Nothing before it was changed.";
}

}  // namespace morvik::ide::tool_bodies
