/*
 * Supplies the host profile and manifest dialect by which installed extensions are read, so that
 * the listing, the host and the hostless changes judge a manifest by the same rules.
 */
#include "ide/extensions/installed_extensions.hpp"

#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/validation/host_profile.hpp"
#include "ide/actions/action_catalog.hpp"

namespace morvik::ide {

const extensions::Dialect& desktop_manifest_dialect() {
  static const extensions::Dialect dialect = [] {
    std::vector<std::string_view> actions;
    std::vector<std::string_view> tools;
    for (const CatalogAction& action : action_catalog()) {
      actions.push_back(action.id);
      // An action without a tool still counts as an action, so `tools` can be shorter than
      // `actions` and the two do not line up by index.
      if (!action.tool.empty()) tools.push_back(action.tool);
    }
    return extensions::desktop_dialect(std::move(actions), std::move(tools));
  }();
  return dialect;
}

std::vector<extensions::InstalledExtension> installed_extensions(const std::filesystem::path& extensions_folder) {
  return extensions::read_installed_extensions(extensions_folder, extensions::built_in_host_profile(),
                                               desktop_manifest_dialect());
}

}  // namespace morvik::ide
