#include "ide/app/store_siblings.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "ide/accounts/accounts_store.hpp"
#include "ide/board/board_ops.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/keys/key_bindings.hpp"
#include "ide/permissions/policy.hpp"
#include "ide/projects/clone_places.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/projects_file.hpp"
#include "ide/rooms/room_layout.hpp"
#include "ide/sessions/models_file.hpp"
#include "ide/updates/update_settings.hpp"
#include "ide/window_settings/window_settings.hpp"

namespace morvik::ide {

std::vector<std::filesystem::path> remove_abandoned_store_siblings(const std::filesystem::path& data_folder) {
  static constexpr std::array<std::pair<std::string_view, morvik::fs::AtomicWriteOptions>, 16> k_stores{{
      {"projects.json", k_projects_write_options},
      {"accounts.json", k_accounts_write_options},
      {"places.json", k_places_write_options},
      {"layout.json", k_layout_write_options},
      {"window.json", k_window_settings_write_options},
      {k_key_bindings_file_name, k_key_bindings_write_options},
      {"updates.json", k_update_settings_write_options},
      {"board.jsonl", k_board_write_options},
      {"inbox.jsonl", k_inbox_write_options},
      {k_models_file_name, {}},
      {"waivers.json", k_waivers_write_options},
      {"person.json", k_person_write_options},
      {"goals.json", {}},
      {"conduct.json", {}},
      {"checkpoints.json", {.temp_suffix = "json.saving"}},
      {"recipes/runs.json", {}},
  }};
  std::vector<std::filesystem::path> removed;
  for (const auto& [name, options] : k_stores) {
    for (auto& path : morvik::fs::remove_abandoned_siblings(data_folder / name, options)) {
      removed.push_back(std::move(path));
    }
  }
  return removed;
}

}  // namespace morvik::ide
