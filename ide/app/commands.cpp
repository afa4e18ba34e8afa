/*
 * Fills the command table by passing it to one registration function after another, and builds the
 * hooks that the away commands are given. The hooks are made once, at registration, and hold no
 * state of their own: two of them look up what they need in the CommandContext each time they are
 * called, and the third works from the event it is handed. A hook that finds its state or its data
 * missing gives back an empty result and not an error, so the brief can be put together without
 * that part.
 */
#include "ide/accounts/account_command_table.hpp"
#include "ide/adoption/adoption_commands.hpp"
#include "ide/app/command_table.hpp"
#include "ide/app/main_state.hpp"
#include "ide/board/board_commands.hpp"
#include "ide/board/board_ops.hpp"
#include "ide/board/board_store.hpp"
#include "ide/board/goals.hpp"
#include "ide/board/ideas_commands.hpp"
#include "ide/board/team_view.hpp"
#include "ide/c2/permission_answers.hpp"
#include "ide/c2/session_control.hpp"
#include "ide/c2/session_messages.hpp"
#include "ide/c2/session_start.hpp"
#include "ide/checks/check_evidence.hpp"
#include "ide/checks/check_runs.hpp"
#include "ide/connections/connector_commands.hpp"
#include "ide/continuity/away_commands.hpp"
#include "ide/continuity/continuity_commands.hpp"
#include "ide/design/design_command_table.hpp"
#include "ide/diagnostics/diagnostics_command_table.hpp"
#include "ide/elsewhere/elsewhere_command_table.hpp"
#include "ide/events/event_commands.hpp"
#include "ide/events/history_stats.hpp"
#include "ide/extensions/store_commands.hpp"
#include "ide/files/files_command_table.hpp"
#include "ide/focus/focus.hpp"
#include "ide/git/git_command_table.hpp"
#include "ide/inbox/approval.hpp"
#include "ide/inbox/inbox_commands.hpp"
#include "ide/inbox/landed_cards.hpp"
#include "ide/inbox/talk_through.hpp"
#include "ide/inbox/team_step_in.hpp"
#include "ide/keys/key_bindings.hpp"
#include "ide/landing/landing_card.hpp"
#include "ide/landing/landing_command_table.hpp"
#include "ide/look/look_commands.hpp"
#include "ide/loop/loop_commands.hpp"
#include "ide/machine/machine_command_table.hpp"
#include "ide/mcp/doing_now_commands.hpp"
#include "ide/permissions/permissions_commands.hpp"
#include "ide/plan/plan_command_table.hpp"
#include "ide/preview_pages/preview_command_table.hpp"
#include "ide/project_icon/project_icon_command.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/project_command_table.hpp"
#include "ide/recipes/recipe_commands.hpp"
#include "ide/records/record_cards.hpp"
#include "ide/records/record_views.hpp"
#include "ide/review/review_command_table.hpp"
#include "ide/rooms/room_layout.hpp"
#include "ide/screens/plain_terminal.hpp"
#include "ide/sessions/orchestrator_brief.hpp"
#include "ide/sessions/say.hpp"
#include "ide/sessions/session_command_table.hpp"
#include "ide/sessions/session_life_commands.hpp"
#include "ide/sessions/sessions_known.hpp"
#include "ide/sessions/transcript_command_table.hpp"
#include "ide/sources/sources_command_table.hpp"
#include "ide/talk_split/talk_split_command_table.hpp"
#include "ide/updates/update_settings.hpp"
#include "ide/updates/updater.hpp"
#include "ide/viewer/viewer_windows.hpp"
#include "ide/whats_new/whats_new.hpp"
#include "ide/window_settings/window_settings.hpp"

