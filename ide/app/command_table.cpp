#include "ide/app/command_table.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace morvik::ide {
namespace {

using enum RunMode;

constexpr CommandName k_names[] = {
    // Application shell
    {"layout_forget", task},
    {"layout_get", task},
    {"layout_set_last_room", task},
    {"layout_set_room", task},
    {"window_glass", at_once},
    {"window_settings_set", at_once},
    {"window_settings_state", at_once},
    {"updates_check", task},
    {"updates_install", task},
    {"updates_set_check_on_open", at_once},
    {"updates_state", at_once},
    {"keys_get", task},
    {"keys_reset", task},
    {"keys_set", task},
    {"focus_set", at_once},
    {"models_get", at_once},
    {"whats_new_evidence", task},
    {"whats_new_search", task},
    {"whats_new_seen", task},
    {"whats_new_since", task},
    {"viewer_file", task},
    {"viewer_markdown", task},
    {"viewer_open", task},
    {"viewer_preview_url", task},
    // Projects and repositories
    {"github_repositories", task},
    {"history_start", task},
    {"project_archive", task},
    {"project_create", task},
    {"project_folder_suggest", task},
    {"project_records", task},
    {"project_records_set", task},
    {"project_remove", task},
    {"project_start", task},
    {"projects_list", task},
    {"projects_recent", task},
    {"repository_add", task},
    {"repository_add_from", task},
    {"repository_remove", task},
    {"repository_uses", task},
    {"source_read", task},
    // Accounts, permissions and policy
    {"account_add", task},
    {"account_choose", task},
    {"account_remove", task},
    {"account_rename", task},
    {"account_sign_in", task},
    {"account_status", task},
    {"accounts_list", task},
    {"accounts_usage", task},
    {"hand_check", task},
    {"hand_override", task},
    {"permissions_change", task},
    {"permissions_view", task},
    // Agent sessions
    {"agent_install", task},
    {"c2_send", task},
    {"conduct_set_waking", task},
    {"conduct_view", task},
    {"goals_list", task},
    {"main_orchestrator_start", task},
    {"models_set", task},
    {"orchestrator_brief", task},
    {"orchestrator_start", task},
    {"session_attach", task},
    {"session_carry_on", task},
    {"session_clear", task},
    {"session_dismiss", task},
    {"session_model", task},
    {"session_model_cancel", task},
    {"session_model_restart", task},
    {"session_model_set", task},
    {"session_queue", task},
    {"session_read", task},
    {"session_resize", task},
    {"session_resume", task},
    {"session_screen", task},
    {"session_start", task},
    {"session_stop", task},
    {"session_stop_and_send", task},
    {"session_switch_account", task},
    {"session_take_given_back", task},
    {"session_take_unconfirmed", task},
    {"session_turn", task},
    {"session_typing", task},
    {"session_unqueue", task},
    {"sessions_list", task},
    {"team_pause", task},
    {"team_step_in", task},
    {"terminal_unwatch", task},
    {"terminal_watch", task},
    // Agent terminals and screens
    {"c2_events", task},
    {"session_write", task},
    {"terminal_open", task},
    // Agent tool server and connectors
    {"connector_connect", task},
    {"connector_gate_decisions", task},
    {"connector_helpers", task},
    {"connector_pending_asks", task},
    {"connector_remove", task},
    {"connectors_view", task},
    {"no_connectors_set", task},
    // Inbox and cards
    {"adoption_start", task},
    {"inbox_answer", task},
    {"inbox_change_approve", task},
    {"inbox_clause", task},
    {"inbox_decline", task},
    {"inbox_draft_drop", task},
    {"inbox_list", task},
    {"inbox_not_a_decision", task},
    {"inbox_record_retry", task},
    {"inbox_settle_landed", task},
    {"inbox_talk", task},
    {"person_get", task},
    {"person_set", task},
    {"record_lines_ahead", task},
    // Board and events
    {"board_add", task},
    {"board_assign", task},
    {"board_evidence", task},
    {"board_list", task},
    {"board_move", task},
    {"board_seat_of", task},
    {"events_history", task},
    {"events_history_stats", task},
    {"events_list", task},
    {"ideas_add", task},
    {"ideas_list", task},
    {"ideas_remove", task},
    {"team_of", task},
    {"tool_calls", task},
    // Talk and transcripts
    {"attachment_describe", task},
    {"attachment_save", task},
    {"held_list", task},
    {"session_say", task},
    {"talk_split_list", task},
    {"talk_split_set", task},
    {"thread_read", task},
    {"voice_typing", task},
    // Landing, checkpoints, diffs and plan
    {"checkpoint_create", task},
    {"checkpoint_rewind", task},
    {"checkpoints_list", task},
    {"checks_run", task},
    {"diff_changes", task},
    {"diff_mark_turn", task},
    {"diff_overlaps", task},
    {"diff_patch", task},
    {"file_card", task},
    {"landing_card_plan", task},
    {"landing_check", task},
    {"landing_land", task},
    {"landing_plan", task},
    {"landing_push_set", task},
    {"plan_add_reference", task},
    {"plan_get", task},
    {"plan_mark", task},
    {"plan_mock_url", task},
    {"plan_remove_entry", task},
    {"plan_remove_reference", task},
    {"plan_send", task},
    {"plan_write", task},
    {"plan_write_entry", task},
    {"step_diffs", task},
    {"worktrees_list", task},
    // Brain engine client and records
    {"inbox_record", task},
    {"record_capture", task},
    {"record_health", task},
    {"record_history", task},
    {"record_margin", task},
    {"record_read", task},
    // Preview and browser protocol client
    {"preview_console", task},
    {"preview_navigate", task},
    {"preview_place", task},
    {"preview_point", task},
    {"preview_point_key", task},
    {"preview_show", task},
    {"preview_start", task},
    {"preview_stop", task},
    {"preview_unpoint", task},
    {"previews_list", task},
    // Machine care and diagnostics
    {"agents_detect", task},
    {"care_act", task},
    {"care_look", task},
    {"care_screens_let_go", at_once},
    {"diagnostics_crash", task},
    {"diagnostics_note", task},
    {"diagnostics_prepare", task},
    {"diagnostics_save", task},
    {"diagnostics_send", task},
    {"diagnostics_state", task},
    {"diagnostics_text", task},
    {"machine_snapshot", task},
    {"memory_audit_table", task},
    {"memory_usage", task},
    {"windows_build", task},
    // Orchestrator loop interface and tiers
    {"loop_call", task},
    {"loop_state", task},
    {"loop_switch", task},
    {"loop_take_over", task},
    {"observations_read", task},
    {"operations_machine", task},
    // Continuity, away and set-aside
    {"away_back", task},
    {"away_before", task},
    {"away_brief", task},
    {"away_get", task},
    {"away_grant", task},
    {"away_reach", task},
    {"away_step", task},
    {"away_withdraw", task},
    {"catch_up_get", task},
    {"checkpoint_versus_now", task},
    {"coming_back", task},
    {"plain_get", task},
    {"plain_set", task},
    // Look check and design room
    {"design_frames", task},
    {"design_inspect", task},
    {"design_mark", task},
    {"design_open", task},
    {"design_style", task},
    {"design_token", task},
    {"frame_place", task},
    {"look_approve", task},
    {"look_check", task},
    {"pages_show", task},
    {"pick_send", task},
    {"pick_where", task},
    {"picture_read", task},
    {"preview_reload", task},
    {"tokens_view", task},
    {"tokens_write", task},
    {"why_file", task},
    {"why_pick", task},
    // Action runs and recipes
    {"recipes_list", task},
    {"recipes_recent", task},
    {"recipes_resume", task},
    {"recipes_run", task},
    {"recipes_runs", task},
    {"recipes_save", task},
    {"recipes_save_text", task},
    {"template_use", task},
    {"templates_list", task},
    // Structured agent route and gate proof
    {"c2_answer", task},
    {"c2_capabilities", task},
    {"c2_list", task},
    {"c2_pause", task},
    {"c2_start", task},
    {"c2_stop", task},
    // Brain kit adoption
    {"adoption_cancel", task},
    {"adoption_connect", task},
    {"adoption_connect_plan", task},
    {"adoption_prepare", task},
    {"adoption_state", task},
    {"adoption_survey", task},
    {"adoption_verify", task},
    {"kit_state", task},
    // Files, icons and remote machines
    {"elsewhere_add", task},
    {"elsewhere_clone", task},
    {"elsewhere_list", task},
    {"elsewhere_read", at_once},
    {"elsewhere_remove", task},
    {"elsewhere_terminal", task},
    {"file_markdown", task},
    {"file_preview_url", task},
    {"file_read", task},
    {"file_write", task},
    {"files_find", task},
    {"files_find_everywhere", task},
    {"files_list", task},
    {"files_roots", task},
    {"files_search", task},
    {"machine_reachable", task},
    {"path_open", task},
    {"path_resolve", task},
    {"project_icon", task},
    // Extension library
    {"store_state", task},
    // Extension install and skills
    {"extensions_offer", task},
    {"store_restart_extension", task},
    // Extension commands and store
    {"actions_list", task},
    {"actions_run", task},
    {"extensions_add_skills", task},
    {"extensions_list", task},
    {"extensions_remove", task},
    {"extensions_set_enabled", task},
    {"extensions_start_agent", task},
    {"extensions_take_out_skills", task},
    {"store_approve", task},
    {"store_auto_update", task},
    {"store_auto_update_report", task},
    {"store_catalogue", task},
    {"store_decline", task},
    {"store_offer", task},
    {"store_restart_cost", task},
    {"store_restart_extensions", task},
    {"store_restart_ide", task},
    {"store_roll_back", task},
    {"store_set_auto_update", task},
    {"store_set_online", task},
    {"store_updates", task},
};
static_assert(std::size(k_names) == k_command_count, "the name list and the table's size must agree");

constexpr std::size_t k_shortest = 7;
constexpr std::size_t k_longest = 26;
static_assert(std::ranges::all_of(k_names,
                                  [](const CommandName& n) {
                                    return n.name.size() >= k_shortest && n.name.size() <= k_longest;
                                  }),
              "every name's length must lie within the lengths the look-up compares");

}  // namespace

