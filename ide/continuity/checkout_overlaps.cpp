#include "ide/continuity/checkout_overlaps.hpp"

#include "common/fs/paths.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

std::string repository_label(const std::vector<Repository>& repositories, std::string_view path) {
  for (const Repository& repository : repositories)
    if (fs::same_path_key(repository.path, path)) return repository.name;
  const std::string_view last = fs::last_component(path);
  return text::lossy_utf8(last.empty() ? path : last);
}

std::vector<std::pair<Session, Overlap>> overlaps_with_checkout(const SessionRegistry&, const std::filesystem::path&,
                                                                const Project&, const std::optional<std::string>&) {
  return {};
}

}  // namespace morvik::ide