namespace morvik::ide {
namespace {

// The morning brief reaches the held helpers, the checks' description of tested work and the
// check runs the event log keeps through these.
BriefHooks away_brief_hooks() {
  BriefHooks hooks;
  hooks.held = [](CommandContext& ctx) {
    std::vector<std::string> ids;
    // With no main state the list stays empty, which reads the same as no session being held. Only
    // the session ids are passed on, not the words that wait for them.
    if (auto main = ctx.state<MainState>())
      for (const HeldEntry& held : held_sessions_with_words(*main->sessions_context)) ids.push_back(held.session);
    return ids;
  };
  hooks.built = [](CommandContext& ctx, std::uint64_t since) {
    std::vector<BuiltEntry> built;
    auto sessions = ctx.state<SessionRegistry>();
    auto board = ctx.state<BoardStore>();
    // Both the sessions and the board are needed to describe tested work, so if either is missing
    // nothing is listed.
    if (!sessions || !board) return built;
    // Each board item is offered with the caller's since, and describe_check_run decides whether
    // there is something to tell. An item for which it returns nothing is left out, so three items
    // of which one has a check run give one entry.
    for (const BoardItem& item : board_snapshot(*board))
      if (auto entry = describe_check_run(*sessions, item, since))
        built.push_back({std::move(entry->title), std::move(entry->project), std::move(entry->tested),
                         std::move(entry->words), std::move(entry->why)});
    return built;
  };
  hooks.check_run = [](const Event& event) -> std::optional<RecordedCheck> {
    // An event without check results gives nullopt, which keeps "no checks in this event" apart
    // from a run that did not pass: that one comes back as a RecordedCheck with passed false.
    auto checks = deserialize_checks_from_value(event);
    if (!checks) return std::nullopt;
    return RecordedCheck{std::move(checks->script), checks->passed};
  };
  return hooks;
}

}  // namespace

// One line per feature folder, each filling its own commands' slots.
void register_all_commands(CommandTable& table) {
  // The table has a slot for every name before the first of these calls, so their order does not
  // decide where a command ends up. It matters only if two features set the same name, as the
  // later call replaces both the handler and where it runs. Each function gets just the table, and
  // handlers find the program's state through their context when they run.
  register_accounts_commands(table);
  register_projects_commands(table);
  register_sources_commands(table);
  register_window_settings_commands(table);
  register_viewer_commands(table);
  register_files_commands(table);
  register_project_icon_commands(table);
  register_elsewhere_commands(table);
  register_layout_commands(table);
  register_key_binding_commands(table);
  register_whats_new_commands(table);
  register_focus_commands(table);
  register_update_settings_commands(table);
  register_updater_commands(table);
  register_sessions_commands(table);
  register_session_life_commands(table);
  register_session_message_commands(table);
  register_session_control_commands(table);
  register_session_start_commands(table);
  register_permission_answer_commands(table);
  register_orchestrator_brief_commands(table);
  register_team_step_in_commands(table);
  register_terminal_commands(table);
  register_connections_commands(table);
  register_store_commands(table);
  register_inbox_commands(table);
  register_landed_cards_commands(table);
  register_person_commands(table);
  register_record_card_commands(table);
  register_approval_commands(table);
  register_talk_commands(table);
  register_diagnostics_commands(table);
  register_transcripts_commands(table);
  register_talk_split_commands(table);
  register_loop_commands(table);
  register_preview_commands(table);
  register_look_commands(table);
  register_design_commands(table);
  register_board_commands(table);
  register_team_commands(table);
  register_event_commands(table);
  register_ideas_commands(table);
  register_goals_commands(table);
  register_history_stats_commands(table);
  register_machine_commands(table);
  register_permissions_commands(table);
  register_recipe_commands(table);
  register_records_commands(table);
  register_checks_commands(table);
  register_git_commands(table);
  register_landing_commands(table);
  register_landing_card_commands(table);
  register_doing_now_commands(table);
  register_known_sessions_command(table);
  register_plan_commands(table);
  register_review_commands(table);
  register_continuity_commands(table);
  register_adoption_commands(table);
  // The away commands are the one group that takes more than the table. The way to find the
  // person's name and the brief's hooks are handed in here, where projects, sessions, board and
  // checks are all at hand. The name is looked up from the data folder on each call, not once at
  // registration, so a name changed while the IDE runs can be picked up.
  register_away_commands(
      table, [](const std::filesystem::path& data) { return person_name(data); }, away_brief_hooks());
}

}  // namespace morvik::ide