std::span<const CommandName> command_names() { return k_names; }

CommandTable::CommandTable() {
  static_assert(std::tuple_size_v<decltype(first_of_length_)> == k_longest + 2,
                "the look-up reads the start of the names one longer than the longest");
  std::array<CommandName, std::size(k_names)> sorted;
  std::ranges::copy(k_names, sorted.begin());
  std::ranges::sort(sorted, [](const CommandName& a, const CommandName& b) {
    return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
  });
  for (std::size_t i = 0; i < sorted.size(); ++i) slots_[i] = Slot{sorted[i].name, sorted[i].mode, {}};
  std::size_t at = 0;
  for (std::size_t length = 0; length < first_of_length_.size(); ++length) {
    while (at < slots_.size() && slots_[at].name.size() < length) ++at;
    first_of_length_[length] = static_cast<std::uint16_t>(at);
  }
}

const CommandTable::Slot* CommandTable::find(std::string_view name) const {
  if (name.size() < k_shortest || name.size() > k_longest) return nullptr;
  const auto begin = first_of_length_[name.size()];
  const auto end = first_of_length_[name.size() + 1];
  for (auto i = begin; i < end; ++i)
    if (std::memcmp(slots_[i].name.data(), name.data(), name.size()) == 0) return &slots_[i];
  return nullptr;
}

CommandTable::Slot* CommandTable::find_mutable(std::string_view name) {
  auto* slot = const_cast<Slot*>(std::as_const(*this).find(name));
  if (!slot) throw std::logic_error("no command named " + std::string(name) + " in the table");
  return slot;
}

void CommandTable::set(std::string_view name, CommandHandler handler) {
  find_mutable(name)->handler = std::move(handler);
}

}  // namespace morvik::ide
