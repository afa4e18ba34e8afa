// keep_record: an orchestrator appends a dated section to one of its project's records.
#include "common/clock.hpp"
#include "common/json/value.hpp"
#include "ide/events/event_log.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/projects/records_folder.hpp"
#include "ide/records/record_sections.hpp"

namespace morvik::ide::tool_bodies {
namespace {

// The two required fields hold either a value or their refusal. Decoding therefore does not end
// the call, and the body chooses when to report a bad field.
struct KeepRecordArgs {
  std::optional<std::string> project;
  std::expected<std::string, std::string> record;
  std::expected<std::string, std::string> text;
  std::optional<std::string> template_name;
};
const json::Record<KeepRecordArgs>& json_codec(json::Tag<KeepRecordArgs>) {
  using A = KeepRecordArgs;
  // `text` has its own refusal, which is given for a number and for blank text as well as for a
  // missing one. `record` keeps the usual "`record` is required."
  static const auto codec =
      tool_arguments<A>("KeepRecordArgs")
          .field("project", &A::project, json::lenient | json::optional)
          .field("record", &A::record, k_text)
          .field("text", &A::text, json::lenient)
          .refusal("`text` is required: the section's words.")
          .field("template", &A::template_name, json::lenient | json::optional);  // exactly as given
  return codec;
}

// Every check comes before the append, so a refused call leaves the record as it was. The event is
// written last and tells only of sections that were really added.
Answer keep_record(const KeepRecordArgs& a, const ToolCallContext& call) {
  auto project = session_project(call.scope(), a.project);
  if (!project) return std::unexpected(std::move(project.error()));
  const auto projects = call.state<ProjectsStore>();
  if (!projects) return std::unexpected(std::string("the project list is unavailable"));
  auto location = project_records_folder(*projects, call.data_folder(), project->name);
  if (!location) return std::unexpected(std::move(location.error()));
  // The project and its folder are settled first, so a call with a wrong project and no `record`
  // hears about the project.
  if (!a.record) return std::unexpected(a.record.error());
  if (!a.text) return std::unexpected(a.text.error());
  const std::string& record = *a.record;
  const std::string& text = *a.text;
  // An exact comparison: no template, or " investigation" with a space in front, skips the check
  // of the sections. "Evidence and root causes" passes for two sections and is refused for the
  // other four.
  if (a.template_name == "investigation") {
    const auto missing = missing_investigation_sections(text);
    if (!missing.empty()) return std::unexpected(missing_investigation_text(missing));
  }
  const std::uint64_t now = now_secs();
  const std::string actor = actor_label(call.caller.label);
  auto file = append_record_section(location->folder, record, text, now, actor);
  if (!file) return std::unexpected(std::move(file.error()));
  // The section is already on disk here, so without an event log the call still succeeds and only
  // the event is left out.
  if (const auto events = call.state<EventLog>()) {
    record_event(*events, event_with_session(new_event("record-kept", actor + " added a section to " + project->name +
                                                                          "'s record " + record + "."),
                                             call.caller.id, call.caller.label));
  }
  // Tells the agent whose choice the folder was, so it can pass on that the person has not picked
  // one yet.
  const std::string where = location->chosen
                                ? "the folder the person chose for this project's records"
                                : "the IDE's own folder for this project's records: the person has not chosen one";
  return "Added a dated section to " + file->string() + " (" + where + "). Nothing before it was changed.";
}

}  // namespace

Answer keep_record(const ToolCallContext& call) { return with_arguments(call, keep_record); }

}  // namespace morvik::ide::tool_bodies
